/*
 * Implements the engine's internal operations on channels: filling and emptying child links,
 * resolving public-call placeholders to public channels in other groups, and keeping parameter
 * info, calling times, flags and type dependencies. Child links live as ChildInfo records in
 * `children`, where each link has a head record and a list link's entries sit in the slots just
 * before its head. A placeholder keeps a resolved channel in `publicCache` and an outstanding
 * engine request in `publicRequests`, both indexed by pool number; a number with a request waits
 * until CheckPublicChannelRequest fills the cache. Until its public channel is found, a
 * placeholder collects children on one temporary list link, which MoveTemporaryLink spreads over
 * the called group's parameters once the channel resolves.
 */
#include "ChannelInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BoundedText.h"
#include "ChannelLinks.h"
#include "ChannelRecords.h"
#include "EngineInterface.h"
#include "FilePathFind.h"
#include "Nvk_ChannelGroup.h"
#include "OutsideChannels.h"
#include "OwnedList.h"
#include "SmartChannel.h"

// The shared instance; ChannelLinks::Complete calls its CheckChannelRequest when the pending slot
// it remembers no longer holds the matching record.
ChannelInternal channelInternal;

namespace {

// DoPublicChannelNameCheck cuts a name to 496 characters before adding the four-character "(02)",
// so a renamed name never passes 500.
constexpr int kPublicNameMax = 500;  // a channel name's length cap
// The highest number a "(NN)" suffix is counted up to: "Gain(50)" gets no "(51)" but becomes
// "Gain(50)(02)".
constexpr int kNumberedNameLimit = 50;
// Placeholders keep their requests and resolutions in lists indexed by pool
// number; a number from a file beyond any real pool must not size them.
constexpr int kPoolNrMax = 65535;


// Case-insensitive, and false when either text is null, so a missing pool or channel name never
// matches.
bool SameText(const char* a, const char* b) { return a && b && _stricmp(a, b) == 0; }

}  // namespace

// GetPublicCallInfo starts from these defaults, so a channel without public-call storage reports
// "No Name", "No Pool", "No File" and pool 0.
PublicCallInfo::PublicCallInfo()
    : channelName{}, poolName{}, fileName{}, poolNr(0), autoLoadGroup(false), dynamicAutoLoadGroup(0) {
  std::strcpy(channelName, "No Name");
  std::strcpy(poolName, "No Pool");
  std::strcpy(fileName, "No File");
}

ChannelInternal::ChannelInternal() = default;
ChannelInternal::~ChannelInternal() = default;

// ---- links -------------------------------------------------------------------

int ChannelInternal::SetChildByType(Nvk_Channel* channel, Nvk_Channel* child, int pos) {
  if (!channel || !child) return -1;
  // Tries the declared links in order and takes the first whose accepted type is any type, the
  // child's own type or its base type.
  const ChannelType type = child->GetChannelType();
  const int links = GetChildCreationCount(channel);
  for (int link = 0; link < links; ++link) {
    const ChannelRecords::LinkView view = ChannelRecords::ViewLink(channel, link);
    if (!view.description) continue;
    const GUID& accepted = view.description->acceptedType.typeGuid;
    if (!(accepted == NVK_ANY_TYPE_GUID) && !(accepted == type.typeGuid) && !(accepted == type.baseTypeGuid))
      continue;
    ChildInfo* head = view.head;
    if (!head) continue;
    // For a list link an explicit position is handed straight to SetChild; otherwise the first
    // entry left empty is reused before appending. The entries sit just before the head: a head in
    // slot 5 with position 3 has its entries in slots 2, 3 and 4, reused as positions 0 to 2.
    if (head->isList) {
      if (pos != -1) return channel->SetChild(child, pos, link);
      const int first = head->slotIndex - head->position;
      for (int p = 0; p < head->position; ++p) {
        ChildInfo* entry = ItemOf<ChildInfo>(channel->children, first + p);
        if (entry && !entry->child) return channel->SetChild(child, p, link);
      }
      return channel->SetChild(child, -1, link);
    }
    // An occupied single link is passed over, so the search goes on to the later links; -1 when
    // none is free and fitting.
    if (!head->child) return channel->SetChild(child, 0, link);
  }
  return -1;
}

