// The ocean effect in the shader surface, on the headless device: what it
// creates, the four tiles it draws each frame and their constants, the
// parameters from the Shader Info with a rebuild only on a changed wave
// parameter, the still ocean without a Shader Info, the path without vertex
// shaders, device loss, a grid that cannot be locked, and the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MeshTestEngine.h"
#include "OceanEffect.h"
#include "OceanGrid.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_VectorChannel.h"

using device_test::Calls;

namespace {

// Modules that engine.Create loads for the surface, the Shader Info and the colour vectors.
constexpr const char* kSurfaceModule = "ED19FFE8-ED18-D8B2-D5C3-4B0CB8274121.dll";
constexpr const char* kShaderInfoModule = "FBD91A25-4CBD-6263-EBF2-68BDAC69B85D.dll";
constexpr const char* kVectorModule = "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll";
constexpr int kOceanIndex = 13;
// The clear colour: a pixel still holding it after a frame was never drawn.
constexpr uint32_t kBlack = 0xFF000000;

// A grid buffer whose Lock always fails; everything else goes to the real one.
class UnlockableBuffer final : public IDirect3DVertexBuffer8 {
 public:
  // Holds one reference on the real buffer, dropped only when the wrapper's own count reaches
  // zero. The count starts at one, for the pointer new hands back.
  explicit UnlockableBuffer(IDirect3DVertexBuffer8* real) : real_(real) { real_->AddRef(); }
  HRESULT QueryInterface(REFIID riid, void** object) override { return real_->QueryInterface(riid, object); }
  // The count is the wrapper's own, so wrapping leaves the real buffer's count unchanged apart
  // from the reference taken in the constructor.
  ULONG AddRef() override { return ++count_; }
  // The last Release gives back the constructor's reference and deletes the wrapper; the
  // destructor is private, so this is the only way it is destroyed.
  ULONG Release() override {
    if (--count_ > 0) return count_;
    real_->Release();
    delete this;
    return 0;
  }
  HRESULT GetDevice(IDirect3DDevice8** device) override { return real_->GetDevice(device); }
  HRESULT SetPrivateData(REFGUID id, const void* data, DWORD size, DWORD flags) override {
    return real_->SetPrivateData(id, data, size, flags);
  }
  HRESULT GetPrivateData(REFGUID id, void* data, DWORD* size) override { return real_->GetPrivateData(id, data, size); }
  HRESULT FreePrivateData(REFGUID id) override { return real_->FreePrivateData(id); }
  DWORD SetPriority(DWORD priority) override { return real_->SetPriority(priority); }
  DWORD GetPriority() override { return real_->GetPriority(); }
  void PreLoad() override { real_->PreLoad(); }
  D3DRESOURCETYPE GetType() override { return real_->GetType(); }
  // Nulls the pointer as well as failing, so a caller that checks only the pointer also sees
  // nothing to write.
  HRESULT Lock(UINT, UINT, BYTE** data, DWORD) override {
    *data = nullptr;
    return D3DERR_INVALIDCALL;
  }
  HRESULT Unlock() override { return D3DERR_INVALIDCALL; }
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override { return real_->GetDesc(desc); }

 private:
  ~UnlockableBuffer() = default;
  IDirect3DVertexBuffer8* real_;
  ULONG count_ = 1;
};

// What the grid buffer should hold for this field, written by the same routine the grid tests
// check.
std::vector<ocean::GridVertex> ExpectedGrid(const OceanWaveField& field) {
  std::vector<ocean::GridVertex> grid(ocean::kGridVertices);
  ocean::WriteGrid(field, grid.data());
  return grid;
}

class OceanEffectTest : public ::testing::Test {
 protected:
  // When the variable is set, its text becomes the skip reason and no device is created.
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    Start();
  }
  // The surface goes first, then the channels the tests created. The caps override is cleared so a
  // test that set it does not pass it on to the next fixture.
  void TearDown() override {
    delete surface;
    for (Nvk_Channel* c : owned) delete c;
    ZelvoD3D8SetCaps(nullptr);
  }

