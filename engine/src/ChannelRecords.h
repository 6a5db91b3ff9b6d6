// Where a channel's link records live. Most channels declare a link or two,
// get a few entries and wait for a few children while a group loads: their
// first link records, child records and pending-link records, and a short
// name, share one block that the channel allocates with its first link
// record and frees with itself. Entries and waiting links beyond the block's
// room come from chunks that go with the block, other records from the heap.
// The records keep their types and addresses for as long as they exist; only
// the engine creates and deletes them, through these calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "ListArrays.h"
#include "Nvk_Channel.h"

// Room for count records of type T; a bit per record says it is taken.
template <typename T, int count>
class RecordRoom {
 public:
  static_assert(count <= 32, "one bit per record");

  // A fresh record from the room (made from the arguments), NULL when it is full.
  template <typename... Args>
  T* Take(const Args&... args) {
    const uint32_t free = ~taken & kAll;
    if (!free) return nullptr;
    const int i = __builtin_ctz(free);  // the lowest free record
    taken |= 1u << i;
    return new (storage[i]) T(args...);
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
  static constexpr uint32_t kAll = count == 32 ? ~uint32_t{0} : (uint32_t{1} << count) - 1;
  alignas(T) unsigned char storage[count][sizeof(T)];
  uint32_t taken = 0;
};

// Records beyond a room, for a channel with many of them (a list link of
// thousands of entries): taken from chunks that go with the block, each twice
// the size of the one before (up to 64 KiB, below malloc's mapping threshold,
// so that each is not a mapping of its own); a freed record is
// taken again first. Under AddressSanitizer it hands out nothing (every such
// record comes from the heap, where a use after free still shows).
template <typename T>
class RecordChunks {
 public:
  static_assert(sizeof(T) >= sizeof(void*) && alignof(T) <= alignof(std::max_align_t), "a free record holds a link");
  RecordChunks() = default;
  RecordChunks(const RecordChunks&) = delete;
  RecordChunks& operator=(const RecordChunks&) = delete;
  ~RecordChunks() {
    while (newest) {
      Chunk* older = newest->older;
      ::operator delete(newest);
      newest = older;
    }
  }

  // A fresh record, NULL when memory is short.
  T* Take() {
#if defined(__SANITIZE_ADDRESS__)
    return nullptr;
#else
    void* place = freed;
    if (place) {
      freed = *static_cast<void**>(place);
    } else {
      if (!newest || newest->used == newest->capacity) {
        const int32_t capacity = newest ? (newest->capacity < kLargest ? newest->capacity * 2 : kLargest) : kFirst;
        void* memory = ::operator new(sizeof(Chunk) + sizeof(T) * static_cast<size_t>(capacity), std::nothrow);
        if (!memory) return nullptr;
        newest = new (memory) Chunk{newest, capacity, 0};
      }
      place = newest->Records() + sizeof(T) * static_cast<size_t>(newest->used++);
    }
    return new (place) T();
#endif
  }
  // True when the record was one of the chunks' (it is free again then).
  bool Give(T* record) {
    const auto* at = reinterpret_cast<const unsigned char*>(record);
    for (Chunk* chunk = newest; chunk; chunk = chunk->older) {
      const unsigned char* first = chunk->Records();
      if (at < first || at >= first + sizeof(T) * static_cast<size_t>(chunk->capacity)) continue;
      record->~T();
      *reinterpret_cast<void**>(record) = freed;
      freed = record;
      return true;
    }
    return false;
  }

 private:
  static constexpr int32_t kFirst = 16, kLargest = static_cast<int32_t>(65536 / sizeof(T));
  struct alignas(std::max_align_t) Chunk {
    Chunk* older;
    int32_t capacity;
    int32_t used;
    unsigned char* Records() { return reinterpret_cast<unsigned char*>(this + 1); }
  };
  Chunk* newest = nullptr;
  void* freed = nullptr;  // freed records, each holding the next one's address
};

// The engine's record of one declared link. The description as declared is
// kept once for every link declared alike (the channels of a module declare
// the same links) and shared: loading and linking read it and the head kept
// here. A link gets a description of its own, the ChildCreation that
// GetChildCreateType hands out, when one is first asked for; from then on
// that one holds every value, and what is written through it is what the
// engine reads.
struct LinkRecord {
  const ChildCreation* shared = nullptr;  // its linkInfo is NULL
  ChildCreation* own = nullptr;           // owned; set once asked for (or when nothing could be shared)
  ChildInfo* head = nullptr;              // the head, while there is no own description

