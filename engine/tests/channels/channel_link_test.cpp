// The link model of Nvk_Channel: declaring links, SetChild in all its cases
// and the slot layout that results, the child getters and the render guard.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChannelLinks.h"
#include "ChannelTestSupport.h"
#include "win32_ext.h"

namespace {

const GUID kTypeA = TestGuid(1);
const GUID kTypeB = TestGuid(2);
const GUID kTypeC = TestGuid(3);
const GUID kTypeD = TestGuid(4);  // base type A

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = MakeChannel(&engine, "parent", kTypeC);
    // Link 0 numbered (type A), link 1 a list of any type, link 2 numbered (type B).
    parent->SetChildCreationCount(3);
    parent->DeclareLink(0, kTypeA, 10, "First");
    parent->DeclareLink(1, NVK_ANY_TYPE_GUID, -1, "List");
    parent->DeclareLink(2, kTypeB, 12, "Last");
    children["a"] = MakeChannel(&engine, "a", kTypeA);
    children["b"] = MakeChannel(&engine, "b", kTypeB);
    children["c"] = MakeChannel(&engine, "c", kTypeC);
    children["d"] = MakeChannel(&engine, "d", kTypeD, kTypeA);
  }
  void TearDown() override {
    delete parent;
    for (auto& entry : children) delete entry.second;
  }
  Nvk_Channel* Child(const std::string& name) {
    if (name == "self") return parent;
    auto found = children.find(name);
    return found == children.end() ? nullptr : found->second;
  }

  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  TypedChannel* parent = nullptr;
  std::map<std::string, TypedChannel*> children;
};

struct Link {
  const char* child;
  int targetChannel;
  int targetChildTypeNr;
};

struct SetChildCase {
  const char* what;
  std::vector<Link> before;
  Link link;
  int result;
  const char* layout;
  const char* firstMessage;  // info message, nullptr: none
};

const SetChildCase kSetChildCases[] = {
    {"numbered link takes a child", {}, {"a", 0, 0}, 0, "H0.0:a L1.0:- H2.0:-", nullptr},
    {"numbered link replaces its child; base type fits", {{"a", 0, 0}}, {"d", 0, 0}, 0, "H0.0:d L1.0:- H2.0:-",
     nullptr},
    {"list appends before its head", {}, {"a", -1, 1}, 1, "H0.0:- 1.0:a L1.1:- H2.0:-", nullptr},
    {"position beyond the end pads with empty entries", {}, {"b", 3, 1}, 4,
     "H0.0:- 1.0:- 1.1:- 1.2:- 1.3:b L1.4:- H2.0:-", nullptr},
    {"existing position is replaced", {{"b", 3, 1}}, {"c", 0, 1}, 1, "H0.0:- 1.0:c 1.1:- 1.2:- 1.3:b L1.4:- H2.0:-",
     nullptr},
    {"position equal to the count appends", {{"a", -1, 1}}, {"b", 1, 1}, 2, "H0.0:- 1.0:a 1.1:b L1.2:- H2.0:-",
     nullptr},
    {"numbered link after list entries answers its link number", {{"a", -1, 1}}, {"b", 0, 2}, 2,
     "H0.0:- 1.0:a L1.1:- H2.0:b", nullptr},
    {"type the link does not accept", {}, {"c", 0, 0}, -1, "H0.0:- L1.0:- H2.0:-",
     "Nvk_Channel::SetChild child can't link at this position"},
    {"targetChannel below -1", {}, {"a", -5, 0}, -1, "H0.0:- L1.0:- H2.0:-",
     "Nvk_Channel::SetChild targetChannel<-1 is out of range"},
    {"link out of range relinks by type", {}, {"a", 0, 7}, 0, "H0.0:a L1.0:- H2.0:-",
     "Nvk_Channel::SetChild targetChildTypeNr is out of range"},
    {"relinking passes an occupied numbered link", {{"a", 0, 0}}, {"d", 0, 7}, 1, "H0.0:a 1.0:d L1.1:- H2.0:-",
     "Nvk_Channel::SetChild targetChildTypeNr is out of range"},
    {"link -1 fills the first empty list entry", {{"b", 2, 1}}, {"c", -1, -1}, 1,
     "H0.0:- 1.0:c 1.1:- 1.2:b L1.3:- H2.0:-", nullptr},
    {"link -1 with a position uses it in the list", {}, {"c", 1, -1}, 2, "H0.0:- 1.0:- 1.1:c L1.2:- H2.0:-",
     nullptr},
    {"no child", {}, {"none", 0, 0}, -1, "H0.0:- L1.0:- H2.0:-", nullptr},
    {"the channel itself", {}, {"self", -1, 1}, -1, "H0.0:- L1.0:- H2.0:-", nullptr},
};