void ChannelInternal::RemoveChildPosition(Nvk_Channel* channel, int slot) {
  if (!channel) return;
  ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot);
  if (!record) return;
  record->child = nullptr;
  // A head record stays, emptied, so its link keeps its slot; a list entry is freed and taken out,
  // which moves every later slot down by one, hence the renumbering from slot 0 and the sync from
  // the removed slot on.
  if (!record->head) {
    ChannelRecords::Free(channel, record);
    channel->children.RemoveItem(slot);
  }
  RecalculateNodeOffsets(channel);
  channel->SyncChildSlots(slot);
}

void ChannelInternal::RemoveChild(Nvk_Channel* channel, Nvk_Channel* child) {
  if (!channel || !child) return;
  for (int slot = 0; slot < channel->children.GetItemCount(); ++slot) {
    ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot);
    if (!record || !record->child) continue;
    bool match = record->child == child;
    // For a child whose interface type is one of the external kinds, the comparison goes through a
    // SmartChannel set to the record's child, so the channel it yields can match as well.
    if (!match && GetIfExternalChild(channel, slot)) {
      SmartChannel reference(channel->engine);
      reference.SetChannel(record->child);
      match = reference.GetChannel() == child;
    }
    if (match) channel->RemoveChild(slot);
  }
}

// Renumbers every record; InsertEntries renumbers only from its insertion point.
void ChannelInternal::RecalculateNodeOffsets(Nvk_Channel* channel) { ChannelLinks::RenumberFrom(channel, 0); }

void ChannelInternal::SortChilderen(Nvk_Channel* channel) {
  if (!channel) return;
  for (int slot = 0; slot < channel->children.GetItemCount();) {
    ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot);
    // Only empty plain entries (no head, no list, no child) go. Each removal shifts the slots
    // behind it, so the walk starts over from slot 0.
    if (record && !record->head && !record->isList && !record->child) {
      RemoveChildPosition(channel, slot);
      slot = 0;
    } else {
      ++slot;
    }
  }
}

int ChannelInternal::GetChildCreationCount(Nvk_Channel* channel) {
  if (!channel) return 0;
  // A placeholder has as many links as the called group has parameters; while its public channel
  // is unresolved it has the one temporary list link, and 0 when the resolved channel has no
  // group. The lookup may itself send a request or load a group.
  if (channel->interfaceType == VRC_PUBLICCALL) {
    Nvk_Channel* pub = GetPublicChannelForPublicCall(channel);
    if (!pub) return 1;
    Nvk_ChannelGroup* called = pub->GetChannelGroup();
    return called ? called->GetParameterCount() : 0;
  }
  return channel->childCreations.GetItemCount();
}

int ChannelInternal::GetChildLinkPosition(Nvk_Channel* channel, int slot) {
  if (!channel) return -1;
  ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot);
  // The number of the link the record belongs to, or -1 for an empty or missing slot.
  return record ? record->creationIndex : -1;
}

void ChannelInternal::SetIfUniqueChannel(Nvk_Channel* channel, bool unique) {
  if (channel) channel->unique = unique;
}

bool ChannelInternal::GetIfUniqueChannel(Nvk_Channel* channel) { return channel && channel->unique; }

