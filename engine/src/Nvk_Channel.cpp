// This unit defines the operations that Nvk_Channel.h answers inline elsewhere.
#define TESSARY_OUT_OF_LINE_OPERATIONS
#include "Nvk_Channel.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <sys/single_threaded.h>
#include <string>
#include <vector>

#include "BoundedText.h"
#include "ChannelInternal.h"
#include "ChannelLinks.h"
#include "ChannelRecords.h"
#include "ChunkWriting.h"
#include "Engine.h"
#include "FilePathFind.h"
#include "InPlaceChunks.h"
#include "ListArrays.h"
#include "Nvk_ChannelGroup.h"
#include "OwnedList.h"
#include "NvkChunkReader.h"

namespace {

constexpr size_t kNameMax = 500;

std::atomic<uint32_t> nextGeneration{1};

// The next generation number. Without other threads no locked increment:
// it would wait for every store before it, once per channel made.
uint32_t NextGeneration() {
  if (__libc_single_threaded) {
    const uint32_t next = nextGeneration.load(std::memory_order_relaxed);
    nextGeneration.store(next + 1, std::memory_order_relaxed);
    return next;
  }
  return nextGeneration.fetch_add(1, std::memory_order_relaxed);
}

// The count cell of a channel outside any group: always the long way.
constexpr int64_t kNoGroupCount = Nvk_Channel::kCountUnknown;

// Stored positions beyond this leave the link empty.
constexpr int64_t kLinkPositionMax = 65535;
constexpr int32_t kPoolNrMax = 65535;

// The stored public-call record: three texts, the pool number, the auto load
// byte, three zero bytes and the dynamic auto load value.
constexpr size_t kPublicCallRecordSize = 432;
constexpr size_t kPoolNrOffset = 420, kAutoLoadOffset = 424, kDynamicOffset = 428;

template <size_t N>
void PackText(uint8_t* out, const char (&field)[N]) {
  std::memset(out, 0, N);
  std::memcpy(out, field, strnlen(field, N - 1));
}

void PackPublicCallInfo(const PublicCallInfo& info, uint8_t* out) {
  std::memset(out, 0, kPublicCallRecordSize);
  PackText(out + offsetof(PublicCallInfo, channelName), info.channelName);
  PackText(out + offsetof(PublicCallInfo, poolName), info.poolName);
  PackText(out + offsetof(PublicCallInfo, fileName), info.fileName);
  std::memcpy(out + kPoolNrOffset, &info.poolNr, 4);
  out[kAutoLoadOffset] = info.autoLoadGroup ? 1 : 0;
  std::memcpy(out + kDynamicOffset, &info.dynamicAutoLoadGroup, 4);
}

template <size_t N>
void UnpackText(char (&field)[N], const uint8_t* in) {
  std::memcpy(field, in, N);
  field[N - 1] = '\0';
}

void UnpackPublicCallInfo(const uint8_t* in, PublicCallInfo& info) {
  UnpackText(info.channelName, in + offsetof(PublicCallInfo, channelName));
  UnpackText(info.poolName, in + offsetof(PublicCallInfo, poolName));
  UnpackText(info.fileName, in + offsetof(PublicCallInfo, fileName));
  std::memcpy(&info.poolNr, in + kPoolNrOffset, 4);
  info.autoLoadGroup = in[kAutoLoadOffset] != 0;
  std::memcpy(&info.dynamicAutoLoadGroup, in + kDynamicOffset, 4);
}

// The child fits a link that accepts its type, its base type or any type.
bool Accepts(const GUID& accepted, Nvk_Channel* child) {
  // As 16 bytes: GUID's operator== goes byte by byte, and every link of a load comes here.
  if (std::memcmp(&accepted, &NVK_ANY_TYPE_GUID, sizeof accepted) == 0) return true;
  const ChannelType type = child->GetChannelType();
  return type.baseTypeGuid == accepted || type.typeGuid == accepted;
}

}  // namespace

// ---- ChannelDependency -------------------------------------------------------

ChannelDependency::ChannelDependency() : type(NVK_NULL_GUID) {}

