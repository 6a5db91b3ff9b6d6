#include "Nvk_ChannelGroup.h"

#include <new>

#include "EngineInterface.h"
#include "Nvk_Channel.h"

Nvk_ChannelGroup::Nvk_ChannelGroup() : Nvk_ChannelGroup(globalEngine) {}

Nvk_ChannelGroup::Nvk_ChannelGroup(EngineInterface* engine)
    : fileName(new Nvk_String), poolName(new Nvk_String), groupIndex(-1), startChannel(0), poolNr(-1),
      parameterCaller(nullptr), treeCount(-1), groupGuid{}, isArray(false), destroying(false), engine(engine),
      parentWindow(nullptr) {
  CoCreateGuid(&groupGuid);
}

Nvk_ChannelGroup::~Nvk_ChannelGroup() {
  destroying = true;
  Release();
  delete fileName;
  delete poolName;
}

void Nvk_ChannelGroup::Release() {
  for (int i = 0; i < channels.GetItemCount(); ++i) RemoveChannel(i);
  parameterCaller = nullptr;
  startChannel = 0;
}

// The group-file reader joins with the chunked file access.
bool Nvk_ChannelGroup::LoadChannelGroupFromFile(const char*, bool) { return false; }

int Nvk_ChannelGroup::GetGroupIndex() { return groupIndex; }
void Nvk_ChannelGroup::SetGroupIndex(int index) { groupIndex = index; }

void Nvk_ChannelGroup::CheckPublicChannels() {
  if (!engine || !engine->ext) return;
  for (int i = 0; i < channels.GetItemCount(); ++i) {
    Nvk_Channel* channel = GetChannel(i);
    if (!channel) continue;
    const int type = channel->GetChannelInterfaceType();
    if (type == VRC_PUBLIC || type == VRC_CUSTOMCHANNELGET_PUBLIC)
      engine->ext->CheckChannelRequest(this, poolNr, channel);
  }
}

int Nvk_ChannelGroup::AddChannel(Nvk_Channel* channel) {
  if (!channel) return -1;
  for (int i = 0; i < channels.GetItemCount(); ++i)
    if (channels.GetItem(i) == channel) return i;
  const int slot = channels.AddItemOrNULL(channel);
  if (slot < 0) return -1;
  channel->indexNr = slot;
  channel->group = this;
  return slot;
}

bool Nvk_ChannelGroup::RemoveChannel(int slot) {
  Nvk_Channel* channel = GetChannel(slot);
  if (!channel) return false;
  if (engine && engine->ext) {
    const int type = channel->GetChannelInterfaceType();
    if (type == VRC_PUBLIC || type == VRC_CUSTOMCHANNELGET_PUBLIC)
      engine->ext->CheckPublicChannelRemoval(channel, poolNr);
    else if (type == VRC_PUBLICCALL)
      engine->ext->CheckPublicCallChannelRemoval(channel);
  }
  channels.SetItem(nullptr, slot);
  delete channel;
  return true;
}

int Nvk_ChannelGroup::GetChannelCount() { return channels.GetItemCount(); }
Nvk_Channel* Nvk_ChannelGroup::GetChannel(int slot) { return static_cast<Nvk_Channel*>(channels.GetItem(slot)); }
const char* Nvk_ChannelGroup::GetChannelGroupFileName() { return fileName ? fileName->GetString() : nullptr; }

// Public channels are matched by the public-call records of the channel internals.
Nvk_Channel* Nvk_ChannelGroup::GetPublicChannel(PublicCallInfo*) { return nullptr; }
void Nvk_ChannelGroup::CheckPublicChannelRemoval(Nvk_Channel*, int) {}

void Nvk_ChannelGroup::CallStartChannel() {
  IncreaseTreeCount();
  Nvk_Channel* start = GetChannel(startChannel == -1 ? 0 : startChannel);
  if (start) start->CallChannel();
}

void Nvk_ChannelGroup::SetStartChannel(int slot) { startChannel = slot; }
int Nvk_ChannelGroup::GetStartChannel() { return startChannel; }
int Nvk_ChannelGroup::GetPoolNr() { return poolNr; }
void Nvk_ChannelGroup::SetPoolNr(int nr) { poolNr = nr; }
const char* Nvk_ChannelGroup::GetPoolName() { return poolName ? poolName->GetString() : nullptr; }

void Nvk_ChannelGroup::SetPoolName(const char* pool) {
  if (poolName) poolName->SetString(pool);
}

void Nvk_ChannelGroup::SetParameterChannel(Nvk_Channel* caller) { parameterCaller = caller; }
void Nvk_ChannelGroup::CheckInterfaceChange(const char*) {}
GUID Nvk_ChannelGroup::GetUniqueGroupGuid() { return groupGuid; }

void Nvk_ChannelGroup::SetChannelGroupFileName(const char* file) {
  if (fileName) fileName->SetString(file);
}

bool Nvk_ChannelGroup::GetIfArrayGroup() { return isArray; }
void Nvk_ChannelGroup::SetIfArrayGroup(bool array) { isArray = array; }

int Nvk_ChannelGroup::GetTreeCalculateCount() {
  if (parameterCaller) return treeCount;
  return engine ? engine->GetTreeCalculateCount() : 0;
}

void Nvk_ChannelGroup::IncreaseTreeCount() { treeCount = treeCount < 30000 ? treeCount + 1 : 0; }
