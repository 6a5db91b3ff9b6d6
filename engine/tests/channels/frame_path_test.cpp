// The frame's fast paths: GetChildFast and GetChild read a slot array that
// every change of the child records keeps in step; CheckRenderCountFast reads
// the count in force through one pointer. Both must answer exactly as the
// records and the long rule do.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <new>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ChannelTestSupport.h"
#include "win32_ext.h"

// While set, the nothrow form of new[] fails for arrays of fewer than 33
// pointers: the slot arrays of a few children. A list's own arrays (33 entries
// and a front word, made with the same form) are left alone, so only the
// slots go missing.
static std::atomic<bool> failNothrowArrays{false};
static std::atomic<int> failedArrays{0};

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (failNothrowArrays.load() && size < 33 * sizeof(void*)) {
    ++failedArrays;
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

const GUID kType = TestGuid(40);

class FramePathTest : public ::testing::Test {
 protected:
  TypedChannel* Add(Nvk_ChannelGroup* target, const char* name) {
    TypedChannel* channel = MakeChannel(&engine, name, kType);
    target->AddChannel(channel);
    return channel;
  }
  // Link 0 numbered, link 1 a list, link 2 numbered; all of any type.
  static void Declare(TypedChannel* channel) {
    channel->SetChildCreationCount(3);
    channel->DeclareLink(0, NVK_ANY_TYPE_GUID, 10, "First");
    channel->DeclareLink(1, NVK_ANY_TYPE_GUID, -1, "List");
    channel->DeclareLink(2, NVK_ANY_TYPE_GUID, 12, "Last");
  }

  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Frame", false, -1);
};

// The engine's exported definitions, reached through their addresses as
// modules built against earlier headers reach them; called by name, the
// published operations are answered inline.
Nvk_Channel* ExportedGetChild(Nvk_Channel* channel, int slot) {
  static Nvk_Channel* (Nvk_Channel::*volatile const getChild)(int) = &Nvk_Channel::GetChild;
  return (channel->*getChild)(slot);
}
int ExportedGetChildCount(Nvk_Channel* channel) {
  static int (Nvk_Channel::*volatile const getChildCount)() = &Nvk_Channel::GetChildCount;
  return (channel->*getChildCount)();
}

// Every slot, and a few outside the range, answers what its record holds,
// through the fast, the published and the exported getter alike.
void ExpectSlotsMatchRecords(TypedChannel* channel) {
  const int count = channel->GetChildCount();
  EXPECT_EQ(channel->GetChildCountFast(), count);
  EXPECT_EQ(ExportedGetChildCount(channel), count);
  if (ChildCreation* last = channelInternal.GetChildCreateType(channel, 2)) {
    ASSERT_NE(last->linkInfo, nullptr);
    EXPECT_EQ(count, last->linkInfo->slotIndex + 1);  // link 2's head is the last slot
  }
  for (int slot = -2; slot < count + 2; ++slot) {
    const ChildInfo* record = channelInternal.GetChildInfo(channel, slot);
    Nvk_Channel* expected = record ? record->child : nullptr;
    EXPECT_EQ(channel->GetChildFast(slot), expected) << "slot " << slot << " of " << count;
    EXPECT_EQ(channel->GetChild(slot), expected) << "slot " << slot << " of " << count;
    EXPECT_EQ(ExportedGetChild(channel, slot), expected) << "slot " << slot << " of " << count;
  }
}

TEST_F(FramePathTest, SlotsFollowEveryLinkChange) {
  TypedChannel* parent = Add(group, "parent");
  Declare(parent);
  TypedChannel* a = Add(group, "a");
  TypedChannel* b = Add(group, "b");
  TypedChannel* c = Add(group, "c");
  TypedChannel* d = Add(group, "d");

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* layout;  // nullptr: not checked
  };
  const std::vector<Step> steps = {
      {"numbered link set", [&] { parent->SetChild(a, 0, 0); }, "H0.0:a L1.0:- H2.0:-"},
      {"list appends", [&] { parent->SetChild(b, -1, 1), parent->SetChild(c, -1, 1); },
       "H0.0:a 1.0:b 1.1:c L1.2:- H2.0:-"},
      {"list entry replaced", [&] { parent->SetChild(d, 0, 1); }, "H0.0:a 1.0:d 1.1:c L1.2:- H2.0:-"},
      {"numbered children replaced", [&] { parent->SetChild(b, 0, 0), parent->SetChild(a, 0, 2); },
       "H0.0:b 1.0:d 1.1:c L1.2:- H2.0:a"},
      {"list padded beyond its end", [&] { parent->SetChild(a, 5, 1); },
       "H0.0:b 1.0:d 1.1:c 1.2:- 1.3:- 1.4:- 1.5:a L1.6:- H2.0:a"},
      {"slot emptied", [&] { parent->RemoveChild(2); }, "H0.0:b 1.0:d 1.1:- 1.2:- 1.3:- 1.4:- 1.5:a L1.6:- H2.0:a"},
      // Five slots stay inline, more go to an owned array: a change made in
      // one must be there after a move to the other.
      {"numbered child replaced in the owned array", [&] { parent->SetChild(c, 0, 0); },
       "H0.0:c 1.0:d 1.1:- 1.2:- 1.3:- 1.4:- 1.5:a L1.6:- H2.0:a"},
      {"empty entries dropped", [&] { channelInternal.SortChilderen(parent); }, "H0.0:c 1.0:d 1.1:a L1.2:- H2.0:a"},
      {"numbered child replaced inline", [&] { parent->SetChild(d, 0, 0); }, "H0.0:d 1.0:d 1.1:a L1.2:- H2.0:a"},
      {"list grown into the owned array again", [&] { parent->SetChild(b, -1, 1); },
       "H0.0:d 1.0:d 1.1:a 1.2:b L1.3:- H2.0:a"},
      {"list grown far past its first capacity",
       [&] {
         for (int i = 0; i < 100; ++i) parent->SetChild(i % 2 ? b : c, -1, 1);
       },
       nullptr},
      {"entry removed by position", [&] { channelInternal.RemoveChildPosition(parent, 1); }, nullptr},
      {"child deleted from the group", [&] { group->RemoveChannel(c->GetChannelIDIndexNr()); }, nullptr},
      {"children removed", [&] { parent->RemoveChildren(); }, "H0.0:- L1.0:- H2.0:-"},
      {"linked again", [&] { parent->SetChild(d, -1, 1), parent->SetChild(b, 0, 2); }, "H0.0:- 1.0:d L1.1:- H2.0:b"},
      {"links dropped", [&] { parent->SetChildCreationCount(0); }, ""},
      {"links declared again", [&] { Declare(parent), parent->SetChild(a, 0, 2); }, "H0.0:- L1.0:- H2.0:a"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    if (step.layout) {
      EXPECT_EQ(Layout(parent), step.layout);
    }
    ExpectSlotsMatchRecords(parent);
  }
}

// Without memory for an owned slot array the records answer, through the
// fast getter too; the next change that finds memory makes the array again.
TEST_F(FramePathTest, SlotsLostForWantOfMemoryAnswerFromTheRecords) {
  TypedChannel* parent = Add(group, "parent");
  Declare(parent);
  TypedChannel* a = Add(group, "a");
  TypedChannel* b = Add(group, "b");
  parent->SetChild(a, 0, 0);
  parent->SetChild(b, -1, 1);
  ASSERT_EQ(parent->GetChildCount(), 4);  // inline slots
  failNothrowArrays = true;
  const int added = parent->SetChild(a, -1, 1), more = parent->SetChild(b, -1, 1);
  failNothrowArrays = false;
  ASSERT_GT(failedArrays.load(), 0);
  EXPECT_EQ(Layout(parent), "H0.0:a 1.0:b 1.1:a 1.2:b L1.3:- H2.0:-");
  EXPECT_EQ(added, 2);
  EXPECT_EQ(more, 3);
  ExpectSlotsMatchRecords(parent);
  parent->SetChild(a, 0, 2);
  EXPECT_EQ(Layout(parent), "H0.0:a 1.0:b 1.1:a 1.2:b L1.3:- H2.0:a");
  ExpectSlotsMatchRecords(parent);
  parent->SetChild(a, -1, 1);  // finds memory: the array is made again
  ExpectSlotsMatchRecords(parent);
  channelInternal.SortChilderen(parent);  // back to inline slots
  ExpectSlotsMatchRecords(parent);
}

TEST_F(FramePathTest, ChildOfAnotherInterfaceTypeIsResolvedTheLongWay) {
  TypedChannel* answer = Add(group, "answer");
  struct Case {
    const char* what;
    int type;
    bool resolvesToItself;
    Nvk_Channel* expected;  // when it does not
  };
  const Case cases[] = {
      {"public", VRC_PUBLIC, true, nullptr},
      {"an unknown type acts as normal", 7, true, nullptr},
      {"custom get", VRC_CUSTOMCHANNELGET, false, answer},
      {"custom get and public", VRC_CUSTOMCHANNELGET_PUBLIC, false, answer},
      {"parameter without a caller", VRC_PARAMETER, false, nullptr},
      {"public call that does not resolve", VRC_PUBLICCALL, false, nullptr},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    TypedChannel* parent = Add(group, "parent");
    Declare(parent);
    TypedChannel* child = Add(group, "child");
    child->customAnswer = answer;
    ASSERT_EQ(parent->SetChild(child, -1, 1), 1);
    ASSERT_EQ(parent->GetChildFast(1), child);
    // The type changes after the link was made: the parent's slot still names the child.
    child->SetChannelInterfaceType(test.type);
    Nvk_Channel* expected = test.resolvesToItself ? child : test.expected;
    EXPECT_EQ(parent->GetChildFast(1), expected);
    EXPECT_EQ(parent->GetChild(1), expected);
    EXPECT_EQ(ExportedGetChild(parent, 1), expected);
  }
}

TEST_F(FramePathTest, CallTrackingGoesTheLongWay) {
  TypedChannel* parent = Add(group, "parent");
  Declare(parent);
  TypedChannel* child = Add(group, "child");
  parent->SetChild(child, 0, 0);
  const std::pair<const char*, std::function<Nvk_Channel*()>> getters[] = {
      {"fast", [&] { return parent->GetChildFast(0); }},
      {"published", [&] { return parent->GetChild(0); }},
      {"exported", [&] { return ExportedGetChild(parent, 0); }},
  };
  DWORD tick = 777;
  win32::SetTickSource([&] { return tick; });
  for (const auto& [what, getter] : getters) {
    SCOPED_TRACE(what);
    ++tick;
    engine.ext->SetIfTrackChannelCalling(true);
    EXPECT_EQ(getter(), child);
    engine.ext->SetIfTrackChannelCalling(false);
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(parent), static_cast<int>(tick));
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(child), static_cast<int>(tick));
  }
  win32::SetTickSource({});
}