  // The camera sits 60 above the sea at z = −400 and looks toward (0, 0, 200), with a 60° field of
  // view, aspect 4/3 and depth 1 to 5000. Culling is off so tiles draw whatever their winding. The
  // log starts after the effect is chosen, so the calls the tests read are the frames' own.
  void Start() {
    ASSERT_NE(D3D(), nullptr);
    // Above the sea, looking out over it.
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 60, -400), at(0, 0, 200), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0471976f, 4.0f / 3, 1, 5000);
    D3D()->SetTransform(D3DTS_VIEW, &view);
    engine.Device()->SetProjectionMatrix(projection);
    engine.Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    engine.Device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    surface = static_cast<Vrc_DX8_PixelShaderSurface*>(engine.Create(kSurfaceModule));
    ASSERT_NE(surface, nullptr);
    surface->SetShaderEffect(kOceanIndex);
    ASSERT_NE(surface->Effect(), nullptr);
    ZelvoD3D8EnableLog(D3D(), true);
  }

  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  OceanEffect* Ocean() { return static_cast<OceanEffect*>(surface->Effect()); }

  // The Shader Info with values 0-8 and both colours, at the effect's defaults.
  void AddShaderInfo() {
    Nvk_Channel* info = engine.Create(kShaderInfoModule);
    owned.push_back(info);
    ASSERT_GE(surface->SetChild(info, 0, kShaderSurfaceInfoLink), 0);
    // In order: time 0, intensity 4, offset 10, then the six wave parameters that the rebuild test
    // finds trigger a new spectrum.
    const float defaults[9] = {0, 4, 10, 1.5707964f, 16, 256, 2, 0.015f, 0.00005f};
    for (float v : defaults) {
      auto* value = static_cast<Vrc_FloatChannel*>(engine.Create(mesh_test::kValueModule));
      owned.push_back(value);
      value->SetFloat(v);
      values.push_back(value);
      ASSERT_GE(info->SetChild(value, -1, kShaderInfoValues), 0);
    }
    for (D3DXVECTOR3 colour : {D3DXVECTOR3(0.2647059f, 0.5f, 0.5470588f), D3DXVECTOR3(0.1411765f, 0.3f, 0.3647059f)}) {
      auto* vector = static_cast<Vrc_VectorChannel*>(engine.Create(kVectorModule));
      owned.push_back(vector);
      vector->SetVector(colour);
      colours.push_back(vector);
      ASSERT_GE(info->SetChild(vector, -1, kShaderInfoVectors), 0);
    }
  }

  // One frame: clear, draw the surface, end.
  void Frame() {
    engine.NextFrame();
    D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1, 0);
    D3D()->BeginScene();
    surface->DoDrawSurface();
    D3D()->EndScene();
  }

  // Reads back what the effect last wrote. A missing buffer or a failed lock yields an empty
  // vector, which SameGrid never matches against a full grid.
  std::vector<ocean::GridVertex> Grid() {
    std::vector<ocean::GridVertex> grid(ocean::kGridVertices);
    BYTE* data = nullptr;
    IDirect3DVertexBuffer8* buffer = Ocean()->GridBuffer();
    if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY))) return {};
    std::memcpy(grid.data(), data, grid.size() * sizeof(ocean::GridVertex));
    buffer->Unlock();
    return grid;
  }

  // These return the registers as the device last received them, which is how the tests see what
  // the effect set.
  std::array<float, 4> VertexConstant(int reg) {
    std::array<float, 4> c{};
    D3D()->GetVertexShaderConstant(DWORD(reg), c.data(), 1);
    return c;
  }
  std::array<float, 4> PixelConstant(int reg) {
    std::array<float, 4> c{};
    D3D()->GetPixelShaderConstant(DWORD(reg), c.data(), 1);
    return c;
  }

  mesh_test::MeshTestEngine engine;
  Vrc_DX8_PixelShaderSurface* surface = nullptr;
  std::vector<Nvk_Channel*> owned;
  std::vector<Vrc_FloatChannel*> values;
  std::vector<Vrc_VectorChannel*> colours;
};

