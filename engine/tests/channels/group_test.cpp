// Groups held in memory: slots, removal and unlinking, start channel, tree
// count, parameters and public names; smart references to their channels.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ChannelTestSupport.h"
#include "SmartChannel.h"

namespace {

const GUID kType = TestGuid(20);

class GroupTest : public ::testing::Test {
 protected:
  // Makes a channel of kType and puts it in the group; the test never deletes channels added this
  // way, because removing a channel from its group deletes it.
  TypedChannel* Add(Nvk_ChannelGroup* group, const char* name) {
    TypedChannel* channel = MakeChannel(&engine, name, kType);
    group->AddChannel(channel);
    return channel;
  }
  // The sink is declared before the scope that points to it, so it is built first and destroyed
  // last; the engine goes first of all.
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
};

// a, b and c take slots 0, 1 and 2; removing slot 1 leaves it empty, so a second removal fails, as
// does removal of slot 7, which was never filled.
TEST_F(GroupTest, SlotsAreIndexNumbers) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  TypedChannel* a = Add(group, "a");
  TypedChannel* b = Add(group, "b");
  TypedChannel* c = Add(group, "c");
  EXPECT_EQ(c->GetChannelIDIndexNr(), 2);
  EXPECT_EQ(c->GetChannelGroup(), group);
  EXPECT_TRUE(group->RemoveChannel(1));
  EXPECT_FALSE(group->RemoveChannel(1));
  EXPECT_FALSE(group->RemoveChannel(7));
  // d takes the emptied slot 1, and adding d again only returns the slot it already holds; the
  // count stays 3.
  TypedChannel* d = Add(group, "d");
  EXPECT_EQ(d->GetChannelIDIndexNr(), 1);
  EXPECT_EQ(group->AddChannel(d), 1);
  EXPECT_EQ(group->GetChannelCount(), 3);
  // Lookup by name ignores case, and the name of the removed b no longer matches.
  EXPECT_EQ(group->GetChannel("D"), d);
  EXPECT_EQ(group->GetChannel("b"), nullptr);
  EXPECT_EQ(group->GetChannel(static_cast<const char*>(nullptr)), nullptr);
  EXPECT_TRUE(group->GetIfChannelInGroup(a));
  EXPECT_FALSE(group->GetIfChannelInGroup(nullptr));
  (void)b;

  Nvk_ChannelGroup* other = engine.CreateNewGroup("H", false, -1);
  // Moving a to the other group empties slot 0 and points a at its new group, so moving slot 0 a
  // second time fails.
  EXPECT_TRUE(group->TransferChannel(0, other));
  EXPECT_EQ(group->GetChannel(0), nullptr);
  EXPECT_EQ(a->GetChannelGroup(), other);
  EXPECT_FALSE(group->TransferChannel(0, other));

  // Release empties the slots but keeps their number, and the start channel reads 0 afterwards.
  group->Release();
  EXPECT_EQ(group->GetChannelCount(), 3);
  EXPECT_EQ(group->GetChannel(2), nullptr);
  EXPECT_EQ(group->GetStartChannel(), 0);
}

