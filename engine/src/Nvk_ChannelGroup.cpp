/*
 * Keeps a set of channels in numbered slots, together with pending link requests, parameter
 * records, a pool name and number, and a wrapper for the calling channel. Slot storage and the
 * index of who links whom live in the lookup object. AddChannel reuses the first free slot and
 * tells the channel its slot and group. RemoveChannel empties the slot, notifies the engine
 * extension, unlinks the channel and deletes it. Queued link requests wait under the slot index
 * they need until CheckRequestListForIndex completes them; destruction removes everything through
 * Release.
 */
#include "Nvk_ChannelGroup.h"

#include <cstring>
#include <new>

#include "BoundedText.h"
#include "ChannelGroupLookup.h"
#include "ChannelInternal.h"
#include "ChannelLinks.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "OwnedList.h"
#include "SmartChannel.h"

namespace {

// The channel must not be null. Both VRC_PUBLIC and VRC_CUSTOMCHANNELGET_PUBLIC count as public;
// VRC_PUBLICCALL does not.
bool IsPublic(Nvk_Channel* channel) {
  const int type = channel->GetChannelInterfaceType();
  return type == VRC_PUBLIC || type == VRC_CUSTOMCHANNELGET_PUBLIC;
}

// Case-insensitive, and a null on either side is no match, so two null names are never equal.
bool SameText(const char* a, const char* b) { return a && b && _stricmp(a, b) == 0; }

}  // namespace

Nvk_ChannelGroup::Nvk_ChannelGroup() : Nvk_ChannelGroup(globalEngine) {}

// groupIndex and poolNr start at -1. treeCount starts at -1, so the first IncreaseTreeCount gives
// 0.
Nvk_ChannelGroup::Nvk_ChannelGroup(EngineInterface* engine)
    : fileName(new Nvk_String), poolName(new Nvk_String), groupIndex(-1), startChannel(0), poolNr(-1),
      parameterCaller(new SmartChannel(engine)), treeCount(-1), groupGuid{}, isArray(false), destroying(false),
      engine(engine), parentWindow(nullptr), lookup(new ChannelGroupLookup),
      countInForce(Nvk_Channel::kCountUnknown), countKeptByEngine(false) {
  // Each group gets a fresh GUID here, which GetUniqueGroupGuid later returns.
  CoCreateGuid(&groupGuid);
}

Nvk_ChannelGroup::~Nvk_ChannelGroup() {
  // Set before Release so that RemoveChannel skips Unlink and RefreshCountInForce yields
  // kCountUnknown.
  destroying = true;
  lookup->SwitchOff();
  Release();
  // The lookup is deleted only after Release, because Release and RemoveChannel still go through
  // it.
  delete lookup;
  delete parameterCaller;
  delete fileName;
  delete poolName;
}

void Nvk_ChannelGroup::Release() {
  // Every channel goes, in slot order: the links to each are found through an
  // index of who links whom, made once, rather than a search of the group.
  struct Indexing {
    LinkHolders& holders;
    // Begin runs on construction and End when Release returns, after requests and parameters are
    // gone.
    explicit Indexing(LinkHolders& holders) : holders(holders) { holders.Begin(); }
    ~Indexing() { holders.End(); }
  } indexing(lookup->holders);
  // Empty slots make RemoveChannel return false, so gaps are simply passed over.
  for (int i = 0; i < channels.GetItemCount(); ++i) RemoveChannel(i);
  // The caller is cleared before the refresh so that the refresh sees no held channel.
  parameterCaller->SetChannel(nullptr);
  RefreshCountInForce();
  startChannel = 0;
  DeleteAllItems<ChannelRequestInfo>(requests);
  lookup->DropAllWaiting();
  DeleteAllItems<ParameterInterfaceInfo>(parameters);
}

// The group file's writer and readers are in Nvk_ChannelGroupFile.cpp.

int Nvk_ChannelGroup::GetGroupIndex() { return groupIndex; }
void Nvk_ChannelGroup::SetGroupIndex(int index) { groupIndex = index; }

void Nvk_ChannelGroup::AddChannelRequest(ChannelRequestInfo request) {
  // Kept by the awaited index. A channel's reader adds its pending-link record
  // just before the request: the newest record is most likely the one.
  lookup->AddWaiting(request, ChannelLinks::NewestPendingSlot(request.requester));
}

