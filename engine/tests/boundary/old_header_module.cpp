// A channel module compiled against the Nvk_Channel.h kept in v25/ (the header
// as it was when the layout was pinned), not against engine/include: its
// objects have that header's size and its frame runs on that header's inline
// operations. A numbered link (link 0) and a list link (link 1), both of any
// type. Each call is reported to OldHeaderJournal (defined by the test
// program) with the channel's name and whether it worked; a channel that works
// calls its children.
#include <cstdio>
#include <new>

#include "Nvk_Channel.h"

extern "C" void OldHeaderJournal(const char* name, int worked);

namespace {

ChannelType channelType;

class OldHeaderChannel : public Nvk_Channel {
 public:
  OldHeaderChannel() {
    SetChildCreationCount(2);
    ChildCreation single;
    single.requestLink = 0;
    SetChildCreateType(single, 0);
    ChildCreation list;  // request link -1: a list
    SetChildCreateType(list, 1);
  }
  void CallChannel() override {
    const bool worked = CheckRenderCountFast();
    OldHeaderJournal(GetChannelName() ? GetChannelName() : "", worked ? 1 : 0);
    if (!worked) return;
    for (int slot = 0; slot < GetChildCountFast(); ++slot)
      if (Nvk_Channel* child = GetChildFast(slot)) child->CallChannel();
  }
};

}  // namespace

extern "C" TESSARY_API ChannelType* GetType() {
  std::snprintf(channelType.name, sizeof channelType.name, "Old header channel");
  channelType.typeGuid = GUID{0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x25}};
  channelType.baseTypeGuid = channelType.typeGuid;
  return &channelType;
}

extern "C" TESSARY_API DllInterface* InitDLL() { return new (std::nothrow) OldHeaderChannel; }
