// Links that wait in a group file for a channel further on: each is made when
// its channel loads, whatever order the slots load in, when several channels
// wait for one, when one channel waits twice for it, and never for an index
// that the file leaves empty; a root that lists thousands of channels gets
// each entry at its stored position.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ChannelGroupLookup.h"
#include "GroupTestSupport.h"

namespace {

struct Link {
  int child;     // index number of the linked channel
  int link;      // 0: the numbered link, 1: the list
  int position;  // position in its link
};

// The bytes of one node slot: index, name and links, base chunks only.
Bytes NodeSlot(int index, const std::string& name, const std::vector<Link>& links) {
  Bytes out;
  auto u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto chunk = [&](const char* tag, uint32_t value) {
    out.insert(out.end(), tag, tag + 4);
    u32(4);
    u32(value);
  };
  chunk("CHIX", static_cast<uint32_t>(index));
  if (index < 0) return out;
  const Bytes type = Hex("'CHID' 10000000 110F1E5A 0000 0040 8000000000000001");
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), {'C', 'H', 'N', 'A'});
  u32(static_cast<uint32_t>(name.size() + 1));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  chunk("CHLC", static_cast<uint32_t>(links.size()));
  for (const Link& l : links) {
    chunk("CHLI", static_cast<uint32_t>(l.child));
    chunk("CHUL", static_cast<uint32_t>(l.link));
    chunk("CHRP", static_cast<uint32_t>(l.position));
  }
  return out;
}

struct Slot {
  int index;  // -1: an empty slot
  std::string name;
  std::vector<Link> links;
};

Bytes GroupFile(const std::vector<Slot>& slots) {
  Bytes out = Hex("'NVKG' 'CHCO' 04000000");
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(slots.size() >> (8 * i)));
  for (const Slot& s : slots) {
    const Bytes slot = NodeSlot(s.index, s.name, s.links);
    out.insert(out.end(), slot.begin(), slot.end());
  }
  return out;
}

std::string NameOf(Nvk_Channel* channel) {
  return channel ? (channel->GetChannelName() ? channel->GetChannelName() : "?") : "-";
}

// A node's links: "numbered child | list entries".
std::string Links(Nvk_Channel* node) {
  if (!node) return "no channel";
  std::string text = NameOf(node->GetChildFromLinkPosition(0, 0)) + " |";
  for (int p = 0; p < node->GetChildLinkPositionCount(1); ++p) text += " " + NameOf(node->GetChildFromLinkPosition(1, p));
  return text;
}

class WaitingLinksTest : public GroupBufferTest {
 protected:
  WaitingLinksTest() : GroupBufferTest("T:\\links.cgr") {}
};

struct WaitingCase {
  const char* name;
  std::vector<Slot> slots;
  std::vector<std::string> links;  // Links() of the channels of index 0, 1, ...
};

TEST_F(WaitingLinksTest, TableOfGraphs) {
  const WaitingCase cases[] = {
      {"several channels wait for one",
       {{0, "A", {{2, 0, 0}}}, {1, "B", {{2, 1, 0}}}, {2, "C", {}}},
       {"C |", "- | C", "- |"}},
      {"slots load in another order than their numbers",
       {{2, "X", {{0, 0, 0}, {1, 1, 0}}}, {0, "Y", {{1, 0, 0}}}, {1, "Z", {}}},
       {"Z |", "- |", "Y | Z"}},
      {"one channel waits twice for the same index and position",
       {{0, "A", {{1, 0, 0}, {1, 1, 0}}}, {1, "B", {}}},
       {"B | B", "- |"}},
      {"list positions complete out of order",
       {{0, "A", {{1, 1, 0}, {2, 1, 1}, {3, 1, 2}}}, {3, "D", {}}, {2, "C", {}}, {1, "B", {}}},
       {"- | B C D", "- |", "- |", "- |"}},
      {"an index that the file leaves empty",
       {{0, "A", {{1, 1, 0}, {2, 0, 0}}}, {-1, "", {}}, {2, "C", {}}},
       {"C |", "no channel", "- |"}},
      {"an index beyond the slots", {{0, "A", {{7, 0, 0}}}, {1, "B", {}}}, {"- |", "- |"}},
      {"a channel that links itself", {{0, "A", {{0, 0, 0}, {1, 1, 0}}}, {1, "B", {}}}, {"- | B", "- |"}},
      {"back and forward links to one channel",
       {{0, "A", {}}, {1, "B", {{0, 0, 0}, {2, 1, 0}, {0, 1, 1}}}, {2, "C", {}}},
       {"- |", "A | C A", "- |"}},
  };
  for (const WaitingCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink.messages.clear();
    ASSERT_TRUE(Load(GroupFile(c.slots))) << ::testing::PrintToString(Texts());
    for (size_t i = 0; i < c.links.size(); ++i)
      EXPECT_EQ(Links(group->GetChannel(static_cast<int>(i))), c.links[i]) << "channel " << i;
  }
}