TEST_F(LinkTest, SetChildCasesAndSlotLayout) {
  EXPECT_EQ(Layout(parent), "H0.0:- L1.0:- H2.0:-");
  for (const SetChildCase& c : kSetChildCases) {
    parent->RemoveChildren();
    for (const Link& l : c.before) ASSERT_GE(parent->SetChild(Child(l.child), l.targetChannel, l.targetChildTypeNr), 0);
    sink.messages.clear();
    EXPECT_EQ(parent->SetChild(Child(c.link.child), c.link.targetChannel, c.link.targetChildTypeNr), c.result)
        << c.what;
    EXPECT_EQ(Layout(parent), c.layout) << c.what;
    if (c.firstMessage) {
      ASSERT_FALSE(sink.messages.empty()) << c.what;
      EXPECT_EQ(sink.messages[0], std::make_pair(int(NVK_MESSAGE_INFO), std::string(c.firstMessage))) << c.what;
    } else {
      EXPECT_TRUE(sink.messages.empty()) << c.what << ": " << sink.messages[0].second;
    }
  }
}

TEST_F(LinkTest, RefusedTypeReportsTheLinkAndTheThreeGuids) {
  parent->SetChild(Child("c"), 0, 0);
  std::vector<std::string> texts;
  for (auto& m : sink.messages) texts.push_back(m.second);
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[1], "channeL : parent");
  EXPECT_EQ(texts[2], "channeL link : c");
  EXPECT_EQ(texts[3].rfind("targetChildTypeNr :", 0), 0u);
  EXPECT_EQ(texts[4], "7E570001-1234-4567-89AB-000000000000");  // accepted type
  EXPECT_EQ(texts[5], "7E570003-1234-4567-89AB-000000000000");
}

TEST_F(LinkTest, RelinkingReportsWhatItRelinks) {
  parent->SetChild(Child("a"), 0, 7);
  ASSERT_EQ(sink.messages.size(), 6u);
  EXPECT_EQ(sink.messages[1].second, "a");
  EXPECT_EQ(sink.messages[5].second, "Relinking");
}

TEST_F(LinkTest, LinkPositionsAndTheEmptyTail) {
  EXPECT_EQ(parent->SetChild(Child("a"), -1, 1), 1);
  EXPECT_EQ(Layout(parent), "H0.0:- 1.0:a L1.1:- H2.0:-");
  EXPECT_EQ(parent->GetChildLinkPositionCount(1), 1);
  EXPECT_EQ(parent->GetChildLinkPositionCount(0), 0);
  EXPECT_EQ(parent->GetChildLinkPositionCount(9), 0);
  EXPECT_EQ(parent->GetChildFromLinkPosition(1, 0), Child("a"));
  EXPECT_EQ(parent->GetChildFromLinkPosition(1, 1), nullptr);  // the empty tail
  EXPECT_EQ(parent->GetChildFromLinkPosition(1, 2), nullptr);
  EXPECT_EQ(parent->GetChildFromLinkPosition(1, -1), nullptr);
  parent->SetChild(Child("b"), 0, 2);
  EXPECT_EQ(parent->GetChildFromLinkPosition(2, 0), Child("b"));
  EXPECT_EQ(parent->GetChild(3), Child("b"));
  EXPECT_EQ(parent->GetChild(4), nullptr);
  EXPECT_EQ(parent->GetChild(-1), nullptr);
  EXPECT_EQ(channelInternal.GetChildLinkPosition(parent, 1), 1);
  EXPECT_EQ(channelInternal.GetChildLinkPosition(parent, 9), -1);
}