// Compares bytes, so equality is exact, down to the bit patterns of signed zeros.
bool SameGrid(const std::vector<ocean::GridVertex>& a, const std::vector<ocean::GridVertex>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(ocean::GridVertex)) == 0;
}

TEST_F(OceanEffectTest, CreateMakesTheGridTheStripAndTheBumpTexture) {
  Frame();
  // 135200 bytes is 4225 vertices of 32 bytes, eight floats each. 16892 is 8446 16-bit indices.
  // Each of the four draws is a triangle strip (type 5) over all 4225 vertices and 8444 triangles,
  // one per tile.
  EXPECT_EQ(Calls(D3D(), "CreateVertexBuffer"), std::vector<std::string>{"135200,520,0,0"});  // dynamic, write-only
  EXPECT_EQ(Calls(D3D(), "CreateIndexBuffer"), std::vector<std::string>{"16892,520,101,0"});   // 16-bit
  EXPECT_EQ(Calls(D3D(), "CreateTexture"), std::vector<std::string>{"64,64,1,0,63,1"});        // Q8W8V8U8, managed
  EXPECT_EQ(Calls(D3D(), "CreatePixelShader").size(), 1u);
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive"), std::vector<std::string>(4, "5,0,4225,0,8444"));
  EXPECT_TRUE(engine.Texts(NVK_MESSAGE_ERROR).empty());
  EXPECT_TRUE(engine.Texts(NVK_MESSAGE_DEBUG).empty());

  std::vector<uint16_t> expected(ocean::kStripIndices);
  ocean::WriteStripIndices(expected.data());
  BYTE* data = nullptr;
  ASSERT_EQ(Ocean()->StripBuffer()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::memcmp(data, expected.data(), expected.size() * 2), 0);
  Ocean()->StripBuffer()->Unlock();

  // The bump texture holds the slopes of this frame's field.
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(Ocean()->BumpTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Texels are read at the locked pitch, since a row may be longer than 64 × 4 bytes.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{13, 40}, std::pair{63, 63}}) {
    uint32_t texel = 0;
    std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, 4);
    EXPECT_EQ(texel, ocean::BumpTexel(Ocean()->WaveField().SlopeX(x, y), Ocean()->WaveField().SlopeZ(x, y)));
  }
  Ocean()->BumpTexture()->UnlockRect(0);

  // rfind with position 0 matches only at the start, so this checks that the help text begins with
  // this wording, exactly as the surface returns it.
  const std::string help = surface->GetShaderDesctiption();
  EXPECT_EQ(help.rfind("The Ocen Waves Pixel/Vertext shader needs the\nfollowing channels", 0), 0u);
  EXPECT_NE(help.find("\n8) Value - 'Choppyness' Factor (0 - 1)\n9) Value Vector - Surface color\n"), std::string::npos);
}

// With no Shader Info the time stays 0: both frames hold the field at t = 0, and no parameter
// change means no rebuild.
TEST_F(OceanEffectTest, StillOceanWithoutShaderInfo) {
  Frame();
  const std::vector<ocean::GridVertex> first = Grid();
  Frame();
  OceanWaveField still;
  still.Update(0.0f);
  EXPECT_TRUE(SameGrid(first, ExpectedGrid(still)));
  EXPECT_TRUE(SameGrid(Grid(), first));
  EXPECT_EQ(Ocean()->RebuildCount(), 0);
  // Defaults: intensity 4, offset 10, the two colours.
  EXPECT_EQ(VertexConstant(15), (std::array<float, 4>{4, 0.25f, 0, 0}));
  EXPECT_EQ(VertexConstant(10), (std::array<float, 4>{10, 10, 0, 0}));
  EXPECT_EQ(PixelConstant(0), (std::array<float, 4>{0.2647059f, 0.5f, 0.5470588f, 0}));
  EXPECT_EQ(PixelConstant(1), (std::array<float, 4>{0.1411765f, 0.3f, 0.3647059f, 0}));
}

