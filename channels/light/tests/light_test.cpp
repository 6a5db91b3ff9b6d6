// The light channel over the light manager stand-in and the Direct3D layer's
// call log: the light type table, position and direction from the "Light
// Pos" matrix, enabling and disabling (twice, without a manager), the
// fallbacks and the record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "SceneTestEngine.h"
#include "Vrc_DX8_Light.h"
#include "Vrc_DX8_LightInstanceChannel.h"

using namespace scene_test;
using device_test::Bytes;
using device_test::Calls;
using device_test::Chunk;
using device_test::Floats;
using device_test::Join;
using Light = Vrc_DX8_LightInstanceChannel;

namespace {

D3DXVECTOR3 V(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }

class LightTest : public ::testing::Test {
 protected:
  SceneEngine engine;
  Light* NewLight() { return engine.MakeAs<Light>(kLightModule); }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  Vrc_DX8_Light* Manager() { return static_cast<Vrc_DX8_Light*>(engine.lightManager); }
  std::string Debug(int number) { return engine.ext->GetDebug(number); }
};

constexpr const char* kEnabledTwice = "ERROR LIGHT IS ENABLED TWICE!! FINISH OLD RENDER BEFORE STARTING NEW ONE : ";
constexpr const char* kDisabledTwice = "ERROR LIGHT IS DISABLED TWICE!! FINISH OLD RENDER BEFORE STARTING NEW ONE : ";

}  // namespace

TEST_F(LightTest, TheTypeValueMapsToADirect3DLightType) {
  struct Case {
    float value;
    D3DLIGHTTYPE expected;  // after a point light
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {0, D3DLIGHT_DIRECTIONAL}, {1, D3DLIGHT_SPOT},  {2, D3DLIGHT_POINT}, {1.7f, D3DLIGHT_SPOT},
      {0.9f, D3DLIGHT_DIRECTIONAL}, {-0.5f, D3DLIGHT_DIRECTIONAL},  // truncated toward zero
      {3, D3DLIGHT_POINT}, {-1, D3DLIGHT_POINT}, {1e20f, D3DLIGHT_POINT}, {nan, D3DLIGHT_POINT},  // kept
  };
  Light* light = NewLight();
  Vrc_FloatChannel* type = engine.Value(2);
  light->SetChild(type, 0, Light::kTypeLink);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    type->SetFloat(2);
    engine.NextFrame();
    ASSERT_EQ(light->GetLightInfo().Type, D3DLIGHT_POINT);
    type->SetFloat(c.value);
    engine.NextFrame();
    EXPECT_EQ(light->GetLightInfo().Type, c.expected);
  }
  // Unlinked, the stored type is set and read through the same value.
  Light* unlinked = NewLight();
  EXPECT_EQ(unlinked->GetLightInfo().Type, D3DLIGHT_DIRECTIONAL);
  unlinked->SetLightType(1);
  EXPECT_EQ(unlinked->GetLightType(), 1);
  engine.NextFrame();
  EXPECT_EQ(unlinked->GetLightInfo().Type, D3DLIGHT_SPOT);
}

TEST_F(LightTest, PositionAndDirectionComeFromTheLightPosMatrix) {
  Light* light = NewLight();
  // Without a matrix: at the origin, pointing along +z.
  D3DLIGHT8 record = light->GetLightInfo();
  EXPECT_TRUE(Near({0, 0, 0}, V(record.Position)));
  EXPECT_TRUE(Near({0, 0, 1}, V(record.Direction)));

  // Turned a quarter about y, then moved: +z turns to +x; the direction is
  // not normalised, so a scaling shows in it.
  D3DXMATRIX turn, scale, move;
  D3DXMatrixRotationY(&turn, std::numbers::pi_v<float> / 2);
  D3DXMatrixScaling(&scale, 2, 2, 2);
  D3DXMatrixTranslation(&move, 1, 2, 3);
  Vrc_MatrixChannel* place = engine.Matrix(scale * turn * move);
  light->SetChild(place, 0, Light::kPositionLink);
  engine.NextFrame();
  record = light->GetLightInfo();
  EXPECT_TRUE(Near({1, 2, 3}, V(record.Position)));
  EXPECT_TRUE(Near({2, 0, 0}, V(record.Direction)));
  EXPECT_TRUE(Near({1, 2, 3}, light->GetPosition()));
  EXPECT_TRUE(Near({1, 2, 3}, light->GetDeltaMovement())) << "moved from the origin of the first frame";

  D3DXMatrixTranslation(&move, 1, 5, 3);
  place->SetMatrix(move);
  engine.NextFrame();
  light->Calculate();
  EXPECT_TRUE(Near({0, 3, 0}, light->GetDeltaMovement()));
}

