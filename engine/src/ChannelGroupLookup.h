// A group's indexes over its slot list and its waiting links, so that adding
// a channel and completing the links that wait for a loaded channel cost the
// same in a group of 100,000 channels as in one of ten. They answer exactly
// what a walk over the slots or the requests from the start would answer.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <unordered_map>
#include <vector>

#include "ChannelLinks.h"
#include "ListArrays.h"
#include "Nvk_ChannelGroup.h"
#include "Nvk_List.h"
#include "PointerMap.h"

struct ChannelGroupLookup {
  // Where a channel pointer is stored: its first slot, and in how many slots
  // (SetChannel may store one pointer twice).
  struct Slots {
    int32_t first;
    int32_t count;
  };
  // A link that waits for a channel; next: the following one that waits for
  // the same index (-1 at the end), or the next free record.
  struct Waiting {
    ChannelRequestInfo request;
    int32_t pendingSlot;  // where the requester's pending-link record most likely is
    int32_t next;
  };
  struct Chain {
    int32_t first;
    int32_t last;
  };

  // Stores channel (or NULL) into the slot, as Nvk_List::SetItem does, and
  // keeps the indexes in step; false when the list could not grow.
  bool Store(Nvk_List& channels, Nvk_Channel* channel, int slot) {
    if (slot < 0) return false;
    ChannelLinks::NoteChange();
    const int oldCount = channels.GetItemCount();
    auto* old = static_cast<Nvk_Channel*>(channels.GetItem(slot));
    ListArrays::Put(channels, channel, slot);
    if (channels.GetItem(slot) != channel || channels.GetItemCount() <= slot) return false;
    if (!on) return true;
    for (int grown = oldCount; grown < slot; ++grown) Free(grown);
    if (old && old != channel && !stale) Forget(channels, old, slot);
    if (!channel && (old || slot >= oldCount)) Free(slot);
    if (channel && channel != old && !stale) Remember(channel, slot);
    if (freeSlots.size() > 2 * static_cast<size_t>(channels.GetItemCount()) + 64) RebuildFree(channels);
    return true;
  }

  // The first empty slot, -1 when none.
  int FirstFree(Nvk_List& channels) {
    if (!on) return ScanFree(channels);
    while (!freeSlots.empty()) {
      const int slot = freeSlots.front();
      if (slot < channels.GetItemCount() && !channels.GetItem(slot)) return slot;
      std::pop_heap(freeSlots.begin(), freeSlots.end(), std::greater<>());
      freeSlots.pop_back();
    }
    return -1;
  }

  // The first slot holding the channel, -1 when none.
  int SlotOf(Nvk_List& channels, Nvk_Channel* channel) {
    if (stale) Rebuild(channels);
    if (!on) return Scan(channels, channel, 0);
    const auto* found = slotOf.Find(channel);
    return found ? found->value.first : -1;
  }

  // From here on the slot indexes are not kept (the group is going away):
  // the answers come from walks over the slots again.
  void SwitchOff() {
    on = false;
    stale = false;
    slotOf.Clear();
    freeSlots = {};
  }

  // A group file of count slots is being read: room for the links waiting
  // for any of its indexes, made at once. The channel -> slot index is made
  // again, in one pass, when it is next asked: a store into it for every
  // channel read would cost a cache miss each, and a load is often followed
  // by no such question at all.
  //
  // The waiting links get room for one per slot, up to kWaitingReserve (a
  // file whose first channel lists every other waits for nearly that many at
  // once; grown one by one, the records would be copied over and over). The
  // count is the file's word: more room than that is left to growth.
  void Expect(int count) {
    if (count <= 0) return;
    if (on) {
      slotOf.Clear();
      stale = true;
    }
    byIndex.assign(static_cast<size_t>(count), Chain{-1, -1});
    const size_t room = std::min<size_t>(static_cast<size_t>(count), kWaitingReserve);
    if (waiting.capacity() < room) {
      try {
        waiting.reserve(room);
      } catch (const std::bad_alloc&) {
        // Growth as each link is added, as without the reserve.
      }
    }
  }
  static constexpr size_t kWaitingReserve = size_t{1} << 16;