// A new channel takes the lowest empty slot, however the slot was emptied,
// else the slot after the last; a channel already held keeps its first slot.
TEST_F(GroupTest, EmptiedSlotsAreFilledLowestFirst) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  Nvk_ChannelGroup* other = engine.CreateNewGroup("H", false, -1);
  auto added = [&] { return group->AddChannel(MakeChannel(&engine, "n", kType)); };
  // Six channels fill slots 0 to 5, each added at the end.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(added(), i);
  Nvk_Channel* kept = group->GetChannel(2);

  // Slots 4 and 1 are removed and slot 3 is moved away, so the next adds fill 1, 3 and 4 and then
  // append at 6.
  group->RemoveChannel(4);
  group->RemoveChannel(group->GetChannel(1));
  group->TransferChannel(3, other);
  for (const int slot : {1, 3, 4, 6}) EXPECT_EQ(added(), slot);

  // A slot stored beyond the end leaves the slots before it empty.
  TypedChannel* outside = MakeChannel(&engine, "outside", kType);
  // The count is 7 here, so storing at 10 leaves 7, 8 and 9 empty; those are filled before 11.
  group->SetChannel(outside, 10);
  EXPECT_EQ(group->AddChannel(outside), 10);
  for (const int slot : {7, 8, 9, 11}) EXPECT_EQ(added(), slot);
  // Emptying slot 10 does not delete outside, which is deleted at the end; the next add takes slot
  // 10.
  group->SetChannel(nullptr, 10);
  EXPECT_FALSE(group->GetIfChannelInGroup(outside));
  EXPECT_EQ(added(), 10);

  // One channel in two slots is found at the first while it is there.
  group->SetChannel(kept, 12);
  // kept is in slots 2 and 12, and the lower slot is reported; once slot 2 is emptied, slot 12 is.
  EXPECT_EQ(group->AddChannel(kept), 2);
  group->SetChannel(nullptr, 2);
  EXPECT_EQ(group->AddChannel(kept), 12);
  EXPECT_TRUE(group->GetIfChannelInGroup(kept));
  EXPECT_EQ(added(), 2);
  // Once its last slot is emptied, kept is no longer in the group, and the freed slot 12 is the
  // lowest empty one.
  group->SetChannel(nullptr, 12);
  EXPECT_FALSE(group->GetIfChannelInGroup(kept));
  EXPECT_EQ(added(), 12);

  // Released slots are filled from the first again.
  group->Release();
  for (const int slot : {0, 1, 2}) EXPECT_EQ(added(), slot);
  // Neither channel holds a slot now, so the test deletes them itself.
  delete outside;
  delete kept;
}

TEST_F(GroupTest, RemovingAChannelUnlinksItInTheGroup) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  TypedChannel* parent = Add(group, "parent");
  parent->SetChildCreationCount(1);
  parent->DeclareLink(0, NVK_ANY_TYPE_GUID, -1);
  TypedChannel* child = Add(group, "child");
  TypedChannel* kept = Add(group, "kept");
  parent->SetChild(child, -1, 0);
  parent->SetChild(kept, -1, 0);
  // The entry that held child is emptied in place rather than closed up, so kept stays at position
  // 1.
  group->RemoveChannel(child);
  EXPECT_EQ(Layout(parent), "0.0:- 0.1:kept L0.2:-");
}

// Records what it can still see of itself while it is being deleted.
class WatchedChannel : public TypedChannel {
 public:
  ~WatchedChannel() override {
    // The group is still set, so the slot for the channel's own index number can be read during
    // the destructor.
    if (Nvk_ChannelGroup* group = GetChannelGroup()) slotDuringDelete = group->GetChannel(GetChannelIDIndexNr());
    if (watcher) seenByReference = watcher->GetInternalChannel();
  }
  SmartChannel* watcher = nullptr;
  // These are static, so they outlive the deleted object and the test can read them afterwards.
  static inline Nvk_Channel* slotDuringDelete = nullptr;
  static inline Nvk_Channel* seenByReference = nullptr;
};

TEST_F(GroupTest, DeletingAChannelEmptiesItsSlotFirst) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  globalEngine = &engine;
  auto* watched = new WatchedChannel;
  globalEngine = nullptr;
  group->AddChannel(watched);
  SmartChannel reference(&engine);
  ASSERT_TRUE(reference.SetChannel(watched));
  ASSERT_EQ(reference.GetInternalChannel(), watched);
  watched->watcher = &reference;
  // Both are set to the channel first, so a null afterwards shows that the destructor wrote them.
  WatchedChannel::slotDuringDelete = watched;
  WatchedChannel::seenByReference = watched;
  group->RemoveChannel(0);
  EXPECT_EQ(WatchedChannel::slotDuringDelete, nullptr);
  EXPECT_EQ(WatchedChannel::seenByReference, nullptr);
  EXPECT_EQ(reference.GetInternalChannel(), nullptr);
}