bool ChannelInternal::CheckChannelRequest(Nvk_Channel* requester, int channelIndex, int childPosition,
                                          Nvk_Channel* child, int requestLink) {
  if (!requester) return false;
  Nvk_List& pending = requester->pendingLinks;
  for (int i = 0; i < pending.GetItemCount(); ++i) {
    auto* link = ItemOf<PendingLink>(pending, i);
    // Only the first record with this channel index and position is taken. RemoveItem closes the
    // gap, unlike Complete, which empties its slot in place.
    if (!link || link->channelIndex != channelIndex || link->position != childPosition) continue;
    ChannelRecords::Free(requester, link);
    pending.RemoveItem(i);
    ChannelLinks::LinkWaiting(requester, child, childPosition, requestLink);
    return true;
  }
  return false;
}

void ChannelInternal::SetChannelIDIndexNr(Nvk_Channel* channel, int index) {
  if (!channel) return;
  // Advances the change count that LinkHolders stores in `seen` when it builds, so an index of
  // link holders built before this change can be told apart.
  ChannelLinks::NoteChange();
  channel->indexNr = index;
}

void ChannelInternal::CheckIndexNrRemoval(Nvk_Channel* channel, int index) {
  if (!channel) return;
  // Every matching record is emptied, not just the first; records stay in their slots, so slot
  // numbers do not move.
  for (int slot = 0; slot < channel->children.GetItemCount(); ++slot) {
    ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot);
    // Index numbers count within a group: a linked channel of another group
    // (a unique channel, say) that shares the number stays linked.
    if (record && record->child && record->child->indexNr == index && record->child->group == channel->group) {
      record->child = nullptr;
      channel->SyncChildSlot(slot);
    }
  }
}

void ChannelInternal::SetChannelGroup(Nvk_Channel* channel, Nvk_ChannelGroup* group) {
  if (channel) channel->PlaceInGroup(group);
}

bool ChannelInternal::GetIfExternalChild(Nvk_Channel* channel, int slot) {
  Nvk_Channel* child = GetInternalChild(channel, slot);
  if (!child) return false;
  const int type = child->interfaceType;
  // Relies on the interface types from VRC_PUBLICCALL to VRC_CUSTOMCHANNELGET_PUBLIC lying in one
  // contiguous range of values.
  return type >= VRC_PUBLICCALL && type <= VRC_CUSTOMCHANNELGET_PUBLIC;
}

// ---- public calls ------------------------------------------------------------

bool ChannelInternal::SetPublicCallInfo(Nvk_Channel* channel, PublicCallInfo info) {
  if (!channel || !channel->publicCallInfo) return false;
  *channel->publicCallInfo = info;
  // Stored texts come from files: keep them ended.
  channel->publicCallInfo->channelName[sizeof info.channelName - 1] = '\0';
  channel->publicCallInfo->poolName[sizeof info.poolName - 1] = '\0';
  channel->publicCallInfo->fileName[sizeof info.fileName - 1] = '\0';
  // The engine extension checks the removal while the old target is still cached; then the cache
  // and requests made for the old target are emptied, so the next lookup asks for the new one.
  if (channel->engine && channel->engine->ext) channel->engine->ext->CheckPublicCallChannelRemoval(channel);
  channel->publicRequests.ReleaseItems();
  channel->publicCache.ReleaseItems();
  return true;
}

PublicCallInfo ChannelInternal::GetPublicCallInfo(Nvk_Channel* channel) {
  // Only the texts, poolNr and autoLoadGroup are taken from the stored info; the result's
  // dynamicAutoLoadGroup stays at the constructor's 0.
  PublicCallInfo result;
  if (channel && channel->publicCallInfo) {
    const PublicCallInfo& stored = *channel->publicCallInfo;
    std::memcpy(result.channelName, stored.channelName, sizeof result.channelName);
    std::memcpy(result.poolName, stored.poolName, sizeof result.poolName);
    std::memcpy(result.fileName, stored.fileName, sizeof result.fileName);
    result.poolNr = stored.poolNr;
    result.autoLoadGroup = stored.autoLoadGroup;
  }
  return result;
}