// The fast getter goes the long way while any engine of the process tracks
// calls; the long way asks the channel's own engine.
TEST_F(FramePathTest, TrackingOfAnotherEngineChangesNoAnswer) {
  TypedChannel* parent = Add(group, "parent");
  Declare(parent);
  TypedChannel* child = Add(group, "child");
  parent->SetChild(child, 0, 0);
  win32::SetTickSource([] { return DWORD{555}; });
  {
    EngineInterface other;
    other.ext->SetIfTrackChannelCalling(true);
    EXPECT_EQ(parent->GetChildFast(0), child);
    EXPECT_EQ(parent->GetChildFast(1), nullptr);
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(parent), 0);  // this engine does not track
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(child), 0);
  }  // gone while tracking
  engine.ext->SetIfTrackChannelCalling(true);
  EXPECT_EQ(parent->GetChildFast(0), child);
  EXPECT_EQ(channelInternal.GetChannelGetChildTime(parent), 555);
  engine.ext->SetIfTrackChannelCalling(false);
  win32::SetTickSource({});
}

// Engines switch tracking on and off in any order: the fast getter takes the
// long way, empty slots included, until the last tracking engine stops.
TEST_F(FramePathTest, TrackingCountsEveryEngineUntilTheLastStops) {
  TypedChannel* parent = Add(group, "parent");
  Declare(parent);
  TypedChannel* child = Add(group, "child");
  parent->SetChild(child, 0, 0);
  EngineInterface other;
  DWORD tick = 100;
  win32::SetTickSource([&] { return tick; });
  struct Step {
    const char* what;
    bool thisTracks, otherTracks;
  };
  const Step steps[] = {
      {"this engine", true, false},         {"this one twice", true, false},  {"both", true, true},
      {"the other stops first", true, false}, {"this one stops", false, false}, {"the other alone", false, true},
      {"both again", true, true},           {"this one stops first", false, true}, {"none", false, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    engine.ext->SetIfTrackChannelCalling(step.thisTracks);
    other.ext->SetIfTrackChannelCalling(step.otherTracks);
    const int before = channelInternal.GetChannelGetChildTime(parent);
    const int childBefore = channelInternal.GetChannelGetChildTime(child);
    ++tick;
    EXPECT_EQ(parent->GetChildFast(1), nullptr);  // the list's empty end
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(parent), step.thisTracks ? static_cast<int>(tick) : before);
    ++tick;
    EXPECT_EQ(parent->GetChildFast(0), child);
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(parent), step.thisTracks ? static_cast<int>(tick) : before);
    EXPECT_EQ(channelInternal.GetChannelGetChildTime(child), step.thisTracks ? static_cast<int>(tick) : childBefore);
    ExpectSlotsMatchRecords(parent);
  }
  win32::SetTickSource({});
}

