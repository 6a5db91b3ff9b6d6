// A channel module for the host test: it records its life and the events it
// receives. It links against Tessary.dll alone, as a plug-in does.
#include <cstring>
#include <new>

#include "Nvk_Channel.h"
#include "test_channel_log.h"

namespace {

TestChannelLog channelLog;
ChannelType channelType;

struct EngineWindowMessage {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class TestChannel : public Nvk_Channel {
 public:
  TestChannel() {
    ++channelLog.created;
    channelLog.constructorEngine = engine;
    channelLog.constructorModule = dllInstance;
  }
  ~TestChannel() override { ++channelLog.destroyed; }
  void OneTimeInitialize() override {
    ++channelLog.oneTimeInitialized;
    engine->error("Engine test channel: initialised", channelLog.oneTimeInitialized);
  }
  void CallChannel() override {
    ++channelLog.calls;
    if (CheckRenderCount()) ++channelLog.renderPasses;
    if (CheckRenderCount()) ++channelLog.renderRepeats;
    if (channelLog.onCall) channelLog.onCall(channelLog.onCallContext);
  }
  void DoEvent(int event, uintptr_t param) override {
    if (event == 0) ++channelLog.frameEvents;
    if (event == 1) {
      ++channelLog.windowEvents;
      const auto* message = reinterpret_cast<const EngineWindowMessage*>(param);
      channelLog.lastMessage = message->message;
      channelLog.lastWParam = message->wParam;
      channelLog.lastLParam = message->lParam;
    }
  }
};

}  // namespace

extern "C" TESSARY_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Engine test channel");
  channelType.typeGuid = {0x5A1E0001, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0x71}};
  channelType.baseTypeGuid = channelType.typeGuid;
  return &channelType;
}

extern "C" TESSARY_API DllInterface* InitDLL() { return new (std::nothrow) TestChannel; }

extern "C" TESSARY_API TestChannelLog* TestChannelEvents() { return &channelLog; }