  // Appends a waiting link to those that wait for its index.
  void AddWaiting(const ChannelRequestInfo& request, int32_t pendingSlot) {
    int32_t node = freeNode;
    if (node >= 0) {
      freeNode = waiting[node].next;
      waiting[node] = Waiting{request, pendingSlot, -1};
    } else {
      node = static_cast<int32_t>(waiting.size());
      waiting.push_back(Waiting{request, pendingSlot, -1});
    }
    Chain& chain = ChainOf(request.channelIndex);
    if (chain.first < 0)
      chain.first = node;
    else
      waiting[chain.last].next = node;
    chain.last = node;
  }

  // The first link that waits for index, -1 when none.
  int32_t FirstWaiting(int32_t index) {
    if (Dense(index)) return byIndex[static_cast<size_t>(index)].first;
    const auto chain = awaited.find(index);
    return chain == awaited.end() ? -1 : chain->second.first;
  }

  // Drops a waiting link of index; previous is the one before it in its chain (-1: none).
  void DropWaiting(int32_t index, int32_t node, int32_t previous) {
    if (FirstWaiting(index) < 0) return;
    Chain& chain = ChainOf(index);
    const int32_t next = waiting[node].next;
    if (previous < 0)
      chain.first = next;
    else
      waiting[previous].next = next;
    if (chain.last == node) chain.last = previous;
    if (chain.first < 0 && !Dense(index)) awaited.erase(index);
    waiting[node].request.requester = nullptr;
    waiting[node].next = freeNode;
    freeNode = node;
  }

  void DropAllWaiting() {
    waiting = {};
    awaited = {};
    byIndex = {};
    freeNode = -1;
  }

  std::vector<Waiting> waiting;
  int32_t freeNode = -1;
  // Who links whom while Release removes every channel.
  LinkHolders holders;

 private:
  bool Dense(int32_t index) const { return index >= 0 && static_cast<size_t>(index) < byIndex.size(); }
  Chain& ChainOf(int32_t index) {
    if (Dense(index)) return byIndex[static_cast<size_t>(index)];
    return awaited.try_emplace(index, Chain{-1, -1}).first->second;
  }

  // The chains of the waiting links by the awaited channel's index: the
  // indexes of the file being read in one array, any other in the map.
  std::vector<Chain> byIndex;
  std::unordered_map<int32_t, Chain> awaited;

  void Free(int slot) {
    freeSlots.push_back(slot);
    std::push_heap(freeSlots.begin(), freeSlots.end(), std::greater<>());
  }

  void RebuildFree(Nvk_List& channels) {
    freeSlots.clear();
    // Ascending slots already form a min-heap.
    for (int slot = 0; slot < channels.GetItemCount(); ++slot)
      if (!channels.GetItem(slot)) freeSlots.push_back(slot);
  }

  // The channel -> slot index made from the slots (the walk's answers).
  void Rebuild(Nvk_List& channels) {
    stale = false;
    slotOf.Clear();
    size_t held = 0;
    for (int slot = 0; slot < channels.GetItemCount(); ++slot) held += channels.GetItem(slot) ? 1 : 0;
    if (!slotOf.Reserve(held)) {
      SwitchOff();
      return;
    }
    for (int slot = 0; slot < channels.GetItemCount() && on; ++slot)
      if (auto* channel = static_cast<Nvk_Channel*>(channels.GetItem(slot))) Remember(channel, slot);
  }

  void Remember(Nvk_Channel* channel, int slot) {
    auto [entry, added] = slotOf.TryEmplace(channel, Slots{slot, 1});
    if (!entry) {
      // No memory for the index: the walks answer from here on.
      SwitchOff();
      return;
    }
    if (added) return;
    entry->value.first = std::min(entry->value.first, slot);
    ++entry->value.count;
  }

  void Forget(Nvk_List& channels, Nvk_Channel* channel, int slot) {
    auto* entry = slotOf.Find(channel);
    if (!entry) return;
    if (--entry->value.count == 0) {
      slotOf.Erase(entry);
      return;
    }
    if (entry->value.first == slot) entry->value.first = Scan(channels, channel, slot + 1);
  }

  static int Scan(Nvk_List& channels, Nvk_Channel* channel, int from) {
    for (int slot = from; slot < channels.GetItemCount(); ++slot)
      if (channels.GetItem(slot) == channel) return slot;
    return -1;
  }

  static int ScanFree(Nvk_List& channels) { return Scan(channels, nullptr, 0); }

  bool on = true;
  bool stale = false;  // slotOf is to be made again from the slots before it answers
  PointerMap<Nvk_Channel*, Slots> slotOf;
  std::vector<int> freeSlots;  // a min-heap; entries of slots filled since are passed over
};
