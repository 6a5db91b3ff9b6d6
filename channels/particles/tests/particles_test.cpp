// The particle system channel: its module interface, its stored settings,
// the setters and links, emission, flight, quads and the one draw, bounces,
// and the rebuild after the device objects are lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MeshTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_ParticleObject.h"
#include "Vrc_TickCountChannel.h"
#include "Vrc_VectorChannel.h"
#include "VirtualOrder.h"

using device_test::Bytes;
using device_test::Calls;
using device_test::Chunk;
using device_test::Floats;
using device_test::Join;
using mesh_test::MeshTestEngine;
using virtual_order::Order;

namespace {

using Mesh = Vrc_DX8_ObjectDataChannel;
using Particles = Vrc_DX8_ParticleObject;

// The particle channel's module, by the name that engine.CreateAs and engine.Create take;
// NewParticles and the tick-count test both make their channel from it.
constexpr const char* kParticleModule = "25153ED8-932C-C7F3-5889-42DC5F116422.dll";
constexpr const char* kVectorModule = "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll";

// Each entry pairs the slot a member is expected at with the slot it actually takes. The channel's
// own virtuals must run from 92 to 130 without a gap, so adding a virtual in the middle moves
// every later slot and fails each check after it.
TEST(ParticleInterface, OwnOperationsFollowTheMeshDataOnesInOrder) {
// Short name for the table only, undefined right after it so it cannot clash with other code.
#define AT(n, f) VIRTUAL_ORDER_ENTRY(n, f)
  const virtual_order::Entry entries[] = {
      AT(92, &Particles::CreateParticleObject), AT(93, &Particles::AlignSquares),
      AT(94, &Particles::CalculateParticleDynamics), AT(95, &Particles::EmmitNewParticles),
      AT(96, &Particles::CheckParticleNeedsReEmit), AT(97, &Particles::GetCurrentTickCount),
      AT(98, &Particles::ResetSystem), AT(99, &Particles::GetParticleCount), AT(100, &Particles::GetParticle),
      AT(101, &Particles::SetParticleBorn), AT(102, &Particles::CollideInNormal),
      AT(103, &Particles::GetParticleLifeTime), AT(104, &Particles::SetParticleLifeTime),
      AT(105, &Particles::GetParticleEndSize), AT(106, &Particles::SetParticleEndSize),
      AT(107, &Particles::GetStartColor), AT(108, &Particles::SetStartColor), AT(109, &Particles::GetEndColor),
      AT(110, &Particles::SetEndColor), AT(111, &Particles::GetBirthRate), AT(112, &Particles::SetBirthRate),
      AT(113, &Particles::SetParticlesAlive), AT(114, &Particles::GetVelocity), AT(115, &Particles::SetVelocity),
      AT(116, &Particles::GetVelocityRandomize), AT(117, &Particles::SetVelocityRandomize),
      AT(118, &Particles::GetDirection), AT(119, &Particles::SetDirection),
      AT(120, &Particles::GetParticleStartSize), AT(121, &Particles::SetParticleStartSize),
      AT(122, &Particles::GetParticleStartSizeRandomize), AT(123, &Particles::SetParticleStartSizeRandomize),
      AT(124, &Particles::GetExplodeCount), AT(125, &Particles::SetExplodeCount),
      AT(126, &Particles::GetUsesNormalize), AT(127, &Particles::SetUsesNormalize),
      AT(128, &Particles::UpdateParticleInfo), AT(129, &Particles::GetChildVector),
      AT(130, &Particles::GetChildValue),
      // Overrides keep the slots of the operations they replace.
      AT(1, &Particles::CallChannel), AT(2, &Particles::OneTimeInitialize), AT(5, &Particles::SaveChannel),
      AT(6, &Particles::LoadChannel), AT(11, &Particles::DoDependencyInit), AT(Order(&Mesh::Release), &Particles::Release),
      AT(Order(&Mesh::StreamTextureMatrices), &Particles::StreamTextureMatrices),
      AT(Order(&Mesh::CreateVertexBuffer), &Particles::CreateVertexBuffer),
      AT(Order(&Mesh::GetIfObjectIsVisible), &Particles::GetIfObjectIsVisible),
  };
#undef AT
  // EXPECT rather than ASSERT, so every wrong slot is reported with its member's name in one run.
  for (const auto& e : entries) EXPECT_EQ(e.actual, e.order) << e.name;
}

// The time step is the test's; the buffers are visible.
class TestParticles : public Particles {
 public:
  // Each update ages particles by step instead of by real elapsed time, so ages, sizes and
  // emission counts in these tests come out exact.
  float GetCurrentTickCount() override { return step; }
  // These accessors expose the protected buffer and emission state: cursor, cycle count,
  // fractional carry and the enabled flag. The emission and rebuild tests check them directly.
  IDirect3DVertexBuffer8* VertexBuffer() const { return vertexBuffer_; }
  int Cursor() const { return emissionCursor_; }
  int Cycles() const { return cycleCounter_; }
  float Carry() const { return emissionCarry_; }
  bool Enabled() const { return emissionEnabled_; }
  float step = 1;
};

// Every channel a test makes goes through Keep, so the fixture owns it and deletes it.
class ParticleTest : public ::testing::Test {
 public:
  MeshTestEngine engine;
  // Declared after engine because it is built from engine's address.
  Nvk_ChannelGroup group{&engine};
  std::vector<Nvk_Channel*> owned;