ChannelDependency::~ChannelDependency() {
  DeleteAllItems<Nvk_String>(moduleNames);
}

// ---- life ------------------------------------------------------------------

std::atomic<int32_t> Nvk_Channel::trackingEngines{0};
std::atomic<uint8_t> Nvk_Channel::frameFastMask{kFrameResolvesToItself};

namespace {
// frameFastMask's twin for the engine's own GetChild: the exported mask is
// read through the global offset table (a module may hold its copy), this one
// straight.
std::atomic<uint8_t> engineFastMask{1};  // kFrameResolvesToItself (fixed: modules test it inline)
}  // namespace

void Nvk_Channel::CountTrackingEngine(int change) {
  // The count and the mask change together: engines may switch tracking
  // from several threads.
  static std::mutex lock;
  const std::lock_guard<std::mutex> hold(lock);
  const int32_t now = trackingEngines.fetch_add(change, std::memory_order_relaxed) + change;
  frameFastMask.store(now == 0 ? kFrameResolvesToItself : 0, std::memory_order_relaxed);
  engineFastMask.store(now == 0 ? kFrameResolvesToItself : 0, std::memory_order_relaxed);
}

Nvk_Channel::Nvk_Channel()
    : lastRenderCount(-1), indexNr(-1), interfaceType(VRC_NORMAL), publicCallInfo(nullptr),
      parameterInfo(nullptr), name(nullptr), group(nullptr), temporaryLinkInUse(false), callingTime(0),
      ignoreTreeCount(false), timeStamp(static_cast<DWORD>(rand())), unique(false), typeCached(false),
      dynamicLoadRequested(false), generation(NextGeneration()),
      childSlotCapacity(0), countInForce(&kNoGroupCount), renderCount(-1), frameFlags(0), childSlotCount(0),
      inlineSlotCount(0), inlineSlots{}, childSlots(nullptr) {
  SyncFrameFlags();
}

Nvk_Channel::~Nvk_Channel() {
  if (engine && engine->engineObject) engine->engineObject->RemoveChannelFromAllEvents(this);
  ChannelRecords::FreeAll<ChildInfo>(this, children);
  ChannelRecords::FreeAll<LinkRecord>(this, childCreations);
  ChannelRecords::FreeAll<PendingLink>(this, pendingLinks);
  delete publicCallInfo;
  delete parameterInfo;
  ChannelRecords::FreeName(this, name);
  ChannelRecords::FreeBlock(this);
  delete[] childSlots;
}

// ---- virtual operations ------------------------------------------------------

void Nvk_Channel::CallChannel() {}
void Nvk_Channel::OneTimeInitialize() {}
void Nvk_Channel::DoEvent(int, uintptr_t) {}

ChannelType Nvk_Channel::GetChannelType() {
  if (!typeCached && engine && engine->ext) {
    type = engine->ext->GetDLLType(dllInstance);
    typeCached = true;
  }
  return type;
}

// ---- channel record ------------------------------------------------------------