bool ChannelInternal::SetAutoLoadGroup(Nvk_Channel* channel, bool autoLoad) {
  if (!channel || !channel->publicCallInfo) return false;
  channel->publicCallInfo->autoLoadGroup = autoLoad;
  // The two autoload modes exclude each other: switching one on switches the other off, while
  // switching one off leaves the other as it is.
  if (autoLoad) channel->publicCallInfo->dynamicAutoLoadGroup = 0;
  return true;
}

bool ChannelInternal::SetDynamicAutoLoadGroup(Nvk_Channel* channel, bool autoLoad) {
  if (!channel || !channel->publicCallInfo) return false;
  channel->publicCallInfo->dynamicAutoLoadGroup = autoLoad ? 1 : 0;
  // Stored as 1 or 0 in an integer field.
  if (autoLoad) channel->publicCallInfo->autoLoadGroup = false;
  return true;
}

bool ChannelInternal::GetAutoLoadGroup(Nvk_Channel* channel) {
  return channel && channel->publicCallInfo && channel->publicCallInfo->autoLoadGroup;
}

bool ChannelInternal::GetDynamicAutoLoadGroup(Nvk_Channel* channel) {
  return channel && channel->publicCallInfo && channel->publicCallInfo->dynamicAutoLoadGroup != 0;
}

void ChannelInternal::CheckPublicChannelInstanceRemoval(Nvk_Channel* placeholder, Nvk_Channel* pub, int poolNr) {
  if (!placeholder || placeholder->interfaceType != VRC_PUBLICCALL || !placeholder->publicCallInfo) return;
  // Cleared only while the cache still holds this very channel, so a later resolution of the same
  // pool number is not lost.
  if (poolNr >= 0 && placeholder->publicCache.GetItem(poolNr) == pub) placeholder->publicCache.SetItem(nullptr, poolNr);
}

bool ChannelInternal::CheckPublicChannelRequest(Nvk_Channel* placeholder, Nvk_Channel* pub, int poolNr,
                                                const char* pool) {
  // An offered channel is taken only for a pool number in range with nothing cached and a request
  // outstanding, under the placeholder's pool and channel names compared without case, and of the
  // same base type; it is then cached and the request cleared.
  if (!placeholder || !pub || poolNr < 0 || poolNr > kPoolNrMax || !placeholder->publicCallInfo) return false;
  const PublicCallInfo& info = *placeholder->publicCallInfo;
  if (placeholder->publicCache.GetItem(poolNr) || !placeholder->publicRequests.GetItem(poolNr)) return false;
  if (!SameText(pool, info.poolName) || !SameText(pub->GetChannelName(), info.channelName)) return false;
  if (!SameBaseType(pub, placeholder)) return false;
  placeholder->publicCache.SetItem(pub, poolNr);
  placeholder->publicRequests.SetItem(nullptr, poolNr);
  return true;
}

void ChannelInternal::SetRequestedPublicChannelNr(Nvk_Channel* channel, int poolNr) {
  // No range check here; GetPublicChannelForPublicCall rejects numbers outside 0 to 65535 when it
  // reads this.
  if (channel && channel->interfaceType == VRC_PUBLICCALL && channel->publicCallInfo)
    channel->publicCallInfo->poolNr = poolNr;
}

