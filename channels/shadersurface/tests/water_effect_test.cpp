// The water effect with its simulation and the Dot3 bump effect inside the
// shader surface, on the device channel's device: when steps come, what the
// frame keeps (viewport), the constants the programs get, drops and the ring
// a drop makes, the mended failure paths, and the lit side of a Dot3 sphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Dot3BumpEffect.h"
#include "Vrc_DX8_ParticleObject.h"
#include "MeshTestEngine.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_SkinnedMesh.h"
#include "Vrc_TickCountChannel.h"
#include "Vrc_VectorChannel.h"
#include "WaterEffect.h"

namespace {

int Red(uint32_t c) { return int((c >> 16) & 255); }
int Green(uint32_t c) { return int((c >> 8) & 255); }

constexpr const char* kSurfaceModule = "ED19FFE8-ED18-D8B2-D5C3-4B0CB8274121.dll";
constexpr const char* kTextureModule = "EC151005-89A7-58AD-F3C8-2DC8A5A03EB9.dll";
constexpr const char* kShaderInfoModule = "FBD91A25-4CBD-6263-EBF2-68BDAC69B85D.dll";
constexpr const char* kTickModule = "DD365D55-F88E-7738-C366-21121DAD2A4F.dll";
constexpr const char* kVectorModule = "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll";
constexpr const char* kParticleModule = "25153ED8-932C-C7F3-5889-42DC5F116422.dll";
constexpr const char* kSkinnedAModule = "59A93B79-C960-4E83-A1AE-6D3811315C09.dll";

// The simulation's private frame timer comes from the tick-count module, or
// not at all when a test says so.
class WaterEngine : public mesh_test::MeshTestEngine {
 public:
  using mesh_test::MeshTestEngine::InitChannelFromType;
  Nvk_Channel* InitChannelFromType(GUID type, Nvk_ChannelGroup* group, bool children) override {
    if (IsEqualGUID(type, kTickCountChannelType)) return refuseTimer ? nullptr : Create(kTickModule);
    return mesh_test::MeshTestEngine::InitChannelFromType(type, group, children);
  }
  bool refuseTimer = false;
};

// A texture channel whose pixels are made in memory (0xAARRGGBB, row by row).
class MemoryTexture : public Vrc_DX8_Texture {
 public:
  MemoryTexture(IDirect3DDevice8* device, UINT width, UINT height, const std::function<uint32_t(UINT, UINT)>& pixel) {
    if (device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture) != D3D_OK) return;
    D3DLOCKED_RECT r{};
    texture->LockRect(0, &r, nullptr, 0);
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x) static_cast<uint32_t*>(r.pBits)[y * UINT(r.Pitch) / 4 + x] = pixel(x, y);
    texture->UnlockRect(0);
  }
  ~MemoryTexture() override {
    if (texture) texture->Release();
  }
  void SetTexture(int stage) override {
    if (IDirect3DDevice8* d = directGraphics_ ? directGraphics_->GetDirect3dDevice() : nullptr) d->SetTexture(DWORD(stage), texture);
  }
  IDirect3DTexture8* GetTexture() override { return texture; }
  D3DSURFACE_DESC GetTextureDescription(int level) override {
    D3DSURFACE_DESC desc{};
    if (texture) texture->GetLevelDesc(UINT(level), &desc);
    return desc;
  }
  IDirect3DTexture8* texture = nullptr;
};