bool Nvk_Channel::SaveChannel(NvkFileSaver& saver) {
  if (interfaceType == VRC_PUBLICCALL && publicCallInfo && publicCallInfo->autoLoadGroup) {
    // The called group's file is stored relative to this group's file.
    Nvk_Channel* pub = channelInternal.GetPublicChannelForPublicCall(this);
    Nvk_ChannelGroup* called = pub ? pub->GetChannelGroup() : nullptr;
    const char* target = called ? called->GetChannelGroupFileName() : nullptr;
    if (target && *target) {
      FilePathFind paths;
      if (!paths.engine) paths.engine = engine;  // its messages go where this channel's go
      if (group) paths.SetSourcePath(group->GetChannelGroupFileName());
      if (const char* relative = paths.GetValidRelativeDir(target)) {
        const std::string copy(relative);
        CopyBounded(publicCallInfo->fileName, copy.c_str());
      }
    }
  }

  const uint8_t ignore = ignoreTreeCount ? 1 : 0;
  SaveValue(saver, "CHIC", ignore);
  SaveText(saver, "CHNA", name ? name : " ");
  SaveValue(saver, "CHIT", interfaceType);
  if (interfaceType == VRC_PUBLICCALL) {
    uint8_t record[kPublicCallRecordSize];
    PackPublicCallInfo(publicCallInfo ? *publicCallInfo : PublicCallInfo(), record);
    SaveChunk(saver, "CHES", record, sizeof record);
  } else if (interfaceType == VRC_PARAMETER) {
    const int32_t index = parameterInfo ? parameterInfo->parameterIndex : 0;
    SaveValue(saver, "CEXI", index);
  }
  // The temporary link's empty tail is not written.
  const int32_t count = children.GetItemCount() - (temporaryLinkInUse ? 1 : 0);
  SaveValue(saver, "CHLC", count);
  for (int32_t slot = 0; slot < count; ++slot) {
    const auto* record = ItemOf<ChildInfo>(children, slot);
    const int32_t none = -1;
    if (record && record->child) {
      SaveValue(saver, "CHLI", record->child->indexNr);
      // An unresolved placeholder's entries come back as the called group's
      // parameters 0 .. n-1.
      const int32_t link = temporaryLinkInUse ? slot : record->creationIndex;
      const int32_t position = temporaryLinkInUse ? 0 : record->position;
      SaveValue(saver, "CHUL", link);
      SaveValue(saver, "CHRP", position);
    } else if (record) {
      SaveValue(saver, "CHLI", none);
      SaveValue(saver, "CHUL", record->creationIndex);
    } else {
      SaveValue(saver, "CHLI", none);
    }
  }
  return true;
}