// The test calls SetTileConstants directly after a frame and reads c12 back: 512 times the tile
// index on x and z. c0-c3 must hold world·view·projection transposed, one column per register, for
// the program's dp4s.
TEST_F(OceanEffectTest, TileConstantsPlaceEachTile) {
  AddShaderInfo();
  values[1]->SetFloat(2.5f);
  values[2]->SetFloat(6.0f);
  colours[0]->SetVector(D3DXVECTOR3(0.9f, 0.1f, 0.2f));
  Frame();
  const D3DXMATRIX view = engine.Device()->GetCameraMatrix();
  D3DXMATRIX transform, transposed;
  const D3DXMATRIX world = engine.Device()->GetWorldMatrix(), projection = engine.Device()->GetProjectionMatrix();
  D3DXMatrixMultiply(&transform, &world, &view);
  D3DXMatrixMultiply(&transform, &transform, &projection);
  D3DXMatrixTranspose(&transposed, &transform);
  for (const auto& [tx, tz] : {std::pair{-1, -1}, std::pair{0, -1}, std::pair{-1, 0}}) {
    Ocean()->SetTileConstants(tx, tz);
    EXPECT_EQ(VertexConstant(12), (std::array<float, 4>{512.0f * tx, 0, 512.0f * tz, 0}));
  }
  EXPECT_EQ(VertexConstant(11), (std::array<float, 4>{512, 8, 512, 1}));
  EXPECT_EQ(VertexConstant(13), (std::array<float, 4>{0.00001f, 0, 0, 0}));
  EXPECT_EQ(VertexConstant(14), (std::array<float, 4>{8, 0, 0, 0}));
  EXPECT_EQ(VertexConstant(15), (std::array<float, 4>{2.5f, 0.25f, 0, 0}));
  EXPECT_EQ(VertexConstant(10), (std::array<float, 4>{6, 6, 0, 0}));
  EXPECT_EQ(VertexConstant(5), (std::array<float, 4>{0, 0.5f, 1, 2}));
  const std::array<float, 4> eye = VertexConstant(4);
  EXPECT_NEAR(eye[0], 0, 1e-3);
  EXPECT_NEAR(eye[1], 60, 1e-3);
  EXPECT_NEAR(eye[2], -400, 1e-3);
  // The eye in c4 is the camera position Start gave the view matrix.
  for (int row = 0; row < 4; ++row) {
    const std::array<float, 4> c = VertexConstant(row);
    for (int col = 0; col < 4; ++col) EXPECT_FLOAT_EQ(c[size_t(col)], transposed.m[row][col]) << row << ", " << col;
  }
  EXPECT_EQ(PixelConstant(0), (std::array<float, 4>{0.9f, 0.1f, 0.2f, 0}));
}