class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    ASSERT_NE(D3D(), nullptr);
    engine.SetTime(1000);
    engine.LookAlongZ();
  }
  ~ShaderTest() override {
    if (D3D())
      for (DWORD s = 0; s < 8; ++s) D3D()->SetTexture(s, nullptr);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  template <typename T>
  T* Keep(T* channel) {
    owned.push_back(channel);
    return channel;
  }

  Vrc_DX8_PixelShaderSurface* Surface(int effect) {
    auto* s = Keep(static_cast<Vrc_DX8_PixelShaderSurface*>(engine.Create(kSurfaceModule)));
    s->OneTimeInitialize();
    s->SetShaderEffect(effect);
    return s;
  }
  MemoryTexture* Texture(UINT w, UINT h, std::function<uint32_t(UINT, UINT)> pixel) {
    IDirect3DDevice8* d = D3D();
    return Keep(engine.CreateAs(kTextureModule, [&] { return new MemoryTexture(d, w, h, pixel); }));
  }
  Nvk_Channel* Info() { return Keep(engine.Create(kShaderInfoModule)); }
  Vrc_FloatChannel* Value(float v) {
    auto* c = static_cast<Vrc_FloatChannel*>(Keep(engine.Create(mesh_test::kValueModule)));
    c->SetFloat(v);
    return c;
  }
  Vrc_VectorChannel* Vector(D3DXVECTOR3 v) {
    auto* c = static_cast<Vrc_VectorChannel*>(Keep(engine.Create(kVectorModule)));
    c->SetVector(v);
    return c;
  }

  // A square of side 2 at z = 5 facing the camera, u along x, v down y.
  Vrc_DX8_ObjectDataChannel* Pool() {
    Vrc_DX8_ObjectDataChannel* mesh = Keep(engine.NewMesh());
    mesh->SetVertexCount(4);
    mesh->SetVertexTUUse(true);  // before the coordinates: it makes their array
    const VertPos corners[4] = {{-1, 1, 5}, {1, 1, 5}, {1, -1, 5}, {-1, -1, 5}};
    const VertTUV uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
      mesh->SetVertexPosition(corners[i], i);
      mesh->SetVertexNormal(D3DXVECTOR3(0, 0, -1), i);
      mesh->SetVertexTUCoord(uv[i], i);
    }
    mesh->SetVertexPositionUse(true);
    mesh->SetVertexNormalUse(true);
    uint16_t indexes[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndexCount(6);
    mesh->SetIndexes(indexes);
    mesh->SetPolygonType(4);
    return mesh;
  }

  // A sphere of radius 1.5 at z = 6: u around, v from top to bottom.
  Vrc_DX8_ObjectDataChannel* Sphere() {
    constexpr int kRings = 16, kSegments = 24;
    Vrc_DX8_ObjectDataChannel* mesh = Keep(engine.NewMesh());
    mesh->SetVertexCount((kRings + 1) * (kSegments + 1));
    mesh->SetVertexTUUse(true);
    int n = 0;
    for (int r = 0; r <= kRings; ++r)
      for (int s = 0; s <= kSegments; ++s, ++n) {
        const float theta = 3.14159265f * float(r) / kRings, phi = 6.2831853f * float(s) / kSegments;
        const D3DXVECTOR3 normal(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
        mesh->SetVertexPosition(D3DXVECTOR3(normal.x * 1.5f, normal.y * 1.5f, normal.z * 1.5f + 6.0f), n);
        mesh->SetVertexNormal(normal, n);
        mesh->SetVertexTUCoord(VertTUV{float(s) / kSegments, float(r) / kRings}, n);
      }
    std::vector<uint16_t> indexes;
    for (int r = 0; r < kRings; ++r)
      for (int s = 0; s < kSegments; ++s) {
        const uint16_t a = uint16_t(r * (kSegments + 1) + s), b = uint16_t(a + kSegments + 1);
        indexes.insert(indexes.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
      }
    mesh->SetVertexPositionUse(true);
    mesh->SetVertexNormalUse(true);
    mesh->SetIndexCount(int(indexes.size()));
    mesh->SetIndexes(indexes.data());
    mesh->SetPolygonType(4);
    return mesh;
  }

  // One frame: the surface draws (and the water steps when its time has come).
  void Frame(Vrc_DX8_PixelShaderSurface* surface) {
    engine.NextFrame();
    D3D()->BeginScene();
    surface->DoDrawSurface();
    D3D()->EndScene();
  }

  // Nothing stays bound after a draw: a bound texture would keep the device alive.
  void ExpectNoTextureBound() {
    for (DWORD stage = 0; stage < 4; ++stage) {
      IDirect3DBaseTexture8* bound = nullptr;
      D3D()->GetTexture(stage, &bound);
      EXPECT_EQ(bound, nullptr) << "stage " << stage << " keeps a texture";
      if (bound) bound->Release();
    }
  }

  // A render-target texture's pixels (0xAARRGGBB, row by row).
  std::vector<uint32_t> Pixels(IDirect3DTexture8* texture) {
    std::vector<uint32_t> out;
    D3DSURFACE_DESC desc{};
    if (texture == nullptr || texture->GetLevelDesc(0, &desc) != D3D_OK) return out;
    D3DLOCKED_RECT r{};
    if (texture->LockRect(0, &r, nullptr, D3DLOCK_READONLY) != D3D_OK) return out;
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) out.push_back(static_cast<const uint32_t*>(r.pBits)[y * UINT(r.Pitch) / 4 + x]);
    texture->UnlockRect(0);
    return out;
  }

  WaterEngine engine;
  std::vector<Nvk_Channel*> owned;
};

// ---- water ---------------------------------------------------------------------

constexpr UINT kField = 32;

class WaterTest : public ShaderTest {
 protected:
  // A pool: a flat field at rest (alpha 0: waves everywhere) and a white drop shape.
  Vrc_DX8_PixelShaderSurface* Water(Nvk_Channel* info = nullptr) {
    Vrc_DX8_PixelShaderSurface* s = Surface(5);
    EXPECT_GE(s->SetChild(Pool(), 0, 0), 0);
    EXPECT_GE(s->SetChild(Texture(kField, kField, [](UINT, UINT) { return 0x00808080u; }), -1, kShaderSurfaceTexturesLink), 0);
    EXPECT_GE(s->SetChild(Texture(8, 8, [](UINT, UINT) { return 0xFFFFFFFFu; }), -1, kShaderSurfaceTexturesLink), 0);
    if (info) {
      EXPECT_GE(s->SetChild(info, 0, kShaderSurfaceInfoLink), 0);
    }
    return s;
  }
  static WaterEffect* Effect(Vrc_DX8_PixelShaderSurface* s) { return static_cast<WaterEffect*>(s->Effect()); }
  static WaterSimulation* Simulation(Vrc_DX8_PixelShaderSurface* s) { return Effect(s)->GetSimulation(); }
  void Advance(DWORD ms) {
    now += ms;
    engine.SetTime(now);
  }
  DWORD now = 1000;
};

// Steps come when 20 ms have gathered, one a frame; the count then starts
// again at 0, whatever was beyond 20.
TEST_F(WaterTest, StepTiming) {
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);  // builds the effect; its timer starts now
  ASSERT_NE(s->Effect(), nullptr);
  ASSERT_EQ(Simulation(s)->GetStepState(), 0) << engine.Texts(NVK_MESSAGE_ERROR).size();
  struct Row {
    DWORD advance;
    int state;  // after the frame
  };
  const Row rows[] = {
      {0, 0},    // same time: nothing gathered
      {10, 0},   // 10 ms
      {9, 0},    // 19 ms
      {1, 1},    // 20 ms: the first step
      {19, 1},   // a fresh count
      {45, 2},   // 64 ms gathered: one step only
      {19, 2},   // the 44 ms beyond were dropped
      {1, 1},    // 20 ms again
      {200, 2},  // a long frame still makes one step
  };
  for (const Row& r : rows) {
    Advance(r.advance);
    Frame(s);
    EXPECT_EQ(Simulation(s)->GetStepState(), r.state) << "after +" << r.advance << " ms";
  }
  EXPECT_TRUE(engine.Texts(NVK_MESSAGE_ERROR).empty()) << engine.Texts(NVK_MESSAGE_ERROR).front();
}

