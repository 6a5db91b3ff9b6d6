#include "ChannelHeap.h"

#include <sys/mman.h>
#include <sys/single_threaded.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "Nvk_Channel.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZELVO_CHANNEL_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELVO_CHANNEL_HEAP_ASAN 1
#endif
#endif

#ifdef ZELVO_CHANNEL_HEAP_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define POISON(p, n) ((void)(p), (void)(n))
#define UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Blocks of a slab: one bit each in its header's free mask. The smallest
// block served takes seven lines, so a slab never holds more.
constexpr size_t kMaskWords = 3;
constexpr size_t kMaxBlocks = 64 * kMaskWords;
static_assert(ChannelHeap::kSlabBytes / (7 * ChannelHeap::kLine) <= kMaxBlocks &&
                  (ChannelHeap::kMinBlock + ChannelHeap::kLine - 1) / ChannelHeap::kLine >= 6,
              "every block of a slab has its bit");

// Lines a slab keeps unused at least (its first block is shifted by 0 to that many).
constexpr size_t kMinSpareLines = 3;

// The first word of a free mask with a free block; the last one when none has.
int LowestFreeWord(const uint64_t (&mask)[kMaskWords]) {
  int word = 0;
  while (word + 1 < static_cast<int>(kMaskWords) && !mask[word]) ++word;
  return word;
}

// The heap's lock, taken once the process has started a second thread. Until
// then nothing else can reach the heap (and nothing in here starts a thread).
// A group load makes two blocks per channel, and each locked instruction also
// waits for every store before it: the constructor's, into lines not yet in
// the cache.
class HeapGuard {
 public:
  explicit HeapGuard(std::mutex& lock) : held(__libc_single_threaded ? nullptr : &lock) {
    if (held) held->lock();
  }
  ~HeapGuard() {
    if (held) held->unlock();
  }
  HeapGuard(const HeapGuard&) = delete;
  HeapGuard& operator=(const HeapGuard&) = delete;

 private:
  std::mutex* held;
};

}  // namespace

// The first line of every slab.
struct ChannelHeap::Slab {
  Slab* next = nullptr;  // in its open list
  Slab* prev = nullptr;
  Region* region = nullptr;
  uint64_t freeMask[kMaskWords] = {};  // bit i: block i is free
  uint16_t stride = 0;
  uint16_t capacity = 0;
  uint16_t live = 0;
  uint16_t pool = 0;
  uint16_t color = 0;   // lines from the header to the first block's line
  uint8_t index = 0;    // in its region
  bool listed = false;  // in open[pool]
};

// Kept apart from the region's memory, so an empty region is not written to.
struct ChannelHeap::Region {
  Region* next = nullptr;  // in `partly` or `empty`
  Region* prev = nullptr;
  Region* allNext = nullptr;
  Region* allPrev = nullptr;
  char* base = nullptr;
  uint32_t emptyMask = 0;  // bit i: slab i is not in use
};

namespace {

size_t PoolOf(size_t stride) { return (stride / ChannelHeap::kLine - 1) / 2; }

constexpr uint32_t kAllSlabs = ChannelHeap::kSlabsPerRegion >= 32 ? ~uint32_t{0}
                                                                   : (uint32_t{1} << ChannelHeap::kSlabsPerRegion) - 1;
static_assert(ChannelHeap::kSlabsPerRegion <= 32 && ChannelHeap::kRegionBytes % ChannelHeap::kSlabBytes == 0);

}  // namespace

template <class Node>
void ChannelHeap::Chain<Node>::PushFront(Node* node) {
  node->prev = nullptr;
  node->next = first;
  if (first) first->prev = node;
  first = node;
}

// A slab that gets a free block again waits behind the one being filled, so
// objects made one after the other stay side by side.
template <class Node>
void ChannelHeap::Chain<Node>::InsertSecond(Node* node) {
  if (!first) return PushFront(node);
  node->prev = first;
  node->next = first->next;
  if (first->next) first->next->prev = node;
  first->next = node;
}

