// The render channel with fake cameras, lights and objects: the order of one
// frame, once per frame, and children of other types left alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DeviceTestEngine.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_RenderChannel.h"

using namespace device_test;

namespace {

// The object module creates the FakeObject instances under the object type, so they pass the
// render channel's type test.
constexpr const char* kRenderModule = "6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16.dll";
constexpr const char* kObjectModule = "AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B.dll";

// One journal is shared by all fakes; each test clears it before rendering.
std::vector<std::string> journal;

// A channel of the given type that writes its calls into the journal.
class Fake : public Nvk_Channel {
 public:
  Fake(GUID type, std::string name) : type(type), name(std::move(name)) {}
  // Both the type and the base type are set, so the fake matches IsOfType by either.
  ChannelType GetChannelType() override {
    ChannelType record;
    record.typeGuid = record.baseTypeGuid = type;
    return record;
  }
  // Only the name is recorded, so a light shows up once for each of its two calls per frame.
  void CallChannel() override { journal.push_back(name); }

 private:
  GUID type;
  std::string name;
};

class FakeObject : public Vrc_DX8_ObjectChannel {
 public:
  explicit FakeObject(std::string name) : name(std::move(name)) {}
  // Each pass is recorded with its own suffix, so the expected order shows which pass ran when.
  void DrawSurfaces() override { journal.push_back(name + " opaque"); }
  void DrawTransparentSurfaces() override { journal.push_back(name + " transparent"); }

 private:
  std::string name;
};

class CountingEngine : public TestEngine {
 public:
  // The engine reports frame as its tree count; the test increments it to move on to the next
  // frame.
  int GetTreeCalculateCount() override { return frame; }
  int frame = 1;
};

}  // namespace

TEST(RenderChannel, CameraThenLightsOnThenBothPassesOfEveryObjectThenLightsOff) {
  CountingEngine engine;
  journal.clear();
  Nvk_Channel* render = engine.Create(kRenderModule);
  ASSERT_NE(render, nullptr);
  Fake camera(kCameraChannelType, "camera");
  Fake sun(kLightChannelType, "sun"), lamp(kLightChannelType, "lamp");
  auto* a = engine.CreateAs(kObjectModule, [] { return new FakeObject("a"); });
  auto* b = engine.CreateAs(kObjectModule, [] { return new FakeObject("b"); });
  // The camera goes at position 0 of its link; a successful SetChild returns the link number.
  ASSERT_EQ(render->SetChild(&camera, 0, kRenderCameraLink), kRenderCameraLink);
  for (Nvk_Channel* light : {&sun, &lamp}) ASSERT_GE(render->SetChild(light, -1, kRenderLightsLink), 0);
  for (Nvk_Channel* object : {a, b}) ASSERT_GE(render->SetChild(object, -1, kRenderObjectsLink), 0);
  // A camera, a light or an object is refused on another's link.
  EXPECT_EQ(render->SetChild(a, -1, kRenderLightsLink), -1);
  // sun is a light, not a camera, so the camera link refuses it.
  EXPECT_EQ(render->SetChild(&sun, 0, kRenderCameraLink), -1);

  render->CallChannel();
  // A second call in the same frame leaves the journal unchanged.
  render->CallChannel();  // the same frame: nothing again
  // Each light appears twice: once before the two passes and once after them.
  const std::vector<std::string> frame{"camera",        "sun",           "lamp", "a opaque", "b opaque",
                                       "a transparent", "b transparent", "sun",  "lamp"};
  EXPECT_EQ(journal, frame);
  journal.clear();
  // The next frame repeats the whole order, so rendering is once per frame, not just once.
  ++engine.frame;
  render->CallChannel();
  EXPECT_EQ(journal, frame);

  // Only heap-made channels are deleted; the camera and the lights live on the stack.
  delete a;
  delete b;
  delete render;
}

TEST(RenderChannel, WithoutCameraOrLightsTheObjectsStillDraw) {
  CountingEngine engine;
  journal.clear();
  Nvk_Channel* render = engine.Create(kRenderModule);
  auto* a = engine.CreateAs(kObjectModule, [] { return new FakeObject("a"); });
  // Only the objects link is filled, so CallChannel finds no camera and no lights.
  render->SetChild(a, -1, kRenderObjectsLink);
  render->CallChannel();
  EXPECT_EQ(journal, (std::vector<std::string>{"a opaque", "a transparent"}));
  delete a;
  delete render;
}
