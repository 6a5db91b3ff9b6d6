#include "ChannelList.h"

#include <cstring>

ChannelList::ChannelList(EngineInterface* engine) : channelDir{}, engine(engine) {}

ChannelList::~ChannelList() { Release(); }

void ChannelList::CreateChannelList() {}

void ChannelList::Release() {
  for (int i = 0; i < items.GetItemCount(); ++i) delete static_cast<ChannelListItem*>(items.GetItem(i));
  items.ReleaseItems();
}

ChannelListItem* ChannelList::GetItem(GUID type) {
  for (int i = 0; i < items.GetItemCount(); ++i) {
    auto* item = static_cast<ChannelListItem*>(items.GetItem(i));
    if (item && item->type.typeGuid == type) return item;
  }
  return nullptr;
}

ChannelListItem* ChannelList::GetItem(int index) { return static_cast<ChannelListItem*>(items.GetItem(index)); }

int ChannelList::GetItemCount() { return items.GetItemCount(); }

void ChannelList::SetChannelDir(const char* folder) {
  if (!folder) return;
  const size_t length = strnlen(folder, sizeof channelDir - 1);
  std::memcpy(channelDir, folder, length);
  channelDir[length] = '\0';
}

void ChannelList::CheckChannelUpdate(Nvk_Channel*) {}
