// A channel's link records and name, made and freed in every order the
// channel's calls allow: the first ones share a block with the channel, the
// others come from the heap, and a freed place in the block is taken again.
// Run under the asan preset, a record freed the wrong way shows there.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

const GUID kType = TestGuid(50);

class RecordsTest : public ::testing::Test {
 protected:
  TypedChannel* Make(const char* name) { return MakeChannel(&engine, name, kType); }
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
};

// Names of every length around the block's room, set over each other and
// from (a part of) the channel's own name, before and after the channel has
// link records.
TEST_F(RecordsTest, NamesOfEveryLengthOverEachOther) {
  const std::string lengths[] = {"", "a", std::string(30, 'b'), std::string(31, 'c'), std::string(32, 'd'),
                                 std::string(600, 'e')};
  for (int withLinks = 0; withLinks < 2; ++withLinks) {
    for (const std::string& first : lengths) {
      for (const std::string& second : lengths) {
        TypedChannel* channel = Make(first.c_str());
        if (withLinks) {
          channel->SetChildCreationCount(1);
          channel->DeclareLink(0, NVK_ANY_TYPE_GUID, -1);
        }
        channel->SetChannelName(second.c_str());
        const std::string kept = second.substr(0, 500);
        EXPECT_EQ(channel->GetChannelName(), kept);
        channel->SetChannelName(channel->GetChannelName());
        EXPECT_EQ(channel->GetChannelName(), kept);
        if (!kept.empty()) {
          channel->SetChannelName(channel->GetChannelName() + 1);  // its own tail
          EXPECT_EQ(channel->GetChannelName(), kept.substr(1));
        }
        channel->SetChannelName(first.c_str());
        EXPECT_EQ(channel->GetChannelName(), first.substr(0, 500));
        delete channel;
      }
    }
  }
}

// Links declared again and again, more of them than the block holds, list
// entries added, emptied and dropped, waiting links: the records are always
// the ones the calls made.
TEST_F(RecordsTest, RecordsMadeAndFreedInEveryOrder) {
  TypedChannel* parent = Make("parent");
  TypedChannel* a = Make("a");
  TypedChannel* b = Make("b");
  for (int round = 0; round < 3; ++round) {
    parent->SetChildCreationCount(5);
    for (int link = 0; link < 5; ++link) parent->DeclareLink(link, NVK_ANY_TYPE_GUID, link == 4 ? -1 : link);
    parent->DeclareLink(1, NVK_ANY_TYPE_GUID, 7);  // replaces link 1's description and head
    ASSERT_GE(parent->SetChild(a, 0, 0), 0);
    ASSERT_GE(parent->SetChild(b, 0, 1), 0);
    for (int i = 0; i < 6; ++i) ASSERT_GE(parent->SetChild(i % 2 ? a : b, -1, 4), 0);
    ASSERT_GE(parent->SetChild(a, 9, 4), 0);  // padded with three empty entries
    EXPECT_EQ(Layout(parent), "H0.0:a H1.0:b H2.0:- H3.0:- 4.0:b 4.1:a 4.2:b 4.3:a 4.4:b 4.5:a 4.6:- 4.7:- 4.8:- "
                              "4.9:a L4.10:-");
    channelInternal.RemoveChildPosition(parent, 6);
    channelInternal.SortChilderen(parent);
    EXPECT_EQ(Layout(parent), "H0.0:a H1.0:b H2.0:- H3.0:- 4.0:b 4.1:a 4.2:a 4.3:b 4.4:a 4.5:a L4.6:-");
    parent->RemoveChildren();
    EXPECT_EQ(Layout(parent), "H0.0:- H1.0:- H2.0:- H3.0:- L4.0:-");
  }
  // A channel whose links are all dropped, then declared anew with fewer.
  parent->SetChildCreationCount(0);
  EXPECT_EQ(Layout(parent), "");
  parent->SetChildCreationCount(1);
  parent->DeclareLink(0, NVK_ANY_TYPE_GUID, -1);
  ASSERT_GE(parent->SetChild(b, -1, 0), 0);
  EXPECT_EQ(Layout(parent), "0.0:b L0.1:-");
  delete parent;
  delete a;
  delete b;
}

// A list link of thousands of entries: its records come from chunks beyond
// the block, are given back when entries go and taken again by new ones;
// each live entry has a record of its own and the layout is the one the
// calls made, through every round.
TEST_F(RecordsTest, ThousandsOfEntriesComeAndGo) {
  TypedChannel* parent = Make("parent");
  TypedChannel* children[] = {Make("a"), Make("b"), Make("c")};
  parent->SetChildCreationCount(2);
  parent->DeclareLink(0, NVK_ANY_TYPE_GUID, 0);
  parent->DeclareLink(1, NVK_ANY_TYPE_GUID, -1);
  auto expected = [](const std::vector<int>& entries) {
    std::string out = "H0.0:-";
    for (size_t i = 0; i < entries.size(); ++i)
      out += " 1." + std::to_string(i) + ":" + std::string(1, static_cast<char>('a' + entries[i]));
    return out + " L1." + std::to_string(entries.size()) + ":-";
  };
  std::vector<int> entries;  // which child each entry holds
  int added = 0;
  auto add = [&](int count) {
    for (int i = 0; i < count; ++i, ++added) {
      ASSERT_GE(parent->SetChild(children[added % 3], -1, 1), 0);
      entries.push_back(added % 3);
    }
  };
  for (int round = 0; round < 2; ++round) {
    add(2000);
    // Every third entry goes, last first (slot = position + 1: link 0's head is slot 0).
    for (int position = static_cast<int>(entries.size()) - 1; position >= 0; position -= 3) {
      channelInternal.RemoveChildPosition(parent, position + 1);
      entries.erase(entries.begin() + position);
    }
    add(700);  // into the records given back, and new ones
    ASSERT_EQ(Layout(parent), expected(entries)) << "round " << round;
    std::set<ChildInfo*> records;
    for (int slot = 0; slot < parent->GetChildCount(); ++slot) records.insert(channelInternal.GetChildInfo(parent, slot));
    EXPECT_EQ(records.size(), entries.size() + 2) << "round " << round;
    EXPECT_EQ(records.count(nullptr), 0u) << "round " << round;
    if (round == 0) {
      parent->RemoveChildren();
      entries.clear();
      EXPECT_EQ(Layout(parent), "H0.0:- L1.0:-");
    }
  }
  delete parent;
  for (TypedChannel* child : children) delete child;
}

}  // namespace
