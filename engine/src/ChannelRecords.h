// Where a channel's link records live. Most channels declare a link or two,
// get a few entries and wait for a few children while a group loads: their
// first link descriptions, child records and pending-link records, and a
// short name, share one block that the channel allocates with its first link
// record and frees with itself. Records beyond the block's room come from the
// heap as before. The records keep their types and addresses for as long as
// they exist; only the engine creates and deletes them, through these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "Nvk_Channel.h"

// Room for count records of type T; a bit per record says it is taken.
template <typename T, int count>
class RecordRoom {
 public:
  static_assert(count <= 32, "one bit per record");

  // A fresh record from the room, NULL when it is full.
  T* Take() {
    for (int i = 0; i < count; ++i) {
      if (taken & (1u << i)) continue;
      taken |= 1u << i;
      return new (storage[i]) T();
    }
    return nullptr;
  }
  // True when the record was one of the room's (it is free again then).
  bool Give(T* record) {
    const auto* at = reinterpret_cast<const unsigned char*>(record);
    const auto* first = &storage[0][0];
    if (at < first || at >= first + sizeof storage) return false;
    const auto i = static_cast<size_t>(at - first) / sizeof(T);
    record->~T();
    taken &= ~(1u << i);
    return true;
  }

 private:
  alignas(T) unsigned char storage[count][sizeof(T)];
  uint32_t taken = 0;
};

struct ChannelRecordBlock {
  // A node channel's two links, their heads and two entries, two waiting
  // links, and a name of up to 31 characters.
  static constexpr size_t kShortName = 32;
  RecordRoom<ChildCreation, 2> creations;
  RecordRoom<ChildInfo, 4> infos;
  RecordRoom<PendingLink, 4> pending;
  bool nameTaken = false;
  char name[kShortName];
};

struct ChannelRecords {
  // A fresh record (as `new T` makes it), NULL when memory is short.
  static ChildInfo* NewInfo(Nvk_Channel* channel);
  static ChildCreation* NewCreation(Nvk_Channel* channel);
  static PendingLink* NewPending(Nvk_Channel* channel, PendingLink value);
  // Frees a record made by the calls above; NULL is ignored.
  static void Free(Nvk_Channel* channel, ChildInfo* record);
  static void Free(Nvk_Channel* channel, ChildCreation* record);
  static void Free(Nvk_Channel* channel, PendingLink* record);
  // Frees every record of the list and empties it (count and capacity 0).
  template <typename T>
  static void FreeAll(Nvk_Channel* channel, Nvk_List& list) {
    for (int i = 0; i < list.GetItemCount(); ++i) {
      T* record = static_cast<T*>(list.GetItem(i));
      if (!record) continue;
      list.SetItem(nullptr, i);
      Free(channel, record);
    }
    list.ReleaseItems();
  }
  // Frees the entry at index and leaves the slot empty.
  template <typename T>
  static void FreeAt(Nvk_Channel* channel, Nvk_List& list, int index) {
    T* record = static_cast<T*>(list.GetItem(index));
    if (!record) return;
    list.SetItem(nullptr, index);
    Free(channel, record);
  }

  // Room for a name of length characters and its end: the block's when the
  // channel has one and the name fits, else new[]; NULL when memory is short.
  // The old name stays readable until FreeName.
  static char* NameRoom(Nvk_Channel* channel, size_t length);
  // Frees a name made by NameRoom that is no longer the channel's.
  static void FreeName(Nvk_Channel* channel, char* name);
  // The destructor's last step: the block goes.
  static void FreeBlock(Nvk_Channel* channel);

 private:
  static ChannelRecordBlock* Block(Nvk_Channel* channel);
};
