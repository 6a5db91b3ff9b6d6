#include "ChannelLinks.h"

#include <climits>
#include <cstring>
#include <vector>

#include "ChannelInternal.h"
#include "ChannelRecords.h"
#include "ListArrays.h"
#include "OwnedList.h"

std::atomic<uint64_t> ChannelLinks::changes{0};

bool ChannelLinks::Complete(const ChannelRequestInfo& request, int32_t pendingSlot, Nvk_Channel* child) {
  Nvk_Channel* requester = request.requester;
  if (!requester) return false;
  Nvk_List& pending = requester->pendingLinks;
  auto* link = ItemOf<PendingLink>(pending, pendingSlot);
  // Records of one index and position are alike: any of them may be taken.
  if (!link || link->channelIndex != request.channelIndex || link->position != request.childPosition)
    return channelInternal.CheckChannelRequest(requester, request.channelIndex, request.childPosition, child,
                                               request.requestLink);
  // Emptied in place, so that the records behind keep the slots that other
  // waiting links remember; empty slots at the end go.
  ChannelRecords::FreeAt<PendingLink>(requester, pending, pendingSlot);
  ListArrays::DropEmptyTail(pending);
  LinkWaiting(requester, child, request.childPosition, request.requestLink);
  return true;
}

void ChannelLinks::LinkWaiting(Nvk_Channel* requester, Nvk_Channel* child, int position, int requestLink) {
  if (requestLink == -1)
    requester->SetChild(child, -1, -1);
  else
    LinkRead(requester, child, position, requestLink);
}

void ChannelLinks::LinkRead(Nvk_Channel* channel, Nvk_Channel* child, int position, int link) {
  // What SetChild checks first, for the cases it answers without a message.
  if (child && child != channel && position >= -1 && channel->interfaceType != VRC_PUBLICCALL &&
      !channel->temporaryLinkInUse) {
    const auto* declared = ItemOf<LinkRecord>(channel->childCreations, link);
    ChildInfo* head = declared ? declared->Head() : nullptr;
    if (head && std::memcmp(&declared->Description().acceptedType.typeGuid, &NVK_ANY_TYPE_GUID, sizeof(GUID)) == 0) {
      if (!head->isList) {
        head->child = child;
        channel->SyncChildSlot(head->slotIndex);
        return;
      }
      // Appended to the list (a position past its end pads it: SetChild's).
      if (position == -1 || position == head->position) {
        InsertEntries(channel, head, child, 0, link);
        return;
      }
    }
  }
  channel->SetChild(child, position, link);
}

int ChannelLinks::InsertEntries(Nvk_Channel* channel, ChildInfo* head, Nvk_Channel* child, int padding, int link) {
  if (padding == 0 && head->isList) {
    Nvk_List& children = channel->children;
    const int total = children.GetItemCount();
    if (head->slotIndex == total - 1 && children.GetItem(total - 1) == head) return AppendToLastList(channel, head, child, link);
  }
  // All entries are placed in one move and renumbered once. The records are
  // made first: nothing changes when one cannot be made. The common single
  // entry needs no array of its own.
  ChildInfo* single = nullptr;
  std::vector<ChildInfo*> padded;
  ChildInfo** entries = &single;
  if (padding > 0) {
    padded.assign(static_cast<size_t>(padding) + 1, nullptr);
    entries = padded.data();
  }
  const int moved = padding + 1;
  auto freeEntries = [&] {
    for (int i = 0; i < moved; ++i) ChannelRecords::Free(channel, entries[i]);
  };
  for (int i = 0; i < moved; ++i) {
    ChildInfo* entry = ChannelRecords::NewInfo(channel);
    if (!entry) {
      freeEntries();
      return -1;
    }
    entry->child = i == padding ? child : nullptr;
    entry->creationIndex = link;
    entries[i] = entry;
  }
  Nvk_List& children = channel->children;
  const int slot = head->slotIndex;
  const int total = children.GetItemCount();
  const int64_t grown = int64_t{total} + moved;
  if (slot < 0 || slot > total || grown > INT_MAX || !ListArrays::Allocate(children, static_cast<int>(grown))) {
    freeEntries();
    return -1;
  }
  for (int i = total - 1; i >= slot; --i) ListArrays::Put(children, children.GetItem(i), i + moved);
  for (int i = 0; i < moved; ++i) ListArrays::Put(children, entries[i], slot + i);
  // Only the records from the insertion on move: a list of many entries
  // grows in constant time per entry.
  RenumberFrom(channel, slot);
  channel->SyncChildSlots(slot);
  return slot + padding;
}

