#include "ChannelRecords.h"

#include <sys/single_threaded.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BoundedText.h"
#include "ChannelHeap.h"
#include "ChannelInternal.h"
#include "ChannelLinks.h"
#include "OwnedList.h"

static_assert(ChannelHeap::Serves(sizeof(ChannelRecordBlock)) && alignof(ChannelRecordBlock) <= ChannelHeap::kLine);

// The block comes from the records' slab heap: a load makes one per channel,
// and the C heap's allocator spends more on blocks of this size, made and
// freed by the thousand, than the load spends on the channel's record.
ChannelRecordBlock* ChannelRecords::Block(Nvk_Channel* channel) {
  if (!channel->recordBlock) {
    void* memory = ChannelHeap::Pooled() ? ChannelHeap::ForRecords().Allocate(sizeof(ChannelRecordBlock))
                                         : ::operator new(sizeof(ChannelRecordBlock), std::nothrow);
    if (!memory) return nullptr;
    channel->recordBlock = new (memory) ChannelRecordBlock;
    LendLinkLists(channel);
  }
  return channel->recordBlock;
}

ChildInfo* ChannelRecords::NewInfo(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel)) {
    if (ChildInfo* record = block->infos.Take()) return record;
    if (ChildInfo* record = block->moreInfos.Take()) return record;
  }
  return new (std::nothrow) ChildInfo;
}

namespace {

// The padding between defaultChildType and linkInfo.
constexpr size_t kGapStart = offsetof(ChildCreation, defaultChildType) + sizeof(GUID);
constexpr size_t kGapEnd = offsetof(ChildCreation, linkInfo);
static_assert(kGapStart <= kGapEnd && offsetof(ChildCreation, acceptedType) == 0 &&
                  sizeof(ChannelType) == offsetof(ChildCreation, requestLink) &&
                  offsetof(ChildCreation, linkInfo) + sizeof(ChildInfo*) == sizeof(ChildCreation),
              "a kept description has no padding but the gap before linkInfo");

// A plug-in's description as the engine keeps it: reserved false, no head,
// the bytes between the fields zero ...
void KeepFields(ChildCreation& declared) {
  declared.reserved = false;
  declared.linkInfo = nullptr;
  std::memset(reinterpret_cast<unsigned char*>(&declared) + kGapStart, 0, kGapEnd - kGapStart);
}

// ... and the link name ended within its field, zero-filled behind.
void KeepName(ChildCreation& declared) { CopyBoundedField(declared.linkName, declared.linkName); }

// Every distinct description declared, kept once for the life of the process
// and shared by the links declared alike. Most declarations repeat the one
// the same module made for the same link before, so that one is tried first;
// others are found by their content. Past kMaxKept distinct descriptions the
// links copy theirs, as before there was sharing.
class SharedDescriptions {
 public:
  // The kept description equal to `declared` as the engine keeps it (made
  // when new), which `declared` becomes; NULL when the store is full or
  // memory is short.
  const ChildCreation* Find(ChildCreation& declared, const void* module, int index) {
    // Descriptions are compared whole: the fields the engine sets, and the
    // bytes between fields, first.
    KeepFields(declared);
    // A load creates thousands of channels on one thread: no lock then, as
    // in the channel heap.
    std::unique_lock<std::mutex> hold(lock, std::defer_lock);
    if (!__libc_single_threaded) hold.lock();
    const ChildCreation*& hint = hints[HintOf(module, index)];
    // Equal to a kept one, the link name is ended and zero-filled already.
    if (hint && std::memcmp(hint, &declared, sizeof declared) == 0) return hint;
    return FindByContent(declared, hint);
  }
  // Find's first answer only: the description the module declared last for
  // the link, when `declared` equals it; NULL otherwise (and with other threads).
  const ChildCreation* FindLast(ChildCreation& declared, const void* module, int index) {
    if (!__libc_single_threaded) return nullptr;
    KeepFields(declared);
    const ChildCreation* hint = hints[HintOf(module, index)];
    return hint && std::memcmp(hint, &declared, sizeof declared) == 0 ? hint : nullptr;
  }

 private:
  // Find past the hint, with the lock held (when it is taken).
  [[gnu::noinline]] const ChildCreation* FindByContent(ChildCreation& declared, const ChildCreation*& hint) {
    KeepName(declared);
    if (hint && std::memcmp(hint, &declared, sizeof declared) == 0) return hint;
    const std::string_view bytes(reinterpret_cast<const char*>(&declared), sizeof declared);
    const size_t hash = std::hash<std::string_view>()(bytes);
    const auto [first, last] = byContent.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (std::memcmp(it->second, &declared, sizeof declared) == 0) {
        hint = it->second;
        return hint;
      }
    }
    if (kept.size() >= kMaxKept) return nullptr;
    auto copy = std::unique_ptr<ChildCreation>(new (std::nothrow) ChildCreation(declared));
    if (!copy) return nullptr;
    // The copy's gap comes from `declared` too (the copy constructor need not copy it).
    std::memcpy(copy.get(), &declared, sizeof declared);
    try {
      kept.reserve(kept.size() + 1);
      byContent.emplace(hash, copy.get());
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    kept.push_back(std::move(copy));
    hint = kept.back().get();
    return hint;
  }