void ChannelInternal::DoPublicChannelNameCheck(Nvk_Channel* channel) {
  if (!channel || !channel->group || !channel->name) return;
  if (channel->interfaceType != VRC_PUBLIC && channel->interfaceType != VRC_CUSTOMCHANNELGET_PUBLIC) return;
  std::string name = channel->name;
  // Each round changes the name; the bound only guards against a group that
  // holds every variant of a name at the length cap.
  for (int round = 0; round < 100000 && channel->group->CheckDuplicatePublicChannelName(channel); ++round) {
    const size_t length = name.size();
    bool numbered = false;
    // A name ending in "(NN)" counts up: "Gain(02)" becomes "Gain(03)", "Gain(09)" becomes
    // "Gain(10)". Two characters that are not digits read as 0, so "Gain(ab)" becomes "Gain(01)".
    if (length >= 4 && name[length - 1] == ')' && name[length - 4] == '(') {
      const char digits[3] = {name[length - 3], name[length - 2], '\0'};
      const int next = std::atoi(digits) + 1;
      if (next <= kNumberedNameLimit) {
        char text[16];
        std::snprintf(text, sizeof text, "%d", next);
        // Below 10 the number gets a leading zero: 7 gives "07".
        name[length - 3] = next >= 10 ? text[0] : '0';
        name[length - 2] = next >= 10 ? text[1] : text[0];
        numbered = true;
      }
    }
    if (!numbered) {
      // The name keeps room for the number, or it would be cut off again.
      if (name.size() + 4 > static_cast<size_t>(kPublicNameMax)) name.resize(kPublicNameMax - 4);
      name += "(02)";
    }
    channel->SetChannelName(name.c_str());
  }
}

Nvk_Channel* ChannelInternal::GetPublicChannelForPublicCall(Nvk_Channel* placeholder) {
  if (!placeholder || !placeholder->publicCallInfo) return nullptr;
  PublicCallInfo& info = *placeholder->publicCallInfo;
  // Lookup order: cache, then an outstanding request (waiting, so null), then the engine
  // extension, then a request with an optional dynamic load, or else an autoload, which only pool
  // 0 attempts.
  const int n = info.poolNr;
  if (n < 0 || n > kPoolNrMax) return nullptr;
  if (auto* cached = ItemOf<Nvk_Channel>(placeholder->publicCache, n))
    return ResolvedPublicChannel(placeholder, cached);
  if (placeholder->publicRequests.GetItem(n)) return nullptr;
  EngineInterface* engine = placeholder->engine;
  if (!engine || !engine->ext) return nullptr;

  if (Nvk_Channel* pub = engine->ext->GetPublicChannel(&info)) {
    // A channel of another base type is neither cached nor requested, so the next call asks the
    // extension again.
    if (!SameBaseType(pub, placeholder)) return nullptr;
    placeholder->publicCache.SetItem(pub, n);
    return ResolvedPublicChannel(placeholder, pub);
  }
  if (!info.autoLoadGroup) {
    RequestFromEngine(placeholder, n);
    // A dynamic load is started only for pool 0, once until the channel resolves, and only with a
    // file name of at least two characters.
    if (info.dynamicAutoLoadGroup && n == 0 && !placeholder->dynamicLoadRequested && strnlen(info.fileName, 2) > 1)
      RequestDynamicLoad(placeholder);
    return nullptr;
  }
  if (n != 0) return nullptr;
  return AutoLoad(placeholder);
}

Nvk_Channel* ChannelInternal::AutoLoad(Nvk_Channel* placeholder) {
  // Callers have checked that publicCallInfo and the engine extension exist.
  PublicCallInfo& info = *placeholder->publicCallInfo;
  EngineInterface* engine = placeholder->engine;
  if (placeholder->publicRequests.GetItem(0) || strnlen(info.fileName, 2) <= 1) return nullptr;
  Nvk_ChannelGroup* own = placeholder->group;
  const char* source = own ? own->GetChannelGroupFileName() : nullptr;
  if (!source) return nullptr;

  // The target pool already has a group, yet the channel was not found there: reported, and
  // autoload is switched off so later lookups do not try again.
  if (engine->GetPoolGroup(info.poolName, 0)) {
    engine->error("Nvk_Channel::GetPublicChannelForPublicCall error looking for channel");
    engine->error(placeholder->name ? placeholder->name : "", " : is a public channel looking for a non existing channel");
    if (own->GetPoolName()) engine->error("Original Poolname : ", own->GetPoolName());
    engine->error("Original Filename : ", source);
    engine->error("Target Filename : ", info.fileName);
    engine->error("Non existing channel : ", info.channelName);
    engine->error("Target Poolname : ", info.poolName);
    engine->error("Target Filename : ", info.fileName);
    engine->error("Autoload turned off");
    info.autoLoadGroup = false;
    return nullptr;
  }
  FilePathFind paths;
  if (!paths.engine) paths.engine = engine;
  paths.SetSourcePath(source);
  // The target file name is taken relative to the file of the placeholder's own group.
  const std::string path = paths.GetCompleteFilePath(info.fileName);
  if (!engine->LoadChannelGroup(path.c_str(), info.poolName)) {
    engine->error("Couldn't autoload group");
    engine->error(info.fileName);
    engine->error(source);
    engine->error(path.c_str());
    info.autoLoadGroup = false;
    return nullptr;
  }
  Nvk_Channel* pub = engine->ext->GetPublicChannel(&info);
  if (!pub) {
    // Loaded but still not found: a request is left with the engine for pool 0.
    RequestFromEngine(placeholder, 0);
    return nullptr;
  }
  if (!SameBaseType(pub, placeholder)) return nullptr;
  placeholder->publicCache.SetItem(pub, 0);
  return ResolvedPublicChannel(placeholder, pub);
}