TEST_F(GroupTest, StartChannelAndTreeCount) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  group->IncreaseTreeCount();
  group->SetParameterChannel(Add(group, "start"));
  // The count was raised before any parameter channel was set.
  EXPECT_EQ(group->GetTreeCalculateCount(), 0);  // the first step from -1
  auto* start = static_cast<TypedChannel*>(group->GetChannel(0));
  // A start of -1 still calls the channel in slot 0, and each call raises the tree count.
  group->SetStartChannel(-1);
  group->CallStartChannel();
  EXPECT_EQ(start->calls, 1);
  EXPECT_EQ(group->GetTreeCalculateCount(), 1);
  // Slot 5 is empty: nothing is called, but the count still rises.
  group->SetStartChannel(5);
  group->CallStartChannel();
  EXPECT_EQ(start->calls, 1);
  EXPECT_EQ(group->GetTreeCalculateCount(), 2);
  // 29998 more steps take the count from 2 to 30000; the next step wraps it to 0.
  for (int i = 2; i < 30000; ++i) group->IncreaseTreeCount();
  EXPECT_EQ(group->GetTreeCalculateCount(), 30000);
  group->IncreaseTreeCount();
  EXPECT_EQ(group->GetTreeCalculateCount(), 0);
  // Without a parameter channel the group reports the engine's count.
  group->SetParameterChannel(nullptr);
  engine.SetTreeCalculateCount(77);
  EXPECT_EQ(group->GetTreeCalculateCount(), 77);
}

TEST_F(GroupTest, Parameters) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  for (const char* name : {"p0", "p1", "p2"}) {
    ParameterInterfaceInfo info{};
    std::snprintf(info.name, sizeof info.name, "%s", name);
    info.type = kType;
    group->AddParameterInfo(info);
  }
  // Removing a middle entry leaves a hole with a null type and keeps the count at 3; the next add
  // fills that hole at 1.
  group->RemoveParameterInfo(1);
  EXPECT_EQ(group->GetParameterCount(), 3);
  EXPECT_TRUE(group->GetParameterInfo(1).type == NVK_NULL_GUID);
  ParameterInterfaceInfo again{"again", kType};
  EXPECT_EQ(group->AddParameterInfo(again), 1);
  // Removing the last entry shrinks the count to 2.
  group->RemoveParameterInfo(2);
  EXPECT_EQ(group->GetParameterCount(), 2);
  // An index past the end gives an empty entry with a null type and an empty name.
  EXPECT_TRUE(group->GetParameterInfo(99).type == NVK_NULL_GUID);
  EXPECT_STREQ(group->GetParameterInfo(99).name, "");
  ParameterInterfaceInfo longName{};
  std::memset(longName.name, 'x', sizeof longName.name);
  longName.type = kType;
  // Setting index 4 grows the count to 5, and a name without a terminating zero is cut to 39
  // characters.
  group->SetParameterInfo(longName, 4);
  EXPECT_EQ(group->GetParameterCount(), 5);
  EXPECT_EQ(std::strlen(group->GetParameterInfo(4).name), 39u);
}

TEST_F(GroupTest, PublicChannelsByPoolAndName) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Lights", false, -1);
  TypedChannel* light = Add(group, "Light");
  light->SetChannelInterfaceType(VRC_PUBLIC);
  Add(group, "Plain");
  PublicCallInfo info;
  std::strcpy(info.channelName, "light");
  std::strcpy(info.poolName, "LIGHTS");
  // The channel name and pool name match regardless of case, but only a channel marked VRC_PUBLIC
  // is found.
  EXPECT_EQ(group->GetPublicChannel(&info), light);
  std::strcpy(info.channelName, "plain");
  EXPECT_EQ(group->GetPublicChannel(&info), nullptr);  // not public
  std::strcpy(info.channelName, "Light");
  info.poolNr = 1;
  // With pool number 1 even the matching names find nothing.
  EXPECT_EQ(group->GetPublicChannel(&info), nullptr);
  EXPECT_EQ(group->GetPublicChannel(nullptr), nullptr);
}

TEST_F(GroupTest, ParentWindowFallsBackToTheEngines) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  // The handles are only compared and never used as windows.
  auto* window = reinterpret_cast<HWND>(0x1234);
  engine.ext->SetWindowHandle(window);
  // The group has no window of its own yet, so the engine's is returned.
  EXPECT_EQ(group->GetParentWindow(), window);
  group->SetParentWindow(reinterpret_cast<HWND>(0x99));
  EXPECT_EQ(group->GetParentWindow(), reinterpret_cast<HWND>(0x99));
}