  static size_t HintOf(const void* module, int index) {
    return (reinterpret_cast<uintptr_t>(module) / 16 * 31 + static_cast<unsigned>(index)) % kHints;
  }
  static constexpr size_t kMaxKept = 4096;
  static constexpr size_t kHints = 64;
  std::mutex lock;
  const ChildCreation* hints[kHints] = {};  // by module and link: the last found
  std::unordered_multimap<size_t, const ChildCreation*> byContent;
  std::vector<std::unique_ptr<ChildCreation>> kept;
};

// Made with the engine's library and freed as it goes: after the destructors
// of every static object (whose channels may still link and declare), or when
// the library is unloaded (every module using it is gone by then).
SharedDescriptions* sharedDescriptions = new (std::nothrow) SharedDescriptions;
[[gnu::destructor]] void FreeSharedDescriptions() {
  delete sharedDescriptions;
  sharedDescriptions = nullptr;
}

}  // namespace

LinkRecord* ChannelRecords::NewLink(Nvk_Channel* channel, ChildCreation& declared, int index, ChildInfo* head) {
  LinkRecord* link = nullptr;
  // A declaration has made the block already, as a rule.
  if (ChannelRecordBlock* block = channel->recordBlock ? channel->recordBlock : Block(channel))
    link = block->links.Take();
  if (!link) link = new (std::nothrow) LinkRecord;
  if (!link) return nullptr;
  link->head = head;
  if (sharedDescriptions) link->shared = sharedDescriptions->Find(declared, channel->dllInstance, index);
  if (!link->shared) {
    KeepFields(declared);
    KeepName(declared);
    link->own = new (std::nothrow) ChildCreation(declared);
    if (!link->own) {
      Free(channel, link);
      return nullptr;
    }
    link->own->linkInfo = head;
  }
  return link;
}

bool ChannelRecords::DeclareNext(Nvk_Channel* channel, ChildCreation& declared, int index) {
  static_assert(Nvk_Channel::kInlineSlots >= 2, "the two heads are inline slots");
  Nvk_List& links = channel->childCreations;
  Nvk_List& children = channel->children;
  if (static_cast<unsigned>(index) > 1 || links.GetItemCount() != index || children.GetItemCount() != index ||
      channel->childSlotCount != index || (channel->frameFlags & Nvk_Channel::kFrameSlotsLost) ||
      channel->interfaceType == VRC_PUBLICCALL || !sharedDescriptions)
    return false;
  // The lists hold the block's rooms, with the capacity their first entry
  // gives them (the growth rule's, as SetItem grows a lent room).
  constexpr auto kFirstCapacity = static_cast<int32_t>(ListArrays::Grown(1));
  ChannelRecordBlock* block = channel->recordBlock;
  if (index == 0) {
    if (block || !ListArrays::Bare(links) || !ListArrays::Bare(children) || !ListArrays::Bare(channel->pendingLinks))
      return false;
  } else {
    if (!block || !ListArrays::Holds(links, block->creationsArray) || !ListArrays::Holds(children, block->childrenArray) ||
        ListArrays::Capacity(links) != kFirstCapacity || ListArrays::Capacity(children) != kFirstCapacity)
      return false;
    // A second link with the first one's request link is refused with a message.
    const auto* first = static_cast<const LinkRecord*>(links.GetItem(0));
    if (!first || (declared.requestLink != -1 && first->Description().requestLink == declared.requestLink))
      return false;
  }
  const ChildCreation* shared = sharedDescriptions->FindLast(declared, channel->dllInstance, index);
  if (!shared) return false;
  if (!block) {
    block = Block(channel);  // lends the lists its rooms
    if (!block) return false;
  }
  ChildInfo* head = block->infos.Take();
  LinkRecord* link = block->links.Take();
  if (!head || !link) {  // (a block that is not fresh)
    Free(channel, head);
    Free(channel, link);
    return false;
  }
  head->creationIndex = index;
  head->head = true;
  head->isList = declared.requestLink == -1;
  head->slotIndex = index;
  link->shared = shared;
  link->head = head;
  ListArrays::PutInRoom(links, link, index);
  ListArrays::PutInRoom(children, head, index);
  ChannelLinks::AppendFreshHeadSlot(channel, index);
  return true;
}

