// The engine's side of a channel's links while groups load: completing a link
// that waited for its child, and renumbering the records from an insertion on.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"

struct ChannelLinks {
  // Where the requester's newest pending-link record is; -1 without one.
  static int32_t NewestPendingSlot(Nvk_Channel* requester) {
    return requester ? requester->pendingLinks.GetItemCount() - 1 : -1;
  }
  // ChannelInternal::CheckChannelRequest, trying the pending-link record at
  // pendingSlot before a search of the requester's records from the start.
  static bool Complete(const ChannelRequestInfo& request, int32_t pendingSlot, Nvk_Channel* child);
  // Links a child that the requester waited for.
  static void LinkWaiting(Nvk_Channel* requester, Nvk_Channel* child, int position, int requestLink);
  // channel->SetChild(child, position, link) for a link read from a record:
  // an ordinary channel's link that takes any type is made here at once,
  // as SetChild makes it; every other case goes through SetChild.
  static void LinkRead(Nvk_Channel* channel, Nvk_Channel* child, int position, int link);
  // SetChild's last step for a list link: `padding` empty entries and then
  // the child's go in at the head's slot; the child's slot, or -1 (nothing
  // changed) when memory is short.
  static int InsertEntries(Nvk_Channel* channel, ChildInfo* head, Nvk_Channel* child, int padding, int link);
  // InsertEntries of one entry into a list link whose head is the last
  // record: the head moves up one slot and the entry takes its place.
  static int AppendToLastList(Nvk_Channel* channel, ChildInfo* head, Nvk_Channel* child, int link);
  // The renumbering rule applied from slot on; the records before slot keep
  // their numbers (nothing before an insertion moves).
  static void RenumberFrom(Nvk_Channel* channel, int slot);

  // Counts every change of a channel's child records, index number or group,
  // and of a group's slots: an index of who links whom is good while the
  // count stays where it was when the index was made.
  static uint64_t Changes() { return changes.load(std::memory_order_relaxed); }
  // A load and a store, not an atomic increment (a locked instruction waits
  // for every store before it, and this runs several times per channel):
  // changes made at once on two threads may count as one, which still moves
  // the count away from what an index saw.
  static void NoteChange() { changes.store(changes.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }
  // A head declared after the inline slots made so far, with no child yet: the
  // frame's slot counts follow without a walk over the records.
  static void AppendFreshHeadSlot(Nvk_Channel* channel, int slot) {
    NoteChange();
    channel->inlineSlots[slot] = nullptr;
    channel->childSlotCount = channel->inlineSlotCount = slot + 1;
  }

  // Empties the holder's record at recordSlot when its child has that index
  // number and the holder's group (what CheckIndexNrRemoval does to each record).
  static void UnlinkRecord(Nvk_Channel* holder, int recordSlot, int index);
  static int RecordCount(Nvk_Channel* holder) { return holder->children.GetItemCount(); }
  // The index number of the record's child when it is in the holder's group; -1 otherwise.
  static int32_t LinkedIndex(Nvk_Channel* holder, int recordSlot);

 private:
  friend class LinkHolders;
  static std::atomic<uint64_t> changes;
};

// Which records of a group's channels link the channel of each index
// number: removing a channel then empties just those records instead of
// searching every record of every channel of the group. Made on the first
// removal and kept for the next ones (dropped when a Release ends); made
// again whenever something else changed links, index numbers or slots
// meanwhile (plug-in code runs between the removals), so the records emptied
// are always exactly those the search would empty.
class LinkHolders {
 public:
  void Begin() { ++depth; }
  void End() {
    if (depth > 0 && --depth == 0) {
      first = {};
      entries = {};
      built = false;
    }
  }
  bool Active() const { return depth > 0; }
  // The index still describes the group (nothing changed since it was made or checked).
  bool Current() const { return built && seen == ChannelLinks::Changes(); }
  // The change just made was the caller's own, and the index allows for it.
  void Allow(bool wasCurrent) {
    if (wasCurrent) seen = ChannelLinks::Changes();
  }
  // Empties every record of the group's channels (the slots' channels) that
  // links a channel of that index number in its holder's group.
  void Unlink(Nvk_List& channels, int index);

 private:
  void Build(Nvk_List& channels);

  struct Entry {
    Nvk_Channel* holder;
    int32_t holderSlot;
    int32_t recordSlot;
    int32_t next;  // the next entry of the same index number, -1 at the end
  };
  int depth = 0;
  bool built = false;
  uint64_t seen = 0;
  std::vector<int32_t> first;  // by index number: its first entry, -1 for none
  std::vector<Entry> entries;
};