bool Nvk_Channel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* target) {
  auto error = [this](auto... items) {
    if (engine) engine->error(items...);
  };
  if (publicCallInfo && engine && engine->ext) engine->ext->CheckPublicCallChannelRemoval(this);
  delete publicCallInfo;
  publicCallInfo = nullptr;
  delete parameterInfo;
  parameterInfo = nullptr;
  // Most channels never had either list.
  if (!ListArrays::Bare(publicRequests)) publicRequests.ReleaseItems();
  if (!ListArrays::Bare(publicCache)) publicCache.ReleaseItems();
  if (!target) {
    error("Group is NULL");
    return false;
  }

  // The base record is read in place; the plug-in reads on from the loader.
  LoaderInPlace inPlace(loader);
  ByteChunkReader reader(inPlace.bytes);
  // The frame fields follow the ignore flag and the interface type; most
  // records leave both as they were.
  uint8_t ignore = 0;
  if (reader.Value("CHIC", ignore) == NvkChunkRead::Copied && ignoreTreeCount != (ignore != 0)) {
    ignoreTreeCount = ignore != 0;
    SyncFrameFlags();
  }

  const char* stored = nullptr;
  uint32_t storedSize = 0;
  if (reader.View("CHNA", stored, storedSize) != NvkChunkRead::Copied) {
    error("Couldn't find channel name header");
    return false;
  }
  if (storedSize > 0) {
    // The name ends at its first NUL or with the chunk, and is kept to kNameMax.
    ChannelRecords::SetName(this, stored, strnlen(stored, storedSize < kNameMax ? storedSize : kNameMax));
  }

  int32_t type = interfaceType;
  if (reader.Value("CHIT", type) == NvkChunkRead::Copied && type != interfaceType) {
    interfaceType = type;
    SyncFrameFlags();
  }

  if (interfaceType == VRC_PUBLICCALL) {
    channelInternal.ReleaseChilderen(this);
    publicCallInfo = new (std::nothrow) PublicCallInfo;
    uint8_t record[kPublicCallRecordSize];
    if (reader.Value("CHES", record) == NvkChunkRead::Copied && publicCallInfo) {
      UnpackPublicCallInfo(record, *publicCallInfo);
      if (publicCallInfo->poolNr < 0 || publicCallInfo->poolNr > kPoolNrMax) {
        error("Public call pool number out of range:", static_cast<int>(publicCallInfo->poolNr));
        publicCallInfo->poolNr = 0;
      }
    }
  } else if (interfaceType == VRC_PARAMETER) {
    channelInternal.ReleaseChilderen(this);
    parameterInfo = new (std::nothrow) ParameterInfo;
    int32_t index = 0;
    if (reader.Value("CEXI", index) == NvkChunkRead::Copied && parameterInfo) parameterInfo->parameterIndex = index;
  }

  int32_t count = 0;
  if (reader.Value("CHLC", count) != NvkChunkRead::Copied) {
    error("Couldn't find channel linkcount header");
    return false;
  }
  for (int32_t slot = 0; slot < count; ++slot) {
    int32_t index = -1;
    int32_t link = -1;
    int64_t position = 0;
    // A slot's chunks as they are written are read in one go; whatever
    // follows in another form, one chunk at a time.
    int32_t words[3];
    const int read = reader.LeadingWords("CHLI", "CHUL", "CHRP", words);
    if (read >= 1) {
      index = words[0];
    } else {
      const NvkChunkRead linked = reader.Value("CHLI", index);
      if (linked == NvkChunkRead::Missing || linked == NvkChunkRead::CutOff) {
        error("Couldn't find channel links header");
        error(static_cast<int>(count));
        error(name ? name : "");
        return false;
      }
    }
    if (read >= 2)
      link = words[1];
    else
      reader.Value("CHUL", link);
    int32_t storedPosition = 0;
    if (read >= 3)
      position = words[2];
    else
      position = reader.Value("CHRP", storedPosition) == NvkChunkRead::Copied ? storedPosition
                                                                             : int64_t{slot} - int64_t{link};
    if (index == -1) continue;
    // A list link grows to the position it is given, and an unresolved public
    // call takes the link number as the position: both are bounded before they
    // can size one. A position below -1 is refused by SetChild.
    if (position > kLinkPositionMax) {
      error("Nvk_Channel::LoadChannel link position out of range:", static_cast<int>(position));
      continue;
    }
    if (link > kLinkPositionMax) {
      error("Nvk_Channel::LoadChannel link number out of range:", static_cast<int>(link));
      continue;
    }
    if (Nvk_Channel* child = target->GetChannel(index)) {
      ChannelLinks::LinkRead(this, child, static_cast<int>(position), link);
      continue;
    }
    // The request is written out before the record is made: the by-value
    // copy for the call then reads stores that have settled (read right
    // behind them, their parts cannot be forwarded and the copy stalls).
    const ChannelRequestInfo request{index, static_cast<int32_t>(position), this, link};
    asm volatile("" : : "m"(request));
    auto* pending = ChannelRecords::NewPending(this, PendingLink{index, static_cast<int32_t>(position)});
    if (!pending) continue;
    if (ListArrays::Append(pendingLinks, pending) < 0) {
      ChannelRecords::Free(this, pending);
      continue;
    }
    target->AddChannelRequest(request);
  }
  return true;
}

void Nvk_Channel::SetChannelInterfaceType(int newType) {
  if (interfaceType == VRC_PUBLICCALL) {
    if (engine) engine->error("Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_PUBLICCALL");
    return;
  }
  if (interfaceType == VRC_PARAMETER) {
    if (engine) engine->error("Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_PARAMETER");
    return;
  }
  if (interfaceType == VRC_CUSTOMCHANNELGET && newType != VRC_CUSTOMCHANNELGET_PUBLIC) {
    if (engine)
      engine->error("Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_CUSTOMCHANNELGET");
    return;
  }
  if (interfaceType == VRC_PUBLIC && newType == VRC_NORMAL && group && engine && engine->ext)
    engine->ext->CheckPublicChannelRemoval(this, group->GetPoolNr());

  interfaceType = newType;
  SyncFrameFlags();
  delete parameterInfo;
  parameterInfo = nullptr;
  delete publicCallInfo;
  publicCallInfo = nullptr;
  publicCache.ReleaseItems();

  switch (newType) {
    case VRC_PUBLIC:
    case VRC_CUSTOMCHANNELGET_PUBLIC:
      channelInternal.DoPublicChannelNameCheck(this);
      break;
    case VRC_PUBLICCALL:
      channelInternal.ReleaseChilderen(this);
      publicCallInfo = new (std::nothrow) PublicCallInfo;
      break;
    case VRC_PARAMETER:
      channelInternal.ReleaseChilderen(this);
      parameterInfo = new (std::nothrow) ParameterInfo;
      break;
    default:
      break;
  }
}