// ---- smart references -----------------------------------------------------------

TEST_F(GroupTest, SmartReferenceNeverHandsOutAnotherChannel) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  SmartChannel reference(&engine);
  // A reference refuses null, and it refuses a channel that is not in a group.
  EXPECT_FALSE(reference.SetChannel(nullptr));
  EXPECT_EQ(reference.GetChannel(), nullptr);

  TypedChannel* loose = MakeChannel(&engine, "loose", kType);
  EXPECT_FALSE(reference.SetChannel(loose));
  EXPECT_EQ(reference.GetInternalChannel(), nullptr);
  EXPECT_EQ(reference.GetChannel(), nullptr);
  delete loose;

  // A channel deleted, and a new one in the same slot.
  TypedChannel* first = Add(group, "first");
  ASSERT_TRUE(reference.SetChannel(first));
  EXPECT_EQ(reference.GetChannel(), first);
  SmartChannel copy = reference;
  EXPECT_EQ(copy.GetChannel(), first);
  // After first is deleted and second takes its slot 0, the reference yields null rather than
  // second.
  group->RemoveChannel(0);
  Add(group, "second");
  EXPECT_EQ(reference.GetInternalChannel(), nullptr);

  // A new object at the very address of the deleted one.
  alignas(TypedChannel) static unsigned char storage[sizeof(TypedChannel)];
  globalEngine = &engine;
  auto* before = new (storage) TypedChannel;
  globalEngine = nullptr;
  group->SetChannel(before, 1);
  // The slot, index number and group are set by hand because the object bypasses AddChannel.
  channelInternal.SetChannelIDIndexNr(before, 1);
  channelInternal.SetChannelGroup(before, group);
  ASSERT_TRUE(reference.SetChannel(before));
  ASSERT_EQ(reference.GetInternalChannel(), before);
  before->~TypedChannel();
  globalEngine = &engine;
  auto* after = new (storage) TypedChannel;
  globalEngine = nullptr;
  channelInternal.SetChannelIDIndexNr(after, 1);
  channelInternal.SetChannelGroup(after, group);
  ASSERT_EQ(static_cast<void*>(after), static_cast<void*>(before));
  // Same address, slot and group, yet the rebuilt object is not handed out.
  EXPECT_EQ(reference.GetInternalChannel(), nullptr);
  // The slot is emptied before the destructor runs, and the static storage is never freed.
  group->SetChannel(nullptr, 1);
  after->~TypedChannel();

  // A group deleted, and a new one at the same table index.
  TypedChannel* third = Add(group, "third");
  ASSERT_TRUE(reference.SetChannel(third));
  const int index = group->GetGroupIndex();
  engine.DeleteChannelGroup(index);
  Nvk_ChannelGroup* next = engine.CreateNewGroup("N", false, -1);
  ASSERT_EQ(next->GetGroupIndex(), index);
  Add(next, "x");
  Add(next, "y");
  Add(next, "z");
  EXPECT_EQ(reference.GetInternalChannel(), nullptr);
}

TEST_F(GroupTest, SmartReferenceResolvesByInterfaceType) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("G", false, -1);
  TypedChannel* target = Add(group, "target");
  TypedChannel* custom = Add(group, "custom");
  custom->SetChannelInterfaceType(VRC_CUSTOMCHANNELGET);
  custom->customAnswer = target;
  TypedChannel* parameter = Add(group, "parameter");
  parameter->SetChannelInterfaceType(VRC_PARAMETER);
  SmartChannel reference(&engine);
  reference.SetChannel(custom);
  // For VRC_CUSTOMCHANNELGET, GetChannel returns the channel's answer while GetInternalChannel
  // returns the channel itself.
  EXPECT_EQ(reference.GetChannel(), target);
  EXPECT_EQ(reference.GetInternalChannel(), custom);
  reference.SetChannel(parameter);
  // A VRC_PARAMETER channel is held but yields null from GetChannel.
  EXPECT_EQ(reference.GetChannel(), nullptr);
  EXPECT_EQ(reference.GetInternalChannel(), parameter);
}

}  // namespace