void Nvk_ChannelGroup::CheckPublicChannels() {
  // Without an engine extension, public channels are not checked.
  if (!engine || !engine->ext) return;
  for (int i = 0; i < channels.GetItemCount(); ++i) {
    Nvk_Channel* channel = GetChannel(i);
    if (channel && IsPublic(channel)) engine->ext->CheckChannelRequest(this, poolNr, channel);
  }
}

void Nvk_ChannelGroup::CheckRequestListForIndex(int index) {
  // The links that wait for index, in the order they were added; one that
  // its requester no longer waits for stays.
  Nvk_Channel* child = GetChannel(index);
  // The last node kept, so that DropWaiting can join the chain around a dropped node; -1 means the
  // node is the head.
  int32_t previous = -1;
  for (int32_t node = lookup->FirstWaiting(index); node >= 0;) {
    const ChannelGroupLookup::Waiting waiting = lookup->waiting[node];
    // child is null when the slot is empty and is passed on as is.
    const bool linked = ChannelLinks::Complete(waiting.request, waiting.pendingSlot, child);
    // Read after linking: a link added meanwhile for the same index is offered too.
    const int32_t next = lookup->waiting[node].next;
    // Only completed links are dropped; previous stays put so the next kept node links to it.
    if (linked)
      lookup->DropWaiting(index, node, previous);
    else
      previous = node;
    node = next;
  }
}

int Nvk_ChannelGroup::AddChannel(Nvk_Channel* channel) {
  if (!channel) return -1;
  // A channel already held keeps its slot and is returned unchanged, so adding twice never
  // duplicates it.
  if (const int held = lookup->SlotOf(channels, channel); held >= 0) return held;
  const int free = lookup->FirstFree(channels);
  // Example: slots [A, empty, B] put a new channel in 1; with no gap it goes to slot 3, the
  // current count.
  const int slot = free >= 0 ? free : channels.GetItemCount();
  // If Store fails, -1 comes back and the channel is not told a slot or group.
  if (!lookup->Store(channels, channel, slot)) return -1;
  channelInternal.SetChannelIDIndexNr(channel, slot);
  channelInternal.SetChannelGroup(channel, this);
  return slot;
}

bool Nvk_ChannelGroup::RemoveChannel(Nvk_Channel* channel) {
  if (!channel) return false;
  const int slot = lookup->SlotOf(channels, channel);
  return slot >= 0 && RemoveChannel(slot);
}

bool Nvk_ChannelGroup::RemoveChannel(int slot) {
  Nvk_Channel* channel = GetChannel(slot);
  if (!channel) return false;
  // The slot is emptied first: whatever runs from here on (other groups'
  // placeholders, the destructor) can no longer reach the channel through it.
  const bool indexed = lookup->holders.Current();
  lookup->Store(channels, nullptr, slot);
  lookup->holders.Allow(indexed);
  if (engine && engine->ext) {
    // Public channels are reported with this group's poolNr, public-call channels on their own;
    // other types are not reported.
    if (IsPublic(channel))
      engine->ext->CheckPublicChannelRemoval(channel, poolNr);
    else if (channel->GetChannelInterfaceType() == VRC_PUBLICCALL)
      engine->ext->CheckPublicCallChannelRemoval(channel);
  }
  // The links to the channel, found through the index of who links whom
  // (kept between removals while nothing else changes links).
  if (!destroying) lookup->holders.Unlink(channels, slot);
  // The group owns its channels: removal deletes the channel.
  delete channel;
  return true;
}

bool Nvk_ChannelGroup::TransferChannel(int slot, Nvk_ChannelGroup* to) {
  Nvk_Channel* channel = GetChannel(slot);
  if (!channel || !to) return false;
  // The channel is not deleted; the target's AddChannel gives it a slot there and sets it to that
  // group.
  to->AddChannel(channel);
  lookup->Store(channels, nullptr, slot);
  return true;
}

int Nvk_ChannelGroup::GetChannelCount() { return channels.GetItemCount(); }

// The first case-insensitive match in slot order wins.
Nvk_Channel* Nvk_ChannelGroup::GetChannel(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < channels.GetItemCount(); ++i) {
    Nvk_Channel* channel = GetChannel(i);
    if (channel && SameText(channel->GetChannelName(), name)) return channel;
  }
  return nullptr;
}