// Values 0-2 (time, intensity, offset) only change constants. Each changed value from 3 to 8 adds
// one rebuild, and setting a value to the number it already has adds none.
TEST_F(OceanEffectTest, RebuildsOnlyWhenAWaveParameterChanges) {
  AddShaderInfo();
  struct Step {
    int value;      // Shader Info value to set, -1 none
    float to;
    int rebuilds;   // rebuilds after the frame
  } steps[] = {
      {-1, 0, 0},          // the defaults as values: nothing changed
      {0, 1.5f, 0},        // time
      {1, 3.0f, 0},        // intensity
      {2, 20.0f, 0},       // offset
      {3, 0.5f, 1},        // wind direction
      {3, 0.5f, 1},        // the same value again
      {4, 30.0f, 2}, {5, 100.0f, 3}, {6, 4.0f, 4}, {7, 0.1f, 5}, {8, 0.0001f, 6},
  };
  for (const Step& s : steps) {
    if (s.value >= 0) values[size_t(s.value)]->SetFloat(s.to);
    Frame();
    EXPECT_EQ(Ocean()->RebuildCount(), s.rebuilds) << "value " << s.value;
  }
  // The spectrum now differs from a default field's, so the byte-for-byte match after the reset
  // shows the rebuild really restored it.
  EXPECT_NE(Ocean()->WaveField().Spectrum(2, 3).re, OceanWaveField().Spectrum(2, 3).re);
  // Back to the defaults: the same spectrum as a new field's, and the same waves.
  const float defaults[6] = {1.5707964f, 16, 256, 2, 0.015f, 0.00005f};
  // All six changed before one frame add a single rebuild: 6 becomes 7.
  for (int k = 3; k <= 8; ++k) values[size_t(k)]->SetFloat(defaults[k - 3]);
  Frame();
  EXPECT_EQ(Ocean()->RebuildCount(), 7);
  OceanWaveField fresh;
  for (int m = -32; m <= 32; ++m)
    for (int n = -32; n <= 32; ++n)
      ASSERT_EQ(std::memcmp(&Ocean()->WaveField().Spectrum(m, n), &fresh.Spectrum(m, n), sizeof(OceanComplex)), 0);
  // The time of value 0 moves the waves.
  Frame();
  // The fresh field is updated at 1.5, the time value 0 was last given, so the effect's grid must
  // match its waves exactly.
  fresh.Update(1.5f);
  EXPECT_TRUE(SameGrid(Grid(), ExpectedGrid(fresh)));
}

// A device whose caps give no vertex shaders.
class OceanWithoutShadersTest : public OceanEffectTest {
 protected:
  // Takes the hardware caps, zeroes both shader versions and installs them before Start, so the
  // device the effect sees reports neither program type.
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DCAPS8 caps{};
    d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    d3d->Release();
    caps.VertexShaderVersion = 0;
    caps.PixelShaderVersion = 0;
    ZelvoD3D8SetCaps(&caps);
    Start();
  }
};

TEST_F(OceanWithoutShadersTest, NoPixelProgramBumpMapOrTextures) {
  AddShaderInfo();
  Frame();
  // Usage 528 instead of 520 adds software vertex processing to dynamic and write-only.
  EXPECT_EQ(Calls(D3D(), "CreateVertexBuffer"), std::vector<std::string>{"135200,528,0,0"});  // software processing
  EXPECT_EQ(Calls(D3D(), "CreateIndexBuffer"), std::vector<std::string>{"16892,528,101,0"});
  EXPECT_TRUE(Calls(D3D(), "CreateTexture").empty());
  EXPECT_TRUE(Calls(D3D(), "CreatePixelShader").empty());
  EXPECT_TRUE(Calls(D3D(), "SetPixelShader").empty());
  EXPECT_EQ(Ocean()->BumpTexture(), nullptr);
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive"), std::vector<std::string>(4, "5,0,4225,0,8444"));
  // Every texture stage gets bound to null: the part after the first comma must be ",null".
  for (const std::string& call : Calls(D3D(), "SetTexture")) EXPECT_EQ(call.substr(call.find(',')), ",null") << call;
}