  const ChildCreation& Description() const { return own ? *own : *shared; }
  ChildInfo* Head() const { return own ? own->linkInfo : head; }
};

struct ChannelRecordBlock {
  // A node channel's two links, their heads and two entries, two waiting
  // links, and a name of up to 31 characters.
  static constexpr size_t kShortName = 32;
  RecordRoom<LinkRecord, 2> links;
  RecordRoom<ChildInfo, 4> infos;
  RecordRoom<PendingLink, 4> pending;
  bool nameTaken = false;
  char name[kShortName];
  // The first entries of the child-record, link-description and
  // pending-link lists (their arrays move to the heap when they outgrow these).
  ListRoom<4> childrenArray;
  ListRoom<2> creationsArray;
  ListRoom<4> pendingArray;
  // The list entries and waiting links beyond the rooms above.
  RecordChunks<ChildInfo> moreInfos;
  RecordChunks<PendingLink> morePending;
};

struct ChannelRecords {
  // A fresh record (as `new T` makes it), NULL when memory is short.
  static ChildInfo* NewInfo(Nvk_Channel* channel);
  static PendingLink* NewPending(Nvk_Channel* channel, PendingLink value);
  // Link `index` of the channel as declared, with its head. `declared` (the
  // plug-in's description, a copy) becomes the description as the engine
  // keeps it: the link name ended within its field and zero-filled behind,
  // reserved false, no head, the bytes between the fields zero. That is
  // shared with the links declared alike, or copied when it cannot be. NULL
  // when memory is short.
  static LinkRecord* NewLink(Nvk_Channel* channel, ChildCreation& declared, int index, ChildInfo* head);
  // A constructor's first two declarations, in order, on a fresh channel,
  // whose description is the one the same module declared last for that
  // link: made here as SetChildCreateType makes them, in the block's rooms.
  // False, with nothing made, for every other case (`declared` may have
  // become the description as the engine keeps it, as NewLink makes it).
  static bool DeclareNext(Nvk_Channel* channel, ChildCreation& declared, int index);
  // A link whose description is its own from the start (taken over).
  static LinkRecord* NewLink(Nvk_Channel* channel, ChildCreation* own);
  // The link's own description, made from the shared one on the first call
  // (with the head as its linkInfo); NULL when memory is short.
  static ChildCreation* OwnDescription(LinkRecord* link);
  // What the engine reads of link `index`: its description and its head,
  // without making the link's own description. A placeholder's links are
  // the ones GetChildCreateType gives it (which it makes as they are asked
  // for). Both NULL when there is no such link.
  struct LinkView {
    const ChildCreation* description;
    ChildInfo* head;
  };
  static LinkView ViewLink(Nvk_Channel* channel, int index);
  // Frees a record made by the calls above (and a link's own description);
  // NULL is ignored.
  static void Free(Nvk_Channel* channel, ChildInfo* record);
  static void Free(Nvk_Channel* channel, LinkRecord* record);
  static void Free(Nvk_Channel* channel, PendingLink* record);
  // Frees every record of the list and empties it (count and capacity 0).
  template <typename T>
  static void FreeAll(Nvk_Channel* channel, Nvk_List& list) {
    for (int i = 0; i < list.GetItemCount(); ++i) {
      T* record = static_cast<T*>(list.GetItem(i));
      if (!record) continue;
      ListArrays::Put(list, nullptr, i);
      Free(channel, record);
    }
    list.ReleaseItems();
  }
  // Frees the entry at index and leaves the slot empty.
  template <typename T>
  static void FreeAt(Nvk_Channel* channel, Nvk_List& list, int index) {
    T* record = static_cast<T*>(list.GetItem(index));
    if (!record) return;
    ListArrays::Put(list, nullptr, index);
    Free(channel, record);
  }

  // Room for a name of length characters and its end: the block's when the
  // channel has one and the name fits, else new[]; NULL when memory is short.
  // The old name stays readable until FreeName.
  static char* NameRoom(Nvk_Channel* channel, size_t length);
  // Frees a name made by NameRoom that is no longer the channel's.
  static void FreeName(Nvk_Channel* channel, char* name);
  // The channel's name becomes the length characters at text (which may lie
  // in the old name); the old name stays when memory is short.
  static void SetName(Nvk_Channel* channel, const char* text, size_t length);
  // The child-record, link-description and pending-link lists take their
  // first arrays from the block (made here when the channel has none) when
  // they have none.
  static void LendLinkLists(Nvk_Channel* channel);
  // The destructor's last step: the block goes (a list still holding an
  // array of the block lets it go first).
  static void FreeBlock(Nvk_Channel* channel);

 private:
  static ChannelRecordBlock* Block(Nvk_Channel* channel);
};