// A root listing every other channel, in index order and in reverse: all its
// links wait at once and each entry lands at its stored position.
TEST_F(WaitingLinksTest, RootListingThousandsOfChannels) {
  constexpr int kCount = 3000;
  for (const bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "reversed" : "in order");
    std::vector<Slot> slots{{0, "root", {}}};
    for (int i = 1; i < kCount; ++i) {
      slots[0].links.push_back({i, 1, reversed ? kCount - 1 - i : i - 1});
      slots.push_back({i, "n" + std::to_string(i), {}});
    }
    ASSERT_TRUE(Load(GroupFile(slots)));
    Nvk_Channel* root = group->GetChannel(0);
    ASSERT_EQ(root->GetChildLinkPositionCount(1), kCount - 1);
    for (int p = 0; p < kCount - 1; ++p) {
      const int index = reversed ? kCount - 1 - p : p + 1;
      ASSERT_EQ(root->GetChildFromLinkPosition(1, p), group->GetChannel(index)) << p;
    }
    // The list's tail comes last: link 0, the entries, the tail.
    EXPECT_EQ(root->GetChildCount(), kCount + 1);
    EXPECT_EQ(channelInternal.GetChildLinkPosition(root, kCount), 1);
  }
}

// Read in place from the loader's bytes, a file with links waiting across
// its slots fails cleanly wherever it is cut, and loads whole uncut.
TEST_F(WaitingLinksTest, TruncatedAtEveryOffset) {
  const Bytes whole = GroupFile({{2, "X", {{0, 0, 0}, {1, 1, 0}}}, {0, "Y", {{1, 0, 0}}}, {1, "Z", {}}});
  for (size_t cut = 0; cut < whole.size(); ++cut)
    EXPECT_FALSE(Load(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
  ASSERT_TRUE(Load(whole));
  EXPECT_EQ(Links(group->GetChannel(2)), "Y | Z");
}

// A request added by hand, with no pending link of its requester behind it,
// is not taken, and the links read from the file still are.
TEST_F(WaitingLinksTest, RequestWithoutItsPendingLinkIsNotTaken) {
  ASSERT_TRUE(Load(GroupFile({{0, "A", {}}})));
  Nvk_Channel* a = group->GetChannel(0);
  group->AddChannelRequest(ChannelRequestInfo{0, 0, a, 0});
  group->CheckRequestListForIndex(0);
  EXPECT_EQ(Links(a), "- |");
}

// After a load the group answers where each of its channels is, whether the
// first question comes right after the load or after slots changed.
TEST_F(WaitingLinksTest, LoadedChannelsAreFoundWhereTheyAre) {
  for (const bool changedFirst : {false, true}) {
    SCOPED_TRACE(changedFirst ? "slots changed before the first question" : "asked right after the load");
    ASSERT_TRUE(Load(GroupFile({{0, "A", {{2, 0, 0}}}, {-1, "", {}}, {2, "C", {}}, {3, "D", {{2, 1, 0}}}})));
    Nvk_Channel* a = group->GetChannel(0);
    Nvk_Channel* c = group->GetChannel(2);
    ASSERT_TRUE(a && c && group->GetChannel(3));
    if (changedFirst) {
      EXPECT_TRUE(group->RemoveChannel(3));
      EXPECT_EQ(group->GetChannel(3), nullptr);
    } else {
      EXPECT_TRUE(group->GetIfChannelInGroup(group->GetChannel(3)));
    }
    EXPECT_EQ(group->AddChannel(a), 0);  // already held: its slot
    EXPECT_TRUE(group->GetIfChannelInGroup(c));
    Nvk_Channel* fresh = engine->InitChannelFromType(kNodeType, nullptr, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(group->AddChannel(fresh), 1);  // the empty slot the file left
    EXPECT_TRUE(group->RemoveChannel(c));
    EXPECT_EQ(group->GetChannel(2), nullptr);
    EXPECT_EQ(Links(a), "- |");  // its link to the removed channel is emptied
    EXPECT_FALSE(group->GetIfChannelInGroup(nullptr));
    group->SetChannel(a, 5);  // held twice: found at its first slot
    EXPECT_EQ(group->AddChannel(a), 0);
    group->SetChannel(nullptr, 0);
    EXPECT_EQ(group->AddChannel(a), 5);
    EXPECT_EQ(group->AddChannel(fresh), 1);
  }
}

// A load makes room for its waiting links once, from the file's slot count,
// and a count larger than any real file asks for no more than the bound.
TEST_F(WaitingLinksTest, RoomForWaitingLinksIsBounded) {
  struct Case {
    int count;
    size_t room;
  };
  constexpr size_t kBound = ChannelGroupLookup::kWaitingReserve;
  for (const Case c : {Case{1000, 1000}, Case{static_cast<int>(kBound), kBound}, Case{1 << 22, kBound}}) {
    SCOPED_TRACE(c.count);
    ChannelGroupLookup lookup;
    lookup.Expect(c.count);
    EXPECT_EQ(lookup.waiting.capacity(), c.room);
    const auto* first = lookup.waiting.data();
    for (int i = 0; i < static_cast<int>(c.room); ++i) lookup.AddWaiting(ChannelRequestInfo{i % c.count, 0, nullptr, 0}, 0);
    EXPECT_EQ(lookup.waiting.data(), first);  // nothing moved while the links came
    lookup.DropAllWaiting();
  }
}

}  // namespace
