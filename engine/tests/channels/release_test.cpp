// Release of a group that still holds channels: the channels go in slot order,
// and each one, while it is deleted, finds its links to channels already gone
// emptied and every other link as it was: the links to a removed channel are
// emptied in every channel of the group before the channel is deleted.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ChannelTestSupport.h"

namespace {

const GUID kType = TestGuid(40);

// Every channel of the test alive at this moment, and what each one saw of
// its links while it was deleted, in the order of the deletions.
struct Journal {
  std::set<Nvk_Channel*> alive;
  std::vector<std::string> deletions;
};

class JournalChannel : public TypedChannel {
 public:
  JournalChannel(Journal& journal, std::function<void()> whenDeleted)
      : journal(journal), whenDeleted(std::move(whenDeleted)) {
    journal.alive.insert(this);
  }
  ~JournalChannel() override {
    // A link to a deleted channel would show as "DEAD" (and is not followed).
    std::string seen = std::string(GetChannelName()) + ":";
    for (int slot = 0; slot < GetChildCount(); ++slot) {
      Nvk_Channel* child = channelInternal.GetInternalChild(this, slot);
      seen += " ";
      seen += !child ? "-" : journal.alive.count(child) ? child->GetChannelName() : "DEAD";
    }
    journal.deletions.push_back(seen);
    journal.alive.erase(this);
    if (whenDeleted) whenDeleted();
  }

 private:
  Journal& journal;
  std::function<void()> whenDeleted;
};

class ReleaseTest : public ::testing::Test {
 protected:
  // A channel with a numbered link 0 and a list link 1, both for any type.
  JournalChannel* Add(Nvk_ChannelGroup* group, const std::string& name, std::function<void()> whenDeleted = {}) {
    EngineInterface* previous = globalEngine;
    globalEngine = &engine;
    auto* channel = new JournalChannel(journal, std::move(whenDeleted));
    globalEngine = previous;
    channel->recordType.typeGuid = kType;
    channel->recordType.baseTypeGuid = kType;
    channel->SetChannelName(name.c_str());
    channel->SetChildCreationCount(2);
    channel->DeclareLink(0, NVK_ANY_TYPE_GUID, 0);
    channel->DeclareLink(1, NVK_ANY_TYPE_GUID, -1);
    group->AddChannel(channel);
    return channel;
  }

  // A new group, the journal started anew.
  std::unique_ptr<Nvk_ChannelGroup> FreshGroup() {
    journal = {};
    return std::make_unique<Nvk_ChannelGroup>(&engine);
  }
  // Channels c0 .. c<count-1> in slots 0 .. count-1.
  std::vector<JournalChannel*> AddNamed(Nvk_ChannelGroup* group, int count) {
    std::vector<JournalChannel*> channels;
    for (int i = 0; i < count; ++i) channels.push_back(Add(group, "c" + std::to_string(i)));
    return channels;
  }

  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  Journal journal;
};

// Shapes of links, each released whole; what every channel saw at its deletion.
TEST_F(ReleaseTest, TableOfShapes) {
  struct Case {
    const char* name;
    int count;
    // Links made before the release: (holder, child, link) by slot; link 1 appends to the list.
    std::vector<std::array<int, 3>> links;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"chain forward", 4, {{0, 1, 0}, {0, 2, 1}, {1, 2, 0}, {1, 3, 1}, {2, 3, 0}},
       {"c0: c1 c2 -", "c1: c2 c3 -", "c2: c3 -", "c3: - -"}},
      {"chain backward", 4, {{1, 0, 0}, {2, 1, 0}, {2, 0, 1}, {3, 2, 0}, {3, 1, 1}},
       {"c0: - -", "c1: - -", "c2: - - -", "c3: - - -"}},
      {"root first lists everyone", 5, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}},
       {"c0: - c1 c2 c3 c4 -", "c1: - -", "c2: - -", "c3: - -", "c4: - -"}},
      {"root last lists everyone", 5, {{4, 0, 1}, {4, 1, 1}, {4, 2, 1}, {4, 3, 1}},
       {"c0: - -", "c1: - -", "c2: - -", "c3: - -", "c4: - - - - - -"}},
      {"links both ways and twice", 4, {{0, 3, 0}, {3, 0, 0}, {2, 1, 1}, {2, 1, 1}, {2, 3, 1}, {1, 2, 0}},
       {"c0: c3 -", "c1: c2 -", "c2: - - - c3 -", "c3: - -"}},
      {"a channel linked by all", 4, {{0, 2, 0}, {1, 2, 0}, {3, 2, 0}, {3, 0, 1}},
       {"c0: c2 -", "c1: c2 -", "c2: - -", "c3: - - -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = FreshGroup();
    const std::vector<JournalChannel*> channels = AddNamed(group.get(), c.count);
    for (const auto& [holder, child, link] : c.links)
      ASSERT_GE(channels[holder]->SetChild(channels[child], -1, link), 0);
    group->Release();
    EXPECT_EQ(journal.deletions, c.seen);
    EXPECT_TRUE(journal.alive.empty());
    EXPECT_EQ(group->GetChannelCount(), c.count);  // the slots stay, empty
    for (int i = 0; i < c.count; ++i) EXPECT_EQ(group->GetChannel(i), nullptr);
  }
}

