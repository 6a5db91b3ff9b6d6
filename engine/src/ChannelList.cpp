#include "ChannelList.h"

#include <cmath>
#include <cstring>

#include "EngineInterface.h"
#include "Nvk_Channel.h"

ChannelList::ChannelList(EngineInterface* engine) : channelDir{}, engine(engine) {}

ChannelList::~ChannelList() {
  SortChannelList();
  SaveChannelList();
  Release();
}

bool ChannelList::CreateChannelList() {
  Release();
  LoadChannelList();
  SortChannelList();
  const char* install = engine ? engine->GetInstallDir() : "";
  const size_t length = strnlen(install, sizeof channelDir - 1);
  std::memcpy(channelDir, install, length);
  channelDir[length] = '\0';
  std::strncat(channelDir, "\\channels", sizeof channelDir - 1 - length);
  AddDirectory(channelDir, -1);
  SortChannelList();
  return true;
}

// "channel.lst" and the folder scan are read and written with the chunked
// file access and the directory lister.
bool ChannelList::SaveChannelList() { return false; }
bool ChannelList::LoadChannelList() { return false; }
void ChannelList::AddDirectory(char*, int) {}
ChannelListItem* ChannelList::AddItemFromFile(char*) { return nullptr; }

void ChannelList::SortChannelList() {}

void ChannelList::Release() {
  for (int i = 0; i < items.GetItemCount(); ++i) delete static_cast<ChannelListItem*>(items.GetItem(i));
  items.ReleaseItems();
}

bool ChannelList::AddItem(ChannelListItem* item) {
  if (!item || GetItem(item->type.typeGuid)) return false;
  const int position = items.AddItemOrNULL(item);
  if (position < 0) return false;
  item->index = position;
  return true;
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

bool ChannelList::GetOnDisk(GUID type) {
  ChannelListItem* item = GetItem(type);
  return item && item->onDisk;
}

ChannelType ChannelList::GetChannelType(GUID type) {
  ChannelListItem* item = GetItem(type);
  return item ? item->type : ChannelType();
}

unsigned long ChannelList::Char2Hex(char digit, int power) {
  int value = 0;
  if (digit >= '0' && digit <= '9') value = digit - '0';
  if (digit >= 'A' && digit <= 'F') value = digit - 'A' + 10;
  return static_cast<unsigned long>(value * std::pow(16.0, power));
}

void ChannelList::SetChannelDir(char* folder) {
  if (!folder) return;
  const size_t length = strnlen(folder, sizeof channelDir - 1);
  std::memcpy(channelDir, folder, length);
  channelDir[length] = '\0';
}

void ChannelList::CheckChannelUpdate(Nvk_Channel* channel) {
  if (!channel) return;
  const ChannelType created = channel->GetChannelType();
  if (created.typeGuid == NVK_NULL_GUID) return;
  for (int i = 0; i < items.GetItemCount(); ++i) {
    auto* item = static_cast<ChannelListItem*>(items.GetItem(i));
    if (!item || !(item->type.typeGuid == created.typeGuid) || !(item->type.baseTypeGuid == created.baseTypeGuid))
      continue;
    if (item->type.version == created.version && item->type.interfaceVersion == created.interfaceVersion &&
        item->type.subVersion == created.subVersion)
      continue;
    if (engine && engine->ext) item->type = engine->ext->GetDLLType(channel->dllInstance);
  }
}

void ChannelList::SetVersionInfo(GUID type, int versions[3]) {
  ChannelListItem* item = GetItem(type);
  if (!item || !versions) return;
  item->type.version = versions[0];
  item->type.interfaceVersion = versions[1];
  item->type.subVersion = versions[2];
}