// Value 4 is a wave parameter, so this frame counts one rebuild before the loss.
TEST_F(OceanEffectTest, DeviceLossReleasesAndTheNextFrameRebuilds) {
  AddShaderInfo();
  values[4]->SetFloat(20.0f);
  Frame();
  EXPECT_EQ(Ocean()->RebuildCount(), 1);
  EXPECT_GT(ZelvoD3D8DefaultPoolCount(D3D()), 0u);
  // Releasing the grid, strip and bump texture empties the default pool.
  surface->InvalidateDeviceObjects();
  EXPECT_EQ(Ocean()->GridBuffer(), nullptr);
  EXPECT_EQ(Ocean()->StripBuffer(), nullptr);
  EXPECT_EQ(Ocean()->BumpTexture(), nullptr);
  EXPECT_EQ(ZelvoD3D8DefaultPoolCount(D3D()), 0u);
  ZelvoD3D8ClearLog(D3D());
  // The next frame recreates one grid buffer and draws all four tiles again.
  Frame();
  EXPECT_EQ(Calls(D3D(), "CreateVertexBuffer").size(), 1u);
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive").size(), 4u);
  // The wave field survives the loss: no new spectrum.
  EXPECT_EQ(Ocean()->RebuildCount(), 1);
}

TEST_F(OceanEffectTest, GridThatCannotBeLockedDrawsNothing) {
  Frame();
  // The wrapper takes its own reference on the real grid buffer. The lock then fails every frame
  // while the effect stays built.
  Ocean()->ReplaceGridBuffer(new UnlockableBuffer(Ocean()->GridBuffer()));
  ZelvoD3D8ClearLog(D3D());
  Frame();
  EXPECT_TRUE(Calls(D3D(), "DrawIndexedPrimitive").empty());
  EXPECT_TRUE(Calls(D3D(), "SetStreamSource").empty());
  // The effect stays built and draws again once the buffer locks.
  surface->InvalidateDeviceObjects();
  Frame();
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive").size(), 4u);
}

TEST_F(OceanEffectTest, PictureHasNoHolesAndMovesWithTime) {
  AddShaderInfo();
  // With intensity 0, f is 0, so oD0.w and oD1 are 0 and only the V.N blend of the two colours is
  // left.
  values[1]->SetFloat(0.0f);  // no sky: the colour term alone
  const auto picture = [&](float t) {
    values[0]->SetFloat(t);
    Frame();
    std::vector<uint32_t> pixels;
    UINT width = 0, height = 0;
    EXPECT_TRUE(ZelvoD3D8ReadBack(D3D(), pixels, width, height));
    EXPECT_GT(width * height, 0u);
    // Below the horizon every pixel is sea: a vertex that is no number would
    // leave a hole of the clear colour.
    // Without the sky each sea pixel is a blend of the surface and water
    // colours (by V.N), channel by channel between them.
    const int low[3] = {0x24, 0x4C, 0x5D}, high[3] = {0x43, 0x7F, 0x8B};
    size_t holes = 0, offColour = 0;
    // Only the lower third is checked, below the horizon, where the sea fills every pixel.
    for (UINT y = height * 2 / 3; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        const uint32_t p = pixels[y * width + x];
        holes += p == kBlack;
        for (int c = 0; c < 3; ++c) {
          // Channel c = 0 shifts by 16 (red), 1 by 8 (green) and 2 by 0 (blue).
          const int v = int(p >> (16 - 8 * c) & 0xFF);
          offColour += v < low[c] - 2 || v > high[c] + 2;
        }
      }
    }
    EXPECT_EQ(holes, 0u) << "t = " << t;
    EXPECT_EQ(offColour, 0u) << "t = " << t;
    return pixels;
  };
  const std::vector<uint32_t> early = picture(0.0f);
  // Every grid position and slope must be a number; one that is not would leave a hole.
  for (const ocean::GridVertex& v : Grid())
    ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.nx) &&
                std::isfinite(v.nz));
  const std::vector<uint32_t> later = picture(2.0f);
  size_t differ = 0;
  for (size_t i = 0; i < early.size(); ++i) differ += early[i] != later[i];
  // Time must change more than a twentieth of the pixels between t = 0 and t = 2.
  EXPECT_GT(differ, early.size() / 20);
}

}  // namespace