Nvk_Channel* Nvk_Channel::GetChannelFromChannel(Nvk_Channel*, ChildInfo*) { return nullptr; }
DWORD Nvk_Channel::GetTimeStamp() { return timeStamp; }
void Nvk_Channel::SetTimeStamp() { timeStamp = timeStamp + GetTickCount() + 1; }
void Nvk_Channel::DoDependencyInit(Nvk_List*) {}

// ---- children ----------------------------------------------------------------

// For modules built against earlier headers, which call it for every child
// of a frame: the inline path's reads, no stack frame; the rest is
// ResolveChild's.
Nvk_Channel* Nvk_Channel::GetChild(int slot) {
  return SlotChild(slot, engineFastMask.load(std::memory_order_relaxed));
}

[[gnu::noinline]] Nvk_Channel* Nvk_Channel::ResolveChild(int slot) {
  const bool track = TrackingCalls();
  if (track) channelInternal.UpdateCallingTime(this);
  auto* record = ItemOf<ChildInfo>(children, slot);
  if (!record || !record->child) return nullptr;
  Nvk_Channel* child = record->child;
  if (track) channelInternal.UpdateCallingTime(child);

  Nvk_Channel* result;
  switch (child->interfaceType) {
    case VRC_PUBLICCALL:
      result = channelInternal.GetPublicChannelForPublicCall(child);
      break;
    case VRC_PARAMETER: {
      if (!group || !child->parameterInfo) return nullptr;
      Nvk_Channel* candidate = group->GetParameterChannel(child->parameterInfo->parameterIndex);
      if (!candidate) return nullptr;
      const ChannelType wanted = child->GetChannelType();
      const GUID base = candidate->GetChannelType().baseTypeGuid;
      result = (base == wanted.typeGuid || base == wanted.baseTypeGuid || wanted.typeGuid == NVK_ANY_TYPE_GUID)
                   ? candidate
                   : nullptr;
      break;
    }
    case VRC_CUSTOMCHANNELGET:
    case VRC_CUSTOMCHANNELGET_PUBLIC:
      if (!ChannelRecords::ViewLink(this, record->creationIndex).description) return nullptr;
      result = child->GetChannelFromChannel(this, record);
      break;
    default:
      return child;
  }
  if (track && result) channelInternal.UpdateCallingTime(result);
  return result;
}

Nvk_Channel* Nvk_Channel::GetChildFromLinkPosition(int link, int pos) {
  const ChildInfo* head = ChannelRecords::ViewLink(this, link).head;
  if (!head) return nullptr;
  // A negative position would address the slots of the links before this one.
  if (pos < 0 || pos > head->position) return nullptr;
  return GetChild(head->slotIndex - head->position + pos);
}

int Nvk_Channel::GetChildLinkPositionCount(int link) {
  const ChildInfo* head = ChannelRecords::ViewLink(this, link).head;
  return head ? head->position : 0;
}

Nvk_Channel* Nvk_Channel::GetChildFromLinkGuid(GUID wanted, int n) {
  int seen = 0;
  for (int slot = 0; slot < children.GetItemCount(); ++slot) {
    auto* record = ItemOf<ChildInfo>(children, slot);
    if (!record || !record->child) continue;
    const ChannelType type = record->child->GetChannelType();
    if (!(type.typeGuid == wanted) && !(type.baseTypeGuid == wanted)) continue;
    if (seen++ == n) return GetChild(slot);
  }
  return nullptr;
}

int Nvk_Channel::GetChildTypeCount(GUID wanted) {
  int count = 0;
  for (int slot = 0; slot < children.GetItemCount(); ++slot) {
    auto* record = ItemOf<ChildInfo>(children, slot);
    if (!record || !record->child) continue;
    const ChannelType type = record->child->GetChannelType();
    if (type.typeGuid == wanted || type.baseTypeGuid == wanted) ++count;
  }
  return count;
}