TEST_F(LinkTest, ChildrenByType) {
  parent->SetChild(Child("d"), 0, 0);
  parent->SetChild(Child("a"), -1, 1);
  parent->SetChild(Child("c"), -1, 1);
  EXPECT_EQ(parent->GetChildTypeCount(kTypeA), 2);  // d by its base type
  EXPECT_EQ(parent->GetChildTypeCount(kTypeD), 1);
  EXPECT_EQ(parent->GetChildTypeCount(kTypeB), 0);
  EXPECT_EQ(parent->GetChildFromLinkGuid(kTypeA, 0), Child("d"));
  EXPECT_EQ(parent->GetChildFromLinkGuid(kTypeA, 1), Child("a"));
  EXPECT_EQ(parent->GetChildFromLinkGuid(kTypeA, 2), nullptr);
}

TEST_F(LinkTest, RemovingChildrenKeepsTheHeads) {
  parent->SetChild(Child("a"), 0, 0);
  parent->SetChild(Child("b"), 2, 1);
  parent->RemoveChild(0);
  parent->RemoveChild(99);
  EXPECT_EQ(Layout(parent), "H0.0:- 1.0:- 1.1:- 1.2:b L1.3:- H2.0:-");
  channelInternal.SortChilderen(parent);
  EXPECT_EQ(Layout(parent), "H0.0:- 1.0:b L1.1:- H2.0:-");
  channelInternal.RemoveChildPosition(parent, 1);
  EXPECT_EQ(Layout(parent), "H0.0:- L1.0:- H2.0:-");
  parent->SetChild(Child("a"), 0, 0);
  parent->SetChild(Child("c"), 1, 1);
  parent->RemoveChildren();
  EXPECT_EQ(Layout(parent), "H0.0:- L1.0:- H2.0:-");
  channelInternal.ReleaseChilderen(parent);
  EXPECT_EQ(parent->GetChildCount(), 0);
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 0);
}

TEST_F(LinkTest, RemoveChildByChannelEmptiesEverySlotOfIt) {
  parent->SetChild(Child("a"), 0, 0);
  parent->SetChild(Child("a"), -1, 1);
  parent->SetChild(Child("b"), -1, 1);
  channelInternal.RemoveChild(parent, Child("a"));
  EXPECT_EQ(Layout(parent), "H0.0:- 1.0:- 1.1:b L1.2:- H2.0:-");
}

TEST_F(LinkTest, DeclaringLinks) {
  // A request link already in use is refused; list links may repeat.
  parent->DeclareLink(3, kTypeA, 10);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0], std::make_pair(int(NVK_MESSAGE_ERROR),
                                             std::string("Can't add child creation with the same request link!")));
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 3);
  parent->DeclareLink(3, kTypeA, -1, "Second list");
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 4);
  EXPECT_EQ(Layout(parent), "H0.0:- L1.0:- H2.0:- L3.0:-");
  ChildCreation* creation = channelInternal.GetChildCreateType(parent, 3);
  ASSERT_NE(creation, nullptr);
  EXPECT_STREQ(creation->linkName, "Second list");
  EXPECT_EQ(creation->linkInfo, channelInternal.GetChildInfo(parent, 3));
  EXPECT_EQ(channelInternal.GetChildCreateType(parent, 4), nullptr);
  EXPECT_EQ(channelInternal.GetChildCreateType(parent, -1), nullptr);

  // A link name is kept to 101 characters.
  ChildCreation longName;
  std::memset(longName.linkName, 'n', sizeof longName.linkName);
  parent->SetChildCreateType(longName, 4);
  EXPECT_EQ(std::strlen(channelInternal.GetChildCreateType(parent, 4)->linkName), 101u);

  parent->DeclareLink(-1, kTypeA, 40);
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 5);
  parent->SetChildCreationCount(7);
  EXPECT_EQ(parent->GetChildCount(), 0);
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 0);
}