// The simulation draws into its small targets; the frame's viewport and
// render target are back when the effect is done.
TEST_F(WaterTest, ViewportAndTargetRestoredAfterAStep) {
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);
  const D3DVIEWPORT8 set{3, 4, 50, 40, 0.25f, 0.75f};
  engine.Device()->SetViewPort(set);
  IDirect3DSurface8* before = nullptr;
  D3D()->GetRenderTarget(&before);
  Advance(25);
  Frame(s);
  ASSERT_EQ(Simulation(s)->GetStepState(), 1);
  D3DVIEWPORT8 got{};
  D3D()->GetViewport(&got);
  EXPECT_EQ(got.X, set.X);
  EXPECT_EQ(got.Y, set.Y);
  EXPECT_EQ(got.Width, set.Width);
  EXPECT_EQ(got.Height, set.Height);
  EXPECT_FLOAT_EQ(got.MinZ, set.MinZ);
  EXPECT_FLOAT_EQ(got.MaxZ, set.MaxZ);
  IDirect3DSurface8* after = nullptr;
  D3D()->GetRenderTarget(&after);
  EXPECT_EQ(after, before);
  before->Release();
  after->Release();
  ExpectNoTextureBound();
}

// The bump scale comes from the Shader Info's slot 0 when that is a value;
// the height step from the first value, wherever it is.
TEST_F(WaterTest, BumpScaleDefaults) {
  struct Case {
    const char* what;
    int infoKind;  // 0 none, 1 a value in slot 0, 2 only a vector
    float bump;
  };
  const Case cases[] = {{"without a Shader Info", 0, 0.25f},
                        {"a value in slot 0", 1, 0.6f},
                        {"a vector, no value", 2, 0.25f}};
  for (const Case& c : cases) {
    Nvk_Channel* info = nullptr;
    if (c.infoKind != 0) {
      info = Info();
      if (c.infoKind == 2) {
        EXPECT_GE(info->SetChild(Vector(D3DXVECTOR3(1, 2, 3)), -1, kShaderInfoVectors), 0);
      } else {
        EXPECT_GE(info->SetChild(Value(0.6f), -1, kShaderInfoValues), 0);
      }
    }
    Vrc_DX8_PixelShaderSurface* s = Water(info);
    Frame(s);
    float c7[4] = {};
    D3D()->GetVertexShaderConstant(7, c7, 1);
    EXPECT_FLOAT_EQ(c7[3], c.bump) << c.what;
    float c1[4] = {};
    D3D()->GetVertexShaderConstant(1, c1, 1);
    EXPECT_FLOAT_EQ(c1[0], 1.0f) << c.what;
  }
}

