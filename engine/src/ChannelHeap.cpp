#include "ChannelHeap.h"

#include <sys/mman.h>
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

// The first line of every slab.
struct ChannelHeap::Slab {
  Slab* next = nullptr;  // in its open list or the kept list
  Slab* prev = nullptr;
  Slab* allNext = nullptr;
  Slab* allPrev = nullptr;
  uint64_t freeMask[2] = {};  // bit i: block i is free
  uint16_t stride = 0;
  uint16_t capacity = 0;
  uint16_t live = 0;
  uint16_t pool = 0;
  uint16_t color = 0;   // lines from the header to the first block's line
  bool listed = false;  // in open[pool]
  bool lent = false;    // in the kept list, pages past the first lent
};

namespace {

size_t PoolOf(size_t stride) { return (stride / ChannelHeap::kLine - 1) / 2; }

}  // namespace

void ChannelHeap::SlabList::PushFront(Slab* slab) {
  slab->prev = nullptr;
  slab->next = first;
  if (first) first->prev = slab;
  first = slab;
}

// A slab that gets a free block again waits behind the one being filled, so
// objects made one after the other stay side by side.
void ChannelHeap::SlabList::InsertSecond(Slab* slab) {
  if (!first) return PushFront(slab);
  slab->prev = first;
  slab->next = first->next;
  if (first->next) first->next->prev = slab;
  first->next = slab;
}

void ChannelHeap::SlabList::Remove(Slab* slab) {
  (slab->prev ? slab->prev->next : first) = slab->next;
  if (slab->next) slab->next->prev = slab->prev;
  slab->next = slab->prev = nullptr;
}

ChannelHeap::ChannelHeap(size_t lineOffset, size_t keptBytes, size_t lentBytes)
    : lead((kLine - lineOffset % kLine) % kLine), keptLimit(keptBytes), lentLimit(lentBytes) {
  static_assert(sizeof(Slab) <= kLine);
}

ChannelHeap::~ChannelHeap() {
  while (Slab* slab = all) {
    all = slab->allNext;
    UNPOISON(slab, kSlabBytes);
    munmap(slab, kSlabBytes);
  }
}

size_t ChannelHeap::Stride(size_t size) {
  const size_t lines = (size + kLine - 1) / kLine;
  return (lines | 1) * kLine;
}

char* ChannelHeap::FirstBlock(Slab* slab) const {
  return reinterpret_cast<char*>(slab) + (1 + size_t{slab->color}) * kLine + lead;
}

ChannelHeap::Slab* ChannelHeap::TakeSlab(size_t stride) {
  Slab* slab = kept.first;
  if (slab) {
    kept.Remove(slab);
    --(slab->lent ? counts.slabsLent : counts.slabsKept);
    slab->lent = false;
  } else {
    // Twice the size, then the unaligned ends given back: the slab of a
    // block is found by masking its address.
    void* raw = mmap(nullptr, 2 * kSlabBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kSlabBytes - 1) & ~(uintptr_t{kSlabBytes} - 1);
    if (aligned != start) munmap(raw, aligned - start);
    if (const uintptr_t tail = start + 2 * kSlabBytes - (aligned + kSlabBytes))
      munmap(reinterpret_cast<void*>(aligned + kSlabBytes), tail);
    slab = new (reinterpret_cast<void*>(aligned)) Slab;
    slab->allNext = all;
    if (all) all->allPrev = slab;
    all = slab;
    ++counts.slabsMapped;
    POISON(reinterpret_cast<char*>(slab) + kLine, kSlabBytes - kLine);
  }
  ++counts.slabsInUse;
  slab->stride = static_cast<uint16_t>(stride);
  const size_t capacity = (kSlabBytes - kLine - lead) / stride;
  slab->capacity = static_cast<uint16_t>(capacity < 128 ? capacity : 128);
  slab->freeMask[0] = slab->capacity >= 64 ? ~uint64_t{0} : (uint64_t{1} << slab->capacity) - 1;
  slab->freeMask[1] = slab->capacity <= 64   ? 0
                      : slab->capacity == 128 ? ~uint64_t{0}
                                              : (uint64_t{1} << (slab->capacity - 64)) - 1;
  // Slabs are aligned to their size: without a shift the blocks of every
  // slab would share the same cache sets. The spare lines at a slab's end
  // shift its first block by 0, 1, 2, ... lines, slab after slab.
  const size_t spareLines = (kSlabBytes - kLine - lead - slab->capacity * stride) / kLine;
  slab->color = static_cast<uint16_t>(nextColor++ % (spareLines + 1));
  slab->live = 0;
  slab->pool = static_cast<uint16_t>(PoolOf(stride));
  slab->listed = false;
  return slab;
}

// An empty slab: kept while the kept ones stay within the limit, else unmapped.
void ChannelHeap::Retire(Slab* slab) {
  --counts.slabsInUse;
  if ((counts.slabsKept + 1) * kSlabBytes <= keptLimit) {
    kept.PushFront(slab);
    ++counts.slabsKept;
    return;
  }
  // The first page (the header) stays; the kernel may zero the others.
  static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  if ((counts.slabsLent + 1) * kSlabBytes <= lentLimit && page < kSlabBytes &&
      madvise(reinterpret_cast<char*>(slab) + page, kSlabBytes - page, MADV_FREE) == 0) {
    slab->lent = true;
    kept.PushFront(slab);
    ++counts.slabsLent;
    return;
  }
  (slab->allPrev ? slab->allPrev->allNext : all) = slab->allNext;
  if (slab->allNext) slab->allNext->allPrev = slab->allPrev;
  UNPOISON(slab, kSlabBytes);
  munmap(slab, kSlabBytes);
  ++counts.slabsUnmapped;
}

void* ChannelHeap::Allocate(size_t size) noexcept {
  if (!Serves(size)) return nullptr;
  const size_t stride = Stride(size);
  std::lock_guard guard(lock);
  SlabList& list = open[PoolOf(stride)];
  Slab* slab = list.first;
  if (!slab) {
    slab = TakeSlab(stride);
    if (!slab) return nullptr;
    list.PushFront(slab);
    slab->listed = true;
  }
  // The lowest free block: a fresh slab fills from its start.
  const int word = slab->freeMask[0] ? 0 : 1;
  const int index = __builtin_ctzll(slab->freeMask[word]);
  slab->freeMask[word] &= slab->freeMask[word] - 1;
  ++slab->live;
  if (!slab->freeMask[0] && !slab->freeMask[1]) {
    list.Remove(slab);
    slab->listed = false;
  }
  char* block = FirstBlock(slab) + (static_cast<size_t>(word) * 64 + static_cast<size_t>(index)) * stride;
  UNPOISON(block, size);
  return block;
}

void ChannelHeap::Free(void* block, size_t /*size*/) noexcept {
  if (!block) return;
  auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t{kSlabBytes} - 1));
  std::lock_guard guard(lock);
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
  for (const Slab* slab = all; slab; slab = slab->allNext)
    if (address - reinterpret_cast<uintptr_t>(slab) < kSlabBytes) return true;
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
  static ChannelHeap* const heap = new (place) ChannelHeap(kFrameOffset);
  return *heap;
}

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

size_t Nvk_Channel::HeapBytes() { return kPooled ? ChannelHeap::ForChannels().GetCounts().InUseBytes() : 0; }