// Channels that declare alike share what they declared until a link's
// description is asked for: that link then has one of its own, holding every
// value declared, and what is written through it is what the engine reads
// for that channel's link alone.
TEST_F(LinkTest, WritesThroughALinksDescriptionAreSeenByThatLinkAlone) {
  TypedChannel* twin = MakeChannel(&engine, "twin", kTypeC);
  twin->SetChildCreationCount(3);
  twin->DeclareLink(0, kTypeA, 10, "First");
  twin->DeclareLink(1, NVK_ANY_TYPE_GUID, -1, "List");
  twin->DeclareLink(2, kTypeB, 12, "Last");

  ChildCreation* first = channelInternal.GetChildCreateType(parent, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(channelInternal.GetChildCreateType(parent, 0), first);
  EXPECT_NE(channelInternal.GetChildCreateType(twin, 0), first);
  EXPECT_EQ(first->acceptedType.typeGuid, kTypeA);
  EXPECT_EQ(first->acceptedType.baseTypeGuid, kTypeA);
  EXPECT_EQ(first->acceptedType.interfaceVersion, ZELVO_INTERFACE_VERSION);
  EXPECT_EQ(first->requestLink, 10);
  EXPECT_FALSE(first->reserved);
  EXPECT_FALSE(first->createDefaultChild);
  EXPECT_STREQ(first->linkName, "First");
  EXPECT_EQ(first->defaultChildType, NVK_NULL_GUID);
  EXPECT_EQ(first->linkInfo, channelInternal.GetChildInfo(parent, 0));

  // The accepted type, changed for the parent's link 0 only.
  first->acceptedType.typeGuid = kTypeB;
  EXPECT_EQ(parent->SetChild(Child("a"), 0, 0), -1);
  EXPECT_EQ(parent->SetChild(Child("b"), 0, 0), 0);
  EXPECT_EQ(twin->SetChild(Child("b"), 0, 0), -1);
  EXPECT_EQ(twin->SetChild(Child("a"), 0, 0), 0);
  EXPECT_EQ(channelInternal.SetChildByType(parent, Child("d"), -1), 1);  // d (type A) goes to the list
  EXPECT_EQ(Layout(parent), "H0.0:b 1.0:d L1.1:- H2.0:-");

  // A description that has lost its head: the link is not reached.
  ChildCreation* last = channelInternal.GetChildCreateType(parent, 2);
  ASSERT_NE(last, nullptr);
  last->linkInfo = nullptr;
  sink.messages.clear();
  EXPECT_EQ(parent->SetChild(Child("b"), 0, 2), -1);
  ASSERT_FALSE(sink.messages.empty());
  EXPECT_EQ(sink.messages.back().second, "Nvk_Channel::SetChild childCreation->childInfo==NULL group not found?");
  EXPECT_EQ(parent->GetChildFromLinkPosition(0, 0), Child("b"));
  EXPECT_EQ(parent->GetChildFromLinkPosition(2, 0), nullptr);
  EXPECT_EQ(twin->SetChild(Child("b"), 0, 2), 2);
  EXPECT_EQ(twin->GetChildFromLinkPosition(2, 0), Child("b"));

  // The request link a later declaration is checked against.
  first->requestLink = 30;
  parent->DeclareLink(3, kTypeA, 10, "Again");
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 4);
  sink.messages.clear();
  parent->DeclareLink(4, kTypeA, 30);
  EXPECT_EQ(channelInternal.GetChildCreationCount(parent), 4);
  ASSERT_EQ(sink.messages.size(), 1u);
  EXPECT_EQ(sink.messages[0].second, "Can't add child creation with the same request link!");
  twin->DeclareLink(3, kTypeA, 30);
  EXPECT_EQ(channelInternal.GetChildCreationCount(twin), 4);
  delete twin;
}