// A channel of another group with the same index number is not the removed
// one: links to it stay.
TEST_F(ReleaseTest, LinksIntoAnotherGroupStay) {
  auto other = std::make_unique<Nvk_ChannelGroup>(&engine);
  JournalChannel* outside = Add(other.get(), "outside");  // index number 0 in its group
  auto group = std::make_unique<Nvk_ChannelGroup>(&engine);
  Add(group.get(), "c0");
  JournalChannel* holder = Add(group.get(), "c1");
  ASSERT_GE(holder->SetChild(outside, -1, 1), 0);
  group->Release();
  EXPECT_EQ(journal.deletions, (std::vector<std::string>{"c0: - -", "c1: - outside -"}));
}

// Plug-in code that runs during the release (here the deletion of a channel)
// may link, unlink or add channels: what it did counts for the channels
// removed after it.
TEST_F(ReleaseTest, ChangesMadeDuringTheReleaseCount) {
  struct Case {
    const char* name;
    // Run when c1 is deleted, over the group's channels by slot.
    std::function<void(Nvk_ChannelGroup*, std::vector<JournalChannel*>&)> change;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {"a backward link made", [](Nvk_ChannelGroup*, std::vector<JournalChannel*>& c) { c[4]->SetChild(c[2], -1, 1); },
       {"c0: - c4 -", "c1: - -", "c2: - -", "c3: - - - -", "c4: - - - - -"}},
      {"a list emptied", [](Nvk_ChannelGroup*, std::vector<JournalChannel*>& c) { c[3]->RemoveChildren(); },
       {"c0: - c4 -", "c1: - -", "c2: - -", "c3: - -", "c4: - - - -"}},
      {"records moved", [](Nvk_ChannelGroup*, std::vector<JournalChannel*>& c) {
         channelInternal.RemoveChildPosition(c[4], 1);
       },
       {"c0: - c4 -", "c1: - -", "c2: - -", "c3: - - - -", "c4: - - -"}},
      // The new channel takes the first empty slot, which the release has
      // passed: it stays in the group, its links to the channels removed after
      // it came are emptied.
      {"a channel added", [this](Nvk_ChannelGroup* group, std::vector<JournalChannel*>& c) {
         JournalChannel* late = Add(group, "late");
         late->SetChild(c[2], -1, 0);
         late->SetChild(c[4], -1, 1);
       },
       {"c0: - c4 -", "c1: - -", "c2: - -", "c3: - - - -", "c4: - - - -", "late: - - -"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal = {};
    auto group = std::make_unique<Nvk_ChannelGroup>(&engine);
    std::vector<JournalChannel*> channels;
    for (int i = 0; i < 5; ++i) {
      std::function<void()> whenDeleted;
      if (i == 1) whenDeleted = [&c, g = group.get(), &channels] { c.change(g, channels); };
      channels.push_back(Add(group.get(), "c" + std::to_string(i), whenDeleted));
    }
    // Backward links: c3 lists c1 and c2, c4 lists c0 and c3; c0 lists c4.
    ASSERT_GE(channels[3]->SetChild(channels[1], -1, 1), 0);
    ASSERT_GE(channels[3]->SetChild(channels[2], -1, 1), 0);
    ASSERT_GE(channels[4]->SetChild(channels[0], -1, 1), 0);
    ASSERT_GE(channels[4]->SetChild(channels[3], -1, 1), 0);
    ASSERT_GE(channels[0]->SetChild(channels[4], -1, 1), 0);
    group->Release();
    group.reset();  // deletes what the release left
    EXPECT_EQ(journal.deletions, c.seen);
    EXPECT_TRUE(journal.alive.empty());
  }
}

// Channels removed one at a time (RemoveChannel by slot and by pointer, in
// several orders, with links made between the removals): after each removal
// every channel left links exactly what it linked before, less the removed
// channel, and no channel ever sees a deleted one.
TEST_F(ReleaseTest, ChannelsRemovedOneByOne) {
  struct Case {
    const char* name;
    int count;
    std::vector<std::array<int, 3>> links;  // (holder, child, link) by slot
    std::vector<int> order;                 // slots removed, in this order
    // Made after the first removal: (holder, child, link).
    std::vector<std::array<int, 3>> linksBetween;
  };
  const Case cases[] = {
      {"chain, first to last", 5, {{0, 1, 0}, {0, 2, 1}, {1, 2, 0}, {1, 3, 1}, {2, 3, 0}, {2, 4, 1}, {3, 4, 0}},
       {0, 1, 2, 3, 4}, {}},
      {"chain, last to first", 5, {{0, 1, 0}, {0, 2, 1}, {1, 2, 0}, {1, 3, 1}, {2, 3, 0}, {2, 4, 1}, {3, 4, 0}},
       {4, 3, 2, 1, 0}, {}},
      {"root listing everyone, leaves first", 5, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 2, 1}},
       {3, 1, 4, 2, 0}, {}},
      {"links both ways and twice", 4, {{0, 3, 0}, {3, 0, 0}, {2, 1, 1}, {2, 1, 1}, {2, 3, 1}, {1, 2, 0}},
       {1, 3, 0, 2}, {}},
      {"links made between removals", 5, {{0, 1, 0}, {1, 2, 0}, {2, 3, 0}},
       {4, 3, 2, 1, 0}, {{0, 3, 1}, {1, 3, 1}, {2, 0, 1}, {3, 1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto group = FreshGroup();
    const std::vector<JournalChannel*> channels = AddNamed(group.get(), c.count);
    std::vector<std::pair<int, int>> model;  // (holder, child) of every link
    auto link = [&](const std::array<int, 3>& made) {
      ASSERT_GE(channels[made[0]]->SetChild(channels[made[1]], -1, made[2]), 0);
      model.emplace_back(made[0], made[1]);
    };
    for (const auto& made : c.links) link(made);
    std::set<int> removed;
    for (size_t step = 0; step < c.order.size(); ++step) {
      const int slot = c.order[step];
      if (step % 2 == 0)
        EXPECT_TRUE(group->RemoveChannel(slot));
      else
        EXPECT_TRUE(group->RemoveChannel(static_cast<Nvk_Channel*>(channels[slot])));
      removed.insert(slot);
      std::erase_if(model, [slot](const std::pair<int, int>& l) { return l.first == slot || l.second == slot; });
      if (step == 0)
        for (const auto& made : c.linksBetween)
          if (!removed.count(made[0]) && !removed.count(made[1])) link(made);
      for (int holder = 0; holder < c.count; ++holder) {
        if (removed.count(holder)) continue;
        std::multiset<std::string> linked, expected;
        for (int at = 0; at < channels[holder]->GetChildCount(); ++at)
          if (Nvk_Channel* child = channelInternal.GetInternalChild(channels[holder], at))
            linked.insert(journal.alive.count(child) ? child->GetChannelName() : "DEAD");
        for (const auto& [from, to] : model)
          if (from == holder) expected.insert("c" + std::to_string(to));
        EXPECT_EQ(linked, expected) << "c" << holder << " after removing c" << slot;
      }
    }
    for (const std::string& seen : journal.deletions) EXPECT_EQ(seen.find("DEAD"), std::string::npos) << seen;
    EXPECT_TRUE(journal.alive.empty());
  }
}

}  // namespace