void ChannelInternal::RequestFromEngine(Nvk_Channel* placeholder, int poolNr) {
  // Marked as requested only when the extension accepted the request; a marked number makes later
  // lookups return null until CheckPublicChannelRequest clears it.
  if (placeholder->engine->ext->AddChannelRequest(poolNr, placeholder))
    placeholder->publicRequests.SetItem(placeholder, poolNr);
}

void ChannelInternal::RequestDynamicLoad(Nvk_Channel* placeholder) {
  PublicCallInfo& info = *placeholder->publicCallInfo;
  EngineInterface* engine = placeholder->engine;
  Nvk_ChannelGroup* own = placeholder->group;
  const char* source = own ? own->GetChannelGroupFileName() : nullptr;
  if (!source) return;
  // As with autoload, an existing group of the target pool means loading will not help, so dynamic
  // loading is switched off.
  if (engine->GetPoolGroup(info.poolName, 0)) {
    info.dynamicAutoLoadGroup = 0;
    engine->error("Error channel not found dissabeling dynamic loading");
    return;
  }
  Nvk_Channel* loader = engine->GetUniqueChannel(kDynamicLoaderChannelType, nullptr);
  if (!loader) return;
  // Set only once a loader channel exists, so without one the next lookup tries again;
  // ResolvedPublicChannel clears it.
  placeholder->dynamicLoadRequested = true;
  FilePathFind paths;
  if (!paths.engine) paths.engine = engine;
  paths.SetSourcePath(source);
  const std::string path = paths.GetCompleteFilePath(info.fileName);
  LoadGroupDynamically(loader, path.c_str(), info.poolName);
}

Nvk_Channel* ChannelInternal::ResolvedPublicChannel(Nvk_Channel* placeholder, Nvk_Channel* pub) {
  placeholder->dynamicLoadRequested = false;
  // A custom-get public channel yields the channel it stands for; null when it gives none.
  if (pub->interfaceType == VRC_CUSTOMCHANNELGET_PUBLIC) {
    pub = pub->GetChannelFromChannel(nullptr, nullptr);
    if (!pub) return nullptr;
  }
  if (Nvk_ChannelGroup* called = pub->group) {
    // Each resolution, from the cache or new, raises the called group's tree count. The
    // placeholder becomes its parameter channel only when it holds children.
    called->IncreaseTreeCount();
    called->SetParameterChannel(placeholder->children.GetItemCount() > 0 ? placeholder : nullptr);
  }
  return pub;
}

bool ChannelInternal::SameBaseType(Nvk_Channel* a, Nvk_Channel* b) {
  // Both channels must be non-null; callers check.
  return a->GetChannelType().baseTypeGuid == b->GetChannelType().baseTypeGuid;
}

// ---- parameters, times, flags ------------------------------------------------------