// More distinct descriptions than the engine keeps shared: every link still
// holds exactly what it declared.
TEST_F(LinkTest, LinksDeclaredInThousandsOfWaysKeepTheirOwnValues) {
  std::vector<TypedChannel*> made;
  for (int i = 0; i < 6000; ++i) {
    TypedChannel* channel = MakeChannel(&engine, nullptr, kTypeC);
    channel->SetChildCreationCount(1);
    const std::string name = "Link " + std::to_string(i);
    channel->DeclareLink(0, i % 2 ? kTypeA : kTypeB, i, name.c_str(), i % 3 == 0, TestGuid(100 + i));
    made.push_back(channel);
  }
  for (int i = 0; i < 6000; ++i) {
    SCOPED_TRACE(i);
    TypedChannel* channel = made[static_cast<size_t>(i)];
    EXPECT_EQ(channel->SetChild(Child(i % 2 ? "a" : "b"), 0, 0), 0);
    const ChildCreation* creation = channelInternal.GetChildCreateType(channel, 0);
    ASSERT_NE(creation, nullptr);
    EXPECT_EQ(creation->acceptedType.typeGuid, i % 2 ? kTypeA : kTypeB);
    EXPECT_EQ(creation->requestLink, i);
    EXPECT_EQ(creation->createDefaultChild, i % 3 == 0);
    EXPECT_EQ(creation->linkName, "Link " + std::to_string(i));
    EXPECT_EQ(creation->defaultChildType, TestGuid(100 + i));
    EXPECT_EQ(creation->linkInfo, channelInternal.GetChildInfo(channel, 0));
    delete channel;
  }
}

TEST_F(LinkTest, NewChannelDefaults) {
  TypedChannel* fresh = Child("a") ? MakeChannel(&engine, nullptr, kTypeA) : nullptr;
  EXPECT_EQ(fresh->GetChildCount(), 0);
  EXPECT_EQ(fresh->GetChannelName(), nullptr);
  EXPECT_EQ(fresh->GetChannelIDIndexNr(), -1);
  EXPECT_EQ(fresh->GetChannelGroup(), nullptr);
  EXPECT_EQ(fresh->GetChannelInterfaceType(), VRC_NORMAL);
  EXPECT_EQ(fresh->GetChild(0), nullptr);
  EXPECT_FALSE(channelInternal.GetIfUniqueChannel(fresh));
  delete fresh;
}

TEST_F(LinkTest, RenderGuardOncePerTreeCount) {
  TypedChannel* channel = Child("a") ? children["a"] : nullptr;
  engine.SetTreeCalculateCount(5);
  EXPECT_TRUE(channel->Guard());
  EXPECT_FALSE(channel->Guard());
  engine.SetTreeCalculateCount(6);
  EXPECT_TRUE(channel->Guard());
  channelInternal.SetIgnoreTreeCount(channel, true);
  EXPECT_TRUE(channel->Guard());
  EXPECT_TRUE(channel->Guard());
}

TEST_F(LinkTest, NamesKeepAtMost500Characters) {
  TypedChannel* channel = children["a"];
  channel->SetChannelName(std::string(600, 'x').c_str());
  EXPECT_EQ(std::string(channel->GetChannelName()), std::string(500, 'x'));
  channel->SetChannelName(nullptr);
  EXPECT_EQ(std::strlen(channel->GetChannelName()), 500u);
}

TEST_F(LinkTest, TimeStampStartsFromRandAndGrowsByTheClock) {
  srand(1);
  TypedChannel* channel = MakeChannel(&engine, "stamp", kTypeA);
  EXPECT_EQ(channel->GetTimeStamp(), 41u);  // the first value of seed 1
  win32::SetTickSource([] { return DWORD{1000}; });
  channel->SetTimeStamp();
  win32::SetTickSource({});
  EXPECT_EQ(channel->GetTimeStamp(), 41u + 1000u + 1u);
  delete channel;
}

struct InterfaceChange {
  int from;
  int to;
  int result;
  const char* message;  // error, nullptr: none
};

TEST_F(LinkTest, InterfaceTypeChanges) {
  const InterfaceChange cases[] = {
      {VRC_NORMAL, VRC_PUBLIC, VRC_PUBLIC, nullptr},
      {VRC_PUBLIC, VRC_NORMAL, VRC_NORMAL, nullptr},
      {VRC_NORMAL, 9, 9, nullptr},
      {VRC_PUBLICCALL, VRC_NORMAL, VRC_PUBLICCALL,
       "Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_PUBLICCALL"},
      {VRC_PARAMETER, VRC_PUBLIC, VRC_PARAMETER,
       "Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_PARAMETER"},
      {VRC_CUSTOMCHANNELGET, VRC_NORMAL, VRC_CUSTOMCHANNELGET,
       "Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_CUSTOMCHANNELGET"},
      {VRC_CUSTOMCHANNELGET, VRC_CUSTOMCHANNELGET_PUBLIC, VRC_CUSTOMCHANNELGET_PUBLIC, nullptr},
  };
  for (const InterfaceChange& c : cases) {
    TypedChannel* channel = MakeChannel(&engine, "x", kTypeA);
    channel->SetChannelInterfaceType(c.from);
    sink.messages.clear();
    channel->SetChannelInterfaceType(c.to);
    EXPECT_EQ(channel->GetChannelInterfaceType(), c.result) << c.from << "->" << c.to;
    if (c.message) {
      ASSERT_EQ(sink.messages.size(), 1u);
      EXPECT_EQ(sink.messages[0].second, c.message);
    } else {
      EXPECT_TRUE(sink.messages.empty());
    }
    delete channel;
  }
}