int Nvk_Channel::GetChildCount() {
  // The slot array has the records' count whenever it exists.
  return (frameFlags & kFrameSlotsLost) ? children.GetItemCount() : childSlotCount;
}

int Nvk_Channel::SetChild(Nvk_Channel* child, int targetChannel, int targetChildTypeNr) {
  if (!child || child == this) return -1;
  ShowInfoMessage* info = engine ? &engine->info : nullptr;
  auto report = [&](auto... items) {
    if (info) ((*info)(items), ...);
  };
  if (targetChannel < -1) {
    report("Nvk_Channel::SetChild targetChannel<-1 is out of range");
    return -1;
  }
  if (interfaceType == VRC_PUBLICCALL && !channelInternal.GetPublicChannelForPublicCall(this))
    channelInternal.GetChildCreateType(this, 0);
  if (temporaryLinkInUse) {
    targetChannel = targetChildTypeNr;
    targetChildTypeNr = 0;
  }
  // Read only for the messages.
  const auto childName = [child] {
    const char* text = child->GetChannelName();
    return text ? text : "";
  };
  // A placeholder's links come from the group it calls; any other channel's are its own.
  const bool placeholder = interfaceType == VRC_PUBLICCALL;
  const int links = placeholder ? channelInternal.GetChildCreationCount(this) : childCreations.GetItemCount();
  if (targetChildTypeNr < -1 || targetChildTypeNr >= links) {
    report("Nvk_Channel::SetChild targetChildTypeNr is out of range", childName(), targetChannel, targetChildTypeNr,
           GetChildCount(), "Relinking");
    return channelInternal.SetChildByType(this, child, -1);
  }
  if (targetChildTypeNr == -1) return channelInternal.SetChildByType(this, child, targetChannel);

  ChannelRecords::LinkView view{nullptr, nullptr};
  if (placeholder) {
    view = ChannelRecords::ViewLink(this, targetChildTypeNr);
  } else if (const auto* declared = ItemOf<LinkRecord>(childCreations, targetChildTypeNr)) {
    view = {&declared->Description(), declared->Head()};
  }
  const ChildCreation* creation = view.description;
  if (!creation) {
    report("Nvk_Channel::SetChild childCreation==NULL for this target type");
    return -1;
  }
  if (!Accepts(creation->acceptedType.typeGuid, child)) {
    const ChannelType childType = child->GetChannelType();
    report("Nvk_Channel::SetChild child can't link at this position");
    if (info) {
      (*info)("channeL :", name ? name : "");
      (*info)("channeL link :", childName());
      (*info)("targetChildTypeNr :", targetChildTypeNr);
    }
    report(creation->acceptedType.typeGuid, childType.baseTypeGuid, childType.typeGuid);
    return -1;
  }
  ChildInfo* head = view.head;
  if (!head) {
    report("Nvk_Channel::SetChild childCreation->childInfo==NULL group not found?");
    return -1;
  }
  if (!head->isList) {
    head->child = child;
    SyncChildSlot(head->slotIndex);
    return targetChildTypeNr;
  }
  const int count = head->position;
  if (targetChannel >= 0 && targetChannel < count) {
    const int slot = head->slotIndex - count + targetChannel;
    auto* record = ItemOf<ChildInfo>(children, slot);
    if (!record) {
      report("Nvk_Channel::SetChild invalid targetChannel", childName(), targetChannel, targetChildTypeNr,
             GetChildCount(), name ? name : "");
      return -1;
    }
    record->child = child;
    SyncChildSlot(slot);
    return slot;
  }
  return ChannelLinks::InsertEntries(this, head, child, targetChannel > count ? targetChannel - count : 0,
                                     targetChildTypeNr);
}

void Nvk_Channel::RemoveChild(int slot) {
  if (auto* record = ItemOf<ChildInfo>(children, slot)) {
    record->child = nullptr;
    SyncChildSlot(slot);
  }
}

void Nvk_Channel::RemoveChildren() {
  for (int slot = children.GetItemCount() - 1; slot >= 0; --slot) {
    auto* record = ItemOf<ChildInfo>(children, slot);
    if (!record) continue;
    record->child = nullptr;
    if (!record->head) {
      ChannelRecords::Free(this, record);
      children.RemoveItem(slot);
    }
  }
  channelInternal.RecalculateNodeOffsets(this);
  SyncChildSlots(0);
}