TEST_F(LightTest, TheRecordIsReadFromTheLinksOncePerTreeCount) {
  Light* light = NewLight();
  Vrc_VectorChannel* diffuse = engine.Vector(0.5f, 0.25f, 1);
  Vrc_FloatChannel* range = engine.Value(50);
  light->SetChild(diffuse, 0, Light::kDiffuseLink);
  light->SetChild(range, 0, Light::kRangeLink);
  D3DLIGHT8 record = light->GetLightInfo();
  EXPECT_FLOAT_EQ(record.Diffuse.g, 0.25f);
  EXPECT_FLOAT_EQ(record.Range, 50);
  diffuse->SetVector(D3DXVECTOR3(0, 0, 0));
  range->SetFloat(60);
  record = light->GetLightInfo();
  EXPECT_FLOAT_EQ(record.Diffuse.g, 0.25f);
  EXPECT_FLOAT_EQ(record.Range, 50);
  engine.NextFrame();
  record = light->GetLightInfo();
  EXPECT_FLOAT_EQ(record.Diffuse.g, 0);
  EXPECT_FLOAT_EQ(record.Range, 60);
}

TEST_F(LightTest, EachCallTogglesTheLightOnTheDeviceThroughTheManager) {
  Light* first = NewLight();
  Light* second = NewLight();
  Vrc_FloatChannel* state = engine.Value(7);
  first->SetChild(state, 0, Light::kStateLink);
  first->SetLightColor(0x0000FF80);  // red in the low byte
  second->SetLightType(2);

  first->CallChannel();
  second->CallChannel();
  EXPECT_EQ(first->GetLightID(), 0);
  EXPECT_EQ(second->GetLightID(), 1);
  EXPECT_FLOAT_EQ(state->GetFloat(), 1);
  EXPECT_EQ(Manager()->GetEnabledLightCount(), 2);
  D3DLIGHT8 onDevice{};
  ASSERT_EQ(D3D()->GetLight(0, &onDevice), D3D_OK);
  EXPECT_EQ(onDevice.Type, D3DLIGHT_DIRECTIONAL);
  EXPECT_FLOAT_EQ(onDevice.Diffuse.r, 128 * 0.003921569f);
  EXPECT_FLOAT_EQ(onDevice.Diffuse.g, 1);
  EXPECT_FLOAT_EQ(onDevice.Diffuse.b, 0);
  ASSERT_EQ(D3D()->GetLight(1, &onDevice), D3D_OK);
  EXPECT_EQ(onDevice.Type, D3DLIGHT_POINT);

  first->CallChannel();
  EXPECT_FLOAT_EQ(state->GetFloat(), 0);
  BOOL on = TRUE;
  D3D()->GetLightEnable(0, &on);
  EXPECT_FALSE(on);
  // The freed index goes to the next light enabled.
  Light* third = NewLight();
  third->CallChannel();
  EXPECT_EQ(third->GetLightID(), 0);
  EXPECT_EQ(Calls(D3D(), "LightEnable"), (std::vector<std::string>{"0,1", "1,1", "0,0", "0,1"}));
}

TEST_F(LightTest, EnablingOrDisablingTwiceChangesNothingAndCountsInTheDebugTexts) {
  Light* light = NewLight();
  light->EnableLight();
  light->EnableLight();
  EXPECT_EQ(Calls(D3D(), "LightEnable"), (std::vector<std::string>{"0,1"}));
  EXPECT_EQ(Manager()->GetEnabledLightCount(), 1);
  EXPECT_EQ(Debug(5), std::string(kEnabledTwice) + "0");
  light->EnableLight();
  EXPECT_EQ(Debug(5), std::string(kEnabledTwice) + "1");

  light->DisableLight();
  light->DisableLight();
  EXPECT_EQ(Calls(D3D(), "LightEnable"), (std::vector<std::string>{"0,1", "0,0"}));
  EXPECT_EQ(Debug(2), std::string(kDisabledTwice) + "0");
  EXPECT_EQ(Manager()->GetEnabledLightCount(), 0);
}

TEST_F(LightTest, ALightThatGoesAwayEnabledLeavesTheManager) {
  Light* light = NewLight();
  light->CallChannel();
  ASSERT_EQ(Manager()->GetEnabledLightCount(), 1);
  ASSERT_TRUE(engine.group->RemoveChannel(light));  // deletes it
  EXPECT_EQ(Manager()->GetEnabledLightCount(), 0);
  EXPECT_EQ(Calls(D3D(), "LightEnable"), (std::vector<std::string>{"0,1", "0,0"}));
}

TEST_F(LightTest, WithoutALightManagerEnablingAndDisablingDoNothing) {
  engine.withLightManager = false;
  Light* light = NewLight();
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR), (std::vector<std::string>{"Couldn't initialize dx8 light !"}));
  Vrc_FloatChannel* state = engine.Value(7);
  light->SetChild(state, 0, Light::kStateLink);
  light->CallChannel();
  light->EnableLight();
  light->DisableLight();
  light->CallChannel();
  EXPECT_FLOAT_EQ(state->GetFloat(), 7);
  EXPECT_TRUE(Calls(D3D(), "LightEnable").empty());
  EXPECT_EQ(Debug(5), "");
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR).size(), 1u) << "reported once, at construction";
}