  // Deletes in reverse order of creation, inside the destructor body, so every channel is gone
  // before group and engine are destroyed.
  ~ParticleTest() override {
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  template <typename T>
  T* Keep(T* channel) {
    owned.push_back(channel);
    return channel;
  }
  // Makes the channel through the engine with a factory for TestParticles, then runs
  // OneTimeInitialize once before any setter or frame, as the benchmark's scene also does.
  TestParticles* NewParticles() {
    auto* p = Keep(engine.CreateAs(kParticleModule, [] { return new TestParticles; }));
    p->OneTimeInitialize();
    return p;
  }
  // An emitter of count vertices at (1 + i, 0, 0).
  Mesh* Emitter(int count) {
    Mesh* mesh = Keep(engine.NewMesh());
    mesh->SetVertexCount(count);
    // Vertex i sits at x = 1 + i, so a three-vertex emitter gives (1,0,0), (2,0,0), (3,0,0); the
    // flight and quad tests rely on these positions.
    for (int i = 0; i < count; ++i) mesh->SetVertexPosition(VertPos{1.0f + float(i), 0, 0}, i);
    mesh->SetVertexPositionUse(true);
    return mesh;
  }
  // A float channel to link as a child; setters write into it and UpdateParticleInfo reads it
  // back.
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
  // Dead particles keep their slots, so the count walks every slot up to GetParticleCount and
  // counts only the living ones.
  int Alive(Particles* p) {
    int alive = 0;
    for (int i = 0; i < p->GetParticleCount(); ++i) alive += p->GetParticle(i)->alive ? 1 : 0;
    return alive;
  }
  // Each call starts a new tree count before CallChannel, so the channel updates. Calling
  // CallChannel again without NextFrame places and draws the particles again without moving them,
  // as the quad test does.
  void Frame(Particles* p) {
    engine.NextFrame();
    p->CallChannel();
  }
  // With recordOnly set, the base Nvk_Channel::SaveChannel writes only the common record. The
  // override appends the settings chunk, which is why expectations are built as record plus chunk.
  // The bytes are copied out before CloseMemory.
  Bytes Saved(Particles* p, bool recordOnly) {
    NvkFileSaver saver(&engine);
    saver.OpenMemory();
    EXPECT_TRUE(recordOnly ? p->Nvk_Channel::SaveChannel(saver) : p->SaveChannel(saver));
    Bytes bytes(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
    saver.CloseMemory();
    return bytes;
  }
  // The bytes are copied into a vector of exactly their size. group is passed so the load can
  // resolve links.
  bool Load(Particles* p, const Bytes& data) {
    std::vector<char> bytes(data.begin(), data.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), int(bytes.size()), false);
    return p->LoadChannel(loader, &group);
  }
};

// The settings as stored: 72 bytes, the flag's byte then three of padding.
Bytes Pani(std::initializer_list<float> floats, uint8_t normalize) {
  // 17 floats make 68 bytes; with the flag byte and three zero bytes the chunk holds 72.
  return Chunk("PANI", Join({Floats(floats), Bytes{normalize, 0, 0, 0}}));
}

TEST_F(ParticleTest, TheModuleMakesTheChannelWithItsDefaultsStoredAsPani) {
  Particles* p = NewParticles();
  const ChannelType type = p->GetChannelType();
  EXPECT_STREQ(type.name, "DX8 ParticleObject");
  EXPECT_TRUE(IsEqualGUID(type.typeGuid, kParticleObjectType));
  EXPECT_TRUE(IsEqualGUID(type.baseTypeGuid, kObjectDataType));
  EXPECT_EQ(type.version, 1);
  EXPECT_EQ(type.interfaceVersion, 25);
  EXPECT_EQ(type.subVersion, 1);
  EXPECT_STREQ(p->GetChannelName(), "DX8 ParticleObject");
  // Children are addressed by slot: 0 is the emitter, 3 life, 4 velocity, 6 start size, 9 the
  // alive count, 10 start colour, 12 explode count, 13 reset and 14 the normalise flag.
  EXPECT_EQ(p->GetChildCount(), 15);
  // D3DFVF_XYZ (0x2), D3DFVF_DIFFUSE (0x40) and D3DFVF_TEX2 (0x200) give 0x242. This is the
  // benchmark's format, and 3 floats, one DWORD and 4 floats give 32 bytes.
  EXPECT_EQ(p->GetFVFlags(), 0x242u);
  EXPECT_EQ(p->GetVertexSize(), 32u);
  EXPECT_TRUE(p->GetIfObjectIsVisible());
  const Bytes record = Saved(p, true);
  // The defaults in getter order are: birth 5, end size 0, life 20, start colour (0, 0.4, 1), end
  // colour black, velocity 1, spread 0.05, direction zero, start size 0.25, start size spread 0,
  // explode count 0, flag on.
  EXPECT_EQ(Saved(p, false),
            Join({record, Pani({5, 0, 20, 0, 0.4f, 1, 0, 0, 0, 1, 0.05f, 0, 0, 0, 0.25f, 0, 0}, 1)}));
}

TEST_F(ParticleTest, StoredSettingsLoadFromPaniOrTheOlderPariAndAreWrittenBack) {
  Particles* source = NewParticles();
  const Bytes record = Saved(source, true);
  // The floats follow the getters checked below: birth 2, end size 0.5, life 30, the two colours,
  // velocity 3, spread 0.25, direction (1, -2, 3), start size 0.75, its spread 0.125 and explode
  // count 4.
  const Bytes pani = Pani({2, 0.5f, 30, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 3, 0.25f, 1, -2, 3, 0.75f, 0.125f, 4}, 0);
  // "PARI": birth, unread, life, start colour, end colour, velocity, spread, g,
  // start size, unread, explode count, flag and padding.
  const Bytes pari = Chunk("PARI", Join({Floats({7, 99, 8, 1, 1, 0, 0, 1, 1, 6, 0.5f, 50, 0.5f, 99, 3}),
                                         Bytes{0, 0, 0, 0}}));
  {
    Particles* p = NewParticles();
    ASSERT_TRUE(Load(p, Join({record, pani})));
    EXPECT_EQ(p->GetBirthRate(), 2);
    EXPECT_EQ(p->GetParticleEndSize(), 0.5f);
    EXPECT_EQ(p->GetParticleLifeTime(), 30);
    EXPECT_EQ(p->GetStartColor(), D3DXVECTOR3(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(p->GetEndColor(), D3DXVECTOR3(0.4f, 0.5f, 0.6f));
    EXPECT_EQ(p->GetVelocity(), 3);
    EXPECT_EQ(p->GetVelocityRandomize(), 0.25f);
    EXPECT_EQ(p->GetDirection(), D3DXVECTOR3(1, -2, 3));
    EXPECT_EQ(p->GetParticleStartSize(), 0.75f);
    EXPECT_EQ(p->GetParticleStartSizeRandomize(), 0.125f);
    EXPECT_EQ(p->GetExplodeCount(), 4);
    EXPECT_FALSE(p->GetUsesNormalize());
    EXPECT_EQ(Saved(p, false), Join({record, pani}));
  }
  {
    Particles* p = NewParticles();
    // The older chunk carries neither of these two settings, so they are set before the load and
    // must survive it.
    p->SetParticleEndSize(0.5f);
    p->SetParticleStartSizeRandomize(0.125f);
    ASSERT_TRUE(Load(p, Join({record, pari})));
    EXPECT_EQ(p->GetBirthRate(), 7);
    EXPECT_EQ(p->GetParticleLifeTime(), 8);
    EXPECT_EQ(p->GetStartColor(), D3DXVECTOR3(1, 1, 0));
    EXPECT_EQ(p->GetEndColor(), D3DXVECTOR3(0, 1, 1));
    EXPECT_EQ(p->GetVelocity(), 6);
    EXPECT_EQ(p->GetVelocityRandomize(), 0.5f);
    EXPECT_EQ(p->GetDirection(), D3DXVECTOR3(0, -1, 0));  // 50 x -0.02
    EXPECT_EQ(p->GetParticleStartSize(), 0.5f);
    EXPECT_EQ(p->GetExplodeCount(), 3);
    EXPECT_FALSE(p->GetUsesNormalize());
    EXPECT_EQ(p->GetParticleEndSize(), 0.5f);
    EXPECT_EQ(p->GetParticleStartSizeRandomize(), 0.125f);
    // After loading the older chunk, the channel writes it back in the newer layout, with the
    // values moved into their new places.
    EXPECT_EQ(Saved(p, false),
              Join({record, Pani({7, 0.5f, 8, 1, 1, 0, 0, 1, 1, 6, 0.5f, 0, -1, 0, 0.5f, 0.125f, 3}, 0)}));
  }
  // Too large a chunk is passed over; the settings stay and the load holds.
  Particles* p = NewParticles();
  // 76 bytes is more than the 72 of a full newer chunk, and 68 is more than the 64 of the older
  // one (15 floats plus 4 flag bytes).
  ASSERT_TRUE(Load(p, Join({record, Chunk("PANI", Bytes(76, 0xFF)), Chunk("PARI", Bytes(68, 0xFF))})));
  EXPECT_EQ(Saved(p, false), Saved(source, false));
  // Two bytes cannot hold a whole record, so LoadChannel returns false.
  EXPECT_FALSE(Load(p, Bytes{1, 2}));
}

TEST_F(ParticleTest, ARecordCutOffAnywhereLoadsNoMoreThanItHolds) {
  Particles* source = NewParticles();
  const Bytes record = Saved(source, true);
  const Bytes whole = Join({record, Pani({2, 0.5f, 30, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 3, 0.25f, 1, -2, 3, 0.75f,
                                          0.125f, 4}, 0),
                            Chunk("PARI", Join({Floats({7, 99, 8, 1, 1, 0, 0, 1, 1, 6, 0.5f, 50, 0.5f, 99, 3}),
                                                Bytes{1, 0, 0, 0}}))});
  // Every length is tried, from empty to whole, so cuts fall inside the record, each chunk header
  // and each payload.
  for (size_t length = 0; length <= whole.size(); ++length) {
    SCOPED_TRACE(length);
    Particles* p = NewParticles();
    // An exact-size copy, so a read past the cut shows under the sanitizer.
    const bool loaded = Load(p, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(length)));
    // Only once the whole record is present must the load succeed; shorter cuts may pass or fail.
    if (length >= record.size()) {
      EXPECT_TRUE(loaded);
    }
    const float birth = p->GetBirthRate();
    // Birth must be the default 5, the newer chunk's 2 or the older one's 7; any other value means
    // a partly read chunk took effect.
    EXPECT_TRUE(birth == 5 || birth == 2 || birth == 7) << birth;
    EXPECT_TRUE(std::isfinite(p->GetDirection().y));
    // Deleted here and dropped from owned so the fixture does not delete it twice, and so hundreds
    // of systems do not pile up.
    delete p;
    owned.pop_back();
  }
}

TEST_F(ParticleTest, SettersWriteToTheLinkedChildrenAndTheFrameReadsThemBack) {
  Particles* p = NewParticles();
  Vrc_FloatChannel* velocity = Value(1);
  ASSERT_GE(p->SetChild(velocity, 0, 4), 0);
  // The setter writes into the linked child, but the getter keeps the cached 1 until
  // UpdateParticleInfo reads the children back.
  p->SetVelocity(3);
  EXPECT_EQ(velocity->GetFloat(), 3);
  EXPECT_EQ(p->GetVelocity(), 1);
  p->UpdateParticleInfo();
  EXPECT_EQ(p->GetVelocity(), 3);

  Vrc_FloatChannel* life = Value(20);
  Vrc_FloatChannel* size = Value(0.25f);
  ASSERT_GE(p->SetChild(life, 0, 3), 0);
  ASSERT_GE(p->SetChild(size, 0, 6), 0);
  // Life at slot 3 takes the new 10 while the size child at slot 6 is untouched; the getter still
  // answers with the cached 20.
  p->SetParticleLifeTime(10);
  EXPECT_EQ(life->GetFloat(), 10);
  EXPECT_EQ(size->GetFloat(), 0.25f);
  EXPECT_EQ(p->GetParticleLifeTime(), 20);

  // With no child linked, 0.5 reads back as false and 1 as true.
  p->SetUsesNormalize(0.5f);
  EXPECT_FALSE(p->GetUsesNormalize());
  p->SetUsesNormalize(1);
  EXPECT_TRUE(p->GetUsesNormalize());
  Vrc_FloatChannel* normalize = Value(1);
  ASSERT_GE(p->SetChild(normalize, 0, 14), 0);
  // With a child at slot 14, the value goes to the child and the flag stays on until
  // UpdateParticleInfo reads 0.5 back.
  p->SetUsesNormalize(0.5f);
  EXPECT_EQ(normalize->GetFloat(), 0.5f);
  EXPECT_TRUE(p->GetUsesNormalize());
  p->UpdateParticleInfo();
  EXPECT_FALSE(p->GetUsesNormalize());

  Vrc_VectorChannel* start = Vector(D3DXVECTOR3(1, 1, 1));
  ASSERT_GE(p->SetChild(start, 0, 10), 0);
  p->SetStartColor(D3DXVECTOR3(0.5f, 0, 0));
  EXPECT_EQ(start->GetVector(), D3DXVECTOR3(0.5f, 0, 0));
  D3DXVECTOR3 read;
  // Slot 10 has a vector child; slot 11, the end colour, and slot 1 have none linked, so both
  // reads report false.
  EXPECT_TRUE(p->GetChildVector(10, read));
  EXPECT_FALSE(p->GetChildVector(11, read));
  float value = 0;
  EXPECT_FALSE(p->GetChildValue(1, value));

  // The explode count goes to its child and is not read back.
  Vrc_FloatChannel* explode = Value(0);
  ASSERT_GE(p->SetChild(explode, 0, 12), 0);
  p->SetExplodeCount(2);
  p->UpdateParticleInfo();
  EXPECT_EQ(explode->GetFloat(), 2);
  EXPECT_EQ(p->GetExplodeCount(), 0);
}


// A system over an emitter, every spread 0, the camera's view the identity.
TestParticles* System(ParticleTest& t, int vertices, float rate, float step, float life = 20) {
  TestParticles* p = t.NewParticles();
  // The emitter is linked at child slot 0.
  EXPECT_GE(p->SetChild(t.Emitter(vertices), 0, 0), 0);
  p->SetBirthRate(rate);
  p->SetParticleLifeTime(life);
  p->SetVelocityRandomize(0);
  p->step = step;
  return p;
}

TEST_F(ParticleTest, EmissionFollowsTheBudgetTheCarryTheCursorAndTheCycles) {
  struct Case {
    const char* name;
    int vertices;
    float rate, step, life, explode;
    std::vector<int> alive;    // after each frame
    int cursor, cycles;        // after the last frame
    float carry;
  };
  // The budget per update is rate times step, with the step capped at 100: 5 × 16 = 80, and 5 ×
  // min(250, 100) = 500. The fraction left over carries: 0.3 a step gives 0.3, 0.6 and 0.9, then
  // 1.2, which makes one particle and leaves 0.2.
  const Case cases[] = {
      {"rate 0.5 at step 1: every second update", 10, 0.5f, 1, 1000, 0, {0, 1, 1, 2, 2, 3}, 3, 1, 0},
      {"rate 5 at step 16: 80 in one update", 200, 5, 16, 1000, 0, {80, 160, 200}, 0, 1, 0},
      {"the step caps at 100 for the budget", 600, 5, 250, 1000, 0, {500, 600}, 0, 1, 0},
      {"rate 0.3: the fraction is carried", 10, 0.3f, 1, 1000, 0, {0, 0, 0, 1}, 1, 1, 0.2f},
      // Life 20 at step 16: ages 16, 20, then death and emission again.
      {"life 20 at step 16", 1, 5, 16, 20, 0, {1, 1, 1, 1}, 0, 2, 0},
      {"explode count 2: two cycles", 1, 5, 16, 20, 2, {1, 1, 1, 1, 0}, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestParticles* p = System(*this, c.vertices, c.rate, c.step, c.life);
    p->SetExplodeCount(c.explode);
    // Slot 9 receives the alive count each frame; it starts at -1 so a frame that skips the write
    // fails the check.
    Vrc_FloatChannel* counted = Value(-1);
    ASSERT_GE(p->SetChild(counted, 0, 9), 0);
    std::vector<int> alive;
    for (size_t f = 0; f < c.alive.size(); ++f) {
      Frame(p);
      alive.push_back(Alive(p));
      EXPECT_EQ(counted->GetFloat(), float(alive.back()));
    }
    EXPECT_EQ(alive, c.alive);
    EXPECT_EQ(p->Cursor(), c.cursor);
    EXPECT_EQ(p->Cycles(), c.cycles);
    // Compared with a margin because 0.3 added four times is not exact in single precision.
    EXPECT_NEAR(p->Carry(), c.carry, 1e-5f);
  }
  // The capped step still ages by 250.
  TestParticles* p = System(*this, 1, 5, 250, 1000);
  Frame(p);
  EXPECT_EQ(p->GetParticle(0)->age, 250);
  // Explode count 2: after the third start of particle 0 emission is off until a reset.
  p = System(*this, 1, 5, 16, 20);
  p->SetExplodeCount(2);
  for (int f = 0; f < 5; ++f) Frame(p);
  EXPECT_FALSE(p->Enabled());
  // A 1 at slot 13 restarts the system on the next frame. The channel writes 0 back into the
  // child, emits one particle again and sets the cycle count back to 1.
  Vrc_FloatChannel* reset = Value(1);
  ASSERT_GE(p->SetChild(reset, 0, 13), 0);
  Frame(p);
  EXPECT_EQ(reset->GetFloat(), 0);
  EXPECT_EQ(Alive(p), 1);
  EXPECT_EQ(p->Cycles(), 1);
}

TEST_F(ParticleTest, ParticlesFlyBallisticallyFromTheWorldPointOfTheirVertex) {
  TestParticles* p = System(*this, 2, 100, 0.5f, 1000);
  p->SetVelocity(2);
  p->SetVelocityRandomize(0.5f);
  p->SetDirection(D3DXVECTOR3(0, -1, 0));
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 0, 3, 0);
  D3D()->SetTransform(D3DTS_WORLD, &world);
  // The seed is replayed after taking the draws, so the channel sees the same sequence. Particle
  // 0's speed uses the first draw and particle 1's the third.
  std::srand(7);
  const int r1 = std::rand();
  std::rand();
  const int r2 = std::rand();
  std::srand(7);
  const float kScale = 3.0518509e-05f;
  // The speed is velocity minus spread times a value from -1 to 1: a draw of 0 gives 2.5 and one
  // of 32767 gives 1.5.
  const float speed0 = 2 - 0.5f * (2 * (float(r1) * kScale) - 1);
  const float speed1 = 2 - 0.5f * (2 * (float(r2) * kScale) - 1);
  for (int f = 1; f <= 3; ++f) {
    Frame(p);
    const float age = 0.5f * float(f);
    // Vertex i at (1 + i, 0, 0): the direction normalised is +x.
    const D3DXVECTOR3 p0(1 + speed0 * age, 3 - age * age, 0), p1(2 + speed1 * age, 3 - age * age, 0);
    // Vertex 0 at (1,0,0) is moved by the world translation (0,3,0) to give this origin.
    EXPECT_EQ(p->GetParticle(0)->origin, D3DXVECTOR3(1, 3, 0));
    EXPECT_NEAR(p->GetParticle(0)->position.x, p0.x, 1e-5f);
    EXPECT_NEAR(p->GetParticle(0)->position.y, p0.y, 1e-5f);
    EXPECT_NEAR(p->GetParticle(1)->position.x, p1.x, 1e-5f);
    EXPECT_NEAR(p->GetParticle(1)->position.y, p1.y, 1e-5f);
  }
  // Drawing restores the world transform it replaced by the identity.
  D3DXMATRIX after;
  D3D()->GetTransform(D3DTS_WORLD, &after);
  EXPECT_EQ(after, world);
}

TEST_F(ParticleTest, RandomSpreadsRunFromMinusOneToOne) {
  // rand() of 0 gives -1 and of 32767 gives +1, in single precision.
  const float kScale = 3.0518509e-05f;
  EXPECT_EQ(2 * (0 * kScale) - 1, -1.0f);
  EXPECT_EQ(2 * (32767.0f * kScale) - 1, 1.0f);
}

std::vector<ParticleVertex> Drawn(IDirect3DVertexBuffer8* buffer, size_t count) {
  BYTE* data = nullptr;
  // Returns an empty vector when there is no buffer or the lock fails.
  if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, 0))) return {};
  std::vector<ParticleVertex> out(count);
  std::memcpy(out.data(), data, count * sizeof(ParticleVertex));
  buffer->Unlock();
  return out;
}