void Nvk_Channel::SetChildCreationCount(int) {
  // A constructor's first call finds nothing to drop (the lists may hold
  // the block's rooms, still empty).
  if (childCreations.GetItemCount() != 0 || children.GetItemCount() != 0 || childSlotCount != 0 ||
      (frameFlags & kFrameSlotsLost)) {
    ChannelRecords::FreeAll<LinkRecord>(this, childCreations);
    ChannelRecords::FreeAll<ChildInfo>(this, children);
    SyncChildSlots(0);
  }
  // The temporary link's head was one of the records.
  temporaryLink.linkInfo = nullptr;
  temporaryLinkInUse = false;
}

void Nvk_Channel::SetChildCreateType(ChildCreation creation, int index) {
  // A constructor's first declarations, as the module made them last time.
  if (ChannelRecords::DeclareNext(this, creation, index)) return;
  if (creation.requestLink != -1) {
    for (int i = 0; i < childCreations.GetItemCount(); ++i) {
      auto* existing = ItemOf<LinkRecord>(childCreations, i);
      if (existing && existing->Description().requestLink == creation.requestLink) {
        if (engine) engine->error("Can't add child creation with the same request link!");
        return;
      }
    }
  }
  if (interfaceType == VRC_PUBLICCALL || index < 0) return;

  // The lists take the block's rooms when they have no array (first of all
  // in a new channel).
  if (!recordBlock || ListArrays::Bare(children) || ListArrays::Bare(childCreations) ||
      ListArrays::Bare(pendingLinks))
    ChannelRecords::LendLinkLists(this);
  auto* head = ChannelRecords::NewInfo(this);
  if (!head) return;
  head->creationIndex = index;
  head->head = true;
  head->isList = creation.requestLink == -1;
  head->slotIndex = index;
  // The by-value copy becomes the description as the engine keeps it.
  auto* link = ChannelRecords::NewLink(this, creation, index, head);
  if (!link) {
    ChannelRecords::Free(this, head);
    return;
  }

  if (auto* replaced = ItemOf<LinkRecord>(childCreations, index)) ChannelRecords::Free(this, replaced);
  ListArrays::Put(childCreations, link, index);
  if (auto* replaced = ItemOf<ChildInfo>(children, index)) ChannelRecords::Free(this, replaced);
  const int before = children.GetItemCount();
  ListArrays::Put(children, head, index);
  // A constructor declares its links in order: each head goes in at the end.
  if (index == before && childSlotCount == before && before < kInlineSlots && children.GetItemCount() == before + 1 &&
      !(frameFlags & kFrameSlotsLost)) {
    ChannelLinks::AppendFreshHeadSlot(this, before);
    return;
  }
  SyncChildSlots(index < before ? index : before);
}

void Nvk_Channel::PlaceInGroup(Nvk_ChannelGroup* newGroup) {
  ChannelLinks::NoteChange();
  group = newGroup;
  SyncFrameFlags();
}

void Nvk_Channel::SyncFrameFlags() {
  const bool resolvesToItself = interfaceType < VRC_PUBLICCALL || interfaceType > VRC_CUSTOMCHANNELGET_PUBLIC;
  frameFlags = static_cast<uint8_t>((frameFlags & kFrameSlotsLost) | (resolvesToItself ? kFrameResolvesToItself : 0));
  // Ignoring the count is the long way's answer, as is having no group.
  countInForce = group && !ignoreTreeCount ? &group->countInForce : &kNoGroupCount;
}