ParameterInfo* ChannelInternal::GetParameterInfo(Nvk_Channel* channel) {
  return channel ? channel->parameterInfo : nullptr;
}

void ChannelInternal::SetParameterInfo(Nvk_Channel* channel, int index) {
  ParameterInfo info;
  // The other fields keep ParameterInfo's defaults.
  info.parameterIndex = index;
  SetParameterInfo(channel, info);
}

void ChannelInternal::SetParameterInfo(Nvk_Channel* channel, ParameterInfo info) {
  if (channel && channel->parameterInfo) *channel->parameterInfo = info;
}

int ChannelInternal::GetChannelGetChildTime(Nvk_Channel* channel) { return channel ? channel->callingTime : 0; }

void ChannelInternal::UpdateCallingTime(Nvk_Channel* channel) {
  if (channel && channel->group && channel->group->GetGroupIndex() != -1)
    channel->callingTime = static_cast<int32_t>(GetTickCount());
}

bool ChannelInternal::GetIgnoreTreeCount(Nvk_Channel* channel) { return channel && channel->ignoreTreeCount; }

void ChannelInternal::SetIgnoreTreeCount(Nvk_Channel* channel, bool ignore) {
  if (!channel) return;
  channel->ignoreTreeCount = ignore;
  // The frame flags are derived from this flag and are synced right after it changes.
  channel->SyncFrameFlags();
}

// ---- dependencies ----------------------------------------------------------------

void ChannelInternal::GetChannelDepenency(Nvk_Channel* channel, Nvk_List* list) {
  if (!channel || !list) return;
  const ChannelType type = channel->GetChannelType();
  for (int i = 0; i < list->GetItemCount(); ++i) {
    auto* entry = ItemOf<ChannelDependency>(*list, i);
    // Each type enters the list once; a type already there returns before DoDependencyInit, so
    // each type's init runs once per list.
    if (entry && entry->type == type.typeGuid) return;
  }
  auto* entry = new (std::nothrow) ChannelDependency;
  if (!entry) return;
  entry->type = type.typeGuid;
  if (list->AddItem(entry) < 0) {
    delete entry;
    return;
  }
  // The base type is followed through a channel made just for it and deleted afterwards; the chain
  // ends at a type that is its own base or already listed. The base's DoDependencyInit thus runs
  // before this channel's.
  if (!(type.baseTypeGuid == type.typeGuid) && channel->engine) {
    if (Nvk_Channel* base = channel->engine->InitChannelFromType(type.baseTypeGuid, nullptr, false)) {
      GetChannelDepenency(base, list);
      delete base;
    }
  }
  channel->DoDependencyInit(list);
}

void ChannelInternal::ReleaseChilderen(Nvk_Channel* channel) {
  if (!channel) return;
  // Done by setting the child creation count to zero.
  channel->SetChildCreationCount(0);
}

// ---- non-virtual -----------------------------------------------------------------

ChildInfo* ChannelInternal::GetChildInfo(Nvk_Channel* channel, int slot) {
  return channel ? ItemOf<ChildInfo>(channel->children, slot) : nullptr;
}

Nvk_Channel* ChannelInternal::GetInternalChild(Nvk_Channel* channel, int slot) {
  ChildInfo* record = GetChildInfo(channel, slot);
  return record ? record->child : nullptr;
}

