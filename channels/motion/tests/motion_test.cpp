// The motion channel: its matrix against values worked out by hand (rotation
// order, yaw about y, size and position, parent, look-at, begin matrix), once
// per tree count, and its record.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "SceneTestEngine.h"
#include "Vrc_DX8_MotionChannel.h"

using namespace scene_test;
using device_test::Bytes;
using device_test::Chunk;
using device_test::Floats;
using device_test::Join;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

D3DXVECTOR3 Point(const D3DXMATRIX& m, D3DXVECTOR3 p) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

D3DXVECTOR3 Direction(const D3DXMATRIX& m, D3DXVECTOR3 d) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &d, &m);
  return out;
}

class MotionTest : public ::testing::Test {
 protected:
  SceneEngine engine;

  // A motion channel with its three vectors linked.
  Vrc_DX8_MotionChannel* Motion(D3DXVECTOR3 position, D3DXVECTOR3 rotation, D3DXVECTOR3 size) {
    auto* motion = engine.MakeAs<Vrc_DX8_MotionChannel>(kMotionModule);
    motion->SetChild(engine.Vector(position.x, position.y, position.z), 0, Vrc_DX8_MotionChannel::kPositionLink);
    motion->SetChild(engine.Vector(rotation.x, rotation.y, rotation.z), 0, Vrc_DX8_MotionChannel::kRotationLink);
    motion->SetChild(engine.Vector(size.x, size.y, size.z), 0, Vrc_DX8_MotionChannel::kSizeLink);
    return motion;
  }
};

}  // namespace

TEST_F(MotionTest, ANewChannelWithItsDefaultChildrenIsTheIdentity) {
  auto* motion = Motion({5, 5, 5}, {1, 2, 3}, {7, 7, 7});
  motion->OneTimeInitialize();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_TRUE(Near(identity, motion->GetMatrix()));
  // Without any child the defaults give the same.
  EXPECT_TRUE(Near(identity, engine.MakeAs<Vrc_DX8_MotionChannel>(kMotionModule)->GetMatrix()));
}

TEST_F(MotionTest, SizeRollPitchYawAndPositionApplyInThatOrder) {
  struct Case {
    const char* name;
    D3DXVECTOR3 position, rotation, size, point, expected;
  };
  const float h = kPi / 2;
  const Case cases[] = {
      {"yaw turns +z about y to -x", {0, 0, 0}, {h, 0, 0}, {1, 1, 1}, {0, 0, 1}, {-1, 0, 0}},
      {"yaw turns +x about y to +z", {0, 0, 0}, {h, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 0, 1}},
      {"yaw leaves y alone", {0, 0, 0}, {h, 0, 0}, {1, 1, 1}, {0, 1, 0}, {0, 1, 0}},
      {"pitch turns +z up", {0, 0, 0}, {0, h, 0}, {1, 1, 1}, {0, 0, 1}, {0, 1, 0}},
      {"roll turns +x down", {0, 0, 0}, {0, 0, h}, {1, 1, 1}, {1, 0, 0}, {0, -1, 0}},
      // Pitch before yaw: +z goes up and stays up; yaw first would give -x.
      {"pitch, then yaw", {0, 0, 0}, {h, h, 0}, {1, 1, 1}, {0, 0, 1}, {0, 1, 0}},
      // Roll before yaw: +y goes to +x, then to +z.
      {"roll, then yaw", {0, 0, 0}, {h, 0, h}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}},
      // Size first, then yaw, then the position.
      {"size, yaw, position", {10, 20, 30}, {h, 0, 0}, {2, 3, 4}, {1, 1, 1}, {6, 23, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* motion = Motion(c.position, c.rotation, c.size);
    EXPECT_TRUE(Near(c.expected, Point(motion->GetMatrix(), c.point)));
  }
}

TEST_F(MotionTest, AParentMovesTheResultAfterTheOwnTranslation) {
  auto* motion = Motion({1, 2, 3}, {kPi / 2, 0, 0}, {1, 1, 1});
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 2, 2, 2);
  motion->SetChild(engine.Matrix(scale * Translation(100, 0, 0)), 0, Vrc_DX8_MotionChannel::kParentLink);
  const D3DXMATRIX m = motion->GetMatrix();
  EXPECT_TRUE(Near({102, 4, 6}, Point(m, {0, 0, 0})));
  // (0, 0, 1) -> (-1, 0, 0) + (1, 2, 3) = (0, 2, 3), then the parent.
  EXPECT_TRUE(Near({100, 4, 6}, Point(m, {0, 0, 1})));
  EXPECT_EQ(motion->GetParent(), motion->GetChildFromLinkPosition(Vrc_DX8_MotionChannel::kParentLink, 0));
  EXPECT_EQ(motion->GetLookAt(), nullptr);
}