Nvk_Channel* Nvk_ChannelGroup::GetChannel(int slot) { return ItemOf<Nvk_Channel>(channels, slot); }

// Unlike AddChannel, this does not tell the channel its slot or group.
void Nvk_ChannelGroup::SetChannel(Nvk_Channel* channel, int slot) { lookup->Store(channels, channel, slot); }

const char* Nvk_ChannelGroup::GetChannelGroupFileName() { return fileName->GetString(); }

bool Nvk_ChannelGroup::GetIfChannelInGroup(Nvk_Channel* channel) {
  return channel && lookup->SlotOf(channels, channel) >= 0;
}

Nvk_Channel* Nvk_ChannelGroup::GetPublicChannel(PublicCallInfo* info) {
  if (!info || info->poolNr != poolNr) return nullptr;
  // The info fields may fill their whole array; copying into a buffer one byte longer and
  // zero-filled always ends the text.
  char pool[sizeof info->poolName + 1] = {};
  std::memcpy(pool, info->poolName, sizeof info->poolName);
  char name[sizeof info->channelName + 1] = {};
  std::memcpy(name, info->channelName, sizeof info->channelName);
  // Both the pool number and the pool name, compared case-insensitively, must match.
  if (!SameText(poolName->GetString(), pool)) return nullptr;
  for (int i = 0; i < channels.GetItemCount(); ++i) {
    Nvk_Channel* channel = GetChannel(i);
    if (channel && IsPublic(channel) && SameText(channel->GetChannelName(), name)) return channel;
  }
  return nullptr;
}

void Nvk_ChannelGroup::CheckPublicChannelRemoval(Nvk_Channel* pub, int nr) {
  for (int i = 0; i < channels.GetItemCount(); ++i)
    if (Nvk_Channel* channel = GetChannel(i)) channelInternal.CheckPublicChannelInstanceRemoval(channel, pub, nr);
}

void Nvk_ChannelGroup::CallStartChannel() {
  IncreaseTreeCount();
  // A start slot of -1 falls back to slot 0. The tree count rises before the call.
  if (Nvk_Channel* start = GetChannel(startChannel == -1 ? 0 : startChannel)) start->CallChannel();
}

void Nvk_ChannelGroup::SetStartChannel(int slot) { startChannel = slot; }
int Nvk_ChannelGroup::GetStartChannel() { return startChannel; }
int Nvk_ChannelGroup::GetPoolNr() { return poolNr; }
void Nvk_ChannelGroup::SetPoolNr(int nr) { poolNr = nr; }
const char* Nvk_ChannelGroup::GetPoolName() { return poolName->GetString(); }
void Nvk_ChannelGroup::SetPoolName(const char* pool) { poolName->SetString(pool); }

Nvk_Channel* Nvk_ChannelGroup::GetParameterChannel(int i) {
  Nvk_Channel* caller = parameterCaller->GetInternalChannel();
  // Parameter channel i is child i of the caller; with no caller it is null.
  return caller ? caller->GetChild(i) : nullptr;
}

void Nvk_ChannelGroup::SetParameterChannel(Nvk_Channel* caller) {
  parameterCaller->SetChannel(caller);
  // Holding a caller changes the count in force, so it is refreshed.
  RefreshCountInForce();
}

int Nvk_ChannelGroup::GetParameterCount() { return parameters.GetItemCount(); }

ParameterInterfaceInfo Nvk_ChannelGroup::GetParameterInfo(int i) {
  // A missing index gives a zeroed record.
  ParameterInterfaceInfo result{};
  if (auto* entry = ItemOf<ParameterInterfaceInfo>(parameters, i)) result = *entry;
  return result;
}

void Nvk_ChannelGroup::SetParameterInfo(ParameterInterfaceInfo info, int i) {
  if (i < 0) return;
  auto* entry = ItemOf<ParameterInterfaceInfo>(parameters, i);
  if (!entry) {
    // A missing entry is allocated without throwing and stored at i. If reading it back does not
    // return the same entry, it is deleted so that nothing leaks.
    entry = new (std::nothrow) ParameterInterfaceInfo{};
    if (!entry) return;
    parameters.SetItem(entry, i);
    if (parameters.GetItem(i) != entry) {
      delete entry;
      return;
    }
  }
  entry->type = info.type;
  CopyBounded(entry->name, info.name);
}