void Nvk_Channel::SyncChildSlots(int from) {
  ChannelLinks::NoteChange();
  const int count = children.GetItemCount();
  // Slots past the old count are new whatever `from` says; a move between
  // the inline slots and the owned array, or a lost array, rewrites all.
  from = std::max(0, std::min(from, childSlotCount));
  if ((frameFlags & kFrameSlotsLost) || (count <= kInlineSlots) != (childSlotCount <= kInlineSlots)) from = 0;
  if (count > kInlineSlots && count > childSlotCapacity) {
    // Grows as the records' list does, so appending stays linear.
    const int64_t capacity = std::max<int64_t>(count, std::min<int64_t>(int64_t{childSlotCapacity} * 2, INT_MAX));
    auto* grown = new (std::nothrow) Nvk_Channel*[static_cast<size_t>(capacity)];
    // The slots before `from` still hold in the old array (`from` is 0 when
    // it was lost or not in use): copied, not read again from the records,
    // which for a long list lie all over the heap.
    if (grown && from > 0) std::copy_n(childSlots, from, grown);
    delete[] childSlots;
    childSlots = grown;
    if (!childSlots) {
      // Without the array GetChild reads the records.
      childSlotCount = inlineSlotCount = childSlotCapacity = 0;
      frameFlags |= kFrameSlotsLost;
      return;
    }
    childSlotCapacity = static_cast<int32_t>(capacity);
  }
  frameFlags &= static_cast<uint8_t>(~kFrameSlotsLost);
  childSlotCount = count;
  inlineSlotCount = count <= kInlineSlots ? count : 0;
  Nvk_Channel** slots = SlotArray();
  void* const* records = ListArrays::Items(children);
  for (int slot = from; slot < count; ++slot) {
    const auto* record = static_cast<const ChildInfo*>(records[slot]);
    slots[slot] = record ? record->child : nullptr;
  }
}

void Nvk_Channel::SyncChildSlot(int slot) {
  ChannelLinks::NoteChange();
  if (slot < 0 || slot >= childSlotCount) return;
  const auto* record = ItemOf<ChildInfo>(children, slot);
  SlotArray()[slot] = record ? record->child : nullptr;
}

// ---- identity ----------------------------------------------------------------

int Nvk_Channel::GetChannelIDIndexNr() { return indexNr; }
Nvk_ChannelGroup* Nvk_Channel::GetChannelGroup() { return group; }

void Nvk_Channel::SetChannelName(const char* newName) {
  if (!newName) return;
  ChannelRecords::SetName(this, newName, strnlen(newName, kNameMax));
}

const char* Nvk_Channel::GetChannelName() { return name; }
int Nvk_Channel::GetChannelInterfaceType() { return interfaceType; }

bool Nvk_Channel::CheckRenderCount() {
  // CheckRenderCountFast's answer where it has one.
  const int64_t inForce = *countInForce;
  if (inForce == renderCount) [[likely]]
    return false;
  if (inForce != kCountUnknown) [[likely]] {
    renderCount = static_cast<int32_t>(inForce);
    return true;
  }
  return CheckRenderCountLongWay();
}

[[gnu::noinline]] bool Nvk_Channel::CheckRenderCountLongWay() {
  if (ignoreTreeCount) return true;
  int current = 0;
  if (group)
    current = group->GetTreeCalculateCount();
  else if (engine)
    current = engine->GetTreeCalculateCount();
  // renderCount is the one the fast check reads and writes.
  if (current == renderCount) return false;
  renderCount = current;
  lastRenderCount = current;
  return true;
}

// ---- dependencies --------------------------------------------------------------

void Nvk_Channel::AddChannelGuidDepend(GUID dependType, Nvk_List* list) {
  if (!list || !engine) return;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    auto* entry = ItemOf<ChannelDependency>(*list, i);
    if (entry && entry->type == dependType) return;
  }
  Nvk_Channel* temporary = engine->InitChannelFromType(dependType, nullptr, false);
  if (!temporary) return;
  channelInternal.GetChannelDepenency(temporary, list);
  delete temporary;
}

void Nvk_Channel::AddDLLDepend(const char* module, Nvk_List* list) {
  if (!module || !list) return;
  const GUID own = GetChannelType().typeGuid;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    auto* entry = ItemOf<ChannelDependency>(*list, i);
    if (!entry || !(entry->type == own)) continue;
    auto* text = new (std::nothrow) Nvk_String;
    if (!text) return;
    text->SetString(module);
    if (entry->moduleNames.AddItem(text) < 0) delete text;
    return;
  }
}
