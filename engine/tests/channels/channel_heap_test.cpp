// The channel heap: where channel objects made with new live. Blocks start
// the frame fields on a cache line, at an odd number of lines apart, side by
// side; empty slabs are kept within a bound and reused. Channels made any other
// way (stack, members, arrays, placement, other bases first, over-aligned,
// large) must work the same. Under AddressSanitizer the channels bypass the
// heap, so a use after delete and a leaked channel are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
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
  size_t stride;  // worked out by hand: the odd number of lines that holds size
};

const SizeCase kSizes[] = {
    {512, 624, 9 * kLine},     // the smallest served
    {704, 624, 11 * kLine},    // a channel with no fields of its own
    {705, 624, 13 * kLine},    // one byte more: twelve lines are even
    {1000, 0, 17 * kLine},     // the line at the block's start
    {3000, 48, 47 * kLine},    //
    {8192, 624, 129 * kLine},  // the largest served
};

TEST(ChannelHeapTest, BlocksStartTheirLineAtAnOddStrideSideBySide) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", line at " << c.lineOffset);
    ASSERT_TRUE(ChannelHeap::Serves(c.size));
    ASSERT_EQ(ChannelHeap::Stride(c.size), c.stride);
    ChannelHeap heap(c.lineOffset);
    EXPECT_EQ(heap.LineOffset(), c.lineOffset % kLine);
    // After the slab's header line, the lead to the first block's line.
    const size_t lead = (kLine - c.lineOffset % kLine) % kLine;
    const size_t perSlab = std::min<size_t>(128, (ChannelHeap::kSlabBytes - kLine - lead) / c.stride);
    std::vector<char*> blocks;
    for (size_t i = 0; i < 2 * perSlab + 3; ++i) {
      auto* block = static_cast<char*>(heap.Allocate(c.size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ((Address(block) + c.lineOffset) % kLine, 0u) << "block " << i;
      std::memset(block, 0xA5, c.size);  // every byte is the caller's (asan: none poisoned)
      blocks.push_back(block);
    }
    EXPECT_EQ(heap.GetCounts().slabsMapped, 3u);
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

TEST(ChannelHeapTest, FreedBlocksAndSlabsAreReusedWithinTheBound) {
  const size_t size = 704;
  ChannelHeap heap(624, 2 * ChannelHeap::kSlabBytes, 0);  // keeps at most two empty slabs, lends none
  const size_t perSlab = (ChannelHeap::kSlabBytes - kLine - 16) / ChannelHeap::Stride(size);  // 92

  // A freed block is the next one handed out (the lowest free).
  void* first = heap.Allocate(size);
  void* middle = heap.Allocate(size);
  void* last = heap.Allocate(size);
  heap.Free(middle, size);
  EXPECT_EQ(heap.Allocate(size), middle);
  // One object made and freed over and over maps nothing more.
  for (int i = 0; i < 1000; ++i) heap.Free(heap.Allocate(size), size);
  for (void* block : {first, middle, last}) heap.Free(block, size);
  ChannelHeap::Counts counts = heap.GetCounts();
  EXPECT_EQ(counts.slabsMapped, 1u);
  EXPECT_EQ(counts.slabsUnmapped, 0u);
  EXPECT_EQ(counts.slabsInUse, 1u);  // the last open slab stays open

  // Five slabs' worth freed in the order made: one stays open, two are kept,
  // two are given back.
  std::vector<void*> blocks(5 * perSlab);
  for (void*& block : blocks) block = heap.Allocate(size);
  counts = heap.GetCounts();
  EXPECT_EQ(counts.slabsMapped, 5u);
  EXPECT_EQ(counts.InUseBytes(), 5 * ChannelHeap::kSlabBytes);
  const auto slabOf = [](void* block) { return Address(block) & ~uintptr_t{ChannelHeap::kSlabBytes - 1}; };
  std::set<uintptr_t> before;
  for (void* block : blocks) before.insert(slabOf(block));
  for (void* block : blocks) heap.Free(block, size);
  counts = heap.GetCounts();
  EXPECT_EQ(counts.slabsInUse, 1u);
  EXPECT_EQ(counts.slabsKept, 2u);
  EXPECT_EQ(counts.slabsUnmapped, 2u);
  EXPECT_EQ(counts.InUseBytes(), 1 * ChannelHeap::kSlabBytes);
  EXPECT_EQ(counts.KeptBytes(), 2 * ChannelHeap::kSlabBytes);

  // Made again: the three slabs held come back first, whole; two are mapped
  // (perhaps where the two given back were).
  for (void*& block : blocks) block = heap.Allocate(size);
  std::set<uintptr_t> reused;
  for (size_t i = 0; i < 3 * perSlab; ++i) reused.insert(slabOf(blocks[i]));
  EXPECT_EQ(reused.size(), 3u);
  EXPECT_TRUE(std::includes(before.begin(), before.end(), reused.begin(), reused.end()));
  EXPECT_EQ(heap.GetCounts().slabsMapped, 7u);
  for (void* block : blocks) heap.Free(block, size);

  // Keeping one and lending two: one open, one kept, two lent, one given back;
  // made again, one slab is mapped, and the lent slabs' blocks are whole.
  ChannelHeap lending(624, 1 * ChannelHeap::kSlabBytes, 2 * ChannelHeap::kSlabBytes);
  for (void*& block : blocks) block = lending.Allocate(size);
  for (void* block : blocks) lending.Free(block, size);
  counts = lending.GetCounts();
  EXPECT_EQ(counts.slabsInUse, 1u);
  EXPECT_EQ(counts.slabsKept, 1u);
  EXPECT_EQ(counts.slabsLent, 2u);
  EXPECT_EQ(counts.slabsUnmapped, 1u);
  for (void*& block : blocks) {
    block = lending.Allocate(size);
    std::memset(block, 0x5A, size);
  }
  counts = lending.GetCounts();
  EXPECT_EQ(counts.slabsMapped, 6u);
  EXPECT_EQ(counts.slabsLent + counts.slabsKept, 0u);
  for (void* block : blocks) lending.Free(block, size);
  // A heap destroyed with blocks still held gives back every slab (asan/valgrind: no mapping left).
  heap.Allocate(size);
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