// A drop stamps the shape into the velocity where its coordinates say: a drop
// added at (x, y) lands at (1 - x, y), as particle hits add (1 - u, v).
TEST_F(WaterTest, DropsStampWhereTheirCoordinatesSay) {
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);
  Simulation(s)->AddDrop(0.25f, 0.75f, 4.0f);  // a quarter of the field wide
  Advance(20);
  Frame(s);
  ASSERT_EQ(Simulation(s)->GetStepState(), 1);
  EXPECT_TRUE(Simulation(s)->GetDrops().empty());
  const std::vector<uint32_t> velocity = Pixels(Simulation(s)->GetTarget(Simulation(s)->GetVelocityIndex()));
  ASSERT_EQ(velocity.size(), size_t(kField * kField));
  auto at = [&](float u, float v) { return Red(velocity[size_t(v * kField) * kField + size_t(u * kField)]); };
  EXPECT_EQ(at(0.75f, 0.75f), 255) << "the stamp's centre";
  EXPECT_LT(at(0.25f, 0.75f), 200) << "not mirrored";
  EXPECT_LT(at(0.75f, 0.25f), 200) << "not flipped";
  EXPECT_LT(at(0.75f, 0.75f - 0.25f), 200) << "a quarter of the field wide";
}

// A drop in a flat pool makes a ring that spreads over the following steps.
TEST_F(WaterTest, ADropMakesASpreadingRing) {
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);
  Simulation(s)->AddDrop(0.5f, 0.5f, 8.0f);
  // The distance from the centre within which the height differs from rest.
  auto reach = [&] {
    const std::vector<uint32_t> h = Pixels(Simulation(s)->GetTarget(Simulation(s)->GetFinalHeightIndex()));
    EXPECT_EQ(h.size(), size_t(kField * kField));
    const int rest = Red(h[0]);  // the corner: far from the drop
    float far = 0;
    for (UINT y = 0; y < kField && !h.empty(); ++y)
      for (UINT x = 0; x < kField; ++x)
        if (std::abs(Red(h[y * kField + x]) - rest) > 2)
          far = std::max(far, std::hypot(float(x) + 0.5f - kField / 2.0f, float(y) + 0.5f - kField / 2.0f));
    return far;
  };
  std::vector<float> reaches;
  for (int step = 0; step < 8; ++step) {
    Advance(20);
    Frame(s);
    reaches.push_back(reach());
  }
  EXPECT_GT(reaches[0], 0.0f) << "the drop moved the water";
  EXPECT_GT(reaches[7], reaches[1] + 2.0f) << "the ring spread";
  for (size_t i = 1; i < reaches.size(); ++i) EXPECT_GE(reaches[i] + 1.0f, reaches[i - 1]) << "step " << i;
  // The middle falls back while the ring moves on.
}