TEST_F(LinkTest, PlaceholdersDropTheirLinksAndGetTheirRecords) {
  TypedChannel* channel = parent;
  channel->SetChild(Child("a"), 0, 0);
  channel->SetChannelInterfaceType(VRC_PARAMETER);
  EXPECT_EQ(channel->GetChildCount(), 0);
  ASSERT_NE(channelInternal.GetParameterInfo(channel), nullptr);
  channelInternal.SetParameterInfo(channel, 4);
  EXPECT_EQ(channelInternal.GetParameterInfo(channel)->parameterIndex, 4);

  TypedChannel* call = MakeChannel(&engine, "call", kTypeA);
  EXPECT_EQ(channelInternal.GetParameterInfo(call), nullptr);
  EXPECT_FALSE(channelInternal.SetAutoLoadGroup(call, true));
  call->SetChannelInterfaceType(VRC_PUBLICCALL);
  const PublicCallInfo info = channelInternal.GetPublicCallInfo(call);
  EXPECT_STREQ(info.channelName, "No Name");
  EXPECT_STREQ(info.poolName, "No Pool");
  EXPECT_STREQ(info.fileName, "No File");
  EXPECT_EQ(info.poolNr, 0);
  EXPECT_FALSE(info.autoLoadGroup);
  EXPECT_EQ(info.dynamicAutoLoadGroup, 0);
  EXPECT_TRUE(channelInternal.SetDynamicAutoLoadGroup(call, true));
  EXPECT_TRUE(channelInternal.GetDynamicAutoLoadGroup(call));
  EXPECT_EQ(channelInternal.GetPublicCallInfo(call).dynamicAutoLoadGroup, 0);
  EXPECT_TRUE(channelInternal.SetAutoLoadGroup(call, true));
  EXPECT_FALSE(channelInternal.GetDynamicAutoLoadGroup(call));
  EXPECT_TRUE(channelInternal.GetAutoLoadGroup(call));
  // Declaring links on a placeholder does nothing.
  call->DeclareLink(0, kTypeA, 3);
  EXPECT_EQ(call->GetChildCount(), 0);
  delete call;
}