template <class Node>
void ChannelHeap::Chain<Node>::Remove(Node* node) {
  (node->prev ? node->prev->next : first) = node->next;
  if (node->next) node->next->prev = node->prev;
  node->next = node->prev = nullptr;
}

ChannelHeap::ChannelHeap(size_t lineOffset, size_t keptBytes)
    : lead((kLine - lineOffset % kLine) % kLine), keptLimit(keptBytes) {
  static_assert(sizeof(Slab) <= kLine);
}

ChannelHeap::~ChannelHeap() {
  while (Region* region = all) {
    all = region->allNext;
    UNPOISON(region->base, kRegionBytes);
    munmap(region->base, kRegionBytes);
    std::free(region);
  }
}

size_t ChannelHeap::Stride(size_t size) {
  const size_t lines = (size + kLine - 1) / kLine;
  return (lines | 1) * kLine;
}

char* ChannelHeap::FirstBlock(Slab* slab) const {
  return reinterpret_cast<char*>(slab) + (1 + size_t{slab->color}) * kLine + lead;
}

// A region of empty slabs, at the front of `empty`; NULL without memory.
ChannelHeap::Region* ChannelHeap::MapRegion() {
  auto* region = static_cast<Region*>(std::malloc(sizeof(Region)));
  if (!region) return nullptr;
  // Twice the size, then the unaligned ends given back: the slab of a block
  // is found by masking its address, and an aligned region can be one huge page.
  void* raw = mmap(nullptr, 2 * kRegionBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) {
    std::free(region);
    return nullptr;
  }
  const auto start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kRegionBytes - 1) & ~(uintptr_t{kRegionBytes} - 1);
  if (aligned != start) munmap(raw, aligned - start);
  if (const uintptr_t tail = start + 2 * kRegionBytes - (aligned + kRegionBytes))
    munmap(reinterpret_cast<void*>(aligned + kRegionBytes), tail);
  new (region) Region;
  region->base = reinterpret_cast<char*>(aligned);
  region->emptyMask = kAllSlabs;
  // One page fault and one zeroing per region where transparent huge pages
  // are granted on request, and one TLB entry for its objects; where they are
  // not, the advice is refused and the region takes small pages as before.
  madvise(region->base, kRegionBytes, MADV_HUGEPAGE);
  region->allNext = all;
  if (all) all->allPrev = region;
  all = region;
  empty.PushFront(region);
  ++counts.regions;
  ++counts.regionsMapped;
  POISON(region->base, kRegionBytes);
  return region;
}

// A region of `empty` given back.
void ChannelHeap::UnmapRegion(Region* region) {
  empty.Remove(region);
  (region->allPrev ? region->allPrev->allNext : all) = region->allNext;
  if (region->allNext) region->allNext->allPrev = region->allPrev;
  UNPOISON(region->base, kRegionBytes);
  munmap(region->base, kRegionBytes);
  std::free(region);
  --counts.regions;
  ++counts.regionsUnmapped;
}

// An empty slab: of a region in use if there is one, else of the region
// emptied last, else of a new one.
ChannelHeap::Slab* ChannelHeap::TakeSlab(size_t stride) {
  Region* region = partly.first ? partly.first : empty.first ? empty.first : MapRegion();
  if (!region) return nullptr;
  const uint32_t before = region->emptyMask;
  const int index = __builtin_ctz(before);
  region->emptyMask = before & (before - 1);
  if (before == kAllSlabs) {
    empty.Remove(region);
    if (region->emptyMask) partly.PushFront(region);
  } else if (!region->emptyMask) {
    partly.Remove(region);
  }
  char* at = region->base + static_cast<size_t>(index) * kSlabBytes;
  UNPOISON(at, kLine);
  Slab* slab = new (at) Slab;
  slab->region = region;
  slab->index = static_cast<uint8_t>(index);
  ++counts.slabsInUse;
  slab->stride = static_cast<uint16_t>(stride);
  // A few lines stay spare, so that the slab's blocks can be shifted (below):
  // one block fewer when they would fill it.
  const size_t room = kSlabBytes - kLine - lead;
  size_t capacity = room / stride;
  if ((room - capacity * stride) / kLine < kMinSpareLines) --capacity;
  slab->capacity = static_cast<uint16_t>(capacity < kMaxBlocks ? capacity : kMaxBlocks);
  for (size_t word = 0; word < kMaskWords; ++word) {
    const size_t below = word * 64;  // blocks of the words before
    slab->freeMask[word] = slab->capacity <= below        ? 0
                           : slab->capacity >= below + 64 ? ~uint64_t{0}
                                                          : (uint64_t{1} << (slab->capacity - below)) - 1;
  }
  // Slabs are aligned to their size: without a shift the blocks of every
  // slab would share the same cache sets. The spare lines at a slab's end
  // shift its first block by 0, 1, 2, ... lines, slab after slab.
  const size_t spareLines = (kSlabBytes - kLine - lead - slab->capacity * stride) / kLine;
  slab->color = static_cast<uint16_t>(nextColor++ % (spareLines + 1));
  slab->pool = static_cast<uint16_t>(PoolOf(stride));
  return slab;
}

