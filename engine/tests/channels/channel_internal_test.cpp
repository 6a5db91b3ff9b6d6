// Public channels and public calls across groups, parameter placeholders,
// unique public names and dependency collection, over groups held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ChannelTestSupport.h"
#include "Engine.h"

namespace {

const GUID kPump = TestGuid(10);
const GUID kValue = TestGuid(11);
const GUID kOther = TestGuid(12);
const GUID kParent = TestGuid(13);

class PublicCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::SetRegistryFolder(registry.Posix());
    engine.ext->SetInstallDir(install.Windows().c_str());
    ASSERT_TRUE(engine.ext->InitEngine(nullptr, "PublicCallTest"));
    // This install has no file channels: start-up reports their modules missing.
    sink.messages.clear();
  }
  void TearDown() override { engine.ext->Release(); }

  TypedChannel* Add(Nvk_ChannelGroup* group, const char* name, GUID type, int interfaceType = VRC_NORMAL) {
    TypedChannel* channel = MakeChannel(&engine, name, type);
    group->AddChannel(channel);
    if (interfaceType != VRC_NORMAL) channel->SetChannelInterfaceType(interfaceType);
    return channel;
  }
  // A placeholder in group calling channel in pool (instance 0).
  TypedChannel* AddCall(Nvk_ChannelGroup* group, const char* channel, const char* pool, GUID type = kPump) {
    TypedChannel* call = Add(group, "call", type, VRC_PUBLICCALL);
    PublicCallInfo info;
    std::strcpy(info.channelName, channel);
    std::strcpy(info.poolName, pool);
    channelInternal.SetPublicCallInfo(call, info);
    return call;
  }
  // The called group: public "Pump" with a parameter placeholder for
  // parameter 0 ("Speed", a value) at its link 0.
  Nvk_ChannelGroup* MakeCalledGroup(const char* pool) {
    Nvk_ChannelGroup* group = engine.CreateNewGroup(pool, false, -1);
    ParameterInterfaceInfo speed{"Speed", kValue};
    ParameterInterfaceInfo size{"Size", kValue};
    group->AddParameterInfo(speed);
    group->AddParameterInfo(size);
    pump = Add(group, "Pump", kPump, VRC_PUBLIC);
    pump->SetChildCreationCount(1);
    pump->DeclareLink(0, kValue, 5, "Speed");
    TypedChannel* parameter = Add(group, "speed", kValue, VRC_PARAMETER);
    channelInternal.SetParameterInfo(parameter, 0);
    EXPECT_EQ(pump->SetChild(parameter, 0, 0), 0);
    return group;
  }
  // A caller group whose start channel links the placeholder.
  TypedChannel* MakeCaller(Nvk_ChannelGroup* group, TypedChannel* call) {
    TypedChannel* parent = Add(group, "parent", kParent);
    parent->SetChildCreationCount(1);
    parent->DeclareLink(0, NVK_ANY_TYPE_GUID, -1, "All");
    parent->SetChild(call, -1, 0);
    return parent;
  }

  TempFolder registry, install;
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  TypedChannel* pump = nullptr;
};

TEST_F(PublicCallTest, CallResolvesStepsTheCalledGroupAndHandsOverParameters) {
  Nvk_ChannelGroup* called = MakeCalledGroup("Pumps");
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "pump", "PUMPS");  // names compare case-blind
  TypedChannel* parent = MakeCaller(caller, call);
  TypedChannel* speed = Add(caller, "speed value", kValue);
  TypedChannel* size = Add(caller, "size value", kValue);

  // The placeholder's links are the called group's parameters.
  EXPECT_EQ(channelInternal.GetChildCreationCount(call), 2);
  EXPECT_EQ(call->SetChild(speed, 0, 0), 0);
  EXPECT_EQ(call->SetChild(size, 0, 1), 1);
  EXPECT_EQ(Layout(call), "H0.0:speed value H1.0:size value");
  EXPECT_STREQ(channelInternal.GetChildCreateType(call, 1)->linkName, "Size");

  engine.ext->IncreaseTreeCount();
  const int before = called->GetTreeCalculateCount();  // the engine's count between calls
  EXPECT_EQ(before, engine.GetTreeCalculateCount());
  EXPECT_EQ(parent->GetChild(0), pump);
  // While called, the group runs on its own count, stepped by every call.
  const int first = called->GetTreeCalculateCount();
  EXPECT_EQ(parent->GetChild(0), pump);
  EXPECT_EQ(called->GetTreeCalculateCount(), first + 1);
  // The parameter placeholder inside stands for the caller's child 0.
  EXPECT_EQ(pump->GetChild(0), speed);
  EXPECT_EQ(called->GetParameterChannel(1), size);

  // The frame clears the caller: back on the engine's count.
  engine.ext->IncreaseTreeCount();
  EXPECT_EQ(called->GetTreeCalculateCount(), engine.GetTreeCalculateCount());
  EXPECT_EQ(pump->GetChild(0), nullptr);
}

