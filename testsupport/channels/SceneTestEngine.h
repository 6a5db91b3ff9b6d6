// The test engine of the scene channels (motion, camera, light, user input):
// the device test engine with one group that owns every channel a test makes,
// the value, vector, matrix and projection stand-ins, the unique channels the
// channels ask for (the camera switch, the light manager, the input device)
// and a tree count the tests step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DeviceTestEngine.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_MatrixChannel.h"
#include "Vrc_VectorChannel.h"
#include "d3dx8math.h"

namespace scene_test {

using device_test::kMatrixModule;
using device_test::kValueModule;
using device_test::kVectorModule;
inline constexpr const char* kProjectionModule = "63C9809D-F615-4FED-A77C-B8F071AA3DB0.dll";
inline constexpr const char* kMotionModule = "28FC117E-1E12-53B9-F33E-A3C9F6FFC4A2.dll";
inline constexpr const char* kCameraModule = "65819524-2718-B564-DE41-FF67D3C3A65E.dll";
inline constexpr const char* kLightModule = "44059029-33CA-6C23-357E-B7731FB3CD80.dll";
inline constexpr const char* kLightManagerModule = "4F7AB307-997D-7F53-23D3-6CFBE9B0EF0D.dll";
inline constexpr const char* kInputModule = "C11A9DA7-DA64-E359-B45A-D31DCF92047D.dll";

// {4F7AB307-997D-7F53-23D3-6CFBE9B0EF0D}
inline constexpr GUID kLightManagerTypeId = {0x4F7AB307, 0x997D, 0x7F53,
                                             {0x23, 0xD3, 0x6C, 0xFB, 0xE9, 0xB0, 0xEF, 0x0D}};
// {C11A9DA7-DA64-E359-B45A-D31DCF92047D}
inline constexpr GUID kInputTypeId = {0xC11A9DA7, 0xDA64, 0xE359, {0xB4, 0x5A, 0xD3, 0x1D, 0xCF, 0x92, 0x04, 0x7D}};

class SceneEngine : public device_test::TestEngine {
 public:
  SceneEngine();
  ~SceneEngine() override;

  using device_test::TestEngine::GetUniqueChannel;
  // The device channel, a value channel by name (the camera switch) and the
  // light manager and the input-device channel, each made on the first
  // request; NULL for what is switched off.
  Nvk_Channel* GetUniqueChannel(GUID type, const char* name) override;

  // A channel from a module, put into the group (which deletes it).
  Nvk_Channel* Make(const char* module);
  template <typename T>
  T* MakeAs(const char* module) {
    return static_cast<T*>(Make(module));
  }
  Vrc_FloatChannel* Value(float value);
  Vrc_VectorChannel* Vector(float x, float y, float z);
  Vrc_MatrixChannel* Matrix(const D3DXMATRIX& matrix);

  // The next tree count: channels computing once per count compute again.
  void NextFrame();

  // Reads a record of exactly these bytes into channel: anything read past
  // them is caught by the sanitizer.
  bool Load(Nvk_Channel* channel, const device_test::Bytes& record);
  // The record channel writes.
  device_test::Bytes Saved(Nvk_Channel* channel);

  // The value channel named name, when one was asked for.
  Vrc_FloatChannel* Named(const std::string& name);

  std::unique_ptr<Nvk_ChannelGroup> group;
  bool withLightManager = true;
  bool withValues = true;
  bool withInput = true;
  Nvk_Channel* lightManager = nullptr;
  Nvk_Channel* input = nullptr;

 private:
  std::vector<std::pair<std::string, Nvk_Channel*>> values;
};

// Matrices equal within a small tolerance, element by element.
::testing::AssertionResult Near(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float tolerance = 1e-5f);
::testing::AssertionResult Near(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float tolerance = 1e-5f);

// Hostile records made from a whole one: every cut of it (0 .. size - 1
// bytes), then the extra ones.
std::vector<device_test::Bytes> Cuts(const device_test::Bytes& whole, std::initializer_list<device_test::Bytes> extra);

inline D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, x, y, z);
  return m;
}

// The record of a fresh channel named name whose links 0 .. links-1 are
// numbered and empty, as the channel record format gives it.
device_test::Bytes EmptyLinksRecord(const char* name, int links);

}  // namespace scene_test