// An empty slab back to its region; a region left wholly empty is kept while
// the memory not in use stays within the limit, else unmapped.
void ChannelHeap::Retire(Slab* slab) {
  --counts.slabsInUse;
  Region* region = slab->region;
  const uint32_t before = region->emptyMask;
  region->emptyMask = before | (uint32_t{1} << slab->index);
  POISON(slab, kLine);
  if (before) partly.Remove(region);
  if (region->emptyMask != kAllSlabs) {
    partly.PushFront(region);
    return;
  }
  empty.PushFront(region);
  while (empty.first && counts.KeptBytes() > keptLimit) UnmapRegion(empty.first);
}

void* ChannelHeap::Allocate(size_t size) noexcept {
  if (!Serves(size)) return nullptr;
  const size_t stride = Stride(size);
  HeapGuard guard(lock);
  SlabList& list = open[PoolOf(stride)];
  Slab* slab = list.first;
  if (!slab) {
    slab = TakeSlab(stride);
    if (!slab) return nullptr;
    list.PushFront(slab);
    slab->listed = true;
  }
  // The lowest free block: a fresh slab fills from its start.
  const int word = LowestFreeWord(slab->freeMask);
  const int index = __builtin_ctzll(slab->freeMask[word]);
  slab->freeMask[word] &= slab->freeMask[word] - 1;
  ++slab->live;
  const int nextWord = LowestFreeWord(slab->freeMask);
  if (!slab->freeMask[nextWord]) {
    list.Remove(slab);
    slab->listed = false;
  }
  char* block = FirstBlock(slab) + (static_cast<size_t>(word) * 64 + static_cast<size_t>(index)) * stride;
  UNPOISON(block, size);
  // The next block handed out is the slab's lowest free one: its lines are
  // asked for now, to be written, so that the next object's constructor
  // finds them in the cache instead of waiting for each in turn. Four lines
  // a step: the last may ask for up to three lines past the block, the next
  // block's or the slab's spare ones (a prefetch never faults).
  if (slab->freeMask[nextWord]) {
    const int next = nextWord * 64 + __builtin_ctzll(slab->freeMask[nextWord]);
    const char* ahead = FirstBlock(slab) + static_cast<size_t>(next) * stride;
    for (size_t line = 0; line < size; line += 4 * kLine) {
      __builtin_prefetch(ahead + line, 1, 3);
      __builtin_prefetch(ahead + line + kLine, 1, 3);
      __builtin_prefetch(ahead + line + 2 * kLine, 1, 3);
      __builtin_prefetch(ahead + line + 3 * kLine, 1, 3);
    }
  }
  return block;
}