// Particles under the Shader Info make drops where they cross the pool from
// its front (the camera's side) and bounce off it; a particle moving away,
// one falling short and a dead one make none.
TEST_F(WaterTest, ParticlesCrossingThePoolMakeDrops) {
  auto* particles = Keep(engine.CreateAs(kParticleModule, [] { return new Vrc_DX8_ParticleObject; }));
  Vrc_DX8_ObjectDataChannel* emitter = Keep(engine.NewMesh());
  emitter->SetVertexCount(4);
  emitter->SetVertexPositionUse(true);
  ASSERT_GE(particles->SetChild(emitter, 0, 0), 0);
  particles->CreateParticleObject();
  ASSERT_EQ(particles->GetParticleCount(), 4);
  struct Path {
    const char* what;
    D3DXVECTOR3 from, to;
    bool alive, bounces;
  };
  const Path paths[] = {
      {"crossing at (0.5, 0.5)", {0.5f, 0.5f, 4.0f}, {0.5f, 0.5f, 6.0f}, true, true},
      {"moving away", {-0.5f, -0.5f, 6.0f}, {-0.5f, -0.5f, 4.0f}, true, false},
      {"falling short", {-0.5f, 0.5f, 4.0f}, {-0.5f, 0.5f, 4.8f}, true, false},
      {"dead", {0.5f, -0.5f, 4.0f}, {0.5f, -0.5f, 6.0f}, false, false},
  };
  for (int i = 0; i < 4; ++i) {
    ParticlesExplodeInfo* p = particles->GetParticle(i);
    p->previousPosition = paths[i].from;
    p->position = paths[i].to;
    p->origin = D3DXVECTOR3(9, 9, 9);
    p->alive = paths[i].alive;
  }
  Nvk_Channel* info = Info();
  ASSERT_GE(info->SetChild(particles, -1, kShaderInfoParticles), 0);
  Vrc_DX8_PixelShaderSurface* s = Water(info);
  Frame(s);
  const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  D3D()->SetTransform(D3DTS_WORLD, &identity);
  Advance(20);
  Frame(s);
  ASSERT_EQ(Simulation(s)->GetStepState(), 1);
  for (int i = 0; i < 4; ++i) {
    const ParticlesExplodeInfo* p = particles->GetParticle(i);
    if (paths[i].bounces) {
      EXPECT_NEAR(p->origin.x, 0.5f, 1e-4f) << paths[i].what;
      EXPECT_NEAR(p->origin.y, 0.5f, 1e-4f) << paths[i].what;
      EXPECT_NEAR(p->origin.z, 5.0f, 1e-4f) << paths[i].what;
      EXPECT_LT(p->velocity.z, 0.0f) << paths[i].what << ": thrown back towards the camera";
    } else {
      EXPECT_EQ(p->origin.x, 9.0f) << paths[i].what;
    }
  }
  // The drop: the crossing's texture coordinates (0.75, 0.25) in the velocity.
  const std::vector<uint32_t> velocity = Pixels(Simulation(s)->GetTarget(Simulation(s)->GetVelocityIndex()));
  ASSERT_EQ(velocity.size(), size_t(kField * kField));
  auto at = [&](float u, float v) { return Red(velocity[size_t(v * kField) * kField + size_t(u * kField)]); };
  EXPECT_EQ(at(0.75f, 0.25f), 255) << "where the particle crossed";
  EXPECT_LT(at(0.25f, 0.75f), 200) << "where none crossed";
  EXPECT_LT(at(0.25f, 0.25f), 200);

  // A world transform without an inverse: the paths are tested as they are
  // (no matrix left unset), and that is said once.
  engine.ClearMessages();
  const D3DXMATRIX flat(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);
  for (int step = 0; step < 2; ++step) {
    ParticlesExplodeInfo* p = particles->GetParticle(0);
    p->previousPosition = paths[0].from;
    p->position = paths[0].to;
    p->origin = D3DXVECTOR3(9, 9, 9);
    p->alive = true;
    D3D()->SetTransform(D3DTS_WORLD, &flat);
    Advance(20);
    Frame(s);
    EXPECT_NEAR(particles->GetParticle(0)->origin.z, 0.0f, 1e-4f) << "the crossing, placed by the flat world";
  }
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR), std::vector<std::string>{"WaterSimulation : the world transform has no inverse"});
}

