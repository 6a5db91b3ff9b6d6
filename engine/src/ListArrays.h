// Where an Nvk_List keeps its array. Every array carries one word in front of
// its first entry: NULL for an array of its own from the heap, else the room
// it was lent from, which gets it back when the list lets it go. A room lets
// a list that belongs to a larger block (a channel's link lists) take its
// first array from that block instead of from the heap. The capacities follow
// the growth rule either way; a room may hold fewer entries than the capacity
// says (the lists lent one are the engine's own, written only through the
// list's calls): the list moves to a heap array of its capacity before an
// entry beyond the room is written.
#pragma once

#include <cstdint>

#include "Nvk_List.h"

struct ListRoomTag {
  int32_t entries;  // what the room holds
  bool taken;       // a list has the room
};

// Room for the first array of one list, of up to count entries.
template <int count>
struct ListRoom {
  ListRoomTag tag{count, false};
  void* words[count + 1];  // the front word, then the entries
};

struct ListArrays {
  // The growth rule: the capacity a list grows to from base (its capacity,
  // or the count asked for), base * 1.25 + 32, truncated.
  static constexpr int64_t Grown(int64_t base) { return base * 5 / 4 + 32; }

  // A fresh array of capacity entries from the heap; NULL when memory is short.
  static void** New(int64_t capacity);
  // Lets an array go: back to its room, or to the heap. NULL is ignored.
  static void Release(void** items);
  // Entries 0 .. needed-1 can be written: true at once for a heap array, a
  // room that holds them, or no array; else the entries move to a heap array
  // of the list's capacity (false when memory is short).
  static bool Fit(Nvk_List& list, int64_t needed) {
    const ListRoomTag* room = RoomOf(list.items);
    return !room || needed <= room->entries || MoveOut(list);
  }
  // Removes the empty entries at the list's end (as RemoveItem of the last
  // entry does, one after the other).
  static void DropEmptyTail(Nvk_List& list) {
    while (list.count > 0 && !list.items[list.count - 1]) --list.count;
  }
  // The entries 0 .. count-1, for a walk over them.
  static void* const* Items(const Nvk_List& list) { return list.items; }
  static int32_t Capacity(const Nvk_List& list) { return list.capacity; }
  // Put of entry `index` right after the others into a lent room that holds
  // it: the first entry gives the list the capacity of SetItem's growth.
  static void PutInRoom(Nvk_List& list, void* item, int index) {
    if (index == 0) list.capacity = static_cast<int32_t>(Grown(1));
    list.items[index] = item;
    list.count = index + 1;
  }
  // The list has no array (and so no entries and no capacity).
  static bool Bare(const Nvk_List& list) { return !list.items; }
  // The room whose array this is, NULL for a heap array.
  static ListRoomTag* RoomOf(void** items) { return items ? static_cast<ListRoomTag*>(items[-1]) : nullptr; }

  // A list without an array takes the room as its array to be: the list stays
  // empty (capacity 0) until it grows, and grows into the room when the
  // capacity the growth rule gives fits there. Nothing happens when the list
  // has an array or the room is taken.
  template <int count>
  static void Lend(Nvk_List& list, ListRoom<count>& room) {
    if (list.items || room.tag.taken) return;
    room.tag.taken = true;
    room.words[0] = &room.tag;
    list.items = &room.words[1];
    list.count = 0;
    list.capacity = 0;
  }
  static bool MoveOut(Nvk_List& list);

  // Nvk_List::SetItem, inline where the list keeps its array: an entry
  // within the count, or the one right after it while a spare entry stays
  // (the growth rule grows the list when the count reaches capacity - 1).
  static void Put(Nvk_List& list, void* item, int index) {
    if (static_cast<uint32_t>(index) < static_cast<uint32_t>(list.count)) {
      list.items[index] = item;
      return;
    }
    if (index == list.count && int64_t{index} + 2 < list.capacity && Fit(list, int64_t{index} + 1)) {
      list.items[index] = item;
      list.count = index + 1;
      return;
    }
    // The first entry of a list lent a room that holds it: SetItem's growth
    // (to Grown(1)), made in place.
    const ListRoomTag* room = index == 0 && list.count == 0 && list.capacity == 0 ? RoomOf(list.items) : nullptr;
    if (room && room->entries > 0) {
      list.capacity = static_cast<int32_t>(Grown(1));
      list.items[0] = item;
      list.count = 1;
      return;
    }
    list.SetItem(item, index);
  }
  // Nvk_List::Allocate, inline where no growth is due.
  static bool Allocate(Nvk_List& list, int n) {
    if (n < 0 || n >= list.capacity - 1) return list.Allocate(n);
    if (!Fit(list, n)) return false;
    for (int i = list.count; i < n; ++i) list.items[i] = nullptr;
    list.count = n;
    return true;
  }
  // Nvk_List::AddItem, inline where no growth is due; the index, or -1.
  static int Append(Nvk_List& list, void* item) {
    if (list.count >= list.capacity) {
      // The first entry of a list lent a room that holds it: AddItem's
      // growth (to Grown(0)), made in place.
      const ListRoomTag* room = list.count == 0 && list.capacity == 0 ? RoomOf(list.items) : nullptr;
      if (!room || room->entries <= 0) return list.AddItem(item);
      list.capacity = static_cast<int32_t>(Grown(0));
      list.items[0] = item;
      list.count = 1;
      return 0;
    }
    if (!Fit(list, int64_t{list.count} + 1)) return -1;
    list.items[list.count] = item;
    return list.count++;
  }
  // True while the list holds the room's array (in use or still to be grown into).
  template <int count>
  static bool Holds(const Nvk_List& list, const ListRoom<count>& room) {
    return room.tag.taken && list.items == &room.words[1];
  }
};