TEST_F(PublicCallTest, ChangedParametersResetTheCallersLinks) {
  Nvk_ChannelGroup* called = MakeCalledGroup("Pumps");
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Pumps");
  ASSERT_EQ(call->SetChild(Add(caller, "speed value", kValue), 0, 0), 0);
  ASSERT_EQ(call->GetChildCount(), 1);
  called->RemoveParameterInfo(1);
  EXPECT_EQ(call->GetChildCount(), 0);
  EXPECT_EQ(channelInternal.GetChildCreationCount(call), 1);
}

TEST_F(PublicCallTest, CallingTimesWhileTracking) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* parent = Add(group, "parent", kParent);
  parent->SetChildCreationCount(1);
  parent->DeclareLink(0, NVK_ANY_TYPE_GUID, -1);
  TypedChannel* child = Add(group, "child", kValue);
  parent->SetChild(child, -1, 0);
  win32::SetTickSource([] { return DWORD{4242}; });
  parent->GetChild(0);
  EXPECT_EQ(channelInternal.GetChannelGetChildTime(child), 0);  // tracking is off
  engine.ext->SetIfTrackChannelCalling(true);
  parent->GetChild(0);
  win32::SetTickSource({});
  engine.ext->SetIfTrackChannelCalling(false);
  EXPECT_EQ(channelInternal.GetChannelGetChildTime(parent), 4242);
  EXPECT_EQ(channelInternal.GetChannelGetChildTime(child), 4242);
}

TEST_F(PublicCallTest, GuardedWorkRunsOncePerCall) {
  MakeCalledGroup("Pumps");
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Pumps");
  TypedChannel* parent = MakeCaller(caller, call);
  call->SetChild(Add(caller, "speed value", kValue), 0, 0);  // a caller with children
  engine.ext->IncreaseTreeCount();
  for (int i = 0; i < 3; ++i) {
    Nvk_Channel* reached = parent->GetChild(0);
    ASSERT_EQ(reached, pump);
    reached->CallChannel();
    reached->CallChannel();  // a second call within the same public call
  }
  EXPECT_EQ(pump->calls, 6);
  EXPECT_EQ(pump->passes, 3);
}

TEST_F(PublicCallTest, ParameterOfAnotherTypeGivesNothing) {
  MakeCalledGroup("Pumps");
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Pumps");
  TypedChannel* parent = MakeCaller(caller, call);
  ParameterInterfaceInfo any{"Any", kOther};
  pump->GetChannelGroup()->SetParameterInfo(any, 0);
  TypedChannel* other = Add(caller, "other", kOther);
  ASSERT_EQ(call->SetChild(other, 0, 0), 0);
  ASSERT_EQ(parent->GetChild(0), pump);
  EXPECT_EQ(pump->GetChild(0), nullptr);  // the placeholder wants a value
}