// Channels of one kind declare the same links one after the other (a group
// load makes thousands); each gets what the first got: its slots, messages,
// link descriptions, and lists that grow alike.
TEST_F(LinkTest, ChannelsDeclaringAlikeGetAlikeLinks) {
  struct Declared {
    int index;
    GUID accepted;
    int requestLink;
  };
  const struct Kind {
    const char* what;
    std::vector<Declared> links;
    size_t refused;  // declarations refused with a message
  } kinds[] = {
      {"a numbered link and a list", {{0, NVK_ANY_TYPE_GUID, 10}, {1, NVK_ANY_TYPE_GUID, -1}}, 0},
      {"a list and a typed link", {{0, kTypeA, -1}, {1, kTypeB, 12}}, 0},
      {"two numbered links", {{0, NVK_ANY_TYPE_GUID, 11}, {1, NVK_ANY_TYPE_GUID, 10}}, 0},
      {"the same request link twice", {{0, NVK_ANY_TYPE_GUID, 10}, {1, NVK_ANY_TYPE_GUID, 10}}, 1},
      {"three links", {{0, NVK_ANY_TYPE_GUID, -1}, {1, kTypeA, 11}, {2, NVK_ANY_TYPE_GUID, -1}}, 0},
      {"out of order", {{1, NVK_ANY_TYPE_GUID, -1}, {0, NVK_ANY_TYPE_GUID, 10}}, 0},
      {"one declared twice", {{0, NVK_ANY_TYPE_GUID, 10}, {0, NVK_ANY_TYPE_GUID, -1}, {1, kTypeA, 11}}, 0},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    struct Made {
      std::string layout;
      std::vector<std::pair<int, std::string>> messages;
      std::vector<std::string> descriptions;
    };
    auto make = [&] {
      Made made;
      std::unique_ptr<TypedChannel> channel(MakeChannel(&engine, "alike", kTypeC));
      sink.messages.clear();
      channel->SetChildCreationCount(static_cast<int>(kind.links.size()));
      for (const Declared& d : kind.links) channel->DeclareLink(d.index, d.accepted, d.requestLink, "Link");
      made.messages = sink.messages;
      for (int i = 0; i < 40; ++i) channel->SetChild(Child(i % 2 ? "a" : "b"), -1, -1);
      channel->SetChild(Child("a"), 0, 1);
      made.layout = Layout(channel.get());
      for (int link = 0; link < channelInternal.GetChildCreationCount(channel.get()); ++link) {
        const ChildCreation* creation = channelInternal.GetChildCreateType(channel.get(), link);
        made.descriptions.push_back(
            creation ? std::to_string(creation->requestLink) + " " + creation->linkName + " " +
                           std::to_string(creation->linkInfo ? creation->linkInfo->slotIndex : -1)
                     : "none");
      }
      return made;
    };
    const Made first = make();
    EXPECT_EQ(first.messages.size(), kind.refused);
    for (int again = 0; again < 2; ++again) {
      const Made next = make();
      EXPECT_EQ(next.layout, first.layout);
      EXPECT_EQ(next.messages, first.messages);
      EXPECT_EQ(next.descriptions, first.descriptions);
    }
  }
}

