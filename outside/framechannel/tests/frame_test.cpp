// The frame stand-ins: the frame channel's calls on the device, the colour
// channel's colour from its vector, and the vector's, colour's and value's
// chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DeviceTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_FrameChannel.h"
#include "Vrc_VectorChannel.h"

using namespace device_test;

namespace {

constexpr const char* kFrameModule = "FFA57F4F-489D-4911-995E-60198C36A168.dll";
constexpr const char* kColorModule = "F80DAE7D-3576-4AA8-8324-53EE776525F3.dll";

// A child that notes, in the device's call log, when it runs.
class Marker : public Nvk_Channel {
 public:
  explicit Marker(IDirect3DDevice8* device) : device(device) {}
  void CallChannel() override {
    ++calls;
    device->SetRenderState(D3DRS_FOGENABLE, calls);  // a mark between the frame's own calls
  }
  IDirect3DDevice8* device;
  DWORD calls = 0;
};

class FrameTest : public ::testing::Test {
 protected:
  ~FrameTest() override {
    for (auto it = channels.rbegin(); it != channels.rend(); ++it) delete *it;
  }
  template <typename T>
  T* Make(const char* module) {
    channels.push_back(engine.Create(module));
    return static_cast<T*>(channels.back());
  }
  TestEngine engine;
  std::vector<Nvk_Channel*> channels;
};

Bytes Record(const char* name, const Bytes& own) {
  return Join({Chunk("CHIC", {0}), Chunk("CHNA", Text(name)), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(0)), own});
}

}  // namespace

TEST_F(FrameTest, AFrameClearsBeginsRunsItsChildrenEndsAndPresents) {
  IDirect3DDevice8* device = engine.Device()->GetDirect3dDevice();
  ASSERT_NE(device, nullptr);
  auto* frame = Make<Nvk_Channel>(kFrameModule);
  auto* colour = Make<Vrc_ColorChannel>(kColorModule);
  auto* vector = Make<Vrc_VectorChannel>(kVectorModule);
  ASSERT_GE(frame->SetChild(colour, 0, kFrameClearColourLink), 0);
  ASSERT_GE(colour->SetChild(vector, 0, 0), 0);
  colour->SetColor(0x80123456u);
  vector->SetVector(D3DXVECTOR3(1.0f, 0.5f, 0.25f));
  Marker a(device), b(device);
  ASSERT_GE(frame->SetChild(&a, -1, kFrameChildrenLink), 0);
  ASSERT_GE(frame->SetChild(&b, -1, kFrameChildrenLink), 0);

  ZelvoD3D8ClearLog(device);
  frame->CallChannel();
  frame->CallChannel();  // the same frame: nothing more
  std::vector<std::string> calls;
  for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(device)) calls.push_back(call.method + "(" + call.args + ")");
  const std::string flags = std::to_string(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
  const std::string argb = std::to_string(0x80FF7F3Fu);
  EXPECT_EQ(calls, (std::vector<std::string>{"Clear(0," + flags + "," + argb + ",1,0)", "BeginScene()",
                                             "SetRenderState(28,1)", "SetRenderState(28,1)", "EndScene()",
                                             "Present()"}));
  engine.SetTreeCalculateCount(1);
  frame->CallChannel();
  EXPECT_EQ(a.calls, 2u);
  frame->RemoveChildren();  // the markers go before the frame
}

TEST_F(FrameTest, WithoutADeviceAFrameRunsOnlyItsChildren) {
  Vrc_DX8_DirectGraphicsChannel::SetVersionProbe([]() -> uint32_t { return 0; });
  auto* frame = Make<Nvk_Channel>(kFrameModule);
  struct Counter : Nvk_Channel {
    void CallChannel() override { ++calls; }
    int calls = 0;
  } counter;
  ASSERT_GE(frame->SetChild(&counter, -1, kFrameChildrenLink), 0);
  frame->CallChannel();
  EXPECT_EQ(counter.calls, 1);
  frame->RemoveChildren();
}

