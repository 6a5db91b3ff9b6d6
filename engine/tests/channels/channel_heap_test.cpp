// The channel heap: where channel objects made with new live. Blocks start
// the frame fields on a cache line, at an odd number of lines apart, side by
// side; empty slabs are kept within a bound and reused. Channels made any other
// way (stack, members, arrays, placement, other bases first, over-aligned,
// large) must work the same. Under AddressSanitizer the channels bypass the
// heap, so a use after delete and a leaked channel are reported.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "ChannelHeap.h"
#include "ChannelTestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define HEAP_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HEAP_TEST_ASAN 1
#endif
#endif
#ifdef HEAP_TEST_ASAN
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t kLine = ChannelHeap::kLine;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct SizeCase {
  size_t size;
  size_t lineOffset;
  size_t stride;   // worked out by hand: the odd number of lines that holds size
  size_t perSlab;  // by hand: what fits after the header line and the lead, leaving three lines or more
};

const SizeCase kSizes[] = {
    {341, 624, 7 * kLine, 145},   // the smallest served; 146 would leave no line to shift by
    {512, 624, 9 * kLine, 113},   //
    {704, 624, 11 * kLine, 92},   // a channel with no fields of its own
    {705, 624, 13 * kLine, 78},   // one byte more: twelve lines are even
    {1000, 0, 17 * kLine, 60},    // the line at the block's start; three lines left
    {3000, 48, 47 * kLine, 21},   //
    {8192, 624, 129 * kLine, 7},  // the largest served
};

TEST(ChannelHeapTest, BlocksStartTheirLineAtAnOddStrideSideBySide) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", line at " << c.lineOffset);
    ASSERT_TRUE(ChannelHeap::Serves(c.size));
    ASSERT_EQ(ChannelHeap::Stride(c.size), c.stride);
    ChannelHeap heap(c.lineOffset);
    EXPECT_EQ(heap.LineOffset(), c.lineOffset % kLine);
    const size_t perSlab = c.perSlab;
    std::vector<char*> blocks;
    for (size_t i = 0; i < 2 * perSlab + 3; ++i) {
      auto* block = static_cast<char*>(heap.Allocate(c.size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ((Address(block) + c.lineOffset) % kLine, 0u) << "block " << i;
      std::memset(block, 0xA5, c.size);  // every byte is the caller's (asan: none poisoned)
      blocks.push_back(block);
    }
    EXPECT_EQ(heap.GetCounts().slabsInUse, 3u);
    EXPECT_EQ(heap.GetCounts().regions, 1u);
    // Within a slab the next block follows at the stride; no block overlaps another.
    size_t sideBySide = 0;
    for (size_t i = 1; i < blocks.size(); ++i) {
      const uintptr_t step = Address(blocks[i]) - Address(blocks[i - 1]);
      if (step == c.stride) ++sideBySide;
    }
    EXPECT_EQ(sideBySide, blocks.size() - 3);  // all but the first of each slab
    // The slabs start their blocks at different lines: no two share the sets.
    const std::set<uintptr_t> slabStarts = {Address(blocks[0]) % ChannelHeap::kSlabBytes,
                                            Address(blocks[perSlab]) % ChannelHeap::kSlabBytes,
                                            Address(blocks[2 * perSlab]) % ChannelHeap::kSlabBytes};
    EXPECT_EQ(slabStarts.size(), 3u);
    std::vector<char*> sorted = blocks;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_GE(Address(sorted[i]) - Address(sorted[i - 1]), c.size);
    for (char* block : blocks) heap.Free(block, c.size);
  }
  for (size_t size : {size_t{0}, ChannelHeap::kMinBlock - 1, ChannelHeap::kMaxBlock + 1}) {
    ChannelHeap heap(0);
    EXPECT_FALSE(ChannelHeap::Serves(size)) << size;
    EXPECT_EQ(heap.Allocate(size), nullptr) << size;
  }
}

uintptr_t RegionOf(const void* block) { return Address(block) & ~uintptr_t{ChannelHeap::kRegionBytes - 1}; }

// Whether [at, at + bytes) is mapped (mincore refuses a range with a hole).
bool Mapped(uintptr_t at, size_t bytes) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> resident(bytes / page);
  return mincore(reinterpret_cast<void*>(at), bytes, resident.data()) == 0 || errno != ENOMEM;
}

std::vector<void*> AllocateMany(ChannelHeap& heap, size_t size, size_t count) {
  std::vector<void*> blocks(count);
  for (void*& block : blocks) {
    block = heap.Allocate(size);
    if (block) std::memset(block, 0x5A, size);  // asan: a reused block is whole again
  }
  return blocks;
}