// Mends: a failed frame timer fails the set-up with a message instead of a
// later call through nothing; a splash factor of 0 takes the largest drop
// and says so once; a device reset finds nothing of the effect held.
TEST_F(WaterTest, NoFrameTimerFailsTheSetUp) {
  engine.refuseTimer = true;
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);
  Advance(40);
  Frame(s);
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_DEBUG, "Failed to init water class"));
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "WaterSimulation : no frame timer could be created"));
  EXPECT_EQ(Simulation(s)->GetStepState(), 0);
}

TEST_F(WaterTest, SplashFactorZeroTakesTheLargestDrop) {
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);
  Simulation(s)->AddDrop(0.5f, 0.5f, 0.0f);
  Simulation(s)->AddDrop(0.5f, 0.5f, -10.0f);
  ASSERT_EQ(Simulation(s)->GetDrops().size(), 2u);
  for (const WaterSimulation::Drop& d : Simulation(s)->GetDrops()) EXPECT_EQ(d.z, 1.0f);
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR).size(), 1u);
  Advance(20);
  Frame(s);  // draws without dividing by zero
  const std::vector<uint32_t> velocity = Pixels(Simulation(s)->GetTarget(Simulation(s)->GetVelocityIndex()));
  ASSERT_FALSE(velocity.empty());
  EXPECT_EQ(Red(velocity[0]), 255) << "the drop covers the field";
}

TEST_F(WaterTest, DeviceResetReleasesAndRebuilds) {
  Vrc_DX8_PixelShaderSurface* s = Water();
  Frame(s);
  Advance(20);
  Frame(s);
  ASSERT_EQ(Simulation(s)->GetStepState(), 1);
  // The reset goes through only when nothing holds a default-pool resource
  // or an extra reference to the device's surfaces.
  ASSERT_TRUE(engine.Device()->ResetDevice());
  EXPECT_EQ(Simulation(s)->GetNormalMap(), nullptr);
  Frame(s);  // built again from the start
  EXPECT_EQ(Simulation(s)->GetStepState(), 0);
  Advance(20);
  Frame(s);
  EXPECT_EQ(Simulation(s)->GetStepState(), 1);
}

// ---- Dot3 bump -----------------------------------------------------------------

class Dot3Test : public ShaderTest {
 protected:
  // Textures: a white base, a flat normal map (0, 0, 1), and a lighting
  // texture that grows with u (the light's dot product), alpha 0 (no specular).
  Vrc_DX8_PixelShaderSurface* Dot3(Nvk_Channel* mesh, Nvk_Channel* info) {
    Vrc_DX8_PixelShaderSurface* s = Surface(6);
    EXPECT_GE(s->SetChild(mesh, 0, 0), 0);
    EXPECT_GE(s->SetChild(Texture(4, 4, [](UINT, UINT) { return 0xFFFFFFFFu; }), -1, kShaderSurfaceTexturesLink), 0);
    EXPECT_GE(s->SetChild(Texture(4, 4, [](UINT, UINT) { return 0xFF8080FFu; }), -1, kShaderSurfaceTexturesLink), 0);
    EXPECT_GE(s->SetChild(Texture(64, 4, [](UINT x, UINT) {
                            const uint32_t g = x * 4;
                            return g << 16 | g << 8 | g;
                          }),
                          -1, kShaderSurfaceTexturesLink),
              0);
    if (info) {
      EXPECT_GE(s->SetChild(info, 0, kShaderSurfaceInfoLink), 0);
    }
    return s;
  }

