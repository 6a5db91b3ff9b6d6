// Where channel objects live. Slabs of kSlabBytes, aligned to their size, each
// cut into blocks of one stride: an odd number of cache lines, so the objects
// of a slab fall on different cache sets, with every block placed so that its
// byte `lineOffset` (where the fields a frame reads begin) starts a line.
// Blocks are handed out lowest address first, so objects made one after the
// other lie side by side; each slab shifts its blocks by a different number
// of lines, so that the slabs do not share cache sets.
//
// Slabs are carved from regions of kRegionBytes, each one mapping aligned to
// its size, so a large group costs one mapping (and, with transparent huge
// pages, one page fault) per region instead of per slab or per page. An empty
// slab stays in its region, mapped and written, for the next objects: slabs of
// regions still in use come first, the region emptied last first, so the
// regions in use stay few and the memory handed out is memory just written. A
// region left wholly empty is kept while the memory mapped and not in use
// stays within `keptBytes`; past that it is unmapped. So once every block is
// freed, at most `keptBytes` (rounded down to regions) stays mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

class ChannelHeap {
 public:
  static constexpr size_t kLine = 64;
  static constexpr size_t kSlabBytes = size_t{64} * 1024;
  static constexpr size_t kRegionBytes = size_t{2} << 20;
  static constexpr size_t kSlabsPerRegion = kRegionBytes / kSlabBytes;
  // Smallest and largest block served (at most 192 blocks to a slab; larger
  // objects are left to operator new).
  static constexpr size_t kMinBlock = kSlabBytes / 192;
  static constexpr size_t kMaxBlock = 8 * 1024;
  static constexpr size_t kDefaultKeptBytes = size_t{64} << 20;

  struct Counts {
    size_t slabsInUse = 0;   // holding at least one block, or open for the next
    size_t regions = 0;      // mapped now
    uint64_t regionsMapped = 0;    // since the heap was made
    uint64_t regionsUnmapped = 0;  // given back since the heap was made
    size_t InUseBytes() const { return slabsInUse * kSlabBytes; }
    // Mapped and not in use: empty slabs, kept for reuse.
    size_t KeptBytes() const { return regions * kRegionBytes - InUseBytes(); }
  };

  explicit ChannelHeap(size_t lineOffset, size_t keptBytes = kDefaultKeptBytes);
  // The heap of Nvk_Channel's operator new, placing by the frame fields.
  static ChannelHeap& ForChannels();
  // The heap of the channels' link-record blocks (ChannelRecords): one per
  // channel that declares a link, made and freed with it.
  static ChannelHeap& ForRecords();
  // Whether the two heaps above serve; under AddressSanitizer their objects
  // come from operator new, so that a use after free or a leak shows.
  static bool Pooled();
  ~ChannelHeap();  // unmaps every region, blocks still held included
  ChannelHeap(const ChannelHeap&) = delete;
  ChannelHeap& operator=(const ChannelHeap&) = delete;

  // Whether blocks of this size come from the heap.
  static constexpr bool Serves(size_t size) { return size >= kMinBlock && size <= kMaxBlock; }
  // The distance between blocks of this size.
  static size_t Stride(size_t size);

  // A block of `size` bytes (a size the heap serves); NULL without memory.
  void* Allocate(size_t size) noexcept;
  // A block of Allocate(size).
  void Free(void* block, size_t size) noexcept;
  // Whether the block lies in one of the heap's regions (a walk over them).
  bool Owns(const void* block) const noexcept;
  Counts GetCounts() const;
  // The byte of each block that starts a cache line.
  size_t LineOffset() const { return (kLine - lead) % kLine; }

 private:
  struct Slab;
  struct Region;
  // A doubly linked chain through the nodes' own next and prev.
  template <class Node>
  struct Chain {
    Node* first = nullptr;
    void PushFront(Node* node);
    void InsertSecond(Node* node);
    void Remove(Node* node);
  };
  using SlabList = Chain<Slab>;
  using RegionList = Chain<Region>;
  static constexpr size_t kPools = kMaxBlock / (2 * kLine) + 1;

  Slab* TakeSlab(size_t stride);
  Region* MapRegion();
  void UnmapRegion(Region* region);
  void Retire(Slab* slab);
  char* FirstBlock(Slab* slab) const;

  const size_t lead;  // from a slab's first block line to its first block
  const size_t keptLimit;
  mutable std::mutex lock;
  SlabList open[kPools];  // by stride: slabs with a free block, the one in use first
  RegionList partly;      // regions with an empty slab and a slab in use, the last emptied first
  RegionList empty;       // regions with no slab in use, the last emptied first
  Region* all = nullptr;  // every mapped region
  size_t nextColor = 0;
  Counts counts;
};