TEST_F(ParticleTest, LivingParticlesAreDrawnAsQuadsThatFollowTheirAgeInOneDraw) {
  // A rate of 0.1 at step 10 gives a budget of exactly one particle per update.
  TestParticles* p = System(*this, 3, 0.1f, 10, 20);  // one particle per update
  p->SetVelocity(0);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3D()->SetTransform(D3DTS_VIEW, &identity);
  ZelvoD3D8ClearLog(D3D());
  Frame(p);  // particle 0 emitted, age 10
  // Particle 0 at age 10 of 20: size 0.125, colour half way to black.
  std::vector<ParticleVertex> v = Drawn(p->VertexBuffer(), 4);
  const float corners[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
  const float uv[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  for (int c = 0; c < 4; ++c) {
    // Velocity 0 keeps particle 0 at vertex 0's (1,0,0), and the identity view leaves the corners
    // unturned. Size 0.25 + (0 − 0.25) × 10/20 = 0.125.
    EXPECT_EQ(v[size_t(c)].x, 1 + 0.125f * corners[c][0]);
    EXPECT_EQ(v[size_t(c)].y, 0.125f * corners[c][1]);
    EXPECT_EQ(v[size_t(c)].z, 0);
    // Half way from (0, 0.4, 1) to black: 0.2 × 255 = 51, and 0.5 × 255 = 127.5, which is cut to
    // 127.
    EXPECT_EQ(v[size_t(c)].color, 0x0000337Fu);  // green 51, blue 127
    EXPECT_EQ(std::vector<float>({v[size_t(c)].u0, v[size_t(c)].v0, v[size_t(c)].u1, v[size_t(c)].v1}),
              std::vector<float>({uv[c][0], uv[c][1], uv[c][0], uv[c][1]}));
  }
  // These are a triangle list (D3DPT_TRIANGLELIST is 4), index range from 0 over 12 vertices for
  // three slots, start index 0, and two triangles for the one living quad.
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive"), std::vector<std::string>{"4,0,12,0,2"});
  // Particle 0 dies next update at its end; particle 1 is new at age 0 but
  // its age grows in the same update: the start colour needs age 0.
  p->SetParticleBorn(0, false);
  p->GetParticle(1)->alive = true;
  p->GetParticle(1)->age = 0;
  p->GetParticle(1)->startSize = 0.25f;
  p->GetParticle(1)->position = D3DXVECTOR3(5, 0, 0);
  p->GetParticle(2)->alive = true;
  p->GetParticle(2)->age = 20;
  p->GetParticle(2)->startSize = 0.25f;
  p->GetParticle(2)->position = D3DXVECTOR3(7, 0, 0);
  ZelvoD3D8ClearLog(D3D());
  p->CallChannel();  // the same frame: placed and drawn again, not moved
  v = Drawn(p->VertexBuffer(), 8);
  // Only the living quads, compacted: particle 1 then particle 2.
  EXPECT_EQ(v[0].x, 5.25f);
  EXPECT_EQ(v[0].color, 0x000066FFu);  // green 0x66, blue 0xFF
  // Particle 2 at age 20, its whole life, has the end size 0 and the end colour black.
  EXPECT_EQ(v[4].x, 7);                // end size 0
  EXPECT_EQ(v[4].color, 0u);
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive"), std::vector<std::string>{"4,0,12,0,4"});
  // Identity texture transforms for stages 0 to 3 and lighting off while drawing.
  int textures = 0;
  // Texture stage transforms are state values 16 to 19, which begin with "1"; world (256), view
  // (2) and projection (3) do not.
  for (const std::string& args : Calls(D3D(), "SetTransform")) textures += args.rfind("1", 0) == 0 ? 1 : 0;
  EXPECT_GE(textures, 4);

  // A colour component of 1.5 keeps the low byte of 382.
  p->SetStartColor(D3DXVECTOR3(1.5f, 0, 0));
  p->AlignSquares();
  p->CallChannel();
  // 1.5 × 255 = 382.5, cut to 382 = 0x17E. The mask keeps 0x7E = 126, which is shifted into the
  // red byte.
  EXPECT_EQ(Drawn(p->VertexBuffer(), 1)[0].color, 126u << 16);
}

TEST_F(ParticleTest, ABounceReflectsTheLastStepAndAFactorOfZeroKills) {
  // Rate 0 emits nothing; the frame only builds the two particle slots that are then set by hand.
  TestParticles* p = System(*this, 2, 0, 1);
  Frame(p);
  ParticlesExplodeInfo* q = p->GetParticle(0);
  ASSERT_NE(q, nullptr);
  q->alive = true;
  q->previousPosition = D3DXVECTOR3(0, 0, 0);
  q->position = D3DXVECTOR3(0, -2, 0);
  q->previousAge = 2;
  q->age = 4;
  p->CollideInNormal(0, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(1, -1, 0), 0.5f);
  // The last step went from (0,0,0) to (0,-2,0) over ages 2 to 4, a velocity of (0,-1,0).
  // Reflected in the normal it becomes (0,1,0), and the factor 0.5 halves it.
  EXPECT_EQ(q->velocity, D3DXVECTOR3(0, 0.5f, 0));
  // The flight restarts from the hit point at age 0. The position changes only at the next update.
  EXPECT_EQ(q->origin, D3DXVECTOR3(1, -1, 0));
  EXPECT_EQ(q->age, 0);
  EXPECT_EQ(q->position, D3DXVECTOR3(0, -2, 0));
  EXPECT_TRUE(q->alive);
  // A factor of 0 kills the particle without taking the new point as origin.
  p->CollideInNormal(0, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(9, 9, 9), 0);
  EXPECT_FALSE(q->alive);
  EXPECT_EQ(q->origin, D3DXVECTOR3(1, -1, 0));
  // Indexes outside 0 to count − 1 are ignored; they change no particle and no count.
  p->CollideInNormal(-1, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(), 1);
  p->CollideInNormal(2, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(), 1);
  EXPECT_EQ(p->GetParticle(-1), nullptr);
  EXPECT_EQ(p->GetParticle(2), nullptr);
  EXPECT_EQ(p->GetParticleCount(), 2);
}

TEST_F(ParticleTest, AfterTheDeviceObjectsAreLostTheSystemRestarts) {
  TestParticles* p = System(*this, 10, 1, 3, 1000);
  for (int f = 0; f < 2; ++f) Frame(p);
  // 1 particle per unit of time at step 3 gives 3 per update, so 6 after two frames.
  EXPECT_EQ(Alive(p), 6);
  ASSERT_TRUE(engine.Device()->ResetDevice());
  ZelvoD3D8ClearLog(D3D());
  Frame(p);
  // Rebuilt after the update: every particle died, nothing is drawn, and
  // the next update emits again from the first one.
  EXPECT_FALSE(Calls(D3D(), "CreateVertexBuffer").empty());
  EXPECT_EQ(Alive(p), 0);
  EXPECT_EQ(p->Cursor(), 0);
  EXPECT_TRUE(Calls(D3D(), "DrawIndexedPrimitive").empty());
  Frame(p);
  // Emission starts again from slot 0, filling slots 0 to 2, so slot 5 stays dead.
  EXPECT_EQ(Alive(p), 3);
  EXPECT_TRUE(p->GetParticle(0)->alive);
  EXPECT_FALSE(p->GetParticle(5)->alive);
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive").size(), 1u);
}

TEST_F(ParticleTest, NoEmitterOrNoVerticesBuildsAndDrawsNothing) {
  TestParticles* p = NewParticles();
  ZelvoD3D8ClearLog(D3D());
  Frame(p);
  EXPECT_EQ(p->GetParticleCount(), 0);
  ASSERT_GE(p->SetChild(Emitter(0), 0, 0), 0);
  Frame(p);
  EXPECT_EQ(p->GetParticleCount(), 0);
  EXPECT_TRUE(Calls(D3D(), "DrawIndexedPrimitive").empty());
}

TEST_F(ParticleTest, MoreVerticesThanQuadIndexesReachAreCappedAndReportedOnce) {
  TestParticles* p = System(*this, Particles::kMaxParticles + 1, 100, 1, 1000);
  Frame(p);
  Frame(p);
  EXPECT_EQ(p->GetParticleCount(), Particles::kMaxParticles);
  EXPECT_EQ(p->GetVertexCount(), 4u * Particles::kMaxParticles);
  // Two frames over the capped emitter still yield a single error text.
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR).size(), 1u);
}

