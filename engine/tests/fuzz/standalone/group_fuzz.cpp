// libFuzzer entry: every input is read as a group file from memory. The
// engine creates file loaders and the channels of one node type; every other
// type is unknown. After the read every link is followed once.
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_FileLoaderChannel.h"

namespace {

const GUID kNodeType = {0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

class NodeChannel : public Nvk_Channel {
 public:
  NodeChannel() {
    SetChildCreationCount(2);
    ChildCreation single;
    single.requestLink = 0;
    SetChildCreateType(single, 0);
    SetChildCreateType(ChildCreation(), 1);
  }
};

class FuzzEngine : public EngineInterface {
 public:
  using EngineInterface::InitChannelFromType;
  Nvk_Channel* InitChannelFromType(GUID type, Nvk_ChannelGroup*, bool) override {
    globalEngine = this;
    Nvk_Channel* channel = nullptr;
    if (type == kFileLoaderChannelType)
      channel = new (std::nothrow) Vrc_FileLoaderChannel;
    else if (type == kNodeType)
      channel = new (std::nothrow) NodeChannel;
    globalEngine = nullptr;
    return channel;
  }
  Nvk_Channel* InitChannelFromType(ChannelType type, Nvk_ChannelGroup* group, bool children) override {
    return InitChannelFromType(type.typeGuid, group, children);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzEngine* engine = new FuzzEngine;
  std::vector<char> copy(data, data + size);
  Nvk_ChannelGroup group(engine);
  group.LoadChannelGroupFromBuffer("F:\\fuzz.cgr", static_cast<int>(copy.size()), copy.data(), true);
  for (int i = 0; i < group.GetChannelCount(); ++i) {
    Nvk_Channel* channel = group.GetChannel(i);
    if (!channel) continue;
    for (int slot = 0; slot < channel->GetChildCount(); ++slot) channel->GetChild(slot);
  }
  return 0;
}