int Nvk_ChannelGroup::AddParameterInfo(ParameterInterfaceInfo info) {
  // Example: [P, empty] gives 1; [P, Q] gives 2, which appends.
  int index = parameters.GetItemCount();
  for (int i = 0; i < parameters.GetItemCount(); ++i) {
    if (!parameters.GetItem(i)) {
      index = i;
      break;
    }
  }
  SetParameterInfo(info, index);
  return index;
}

void Nvk_ChannelGroup::RemoveParameterInfo(int i) {
  if (i < 0 || i >= parameters.GetItemCount()) return;
  delete ItemOf<ParameterInterfaceInfo>(parameters, i);
  // Removing the last entry shrinks the list; any other is only emptied, so the indices of later
  // entries stay the same.
  if (i == parameters.GetItemCount() - 1)
    parameters.RemoveItem(i);
  else
    parameters.SetItem(nullptr, i);
  // Public-call channels bound to this pool learn of the change through the extension.
  if (engine && engine->ext) engine->ext->CheckInterfaceChange(poolName->GetString());
}

bool Nvk_ChannelGroup::CheckDuplicatePublicChannelName(Nvk_Channel* channel) {
  if (!channel || !channel->GetChannelName()) return false;
  for (int i = 0; i < channels.GetItemCount(); ++i) {
    Nvk_Channel* other = GetChannel(i);
    // The channel itself is skipped and need not be public; only other public channels with the
    // same case-insensitive name count.
    if (other && other != channel && IsPublic(other) && SameText(other->GetChannelName(), channel->GetChannelName()))
      return true;
  }
  return false;
}

void Nvk_ChannelGroup::CheckInterfaceChange(const char* pool) {
  if (!pool) return;
  for (int i = 0; i < channels.GetItemCount(); ++i) {
    Nvk_Channel* channel = GetChannel(i);
    if (!channel || channel->GetChannelInterfaceType() != VRC_PUBLICCALL) continue;
    const PublicCallInfo info = channelInternal.GetPublicCallInfo(channel);
    if (!SameText(info.poolName, pool)) continue;
    // Public-call channels of the changed pool drop their children and reset their creation count.
    channel->SetChildCreationCount(0);
    channel->RemoveChildren();
  }
}

GUID Nvk_ChannelGroup::GetUniqueGroupGuid() { return groupGuid; }
void Nvk_ChannelGroup::SetChannelGroupFileName(const char* file) { fileName->SetString(file); }
bool Nvk_ChannelGroup::GetIfArrayGroup() { return isArray; }
void Nvk_ChannelGroup::SetIfArrayGroup(bool array) { isArray = array; }

HWND Nvk_ChannelGroup::GetParentWindow() {
  // The group's own window comes first, then the engine's, else null.
  if (parentWindow) return parentWindow;
  return engine ? engine->GetWindowHandle() : nullptr;
}

void Nvk_ChannelGroup::SetParentWindow(HWND window) { parentWindow = window; }

int Nvk_ChannelGroup::GetTreeCalculateCount() {
  // Between calls (the usual case) no caller is set: no table lookup then.
  if (parameterCaller->HoldsChannel() && parameterCaller->GetInternalChannel()) return treeCount;
  // Without a valid caller, the engine's count is used, or 0 with no engine.
  return engine ? engine->GetTreeCalculateCount() : 0;
}

// Wraps from 30000 back to 0.
void Nvk_ChannelGroup::IncreaseTreeCount() { treeCount = treeCount < 30000 ? treeCount + 1 : 0; }

void Nvk_ChannelGroup::KeepCountInForce(bool kept) {
  countKeptByEngine = kept;
  RefreshCountInForce();
}

void Nvk_ChannelGroup::RefreshCountInForce() {
  // While a caller is set the count depends on whether it is still valid.
  const bool follows = countKeptByEngine && engine && !destroying && !parameterCaller->HoldsChannel();
  countInForce = follows ? engine->GetTreeCalculateCount() : Nvk_Channel::kCountUnknown;
}