namespace {

// The renumbering counter as the record before slot left it.
int CounterBefore(const Nvk_List& children, int slot) {
  for (int before = slot - 1; before >= 0; --before) {
    const auto* record = static_cast<const ChildInfo*>(children.GetItem(before));
    if (!record) continue;
    return record->head ? 0 : record->position + 1;
  }
  return 0;
}

}  // namespace

int ChannelLinks::AppendToLastList(Nvk_Channel* channel, ChildInfo* head, Nvk_Channel* child, int link) {
  Nvk_List& children = channel->children;
  const int slot = head->slotIndex;
  const int total = slot + 1;
  ChildInfo* entry = ChannelRecords::NewInfo(channel);
  if (!entry) return -1;
  if (total == INT_MAX || !ListArrays::Allocate(children, total + 1)) {
    ChannelRecords::Free(channel, entry);
    return -1;
  }
  entry->child = child;
  entry->creationIndex = link;
  ListArrays::Put(children, head, total);
  ListArrays::Put(children, entry, slot);
  // Numbered as RenumberFrom numbers the two records from slot on: the entry
  // follows the record before it, the head counts the entries.
  const int counter = CounterBefore(children, slot);
  entry->slotIndex = slot;
  entry->position = counter;
  head->slotIndex = total;
  head->position = counter + 1;
  channel->SyncChildSlots(slot);
  return slot;
}

void ChannelLinks::RenumberFrom(Nvk_Channel* channel, int slot) {
  if (!channel) return;
  Nvk_List& children = channel->children;
  if (slot < 0) slot = 0;
  int counter = CounterBefore(children, slot);
  for (int at = slot; at < children.GetItemCount(); ++at) {
    ChildInfo* record = ItemOf<ChildInfo>(children, at);
    if (!record) continue;
    record->slotIndex = at;
    if (record->head && !record->isList) {
      record->position = 0;
      counter = 0;
    } else {
      record->position = counter;
      counter = record->head ? 0 : counter + 1;
    }
  }
}

void ChannelLinks::UnlinkRecord(Nvk_Channel* holder, int recordSlot, int index) {
  ChildInfo* record = ItemOf<ChildInfo>(holder->children, recordSlot);
  if (!record || !record->child || record->child->indexNr != index || record->child->group != holder->group) return;
  record->child = nullptr;
  holder->SyncChildSlot(recordSlot);
}

int32_t ChannelLinks::LinkedIndex(Nvk_Channel* holder, int recordSlot) {
  const ChildInfo* record = ItemOf<ChildInfo>(holder->children, recordSlot);
  if (!record || !record->child || record->child->group != holder->group) return -1;
  return record->child->indexNr;
}

void LinkHolders::Build(Nvk_List& channels) {
  const int count = channels.GetItemCount();
  first.assign(static_cast<size_t>(count), -1);
  entries.clear();
  // Walked backwards, so that each chain lists its records in slot order.
  for (int slot = count - 1; slot >= 0; --slot) {
    auto* holder = ItemOf<Nvk_Channel>(channels, slot);
    if (!holder) continue;
    for (int at = ChannelLinks::RecordCount(holder) - 1; at >= 0; --at) {
      const int32_t index = ChannelLinks::LinkedIndex(holder, at);
      if (index < 0 || index >= count) continue;
      entries.push_back(Entry{holder, slot, at, first[static_cast<size_t>(index)]});
      first[static_cast<size_t>(index)] = static_cast<int32_t>(entries.size() - 1);
    }
  }
  built = true;
  seen = ChannelLinks::Changes();
}

void LinkHolders::Unlink(Nvk_List& channels, int index) {
  if (!Current()) Build(channels);
  if (index < 0 || static_cast<size_t>(index) >= first.size()) {
    // Beyond the slots the index was made for: the search.
    for (int slot = 0; slot < channels.GetItemCount(); ++slot)
      if (auto* holder = ItemOf<Nvk_Channel>(channels, slot))
        for (int at = 0; at < ChannelLinks::RecordCount(holder); ++at) ChannelLinks::UnlinkRecord(holder, at, index);
    seen = ChannelLinks::Changes();
    return;
  }
  for (int32_t e = first[static_cast<size_t>(index)]; e >= 0; e = entries[static_cast<size_t>(e)].next) {
    const Entry& entry = entries[static_cast<size_t>(e)];
    // A holder removed meanwhile is gone from its slot (and may be deleted).
    if (channels.GetItem(entry.holderSlot) != entry.holder) continue;
    ChannelLinks::UnlinkRecord(entry.holder, entry.recordSlot, index);
  }
  // The records emptied just now are the index's own changes.
  seen = ChannelLinks::Changes();
}
