// The channel module of the group file tests: a channel with a numbered link
// (link 0) and a list link (link 1), both taking any type. Each call is
// reported to GroupTestJournal (defined by the test program) with the
// channel's name, then the channel calls its children.
#include <cstdio>
#include <new>

#include "Nvk_Channel.h"

extern "C" void GroupTestJournal(const char* name, int treeCount);

namespace {

ChannelType channelType;

class NodeChannel : public Nvk_Channel {
 public:
  NodeChannel() {
    SetChildCreationCount(2);
    ChildCreation single;
    single.requestLink = 0;
    SetChildCreateType(single, 0);
    ChildCreation list;  // request link -1: a list
    SetChildCreateType(list, 1);
  }
  void CallChannel() override {
    // Only reached through a call chain of the test's groups, which has no cycle.
    GroupTestJournal(GetChannelName() ? GetChannelName() : "", CheckRenderCount() ? 1 : 0);
    for (int slot = 0; slot < GetChildCount(); ++slot)
      if (Nvk_Channel* child = GetChild(slot)) child->CallChannel();
  }
};

}  // namespace

extern "C" TESSARY_API ChannelType* GetType() {
  std::snprintf(channelType.name, sizeof channelType.name, "Group test node");
  channelType.typeGuid = GUID{0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
  channelType.baseTypeGuid = channelType.typeGuid;
  return &channelType;
}

extern "C" TESSARY_API DllInterface* InitDLL() { return new (std::nothrow) NodeChannel; }