void ChannelHeap::Free(void* block, size_t /*size*/) noexcept {
  if (!block) return;
  auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlabBytes} - 1));
  HeapGuard guard(lock);
  const size_t offset = static_cast<size_t>(static_cast<char*>(block) - FirstBlock(slab));
  const size_t index = offset / slab->stride;
  uint64_t& word = slab->freeMask[index / 64];
  const uint64_t bit = uint64_t{1} << (index % 64);
  if (offset % slab->stride != 0 || index >= slab->capacity || (word & bit) != 0) {
    std::fprintf(stderr, "channel heap: %p was not handed out or is freed twice\n", block);
    std::abort();
  }
  word |= bit;
  --slab->live;
  POISON(block, slab->stride);
  SlabList& list = open[slab->pool];
  if (!slab->listed) {
    list.InsertSecond(slab);
    slab->listed = true;
  }
  // The only open slab of its stride stays, so one object made and freed
  // over and over does not map and unmap a slab each time.
  if (slab->live == 0 && !(list.first == slab && !slab->next)) {
    list.Remove(slab);
    slab->listed = false;
    Retire(slab);
  }
}

bool ChannelHeap::Owns(const void* block) const noexcept {
  const auto address = reinterpret_cast<uintptr_t>(block);
  std::lock_guard guard(lock);
  for (const Region* region = all; region; region = region->allNext)
    if (address - reinterpret_cast<uintptr_t>(region->base) < kRegionBytes) return true;
  return false;
}

ChannelHeap::Counts ChannelHeap::GetCounts() const {
  std::lock_guard guard(lock);
  return counts;
}

// ---- Nvk_Channel's allocation -------------------------------------------

namespace {

// Under AddressSanitizer channel objects come from operator new, so a use
// after delete and a leaked channel are reported as for any other object.
#ifdef ZELVO_CHANNEL_HEAP_ASAN
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

}  // namespace

// Made on first use and never destroyed: channels may be deleted by static
// destructors of other modules.
ChannelHeap& ChannelHeap::ForChannels() {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr size_t kFrameOffset = offsetof(Nvk_Channel, countInForce);
#pragma GCC diagnostic pop
  alignas(ChannelHeap) static unsigned char place[sizeof(ChannelHeap)];
  // The C heap's policy (mallopt) is the program's: the engine sets none.
  static ChannelHeap* const heap = new (place) ChannelHeap(kFrameOffset);
  return *heap;
}

// Kept apart from the channels' heap, so that the frame's objects stay side
// by side; what it keeps mapped once emptied is bounded lower, since a block
// is about half a channel.
ChannelHeap& ChannelHeap::ForRecords() {
  alignas(ChannelHeap) static unsigned char place[sizeof(ChannelHeap)];
  static ChannelHeap* const heap = new (place) ChannelHeap(0, kDefaultKeptBytes / 2);
  return *heap;
}

bool ChannelHeap::Pooled() { return kPooled; }

void* Nvk_Channel::operator new(size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}

void* Nvk_Channel::operator new(size_t size, const std::nothrow_t&) noexcept {
  if (kPooled && ChannelHeap::Serves(size)) return ChannelHeap::ForChannels().Allocate(size);
  return ::operator new(size, std::nothrow);
}

void* Nvk_Channel::operator new(size_t size, std::align_val_t align) { return ::operator new(size, align); }

void* Nvk_Channel::operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return ::operator new(size, align, std::nothrow);
}

void Nvk_Channel::operator delete(void* block, size_t size) noexcept {
  if (kPooled && ChannelHeap::Serves(size))
    ChannelHeap::ForChannels().Free(block, size);
  else
    ::operator delete(block);
}

// Only when a constructor throws after the nothrow form: no size is given.
void Nvk_Channel::operator delete(void* block, const std::nothrow_t&) noexcept {
  if (kPooled && ChannelHeap::ForChannels().Owns(block))
    ChannelHeap::ForChannels().Free(block, 0);
  else
    ::operator delete(block);
}

void Nvk_Channel::operator delete(void* block, size_t, std::align_val_t align) noexcept {
  ::operator delete(block, align);
}

void Nvk_Channel::operator delete(void* block, std::align_val_t align, const std::nothrow_t&) noexcept {
  ::operator delete(block, align);
}

size_t Nvk_Channel::HeapBytes() {
  if (!kPooled) return 0;
  return ChannelHeap::ForChannels().GetCounts().InUseBytes() + ChannelHeap::ForRecords().GetCounts().InUseBytes();
}
