// Where channel objects live. Slabs of kSlabBytes, aligned to their size, each
// cut into blocks of one stride: an odd number of cache lines, so the objects
// of a slab fall on different cache sets, with every block placed so that its
// byte `lineOffset` (where the fields a frame reads begin) starts a line.
// Blocks are handed out lowest address first, so objects made one after the
// other lie side by side; each slab shifts its blocks by a different number
// of lines, so that the slabs do not share cache sets. A slab left empty is
// kept for the next objects while the kept ones stay within `keptBytes`; past
// that it stays mapped but its pages are lent to the kernel (MADV_FREE: taken
// back only under memory pressure, else reused without a fault) while the
// lent ones stay within `lentBytes`; past that it is unmapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class ChannelHeap {
 public:
  static constexpr size_t kLine = 64;
  static constexpr size_t kSlabBytes = size_t{64} * 1024;
  // Smallest and largest block served (at most 128 blocks to a slab; larger
  // objects are left to operator new).
  static constexpr size_t kMinBlock = kSlabBytes / 128;
  static constexpr size_t kMaxBlock = 8 * 1024;
  static constexpr size_t kDefaultKeptBytes = size_t{32} << 20;
  static constexpr size_t kDefaultLentBytes = size_t{96} << 20;

  struct Counts {
    size_t slabsInUse = 0;  // holding at least one block, or open for the next
    size_t slabsKept = 0;   // empty, kept for reuse
    size_t slabsLent = 0;   // empty, kept mapped, pages lent to the kernel
    uint64_t slabsMapped = 0;    // mapped since the heap was made
    uint64_t slabsUnmapped = 0;  // given back since the heap was made
    size_t InUseBytes() const { return slabsInUse * kSlabBytes; }
    size_t KeptBytes() const { return slabsKept * kSlabBytes; }
  };

  ChannelHeap(size_t lineOffset, size_t keptBytes = kDefaultKeptBytes, size_t lentBytes = kDefaultLentBytes);
  // The heap of Nvk_Channel's operator new, placing by the frame fields.
  static ChannelHeap& ForChannels();
  ~ChannelHeap();  // unmaps every slab, blocks still held included
  ChannelHeap(const ChannelHeap&) = delete;
  ChannelHeap& operator=(const ChannelHeap&) = delete;

  // Whether blocks of this size come from the heap.
  static bool Serves(size_t size) { return size >= kMinBlock && size <= kMaxBlock; }
  // The distance between blocks of this size.
  static size_t Stride(size_t size);

  // A block of `size` bytes (a size the heap serves); NULL without memory.
  void* Allocate(size_t size) noexcept;
  // A block of Allocate(size).
  void Free(void* block, size_t size) noexcept;
  // Whether the block lies in one of the heap's slabs (a walk over them).
  bool Owns(const void* block) const noexcept;
  Counts GetCounts() const;
  // The byte of each block that starts a cache line.
  size_t LineOffset() const { return (kLine - lead) % kLine; }

 private:
  struct Slab;
  struct SlabList {
    Slab* first = nullptr;
    void PushFront(Slab* slab);
    void InsertSecond(Slab* slab);
    void Remove(Slab* slab);
  };
  static constexpr size_t kPools = kMaxBlock / (2 * kLine) + 1;

  Slab* TakeSlab(size_t stride);
  void Retire(Slab* slab);
  char* FirstBlock(Slab* slab) const;

  const size_t lead;  // from a slab's first block line to its first block
  const size_t keptLimit;
  const size_t lentLimit;
  mutable std::mutex lock;
  SlabList open[kPools];  // by stride: slabs with a free block, the one in use first
  SlabList kept;          // empty slabs (kept or lent), the last emptied first
  Slab* all = nullptr;    // every mapped slab (a second chain)
  size_t nextColor = 0;
  Counts counts;
};