TEST_F(ParticleTest, TwoSystemsEmittingFromEachOtherAreReportedAndNotBuilt) {
  TestParticles* a = NewParticles();
  TestParticles* b = NewParticles();
  ASSERT_GE(a->SetChild(b, 0, 0), 0);
  ASSERT_GE(b->SetChild(a, 0, 0), 0);
  Frame(a);
  Frame(a);
  // Two frames with each system emitting from the other still yield a single error text.
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR).size(), 1u);
}


// The stand-in behind GetCurrentTickCount: seconds between tree counts, held
// within one count.
TEST_F(ParticleTest, TheTickCountGivesTheSecondsOfOneFrameHeldWithinIt) {
  // A tick-count channel made from its module by name.
  auto* tick = static_cast<Vrc_TickCountChannel*>(Keep(engine.Create("DD365D55-F88E-7738-C366-21121DAD2A4F.dll")));
  ASSERT_NE(tick, nullptr);
  engine.SetTime(1000);
  engine.NextFrame();
  EXPECT_EQ(tick->GetFloat(), 0);  // the first frame
  engine.SetTime(1250);
  engine.NextFrame();
  // The time difference is read as thousandths of a second: 1250 − 1000 gives 0.25.
  EXPECT_EQ(tick->GetFloat(), 0.25f);
  engine.SetTime(1300);
  // Changing the time without a new tree count leaves the value as it was.
  EXPECT_EQ(tick->GetFloat(), 0.25f);  // the same count
  engine.NextFrame();
  // 1300 − 1250 gives 0.05.
  EXPECT_EQ(tick->GetFloat(), 0.05f);
  // The channel made by the module asks for its own tick-count channel.
  Particles* p = Keep(static_cast<Particles*>(engine.Create(kParticleModule)));
  // No frame has run since this channel was made, so its tick count reads 0.
  EXPECT_EQ(p->GetCurrentTickCount(), 0);
}

}  // namespace