TEST_F(PublicCallTest, CallWaitsForAGroupLoadedLater) {
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Later");
  TypedChannel* parent = MakeCaller(caller, call);
  EXPECT_EQ(parent->GetChild(0), nullptr);
  EXPECT_EQ(parent->GetChild(0), nullptr);  // one request, still waiting
  Nvk_ChannelGroup* later = MakeCalledGroup("Later");
  later->CheckPublicChannels();
  EXPECT_EQ(parent->GetChild(0), pump);
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(PublicCallTest, PoolNumbersBeyondAnyPoolResolveToNothing) {
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Pumps");
  TypedChannel* parent = MakeCaller(caller, call);
  for (int nr : {-1, 65536, 2000000000}) {
    channelInternal.SetRequestedPublicChannelNr(call, nr);
    EXPECT_EQ(parent->GetChild(0), nullptr) << nr;
  }
  channelInternal.SetRequestedPublicChannelNr(call, 0);
  MakeCalledGroup("Pumps");
  EXPECT_EQ(parent->GetChild(0), pump);
}

TEST_F(PublicCallTest, PublicChannelOfAnotherBaseTypeIsNotUsed) {
  MakeCalledGroup("Pumps");
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Pumps", kOther);
  TypedChannel* parent = MakeCaller(caller, call);
  EXPECT_EQ(parent->GetChild(0), nullptr);
}

TEST_F(PublicCallTest, RemovedPublicChannelIsForgotten) {
  Nvk_ChannelGroup* called = MakeCalledGroup("Pumps");
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Pumps");
  TypedChannel* parent = MakeCaller(caller, call);
  ASSERT_EQ(parent->GetChild(0), pump);
  called->RemoveChannel(pump);
  EXPECT_EQ(parent->GetChild(0), nullptr);
  // Made normal, a public channel is withdrawn as well.
  TypedChannel* second = Add(called, "Pump", kPump, VRC_PUBLIC);
  called->CheckPublicChannels();
  EXPECT_EQ(parent->GetChild(0), second);
  second->SetChannelInterfaceType(VRC_NORMAL);
  EXPECT_EQ(parent->GetChild(0), nullptr);
}

TEST_F(PublicCallTest, UnresolvedCallKeepsItsChildrenUntilItResolves) {
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  TypedChannel* call = AddCall(caller, "Pump", "Later");
  TypedChannel* v[3] = {Add(caller, "v0", kValue), Add(caller, "v1", kValue), Add(caller, "v2", kValue)};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(call->SetChild(v[i], -1, i), i);
  EXPECT_EQ(Layout(call), "0.0:v0 0.1:v1 0.2:v2 L0.3:-");
  EXPECT_EQ(channelInternal.GetChildCreationCount(call), 1);
  Nvk_ChannelGroup* later = MakeCalledGroup("Later");
  later->CheckPublicChannels();
  // Two parameters: the first two children stay, as links 0 and 1.
  EXPECT_EQ(channelInternal.GetChildCreationCount(call), 2);
  EXPECT_EQ(call->GetChildFromLinkPosition(1, 0), v[1]);  // the first link query moves them
  EXPECT_EQ(Layout(call), "H0.0:v0 H1.0:v1");
}

TEST_F(PublicCallTest, AutoLoadOfAMissingFileIsTriedOnce) {
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  caller->SetChannelGroupFileName("Z:\\project\\main.cgr");
  TypedChannel* call = AddCall(caller, "Pump", "Far");
  PublicCallInfo info = channelInternal.GetPublicCallInfo(call);
  std::strcpy(info.fileName, ".\\sub\\far.cgr");
  info.autoLoadGroup = true;
  channelInternal.SetPublicCallInfo(call, info);
  TypedChannel* parent = MakeCaller(caller, call);
  sink.messages.clear();
  EXPECT_EQ(parent->GetChild(0), nullptr);
  std::vector<std::string> texts;
  for (auto& m : sink.messages) texts.push_back(m.second);
  // The group loader's own messages come first.
  const auto at = std::find(texts.begin(), texts.end(), "Couldn't autoload group");
  ASSERT_GE(texts.end() - at, 4);
  EXPECT_EQ(at[1], ".\\sub\\far.cgr");
  EXPECT_EQ(at[2], "Z:\\project\\main.cgr");
  EXPECT_EQ(at[3], "Z:\\project\\sub\\far.cgr");
  EXPECT_FALSE(channelInternal.GetAutoLoadGroup(call));
  sink.messages.clear();
  EXPECT_EQ(parent->GetChild(0), nullptr);
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(PublicCallTest, LoadedGroupWithoutTheChannelSwitchesAutoLoadOff) {
  engine.CreateNewGroup("Far", false, -1);
  Nvk_ChannelGroup* caller = engine.CreateNewGroup("Main", false, -1);
  caller->SetChannelGroupFileName("Z:\\project\\main.cgr");
  TypedChannel* call = AddCall(caller, "Pump", "Far");
  PublicCallInfo info = channelInternal.GetPublicCallInfo(call);
  std::strcpy(info.fileName, "far.cgr");
  info.autoLoadGroup = true;
  channelInternal.SetPublicCallInfo(call, info);
  TypedChannel* parent = MakeCaller(caller, call);
  sink.messages.clear();
  EXPECT_EQ(parent->GetChild(0), nullptr);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages[0].second, "Nvk_Channel::GetPublicChannelForPublicCall error looking for channel");
  EXPECT_EQ(sink.messages[1].second, "call  : is a public channel looking for a non existing channel");
  EXPECT_EQ(sink.messages.back().second, "Autoload turned off");
  EXPECT_FALSE(channelInternal.GetAutoLoadGroup(call));
  sink.messages.clear();
  EXPECT_EQ(parent->GetChild(0), nullptr);
  EXPECT_TRUE(sink.messages.empty());
}

// ---- unique public names ------------------------------------------------------

struct NameCase {
  const char* existing;
  const char* added;
  const char* result;
};

TEST_F(PublicCallTest, DuplicatePublicNamesAreNumbered) {
  const NameCase cases[] = {
      {"Light", "Light", "Light(02)"},     {"Light(02)", "light(02)", "light(03)"},
      {"Light(09)", "Light(09)", "Light(10)"}, {"Light(50)", "Light(50)", "Light(50)(02)"},
      {"x)", "x)", "x)(02)"},               {"ab", "AB", "AB(02)"},
      {"Unique", "Other", "Other"},
  };
  for (const NameCase& c : cases) {
    Nvk_ChannelGroup* group = engine.CreateNewGroup("Names", false, -1);
    Add(group, c.existing, kValue, VRC_PUBLIC);
    TypedChannel* added = Add(group, c.added, kValue, VRC_PUBLIC);
    EXPECT_STREQ(added->GetChannelName(), c.result) << c.existing << " + " << c.added;
    engine.DeleteChannelGroup(group->GetGroupIndex());
  }
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Lights", false, -1);
  Add(group, "Light", kValue, VRC_PUBLIC);
  EXPECT_STREQ(Add(group, "Light", kValue, VRC_PUBLIC)->GetChannelName(), "Light(02)");
  EXPECT_STREQ(Add(group, "Light", kValue, VRC_PUBLIC)->GetChannelName(), "Light(03)");
  // Normal channels may share names.
  EXPECT_STREQ(Add(group, "Light", kValue)->GetChannelName(), "Light");
}

TEST_F(PublicCallTest, NameAtTheLengthCapStillBecomesUnique) {
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Names", false, -1);
  const std::string longName(500, 'n');
  Add(group, longName.c_str(), kValue, VRC_PUBLIC);
  TypedChannel* added = Add(group, longName.c_str(), kValue, VRC_PUBLIC);
  EXPECT_EQ(std::string(added->GetChannelName()), std::string(496, 'n') + "(02)");
  TypedChannel* third = Add(group, longName.c_str(), kValue, VRC_PUBLIC);
  EXPECT_EQ(std::string(third->GetChannelName()), std::string(496, 'n') + "(03)");
}

// ---- dependencies ---------------------------------------------------------------

class DependingChannel : public TypedChannel {
 public:
  void DoDependencyInit(Nvk_List* list) override {
    AddDLLDepend("helper.dll", list);
    AddDLLDepend("helper.dll", list);
    AddDLLDepend(nullptr, list);
  }
};

TEST_F(PublicCallTest, DependenciesListTheTypeAndItsModules) {
  globalEngine = &engine;
  DependingChannel channel;
  globalEngine = nullptr;
  channel.recordType.typeGuid = kPump;
  channel.recordType.baseTypeGuid = kValue;  // not registered: nothing is added for it
  Nvk_List list;
  channelInternal.GetChannelDepenency(&channel, &list);
  channelInternal.GetChannelDepenency(&channel, &list);  // once per type
  ASSERT_EQ(list.GetItemCount(), 1);
  auto* entry = static_cast<ChannelDependency*>(list.GetItem(0));
  EXPECT_TRUE(entry->type == kPump);
  ASSERT_EQ(entry->moduleNames.GetItemCount(), 2);
  EXPECT_STREQ(static_cast<Nvk_String*>(entry->moduleNames.GetItem(1))->GetString(), "helper.dll");
  channel.AddChannelGuidDepend(kOther, &list);  // no such type registered
  EXPECT_EQ(list.GetItemCount(), 1);
  delete entry;
}

}  // namespace