  // Mean brightness of the left and right halves of what was drawn.
  std::pair<double, double> Halves(Vrc_DX8_PixelShaderSurface* s) {
    engine.Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    Frame(s);
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    EXPECT_TRUE(ZelvoD3D8ReadBack(D3D(), pixels, w, h));
    double sum[2] = {0, 0};
    int count[2] = {0, 0};
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        const uint32_t c = pixels[y * w + x];
        if ((c & 0xFFFFFF) == 0) continue;
        const int side = x < w / 2 ? 0 : 1;
        sum[side] += Green(c);
        ++count[side];
      }
    EXPECT_GT(count[0] + count[1], 100) << "the sphere was drawn";
    return {count[0] ? sum[0] / count[0] : 0, count[1] ? sum[1] / count[1] : 0};
  }
  Nvk_Channel* LightFrom(D3DXVECTOR3 direction) {
    Nvk_Channel* info = Info();
    EXPECT_GE(info->SetChild(Value(1.0f), -1, kShaderInfoValues), 0);
    EXPECT_GE(info->SetChild(Vector(direction), -1, kShaderInfoVectors), 0);
    return info;
  }
};

TEST_F(Dot3Test, BrighterOnTheSideFacingTheLight) {
  for (const float side : {-1.0f, 1.0f}) {
    Vrc_DX8_PixelShaderSurface* s = Dot3(Sphere(), LightFrom(D3DXVECTOR3(side, 0, -0.3f)));
    const auto [left, right] = Halves(s);
    const double lit = side < 0 ? left : right, unlit = side < 0 ? right : left;
    EXPECT_GT(lit, unlit + 20) << "light from side " << side;
    EXPECT_TRUE(engine.Texts(NVK_MESSAGE_ERROR).empty()) << engine.Texts(NVK_MESSAGE_ERROR).front();
  }
}

// The skinned-mesh stand-in reports its own type as its base type, which the
// surface's mesh link does not take; while it is being linked this one
// reports the mesh data type as its base.
class LinkableSkin : public Vrc_SkinnedMesh {
 public:
  ChannelType GetChannelType() override {
    ChannelType type = Vrc_SkinnedMesh::GetChannelType();
    if (linking) type.baseTypeGuid = kObjectDataType;
    return type;
  }
  bool linking = false;
};

TEST_F(Dot3Test, SkinnedSourceIsLitTheSameWay) {
  auto* skin = Keep(engine.CreateAs(kSkinnedAModule, [] { return new LinkableSkin; }));
  ASSERT_NE(skin, nullptr);
  skin->SetBoneCount(1);
  skin->SetWeightsPerVertex(1);
  EXPECT_GE(skin->SetChild(Sphere(), 0, -1), 0);
  skin->linking = true;
  Vrc_DX8_PixelShaderSurface* s = Dot3(skin, LightFrom(D3DXVECTOR3(-1, 0, -0.3f)));
  skin->linking = false;
  const auto [left, right] = Halves(s);
  EXPECT_GT(left, right + 20);
  EXPECT_TRUE(engine.Texts(NVK_MESSAGE_ERROR).empty()) << engine.Texts(NVK_MESSAGE_ERROR).front();

  // More bones than the constants hold: nothing is drawn that frame.
  skin->SetBoneCount(30);
  engine.Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
  Frame(s);
  std::vector<uint32_t> pixels;
  UINT w = 0, h = 0;
  ASSERT_TRUE(ZelvoD3D8ReadBack(D3D(), pixels, w, h));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0xFF000000u), std::ptrdiff_t(pixels.size()));
}

// Without a Shader Info: bump scale 0.25 and the light along -z.
TEST_F(Dot3Test, Defaults) {
  Vrc_DX8_PixelShaderSurface* s = Dot3(Sphere(), nullptr);
  Frame(s);
  float c6[4] = {}, c7[4] = {};
  D3D()->GetVertexShaderConstant(6, c6, 1);
  D3D()->GetVertexShaderConstant(7, c7, 1);
  EXPECT_FLOAT_EQ(c7[3], 0.25f);
  EXPECT_FLOAT_EQ(c6[0], 0.0f);
  EXPECT_FLOAT_EQ(c6[2], -1.0f);
  // A zero light vector normalises to zero.
  Vrc_DX8_PixelShaderSurface* dark = Dot3(Sphere(), LightFrom(D3DXVECTOR3(0, 0, 0)));
  Frame(dark);
  D3D()->GetVertexShaderConstant(6, c6, 1);
  EXPECT_EQ(c6[0], 0.0f);
  EXPECT_EQ(c6[1], 0.0f);
  EXPECT_EQ(c6[2], 0.0f);
  EXPECT_NE(s->GetShaderDesctiption(), nullptr);
  ExpectNoTextureBound();
}

}  // namespace