ChildCreation* ChannelInternal::GetChildCreateType(Nvk_Channel* channel, int link) {
  if (!channel) return nullptr;
  // The link's own description, made now when it has none yet.
  if (channel->interfaceType != VRC_PUBLICCALL)
    return ChannelRecords::OwnDescription(ItemOf<LinkRecord>(channel->childCreations, link));

  Nvk_Channel* pub = GetPublicChannelForPublicCall(channel);
  // Unresolved placeholder: every link number maps to the one temporary list, whose head is made
  // in slot 0 on first use.
  if (!pub) {
    ChildInfo* head = ItemOf<ChildInfo>(channel->children, 0);
    if (!head) {
      head = ChannelRecords::NewInfo(channel);
      if (!head) return nullptr;
      head->creationIndex = 0;
      head->head = true;
      head->isList = true;
      channel->children.SetItem(head, 0);
      channel->SyncChildSlots(0);
      // Once entries sit before it, the head leaves slot 0: it is known by
      // the link info from here on.
      channel->temporaryLink.linkInfo = head;
    }
    channel->temporaryLinkInUse = true;
    return &channel->temporaryLink;
  }
  // Done before anything else, so the children collected under the temporary list are spread over
  // the parameter links first.
  if (channel->temporaryLinkInUse) MoveTemporaryLink(channel);
  if (link < 0) return nullptr;
  if (auto* existing = ItemOf<LinkRecord>(channel->childCreations, link))
    return ChannelRecords::OwnDescription(existing);

  Nvk_ChannelGroup* called = pub->GetChannelGroup();
  if (!called) return nullptr;
  const ParameterInterfaceInfo parameter = called->GetParameterInfo(link);
  // A null type GUID means the called group has no parameter of this number.
  if (parameter.type == NVK_NULL_GUID) return nullptr;

  auto* creation = new (std::nothrow) ChildCreation;
  if (!creation) return nullptr;
  // The accepted type is the parameter's type as both type and base type, so SetChildByType
  // accepts that exact type or a child whose base is it.
  CopyBounded(creation->acceptedType.name, parameter.name);
  creation->acceptedType.typeGuid = parameter.type;
  creation->acceptedType.baseTypeGuid = parameter.type;
  creation->requestLink = link;
  CopyBounded(creation->linkName, parameter.name);
  ChildInfo* head = ItemOf<ChildInfo>(channel->children, link);
  if (!head) {
    head = ChannelRecords::NewInfo(channel);
    if (!head) {
      delete creation;
      return nullptr;
    }
    head->creationIndex = link;
    head->head = true;
    head->slotIndex = link;
    const int before = channel->children.GetItemCount();
    channel->children.SetItem(head, link);
    // Syncing starts at the lower of the link number and the old count, the first slot whose
    // content may have changed.
    channel->SyncChildSlots(link < before ? link : before);
  }
  creation->linkInfo = head;
  LinkRecord* record = ChannelRecords::NewLink(channel, creation);
  if (!record) {
    delete creation;
    return nullptr;
  }
  channel->childCreations.SetItem(record, link);
  return creation;
}

void ChannelInternal::MoveTemporaryLink(Nvk_Channel* channel) {
  // Cleared first, so any GetChildCreateType call made during the move takes the resolved path
  // instead of starting the move again.
  channel->temporaryLinkInUse = false;
  struct Kept {
    Nvk_Channel* child;
    int32_t reserved;
  };
  std::vector<Kept> kept;
  // Every slot but the last is kept: entries were inserted before the temporary head, which stays
  // last.
  for (int slot = 0; slot + 1 < channel->children.GetItemCount(); ++slot) {
    ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot);
    kept.push_back(record ? Kept{record->child, record->reserved} : Kept{nullptr, 0});
  }
  ReleaseChilderen(channel);
  channel->temporaryLink.linkInfo = nullptr;
  // Entry i becomes link i, the called group's parameter i; what has no link
  // of its number, or does not fit it, is dropped.
  const int links = GetChildCreationCount(channel);
  // With entries A, B, C and a called group of two parameters, A goes to link 0, B to link 1 and C
  // is dropped; empty entries keep their numbers but are skipped.
  for (int i = 0; i < static_cast<int>(kept.size()) && i < links; ++i) {
    if (!kept[i].child) continue;
    const int slot = channel->SetChild(kept[i].child, i, i);
    // The reserved value follows its child to the slot SetChild returned.
    if (ChildInfo* record = ItemOf<ChildInfo>(channel->children, slot)) record->reserved = kept[i].reserved;
  }
}