TEST_F(LightTest, OneTimeInitializeSetsTheValuesAndLinksSpecularToDiffuse) {
  Light* light = NewLight();
  Vrc_VectorChannel* diffuse = engine.Vector(0, 0, 0);
  Vrc_VectorChannel* attenuation = engine.Vector(0, 0, 0);
  light->SetChild(diffuse, 0, Light::kDiffuseLink);
  light->SetChild(attenuation, 0, Light::kAttenuationLink);
  for (int link : {Light::kRangeLink, Light::kFalloffLink, Light::kThetaLink, Light::kPhiLink})
    light->SetChannelValue(-1, link);
  light->OneTimeInitialize();
  EXPECT_TRUE(Near({1, 1, 1}, diffuse->GetVector()));
  EXPECT_TRUE(Near({1, 0, 0}, attenuation->GetVector()));
  EXPECT_EQ(light->GetChildFromLinkPosition(Light::kSpecularLink, 0), diffuse);
  const D3DLIGHT8 record = light->GetLightInfo();
  EXPECT_FLOAT_EQ(record.Specular.r, 1);
  EXPECT_FLOAT_EQ(record.Range, 10000);
  EXPECT_FLOAT_EQ(record.Falloff, 1);
  EXPECT_FLOAT_EQ(record.Theta, 1);
  EXPECT_FLOAT_EQ(record.Phi, 2);
  // Values and vectors of other links or components read 0.
  EXPECT_EQ(light->GetChannelValue(Light::kStateLink), 0);
  EXPECT_EQ(light->GetChannelValue(-1), 0);
  EXPECT_EQ(light->GetVectorValue(Light::kDiffuseLink, 3), 0);
  EXPECT_EQ(light->GetVectorValue(Light::kRangeLink, 0), 0);
}

namespace {

Bytes LightRecord(const Bytes& own) { return Join({EmptyLinksRecord("L", 11), own}); }

const Bytes kValues = Floats({0, 0, 0, 250, 0.5f, 0.25f, 0.75f, 1});
const Bytes kVectors = Floats({0.5f, 0.5f, 0.5f, 1, 0.1f, 0.01f, 0.2f, 0.2f, 0.2f, 0.3f, 0.3f, 0.3f});

}  // namespace

TEST_F(LightTest, TheRecordIsReadFromBytesWrittenByHandAndWrittenBackTheSame) {
  struct Case {
    const char* name;
    Bytes record;
    float range, ambient;
    D3DLIGHTTYPE type;
    Bytes written;  // empty: the record itself
  };
  const Bytes defaultValues = Floats({0, 0, 0, 10000, 1, 1, 2, 0});
  const Bytes defaultVectors = Floats({1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0});
  const Case cases[] = {
      {"both chunks", LightRecord(Join({Chunk("LIVI", kValues), Chunk("LIVE", kVectors)})), 250, 0.3f, D3DLIGHT_SPOT,
       {}},
      {"no chunk keeps the defaults", LightRecord({}), 10000, 0, D3DLIGHT_DIRECTIONAL,
       LightRecord(Join({Chunk("LIVI", defaultValues), Chunk("LIVE", defaultVectors)}))},
      {"only the vectors", LightRecord(Chunk("LIVE", kVectors)), 10000, 0.3f, D3DLIGHT_DIRECTIONAL,
       LightRecord(Join({Chunk("LIVI", defaultValues), Chunk("LIVE", kVectors)}))},
      {"values too large are passed over",
       LightRecord(Join({Chunk("LIVI", Join({kValues, Floats({9})})), Chunk("LIVE", kVectors)})), 10000, 0.3f,
       D3DLIGHT_DIRECTIONAL, LightRecord(Join({Chunk("LIVI", defaultValues), Chunk("LIVE", kVectors)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Light* light = NewLight();
    ASSERT_TRUE(engine.Load(light, c.record));
    engine.NextFrame();
    const D3DLIGHT8 record = light->GetLightInfo();
    EXPECT_FLOAT_EQ(record.Range, c.range);
    EXPECT_FLOAT_EQ(record.Ambient.r, c.ambient);
    EXPECT_EQ(record.Type, c.type);
    EXPECT_EQ(engine.Saved(light), c.written.empty() ? c.record : c.written);
  }
}

TEST_F(LightTest, HostileRecordsNeverReadPastTheData) {
  const Bytes whole = LightRecord(Join({Chunk("LIVI", kValues), Chunk("LIVE", kVectors)}));
  const Bytes oversized = LightRecord(Join({Chunk("LIVI", Bytes(4096, 0xFF)), Chunk("LIVE", Bytes(3, 1))}));
  for (const Bytes& record : Cuts(whole, {oversized, LightRecord(Bytes{'L', 'I', 'V', 'I', 0xFF, 0xFF, 0xFF, 0xFF, 0})})) {
    Light* light = NewLight();
    engine.Load(light, record);
    light->CallChannel();
    light->CallChannel();
  }
  EXPECT_EQ(Manager()->GetEnabledLightCount(), 0);
}