TEST_F(FrameTest, TheColourTakesRedGreenAndBlueFromItsVector) {
  auto* colour = Make<Vrc_ColorChannel>(kColorModule);
  colour->SetColor(0x7F010203u);
  EXPECT_EQ(colour->GetColor(), 0x7F010203u);  // no vector: the stored colour
  auto* vector = Make<Vrc_VectorChannel>(kVectorModule);
  ASSERT_GE(colour->SetChild(vector, 0, 0), 0);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    D3DXVECTOR3 v;
    uint32_t argb;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0x7F000000u},         {{1, 1, 1}, 0x7FFFFFFFu},   {{0.5f, 0.25f, 0.999f}, 0x7F7F3FFEu},
      {{-1, 2, 1000}, 0x7F00FFFFu},     {{nan, 0, 0}, 0x7F000000u},
  };
  for (const Case& c : cases) {
    vector->SetVector(c.v);
    EXPECT_EQ(colour->GetColor(), c.argb) << c.v.x << " " << c.v.y << " " << c.v.z;
  }
}

TEST_F(FrameTest, VectorAndColourChunksAreReadFromBytesWrittenByHand) {
  Nvk_ChannelGroup group(&engine);
  struct Case {
    const char* name;
    Bytes own;
    D3DXVECTOR3 vector;
  };
  const Case vectors[] = {
      {"a vector", Chunk("VECV", Floats({1, -2, 3.5f})), {1, -2, 3.5f}},
      {"none", {}, {0, 0, 0}},
      {"too large: skipped", Chunk("VECV", Bytes(16, 0x40)), {0, 0, 0}},
      {"too small: skipped", Chunk("VECV", Bytes(8, 0x40)), {0, 0, 0}},
      {"cut off", Bytes{'V', 'E', 'C', 'V', 12, 0, 0, 0, 1, 2}, {0, 0, 0}},
  };
  for (const Case& c : vectors) {
    SCOPED_TRACE(c.name);
    auto* vector = Make<Vrc_VectorChannel>(kVectorModule);
    const Bytes record = Record("V", c.own);
    std::vector<char> bytes(record.begin(), record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    ASSERT_TRUE(vector->LoadChannel(loader, &group));
    const D3DXVECTOR3 v = vector->GetVector();
    EXPECT_FLOAT_EQ(v.x, c.vector.x);
    EXPECT_FLOAT_EQ(v.y, c.vector.y);
    EXPECT_FLOAT_EQ(v.z, c.vector.z);
  }

  auto* colour = Make<Vrc_ColorChannel>(kColorModule);
  colour->SetChannelName("C");
  colour->SetColor(0x11223344u);
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(colour->SaveChannel(saver));
  const Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  const Bytes expected = Join({Chunk("CHIC", {0}), Chunk("CHNA", Text("C")), Chunk("CHIT", U32(0)),
                               Chunk("CHLC", U32(1)), Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(0)),
                               Chunk("COLV", U32(0x11223344u))});
  EXPECT_EQ(written, expected);
  auto* read = Make<Vrc_ColorChannel>(kColorModule);
  std::vector<char> bytes(expected.begin(), expected.end());
  NvkFileLoader loader(&engine);
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  ASSERT_TRUE(read->LoadChannel(loader, &group));
  EXPECT_EQ(read->GetColor(), 0x11223344u);
}

TEST_F(FrameTest, TheValueIsKeptInItsRecord) {
  Nvk_ChannelGroup group(&engine);
  auto* value = Make<Vrc_FloatChannel>(kValueModule);
  ASSERT_NE(value, nullptr);
  value->SetChannelName("V");
  value->SetFloat(5);
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(value->SaveChannel(saver));
  const Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  EXPECT_EQ(written, Record("V", Chunk("VALV", Floats({5}))));

  struct Case {
    const char* name;
    Bytes own;
    float value;
  };
  const Case cases[] = {
      {"a value", Chunk("VALV", Floats({5})), 5},
      {"a negative value", Chunk("VALV", Floats({-0.25f})), -0.25f},
      {"a record without it: the default", {}, 0},
      {"too large: skipped", Chunk("VALV", Floats({1, 2})), 0},
      {"too small: skipped", Chunk("VALV", Bytes(2, 0x40)), 0},
      {"cut off", Bytes{'V', 'A', 'L', 'V', 4, 0, 0, 0, 1, 2}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* read = Make<Vrc_FloatChannel>(kValueModule);
    const Bytes record = Record("V", c.own);
    std::vector<char> bytes(record.begin(), record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    ASSERT_TRUE(read->LoadChannel(loader, &group));
    EXPECT_EQ(read->GetFloat(), c.value);
    EXPECT_EQ(read->GetOldFloat(), c.value);  // loaded, not changed
  }
}