TEST_F(FramePathTest, RenderGuardFollowsTheCountInForce) {
  TypedChannel* inTable = Add(group, "in the table");
  Nvk_ChannelGroup outside(&engine);  // a group the engine does not hold
  TypedChannel* inOutside = Add(&outside, "outside");
  TypedChannel* noGroup = MakeChannel(&engine, "no group", kType);
  TypedChannel* caller = Add(group, "caller");
  Nvk_ChannelGroup* called = engine.CreateNewGroup("Called", false, -1);
  TypedChannel* inCalled = Add(called, "called");

  struct Step {
    const char* what;
    std::function<void()> change;
    // What GuardFast answers twice in a row, per channel.
    std::vector<std::pair<TypedChannel*, std::pair<bool, bool>>> expected;
  };
  const std::pair<bool, bool> once{true, false}, never{false, false}, always{true, true};
  const std::vector<Step> steps = {
      {"first frame", [&] { engine.ext->IncreaseTreeCount(); },
       {{inTable, once}, {inOutside, once}, {noGroup, once}, {inCalled, once}}},
      {"same frame", [] {}, {{inTable, never}, {inOutside, never}, {noGroup, never}, {inCalled, never}}},
      {"next frame", [&] { engine.ext->IncreaseTreeCount(); }, {{inTable, once}, {inOutside, once}, {inCalled, once}}},
      {"count set by hand", [&] { engine.SetTreeCalculateCount(12345); },
       {{inTable, once}, {inOutside, once}, {noGroup, once}, {inCalled, once}}},
      {"long guard first", [&] { engine.ext->IncreaseTreeCount(), inTable->GuardExported(); }, {{inTable, never}}},
      {"the lowest int set by hand", [&] { engine.SetTreeCalculateCount(INT32_MIN); },
       {{inTable, once}, {inOutside, once}, {noGroup, once}, {inCalled, once}}},
      {"a caller steps the called group's own count",
       [&] { called->SetParameterChannel(caller), called->IncreaseTreeCount(); }, {{inCalled, once}, {inTable, never}}},
      {"each call again", [&] { called->IncreaseTreeCount(); }, {{inCalled, once}}},
      {"the caller deleted: back on the engine's count", [&] { group->RemoveChannel(caller->GetChannelIDIndexNr()); },
       {{inCalled, once}}},
      {"frame clears the caller", [&] { engine.ext->IncreaseTreeCount(); },
       {{inCalled, once}, {inTable, once}, {noGroup, once}}},
      {"moved to the called group", [&] { group->TransferChannel(inTable->GetChannelIDIndexNr(), called); },
       {{inTable, never}}},
      {"ignore flag", [&] { channelInternal.SetIgnoreTreeCount(inCalled, true); }, {{inCalled, always}}},
      {"ignore flag off", [&] { channelInternal.SetIgnoreTreeCount(inCalled, false); }, {{inCalled, never}}},
      {"ignoring while moved to another group",
       [&] {
         channelInternal.SetIgnoreTreeCount(inCalled, true);
         called->TransferChannel(inCalled->GetChannelIDIndexNr(), group);
       },
       {{inCalled, always}}},
      {"ignore flag off in the new group", [&] { channelInternal.SetIgnoreTreeCount(inCalled, false); },
       {{inCalled, never}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    for (const auto& [channel, answers] : step.expected) {
      SCOPED_TRACE(channel->GetChannelName());
      EXPECT_EQ(channel->GuardFast(), answers.first);
      EXPECT_EQ(channel->GuardFast(), answers.second);
      EXPECT_EQ(channel->Guard(), answers.second);  // the published and exported forms agree
      EXPECT_EQ(channel->GuardExported(), answers.second);
    }
  }
  delete noGroup;
}

}  // namespace