void FreeAll(ChannelHeap& heap, const std::vector<void*>& blocks, size_t size) {
  for (void* block : blocks) heap.Free(block, size);
}

// The largest block served: seven to a slab, 224 to a region.
constexpr size_t kBig = ChannelHeap::kMaxBlock;
constexpr size_t kBigPerSlab = 7;
constexpr size_t kBigPerRegion = kBigPerSlab * ChannelHeap::kSlabsPerRegion;

TEST(ChannelHeapTest, FreedBlocksAndSlabsAreReusedBeforeAnythingIsMapped) {
  const size_t size = 704;
  ChannelHeap heap(624);
  // A freed block is the next one handed out (the lowest free).
  void* first = heap.Allocate(size);
  void* middle = heap.Allocate(size);
  void* last = heap.Allocate(size);
  heap.Free(middle, size);
  EXPECT_EQ(heap.Allocate(size), middle);
  // One object made and freed over and over maps nothing more.
  for (int i = 0; i < 1000; ++i) heap.Free(heap.Allocate(size), size);
  FreeAll(heap, {first, middle, last}, size);
  ChannelHeap::Counts counts = heap.GetCounts();
  EXPECT_EQ(counts.regionsMapped, 1u);
  EXPECT_EQ(counts.slabsInUse, 1u);  // the last open slab stays open

  // Three regions filled with the largest blocks: each region's slabs hold
  // the blocks made one after the other.
  ASSERT_EQ((ChannelHeap::kSlabBytes - 2 * kLine) / ChannelHeap::Stride(kBig), kBigPerSlab);
  ChannelHeap big(624);
  std::vector<void*> blocks = AllocateMany(big, kBig, 3 * kBigPerRegion);
  ASSERT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
  EXPECT_EQ(big.GetCounts().regionsMapped, 3u);
  const uintptr_t regions[3] = {RegionOf(blocks[0]), RegionOf(blocks[kBigPerRegion]),
                                RegionOf(blocks[2 * kBigPerRegion])};
  for (size_t i = 0; i < blocks.size(); ++i) ASSERT_EQ(RegionOf(blocks[i]), regions[i / kBigPerRegion]) << i;

  // The first region emptied but for one block, the third wholly: the slabs
  // of the region still in use come back first, then the empty region's.
  const size_t keptBlock = kBigPerRegion - 1;
  for (size_t i = 0; i < 3 * kBigPerRegion; ++i)
    if (i != keptBlock && i / kBigPerRegion != 1) big.Free(blocks[i], kBig);
  counts = big.GetCounts();
  EXPECT_EQ(counts.regions, 3u);  // within the bound: nothing given back
  EXPECT_EQ(counts.slabsInUse, 1u + 1u + ChannelHeap::kSlabsPerRegion);
  std::vector<void*> again = AllocateMany(big, kBig, kBigPerRegion - 1 + kBigPerSlab);
  for (size_t i = 0; i + kBigPerSlab < again.size(); ++i) EXPECT_EQ(RegionOf(again[i]), regions[0]) << i;
  for (size_t i = again.size() - kBigPerSlab; i < again.size(); ++i) EXPECT_EQ(RegionOf(again[i]), regions[2]) << i;
  EXPECT_EQ(big.GetCounts().regionsMapped, 3u);
  FreeAll(big, again, kBig);
  big.Free(blocks[keptBlock], kBig);
  for (size_t i = kBigPerRegion; i < 2 * kBigPerRegion; ++i) big.Free(blocks[i], kBig);
  counts = big.GetCounts();
  EXPECT_EQ(counts.regionsUnmapped, 0u);
  EXPECT_EQ(counts.slabsInUse, 1u);
  // A heap destroyed with blocks still held gives back every region (asan/valgrind: no mapping left).
  heap.Allocate(size);
}