LinkRecord* ChannelRecords::NewLink(Nvk_Channel* channel, ChildCreation* own) {
  LinkRecord* link = nullptr;
  if (ChannelRecordBlock* block = Block(channel)) link = block->links.Take();
  if (!link) link = new (std::nothrow) LinkRecord;
  if (link) {
    link->own = own;
    link->head = own->linkInfo;
  }
  return link;
}

ChannelRecords::LinkView ChannelRecords::ViewLink(Nvk_Channel* channel, int index) {
  if (!channel) return {nullptr, nullptr};
  if (channel->interfaceType == VRC_PUBLICCALL) {
    const ChildCreation* creation = channelInternal.GetChildCreateType(channel, index);
    return {creation, creation ? creation->linkInfo : nullptr};
  }
  const auto* link = ItemOf<LinkRecord>(channel->childCreations, index);
  if (!link) return {nullptr, nullptr};
  return {&link->Description(), link->Head()};
}

ChildCreation* ChannelRecords::OwnDescription(LinkRecord* link) {
  if (!link) return nullptr;
  if (!link->own && link->shared) {
    link->own = new (std::nothrow) ChildCreation(*link->shared);
    if (link->own) link->own->linkInfo = link->head;
  }
  return link->own;
}

PendingLink* ChannelRecords::NewPending(Nvk_Channel* channel, PendingLink value) {
  PendingLink* record = nullptr;
  if (ChannelRecordBlock* block = Block(channel)) {
    record = block->pending.Take();
    if (!record) record = block->morePending.Take();
  }
  if (!record) record = new (std::nothrow) PendingLink;
  if (record) *record = value;
  return record;
}

void ChannelRecords::Free(Nvk_Channel* channel, ChildInfo* record) {
  if (!record) return;
  if (ChannelRecordBlock* block = channel->recordBlock)
    if (block->infos.Give(record) || block->moreInfos.Give(record)) return;
  delete record;
}

void ChannelRecords::Free(Nvk_Channel* channel, LinkRecord* record) {
  if (!record) return;
  delete record->own;
  if (channel->recordBlock && channel->recordBlock->links.Give(record)) return;
  delete record;
}

void ChannelRecords::Free(Nvk_Channel* channel, PendingLink* record) {
  if (!record) return;
  if (ChannelRecordBlock* block = channel->recordBlock)
    if (block->pending.Give(record) || block->morePending.Give(record)) return;
  delete record;
}

char* ChannelRecords::NameRoom(Nvk_Channel* channel, size_t length) {
  // A channel without links gets no block for its name alone.
  ChannelRecordBlock* block = channel->recordBlock;
  if (block && length < ChannelRecordBlock::kShortName && (!block->nameTaken || channel->name == block->name)) {
    block->nameTaken = true;
    return block->name;
  }
  return new (std::nothrow) char[length + 1];
}

void ChannelRecords::SetName(Nvk_Channel* channel, const char* text, size_t length) {
  char* copy = NameRoom(channel, length);
  if (!copy) return;
  std::memmove(copy, text, length);  // the new name may be (part of) the old one, in the same room
  copy[length] = '\0';
  if (copy != channel->name) FreeName(channel, channel->name);
  channel->name = copy;
}

void ChannelRecords::FreeName(Nvk_Channel* channel, char* name) {
  if (!name) return;
  ChannelRecordBlock* block = channel->recordBlock;
  if (block && name == block->name) {
    block->nameTaken = false;
    return;
  }
  delete[] name;
}

void ChannelRecords::LendLinkLists(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = Block(channel)) {
    ListArrays::Lend(channel->children, block->childrenArray);
    ListArrays::Lend(channel->childCreations, block->creationsArray);
    ListArrays::Lend(channel->pendingLinks, block->pendingArray);
  }
}

void ChannelRecords::FreeBlock(Nvk_Channel* channel) {
  if (ChannelRecordBlock* block = channel->recordBlock) {
    if (ListArrays::Holds(channel->children, block->childrenArray)) channel->children.ReleaseItems();
    if (ListArrays::Holds(channel->childCreations, block->creationsArray)) channel->childCreations.ReleaseItems();
    if (ListArrays::Holds(channel->pendingLinks, block->pendingArray)) channel->pendingLinks.ReleaseItems();
  }
  if (ChannelRecordBlock* block = channel->recordBlock) {
    block->~ChannelRecordBlock();
    if (ChannelHeap::Pooled())
      ChannelHeap::ForRecords().Free(block, sizeof(ChannelRecordBlock));
    else
      ::operator delete(block);
  }
  channel->recordBlock = nullptr;
}