TEST_F(MotionTest, LookAtTurnsPlusZTowardTheTargetAndKeepsUpUp) {
  struct Case {
    const char* name;
    D3DXVECTOR3 eye, target, forward;
  };
  const float s = 1 / std::sqrt(2.0f);
  const Case cases[] = {
      {"along +z", {0, 0, 0}, {0, 0, 5}, {0, 0, 1}},
      {"along +x", {0, 0, 0}, {3, 0, 0}, {1, 0, 0}},
      {"along -x", {1, 1, 1}, {-4, 1, 1}, {-1, 0, 0}},
      {"along -z", {0, 0, 0}, {0, 0, -2}, {0, 0, -1}},
      {"behind and to the side", {0, 0, 0}, {-2, 0, -2}, {-s, 0, -s}},
      {"up and ahead", {0, 0, 0}, {0, 7, 7}, {0, s, s}},
      {"down and ahead", {0, 2, 0}, {0, 0, 2}, {0, -s, s}},
      {"straight above", {0, 0, 0}, {0, 9, 0}, {0, 1, 0}},
      // Almost straight above counts as straight above whatever the side.
      {"almost straight above", {0, 0, 0}, {0.01f, 1, -0.01f}, {0, 1, 0}},
      {"straight below", {0, 0, 0}, {0, -9, 0}, {0, -1, 0}},
      // Nowhere to look: the channel keeps looking along +z.
      {"target at the eye", {3, 4, 5}, {3, 4, 5}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* motion = Motion(c.eye, {5, 6, 0}, {1, 1, 1});  // rotation x and y give way to the target
    motion->SetChild(engine.Matrix(Translation(c.target.x, c.target.y, c.target.z)), 0,
                     Vrc_DX8_MotionChannel::kLookAtLink);
    const D3DXMATRIX m = motion->GetMatrix();
    EXPECT_TRUE(Near(c.forward, Direction(m, {0, 0, 1})));
    EXPECT_NEAR(Direction(m, {1, 0, 0}).y, 0, 1e-6f) << "no roll";
    EXPECT_GE(Direction(m, {0, 1, 0}).y, -1e-6f) << "up stays up";
    EXPECT_TRUE(Near(c.eye, Point(m, {0, 0, 0})));
  }
}

TEST_F(MotionTest, LookAtKeepsTheRotationsRoll) {
  auto* motion = Motion({0, 0, 0}, {1, 1, kPi / 2}, {1, 1, 1});
  motion->SetChild(engine.Matrix(Translation(4, 0, 0)), 0, Vrc_DX8_MotionChannel::kLookAtLink);
  const D3DXMATRIX m = motion->GetMatrix();
  // Roll turns +x to -y first, then yaw -pi/2 leaves y alone.
  EXPECT_TRUE(Near({0, -1, 0}, Direction(m, {1, 0, 0})));
  EXPECT_TRUE(Near({1, 0, 0}, Direction(m, {0, 0, 1})));
}

TEST_F(MotionTest, TheLookAtTargetIsComparedInTheParentsSpace) {
  auto* motion = Motion({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
  motion->SetChild(engine.Matrix(Translation(10, 0, 0)), 0, Vrc_DX8_MotionChannel::kParentLink);
  // In the parent's space (10, 0, 5) lies straight ahead along +z.
  motion->SetChild(engine.Matrix(Translation(10, 0, 5)), 0, Vrc_DX8_MotionChannel::kLookAtLink);
  const D3DXMATRIX m = motion->GetMatrix();
  EXPECT_TRUE(Near({0, 0, 1}, Direction(m, {0, 0, 1})));
  EXPECT_TRUE(Near({10, 0, 0}, Point(m, {0, 0, 0})));
}

TEST_F(MotionTest, ASingularParentLeavesTheTargetAsItIs) {
  auto* motion = Motion({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  motion->SetChild(engine.Matrix(flat), 0, Vrc_DX8_MotionChannel::kParentLink);
  motion->SetChild(engine.Matrix(Translation(3, 0, 0)), 0, Vrc_DX8_MotionChannel::kLookAtLink);
  const D3DXMATRIX m = motion->GetMatrix();
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(static_cast<const float*>(m)[i])) << i;
  EXPECT_TRUE(Near({1, 0, 0}, Direction(m, {0, 0, 1})));
}

TEST_F(MotionTest, TheMatrixIsComputedOncePerTreeCount) {
  auto* motion = Motion({1, 0, 0}, {0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(Near({1, 0, 0}, Point(motion->GetMatrix(), {0, 0, 0})));
  motion->GetPosition()->SetVector(D3DXVECTOR3(2, 0, 0));
  EXPECT_TRUE(Near({1, 0, 0}, Point(motion->GetMatrix(), {0, 0, 0})));
  engine.NextFrame();
  motion->CallChannel();  // the base's call brings the matrix up to date
  motion->GetPosition()->SetVector(D3DXVECTOR3(3, 0, 0));
  EXPECT_TRUE(Near({2, 0, 0}, Point(motion->GetMatrix(), {0, 0, 0})));
}

TEST_F(MotionTest, TheBeginMatrixComesBeforeEverythingElse) {
  auto* motion = Motion({0, 0, 0}, {kPi / 2, 0, 0}, {1, 1, 1});
  motion->SetBeginMatrix(Translation(1, 0, 0));
  // Moved first, then turned: (1, 0, 0) turns to +z.
  EXPECT_TRUE(Near({0, 0, 1}, Point(motion->GetMatrix(), {0, 0, 0})));
  engine.NextFrame();
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 3, 1, 1);
  motion->SetBeginMatrix(scale);  // overwrites the first
  EXPECT_TRUE(Near({0, 0, 3}, Point(motion->GetMatrix(), {1, 0, 0})));
}

TEST_F(MotionTest, TheRecordIsTheMatrixChannelsAndIsWrittenBackTheSame) {
  const Bytes matrix = Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1});
  const Bytes record = Join({EmptyLinksRecord("M", 5), Chunk("MATV", matrix)});
  auto* motion = engine.MakeAs<Vrc_DX8_MotionChannel>(kMotionModule);
  ASSERT_TRUE(engine.Load(motion, record));
  EXPECT_EQ(engine.Saved(motion), record);
}

TEST_F(MotionTest, HostileRecordsNeverReadPastTheData) {
  const Bytes whole = Join({EmptyLinksRecord("M", 5), Chunk("MATV", Floats({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                                            13, 14, 15, 16}))});
  for (const Bytes& record :
       Cuts(whole, {Join({EmptyLinksRecord("M", 5), Chunk("MATV", Bytes(65, 0xFF))}),
                    Join({EmptyLinksRecord("M", 5), Bytes{'M', 'A', 'T', 'V', 0xFF, 0xFF, 0xFF, 0x7F}})})) {
    auto* motion = engine.MakeAs<Vrc_DX8_MotionChannel>(kMotionModule);
    engine.Load(motion, record);
    engine.NextFrame();
    const D3DXMATRIX m = motion->GetMatrix();
    EXPECT_FLOAT_EQ(m._11, 1.0f);
  }
}