TEST(ChannelHeapTest, OnceEverythingIsFreedWhatStaysMappedKeepsWithinTheBound) {
  struct BoundCase {
    size_t keptRegions;
    size_t filledRegions;
  };
  const BoundCase cases[] = {{0, 1}, {0, 3}, {2, 4}, {3, 3}, {16, 5}};
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kept " << c.keptRegions << " regions, " << c.filledRegions << " filled");
    const size_t bound = c.keptRegions * ChannelHeap::kRegionBytes;
    ChannelHeap heap(624, bound);
    std::vector<void*> blocks = AllocateMany(heap, kBig, c.filledRegions * kBigPerRegion);
    ASSERT_EQ(heap.GetCounts().regions, c.filledRegions);
    std::set<uintptr_t> regions;
    for (void* block : blocks) regions.insert(RegionOf(block));
    FreeAll(heap, blocks, kBig);
    ChannelHeap::Counts counts = heap.GetCounts();
    EXPECT_EQ(counts.slabsInUse, 1u);  // the last open slab
    // As many regions as the bound holds, and at least the one of the open
    // slab; the others are unmapped.
    const size_t stay = std::max<size_t>(1, std::min(c.filledRegions, c.keptRegions));
    EXPECT_LE(counts.KeptBytes(), std::max(bound, ChannelHeap::kRegionBytes - ChannelHeap::kSlabBytes));
    EXPECT_EQ(counts.regions, stay);
    EXPECT_EQ(counts.regionsUnmapped, c.filledRegions - counts.regions);
    size_t mapped = 0;
    for (uintptr_t region : regions) mapped += Mapped(region, ChannelHeap::kRegionBytes) ? 1 : 0;
    EXPECT_EQ(mapped, counts.regions);
    // Made again: the regions kept are used first, the rest mapped anew.
    blocks = AllocateMany(heap, kBig, c.filledRegions * kBigPerRegion);
    ASSERT_EQ(std::count(blocks.begin(), blocks.end(), nullptr), 0);
    counts = heap.GetCounts();
    EXPECT_EQ(counts.regionsMapped, c.filledRegions + (c.filledRegions - stay));
    size_t reused = 0;
    for (void* block : blocks) reused += regions.count(RegionOf(block));
    EXPECT_GE(reused, stay * kBigPerRegion);
    FreeAll(heap, blocks, kBig);
  }
}