// A list declared as the last link grows at the end of the records: each
// entry goes in where the head was and the head moves up, numbered as
// everywhere else (also past an empty record, and after padded entries).
TEST_F(LinkTest, ListDeclaredLastGrowsAtTheEnd) {
  struct Declared {
    int index;
    int requestLink;
  };
  const struct Shape {
    const char* what;
    std::vector<Declared> links;
    const char* start;
    std::vector<std::pair<Link, const char*>> steps;  // each step and the layout after it
  } shapes[] = {
      {"a list alone",
       {{0, -1}},
       "L0.0:-",
       {{{"a", -1, 0}, "0.0:a L0.1:-"},
        {{"b", -1, 0}, "0.0:a 0.1:b L0.2:-"},
        {{"c", 2, 0}, "0.0:a 0.1:b 0.2:c L0.3:-"},
        {{"d", 5, 0}, "0.0:a 0.1:b 0.2:c 0.3:- 0.4:- 0.5:d L0.6:-"},
        {{"a", -1, 0}, "0.0:a 0.1:b 0.2:c 0.3:- 0.4:- 0.5:d 0.6:a L0.7:-"},
        {{"b", 1, 0}, "0.0:a 0.1:b 0.2:c 0.3:- 0.4:- 0.5:d 0.6:a L0.7:-"}}},
      {"a numbered link, then the list",
       {{0, 10}, {1, -1}},
       "H0.0:- L1.0:-",
       {{{"a", -1, 1}, "H0.0:- 1.0:a L1.1:-"},
        {{"b", 0, 0}, "H0.0:b 1.0:a L1.1:-"},
        {{"c", -1, 1}, "H0.0:b 1.0:a 1.1:c L1.2:-"}}},
      {"the list after an empty record",
       {{0, 10}, {2, -1}},
       "H0.0:- ~ L2.0:-",
       {{{"a", -1, 2}, "H0.0:- ~ 2.0:a L2.1:-"}, {{"b", -1, 2}, "H0.0:- ~ 2.0:a 2.1:b L2.2:-"}}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::unique_ptr<TypedChannel> channel(MakeChannel(&engine, "list", kTypeC));
    channel->SetChildCreationCount(static_cast<int>(shape.links.size()));
    for (const Declared& d : shape.links) channel->DeclareLink(d.index, NVK_ANY_TYPE_GUID, d.requestLink);
    EXPECT_EQ(Layout(channel.get()), shape.start);
    for (const auto& [link, layout] : shape.steps) {
      channel->SetChild(Child(link.child), link.targetChannel, link.targetChildTypeNr);
      EXPECT_EQ(Layout(channel.get()), layout);
      for (int slot = 0; slot < channel->GetChildCount(); ++slot) {
        const ChildInfo* record = channelInternal.GetChildInfo(channel.get(), slot);
        EXPECT_EQ(channel->GetChildFast(slot), record ? record->child : nullptr) << "slot " << slot;
      }
    }
  }
}

// A link read from a record is made as SetChild makes it: the same slots,
// children, positions and messages, for every link and position a record
// can name (the common ones are made without SetChild's general checks).
TEST(LinkReadTest, LinksReadFromARecordAreMadeAsSetChildMakesThem) {
  RecordingSink sink;
  SinkScope scope(&sink);
  EngineInterface engine;
  const struct Step {
    const char* child;  // "self": the channel itself, "none": NULL
    int position;
    int link;
  } steps[] = {
      {"a", 0, 0},  {"a", 0, 0},   {"b", -1, 1},  {"c", 1, 1},   {"a", 2, 1},   {"b", 6, 1},    {"c", 0, 1},
      {"a", 3, 1},  {"b", 0, 2},   {"c", 0, 2},   {"b", 0, 3},   {"a", -1, 0},  {"b", 0, 7},    {"a", -1, -1},
      {"a", -2, 1}, {"self", 0, 0}, {"none", 0, 1}, {"c", 12, 1}, {"d", 0, 0},   {"a", 0, 4},
  };
  for (const bool placeholder : {false, true}) {
    SCOPED_TRACE(placeholder ? "a placeholder" : "an ordinary channel");
    std::map<std::string, std::unique_ptr<TypedChannel>> made;
    auto make = [&](const char* key, const char* name, GUID type, GUID base) {
      made[key].reset(MakeChannel(&engine, name, type, base));
      return made[key].get();
    };
    // Alike, names included (the messages name the channel).
    TypedChannel* bySetChild = make("by SetChild", "parent", TestGuid(3), TestGuid(3));
    TypedChannel* asRead = make("as read", "parent", TestGuid(3), TestGuid(3));
    for (TypedChannel* channel : {bySetChild, asRead}) {
      // Link 0 numbered (any type), 1 a list (any type), 2 numbered (type B), 3 a list (type A).
      channel->SetChildCreationCount(4);
      channel->DeclareLink(0, NVK_ANY_TYPE_GUID, 10);
      channel->DeclareLink(1, NVK_ANY_TYPE_GUID, -1);
      channel->DeclareLink(2, TestGuid(2), 12);
      channel->DeclareLink(3, TestGuid(1), -1);
      if (placeholder) channel->SetChannelInterfaceType(VRC_PUBLICCALL);
    }
    make("a", "a", TestGuid(1), TestGuid(1));
    make("b", "b", TestGuid(2), TestGuid(2));
    make("c", "c", TestGuid(3), TestGuid(3));
    make("d", "d", TestGuid(4), TestGuid(1));
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.child) + " at " + std::to_string(step.position) + " of link " +
                   std::to_string(step.link));
      auto child = [&](TypedChannel* channel) -> Nvk_Channel* {
        if (std::string(step.child) == "self") return channel;
        if (std::string(step.child) == "none") return nullptr;
        return made[step.child].get();
      };
      sink.messages.clear();
      bySetChild->SetChild(child(bySetChild), step.position, step.link);
      const auto expectedMessages = sink.messages;
      sink.messages.clear();
      ChannelLinks::LinkRead(asRead, child(asRead), step.position, step.link);
      EXPECT_EQ(sink.messages, expectedMessages);
      ASSERT_EQ(Layout(asRead), Layout(bySetChild));
      for (int slot = 0; slot < bySetChild->GetChildCount(); ++slot)
        EXPECT_EQ(asRead->GetChildFast(slot), bySetChild->GetChildFast(slot)) << "slot " << slot;
    }
  }
}

}  // namespace