// The heap takes its lock only once the process has a second thread: threads
// making and freeing blocks of one heap at once then each get blocks of their
// own, and every block comes back.
TEST(ChannelHeapTest, ThreadsMakingAndFreeingAtOnceShareOneHeap) {
  ChannelHeap heap(624);
  constexpr int kThreads = 4, kRounds = 300, kBlocks = 48;
  constexpr size_t kSize = 704;
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (uintptr_t mark = 1; mark <= kThreads; ++mark) {
    threads.emplace_back([&heap, &clashes, mark] {
      std::vector<void*> blocks;
      for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kBlocks; ++i) {
          void* block = heap.Allocate(kSize);
          if (!block) {
            ++clashes;
            return;
          }
          *static_cast<uintptr_t*>(block) = mark;
          blocks.push_back(block);
        }
        // A block handed to two threads at once carries the other's mark.
        for (void* block : blocks) clashes += *static_cast<uintptr_t*>(block) != mark ? 1 : 0;
        for (void* block : blocks) heap.Free(block, kSize);
        blocks.clear();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(heap.GetCounts().slabsInUse, 1u);  // the last open slab
}

TEST(ChannelHeapDeathTest, ABlockFreedTwiceOrNeverHandedOutStops) {
  ChannelHeap heap(624);
  auto* block = static_cast<char*>(heap.Allocate(704));
  EXPECT_DEATH(heap.Free(block + 704, 704), "not handed out");  // the next block
  EXPECT_DEATH(heap.Free(block + 16, 704), "not handed out");
  heap.Free(block, 704);
  EXPECT_DEATH(heap.Free(block, 704), "freed twice");
}

#ifdef HEAP_TEST_ASAN
TEST(ChannelHeapDeathTest, AFreedBlockIsPoisoned) {
  ChannelHeap heap(624);
  auto* block = static_cast<volatile char*>(heap.Allocate(704));
  block[700] = 1;
  heap.Free(const_cast<char*>(block), 704);
  EXPECT_DEATH(block[0] = 2, "use-after-poison");
  EXPECT_DEATH(block[704 + 1] = 2, "use-after-poison");  // the next block, never handed out
}

TEST(ChannelHeapDeathTest, EmptySlabsKeptForReuseArePoisoned) {
  ChannelHeap heap(624);
  const size_t perSlab = (ChannelHeap::kSlabBytes - 2 * kLine) / ChannelHeap::Stride(704);
  std::vector<void*> blocks = AllocateMany(heap, 704, perSlab + 1);  // a full slab and one block of the next
  auto* firstSlab = reinterpret_cast<volatile char*>(Address(blocks[0]) & ~uintptr_t{ChannelHeap::kSlabBytes - 1});
  for (size_t i = 0; i < perSlab; ++i) heap.Free(blocks[i], 704);
  ASSERT_EQ(heap.GetCounts().slabsInUse, 1u);  // the first slab emptied and kept
  EXPECT_DEATH(firstSlab[0] = 1, "use-after-poison");                          // its header
  EXPECT_DEATH(firstSlab[ChannelHeap::kSlabBytes / 2] = 1, "use-after-poison");  // its blocks
  volatile char* untouched = firstSlab + 5 * ChannelHeap::kSlabBytes;           // a slab never taken
  EXPECT_DEATH(untouched[100] = 1, "use-after-poison");
  // Taken again, its blocks are whole.
  std::vector<void*> again = AllocateMany(heap, 704, perSlab);
  EXPECT_EQ(heap.GetCounts().slabsInUse, 2u);
  FreeAll(heap, again, 704);
  heap.Free(blocks[perSlab], 704);
}
#endif

class ChannelObjectTest : public ::testing::Test {
 protected:
  // Children linked into a list link; both getters and the count answer.
  void ExpectFramePathWorks(TypedChannel* channel) {
    EngineScope scope(&engine);
    channel->SetChildCreationCount(1);
    channel->DeclareLink(0, NVK_ANY_TYPE_GUID, -1, "List");
    ASSERT_GE(channel->SetChild(childA.get(), -1, 0), 0);
    ASSERT_GE(channel->SetChild(childB.get(), -1, 0), 0);
    EXPECT_EQ(channel->GetChildCountFast(), 3);
    EXPECT_EQ(channel->GetChildFast(0), childA.get());
    EXPECT_EQ(channel->GetChildFast(1), childB.get());
    EXPECT_EQ(channel->GetChildFast(2), nullptr);
    EXPECT_EQ(channel->GetChild(1), childB.get());
  }
  struct EngineScope {
    explicit EngineScope(EngineInterface* engine) : previous(globalEngine) { globalEngine = engine; }
    ~EngineScope() { globalEngine = previous; }
    EngineInterface* previous;
  };

  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  std::unique_ptr<TypedChannel> childA{MakeChannel(&engine, "a", TestGuid(60))};
  std::unique_ptr<TypedChannel> childB{MakeChannel(&engine, "b", TestGuid(60))};
};

TEST_F(ChannelObjectTest, MadeWithNewTheyStartTheFrameFieldsOnALineSideBySide) {
  [[maybe_unused]] const size_t heapBefore = Nvk_Channel::HeapBytes();
  std::vector<std::unique_ptr<TypedChannel>> channels;
  for (int i = 0; i < 300; ++i) channels.emplace_back(MakeChannel(&engine, nullptr, TestGuid(61)));
  for (auto& channel : channels) ExpectFramePathWorks(channel.get());
#ifdef HEAP_TEST_ASAN
  EXPECT_EQ(Nvk_Channel::HeapBytes(), 0u);  // operator new's own blocks
#else
  const size_t stride = ChannelHeap::Stride(sizeof(TypedChannel));
  const size_t lineOffset = ChannelHeap::ForChannels().LineOffset();
  size_t sideBySide = 0;
  for (size_t i = 0; i < channels.size(); ++i) {
    EXPECT_EQ((Address(channels[i].get()) + lineOffset) % kLine, 0u) << "channel " << i;
    if (i > 0 && Address(channels[i].get()) - Address(channels[i - 1].get()) == stride) ++sideBySide;
  }
  const size_t perSlab = (ChannelHeap::kSlabBytes - kLine - kLine) / stride;
  EXPECT_GE(sideBySide, channels.size() - 1 - (channels.size() / perSlab + 1));  // but for slab ends
  EXPECT_GT(Nvk_Channel::HeapBytes(), heapBefore);
#endif
}

// The C heap's policy is the program's. Setting its top pad (mallopt) also
// stops glibc from raising its mmap threshold when a mapped block is freed: a
// large block freed and asked for again is then mapped again.
TEST_F(ChannelObjectTest, MakingChannelsLeavesTheCHeapPolicyToTheProgram) {
#ifdef HEAP_TEST_ASAN
  GTEST_SKIP() << "AddressSanitizer's allocator keeps no such policy";
#else
  std::unique_ptr<TypedChannel> channel(MakeChannel(&engine, nullptr, TestGuid(62)));
  ASSERT_GT(Nvk_Channel::HeapBytes(), 0u);  // the channel heap is made
  // Above the start threshold (128 KiB), below the highest it rises to (32 MiB).
  constexpr size_t kBlock = size_t{30} << 20;
  void* volatile first = std::malloc(kBlock);
  ASSERT_NE(first, nullptr);
  std::free(first);
  const size_t mappedBefore = mallinfo2().hblks;
  void* volatile again = std::malloc(kBlock);
  ASSERT_NE(again, nullptr);
  const size_t mapped = mallinfo2().hblks - mappedBefore;
  std::free(again);
  EXPECT_EQ(mapped, 0u) << "the block was mapped again: the C heap's policy was set";
#endif
}

// Two bases, the channel second: its subobject is not at the block's start.
struct OtherBase {
  virtual ~OtherBase() = default;
  int values[5] = {1, 2, 3, 4, 5};
};
class MixedChannel : public OtherBase, public TypedChannel {};
class OverAlignedChannel : public TypedChannel {
 public:
  alignas(128) char aligned[8] = {};
};
class LargeChannel : public TypedChannel {
 public:
  char bulk[3 * ChannelHeap::kMaxBlock] = {};
};
struct Holder {
  int before = 7;
  TypedChannel member;
  int after = 9;
};

TEST_F(ChannelObjectTest, ChannelsNotPlacedByTheHeapWorkTheSame) {
  EngineInterface* previous = globalEngine;
  globalEngine = &engine;
  {
    TypedChannel onStack;
    ExpectFramePathWorks(&onStack);
  }
  {
    auto holder = std::make_unique<Holder>();
    ExpectFramePathWorks(&holder->member);
    EXPECT_EQ(holder->before + holder->after, 16);
  }
  {
    std::unique_ptr<TypedChannel[]> array(new TypedChannel[3]);
    for (int i = 0; i < 3; ++i) ExpectFramePathWorks(&array[i]);
  }
  {
    alignas(TypedChannel) unsigned char place[sizeof(TypedChannel)];
    auto* placed = new (place) TypedChannel;
    ExpectFramePathWorks(placed);
    placed->~TypedChannel();
  }
  {
    Nvk_Channel* mixed = new MixedChannel;  // deleted through the channel base
    ExpectFramePathWorks(static_cast<MixedChannel*>(mixed));
    EXPECT_EQ(static_cast<MixedChannel*>(mixed)->values[4], 5);
    delete mixed;
  }
  {
    auto* over = new OverAlignedChannel;
    EXPECT_EQ(Address(over->aligned) % 128, 0u);
    ExpectFramePathWorks(over);
    delete static_cast<Nvk_Channel*>(over);
    auto* quiet = new (std::nothrow) OverAlignedChannel;
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(Address(quiet->aligned) % 128, 0u);
    delete quiet;
  }
  {
    Nvk_Channel* large = new LargeChannel;
    ExpectFramePathWorks(static_cast<LargeChannel*>(large));
    delete large;
  }
  {
    auto* quiet = new (std::nothrow) TypedChannel;
    ASSERT_NE(quiet, nullptr);
    ExpectFramePathWorks(quiet);
    delete quiet;
  }
  globalEngine = previous;
}

// A constructor that throws gives its block back (the nothrow form too).
class ThrowingChannel : public TypedChannel {
 public:
  ThrowingChannel() { throw 42; }
};

TEST_F(ChannelObjectTest, AThrowingConstructorGivesTheBlockBack) {
  EngineScope scope(&engine);
  const size_t before = Nvk_Channel::HeapBytes();
  for (int i = 0; i < 500; ++i) {
    EXPECT_THROW(new ThrowingChannel, int);
    EXPECT_THROW(new (std::nothrow) ThrowingChannel, int);
  }
  EXPECT_LE(Nvk_Channel::HeapBytes(), before + ChannelHeap::kSlabBytes);
}

#ifdef HEAP_TEST_ASAN
TEST_F(ChannelObjectTest, UnderAsanAUseAfterDeleteAndALeakAreReported) {
  EngineScope scope(&engine);
  EXPECT_DEATH(
      {
        auto* channel = new TypedChannel;
        delete channel;
        volatile int count = channel->GetChildCountFast();
        (void)count;
      },
      "heap-use-after-free");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 4; ++i) {
          TypedChannel* volatile lost = new TypedChannel;
          (void)lost;  // forgotten at the end of the loop body: a leak
        }
        std::_Exit(__lsan_do_recoverable_leak_check() ? 3 : 0);
      },
      testing::ExitedWithCode(3), "detected memory leaks");
}
#endif

}  // namespace
