// A group file written by hand from the format tables loads into the channels,
// links, placeholders, parameters and pool it describes, and the writer gives
// back the same bytes; pool numbers and instances of groups loaded from files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>

#include "GroupFixture.h"
#include "GroupTestSupport.h"

std::vector<NodeCall> nodeCalls;

extern "C" __attribute__((visibility("default"))) void GroupTestJournal(const char* name, int worked) {
  nodeCalls.push_back({name, worked});
}

namespace {

class GroupFileTest : public GroupEngineTest {
 protected:
  std::string Fixture() {
    WriteBytes(data.Posix() + "/fixture.cgr", Hex(kFixtureGroup));
    return "T:\\fixture.cgr";
  }
};

TEST_F(GroupFileTest, HandWrittenFileLoadsAndIsWrittenBackByteForByte) {
  const std::string file = Fixture();
  Nvk_ChannelGroup group(engine);
  ASSERT_TRUE(group.LoadChannelGroupFromFile(file.c_str(), true)) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(sink.messages.empty()) << ::testing::PrintToString(Texts());

  ASSERT_EQ(group.GetChannelCount(), 4);
  EXPECT_EQ(group.GetChannel(1), nullptr);  // the empty slot
  Nvk_Channel* main = group.GetChannel(0);
  Nvk_Channel* call = group.GetChannel(2);
  Nvk_Channel* value = group.GetChannel(3);
  ASSERT_TRUE(main && call && value);
  EXPECT_STREQ(main->GetChannelName(), "Main");
  EXPECT_TRUE(channelInternal.GetIgnoreTreeCount(main));
  EXPECT_EQ(value->GetChannelIDIndexNr(), 3);
  EXPECT_EQ(value->GetChannelGroup(), &group);

  // The forward links were made once their channels had been read.
  EXPECT_EQ(channelInternal.GetInternalChild(main, 0), call);
  EXPECT_EQ(main->GetChildLinkPositionCount(1), 1);
  EXPECT_EQ(channelInternal.GetInternalChild(main, 1), value);
  EXPECT_EQ(main->GetChildCount(), 3);

  EXPECT_EQ(call->GetChannelInterfaceType(), VRC_PUBLICCALL);
  const PublicCallInfo info = channelInternal.GetPublicCallInfo(call);
  EXPECT_STREQ(info.channelName, "Lamp");
  EXPECT_STREQ(info.poolName, "Lights");
  EXPECT_STREQ(info.fileName, ".\\lights.cgr");
  EXPECT_EQ(info.poolNr, 0);
  EXPECT_FALSE(info.autoLoadGroup);
  EXPECT_EQ(value->GetChannelInterfaceType(), VRC_PARAMETER);
  ASSERT_NE(channelInternal.GetParameterInfo(value), nullptr);
  EXPECT_EQ(channelInternal.GetParameterInfo(value)->parameterIndex, 0);

  ASSERT_EQ(group.GetParameterCount(), 1);
  EXPECT_STREQ(group.GetParameterInfo(0).name, "Value");
  EXPECT_EQ(group.GetParameterInfo(0).type, kNodeType);
  EXPECT_STREQ(group.GetPoolName(), "Tools");
  EXPECT_EQ(group.GetPoolNr(), 0);
  EXPECT_EQ(group.GetStartChannel(), 0);
  EXPECT_EQ(group.GetUniqueGroupGuid(), kFixtureGroupGuid);

  ASSERT_TRUE(group.SaveChannelGroup("T:\\written.cgr"));
  EXPECT_STREQ(group.GetChannelGroupFileName(), "T:\\written.cgr");
  EXPECT_EQ(ReadBytes(data.Posix() + "/written.cgr"), Hex(kFixtureGroup));
}

// A placeholder whose call does not resolve keeps its children in its
// temporary link and writes them back as links 0 and 1.
TEST_F(GroupFileTest, UnresolvedPlaceholderKeepsItsChildren) {
  const char* const file = R"(
'NVKG' 'CHCO' 04000000 03000000
'CHIX' 04000000 00000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHIC' 01000000 00 'CHNA' 05000000 'Call' 00 'CHIT' 04000000 02000000
'CHES' B0010000 'Lamp' Z76 'Gone' Z76 Z260 00000000 00 000000 00000000
'CHLC' 04000000 02000000
'CHLI' 04000000 01000000 'CHUL' 04000000 00000000 'CHRP' 04000000 00000000
'CHLI' 04000000 02000000 'CHUL' 04000000 01000000 'CHRP' 04000000 00000000
'CHIX' 04000000 01000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHIC' 01000000 00 'CHNA' 02000000 'A' 00 'CHIT' 04000000 00000000
'CHLC' 04000000 02000000 'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 00000000
                         'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 01000000
'CHIX' 04000000 02000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHIC' 01000000 00 'CHNA' 02000000 'B' 00 'CHIT' 04000000 00000000
'CHLC' 04000000 02000000 'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 00000000
                         'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 01000000
'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000
'CINA' 05000000 'Main' 00 'CGGG' 10000000 67452301 AB89 EFCD 0123456789ABCDEF
)";
  WriteBytes(data.Posix() + "/call.cgr", Hex(file));
  Nvk_ChannelGroup group(engine);
  ASSERT_TRUE(group.LoadChannelGroupFromFile("T:\\call.cgr", true)) << ::testing::PrintToString(Texts());
  Nvk_Channel* call = group.GetChannel(0);
  EXPECT_EQ(channelInternal.GetInternalChild(call, 0), group.GetChannel(1));
  EXPECT_EQ(channelInternal.GetInternalChild(call, 1), group.GetChannel(2));
  ASSERT_TRUE(group.SaveChannelGroup("T:\\again.cgr"));
  EXPECT_EQ(ReadBytes(data.Posix() + "/again.cgr"), Hex(file));
  EXPECT_TRUE(sink.messages.empty()) << ::testing::PrintToString(Texts());
}

// The zlib translator's wrapping: "NRKF" with the translator's id, then the
// unpacked size, the packed size and the zlib stream.
Bytes ZipWrapped(const Bytes& payload) {
  uLongf length = compressBound(payload.size());
  Bytes stream(length);
  compress(stream.data(), &length, payload.data(), payload.size());
  stream.resize(length);
  auto u32 = [](uint32_t v) {
    char text[12];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
    return std::string(text);
  };
  Bytes out = Hex("'NRKF' 10000000 A18ECF1A EE8E 78C7 7745D2C5A196BB7A 'ZIOS' 04000000 " +
                  u32(static_cast<uint32_t>(payload.size())) + " 'ZINS' 04000000 " +
                  u32(static_cast<uint32_t>(stream.size())) + " 'ZICB' " + u32(static_cast<uint32_t>(stream.size())));
  out.insert(out.end(), stream.begin(), stream.end());
  return out;
}

TEST_F(GroupFileTest, WrappedFileIsUnwrappedFirst) {
  WriteBytes(data.Posix() + "/wrapped.cgr", ZipWrapped(ZipWrapped(Hex(kFixtureGroup))));
  Nvk_ChannelGroup group(engine);
  ASSERT_TRUE(group.LoadChannelGroupFromFile("T:\\wrapped.cgr", true)) << ::testing::PrintToString(Texts());
  EXPECT_EQ(group.GetChannelCount(), 4);
  EXPECT_STREQ(group.GetPoolName(), "Tools");
  ASSERT_TRUE(group.SaveChannelGroup("T:\\plain.cgr"));
  EXPECT_EQ(ReadBytes(data.Posix() + "/plain.cgr"), Hex(kFixtureGroup));
}

TEST_F(GroupFileTest, GroupWithoutPoolNameAndFreeParameterEntries) {
  Nvk_ChannelGroup group(engine);
  ParameterInterfaceInfo a{"A", kNodeType}, b{"B", kNodeType}, c{"C", kNodeType};
  group.AddParameterInfo(a);
  group.AddParameterInfo(b);
  group.AddParameterInfo(c);
  group.RemoveParameterInfo(1);
  Nvk_Channel* unnamed = engine->InitChannelFromType(kNodeType, nullptr, false);
  group.AddChannel(unnamed);
  ASSERT_TRUE(group.SaveChannelGroup("T:\\plain.cgr"));

  Nvk_ChannelGroup read(engine);
  ASSERT_TRUE(read.LoadChannelGroupFromFile("T:\\plain.cgr", true));
  EXPECT_STREQ(read.GetPoolName(), "No Name Instance");
  EXPECT_STREQ(read.GetChannel(0)->GetChannelName(), " ");
  ASSERT_EQ(read.GetParameterCount(), 3);
  EXPECT_STREQ(read.GetParameterInfo(1).name, "NoInterface");
  EXPECT_EQ(read.GetParameterInfo(1).type, NVK_NULL_GUID);
  EXPECT_STREQ(read.GetParameterInfo(2).name, "C");
  EXPECT_EQ(read.GetUniqueGroupGuid(), group.GetUniqueGroupGuid());
}

TEST_F(GroupFileTest, UnwritableFileIsReported) {
  Nvk_ChannelGroup group(engine);
  EXPECT_FALSE(group.SaveChannelGroup("T:\\missing\\folder\\x.cgr"));
  EXPECT_TRUE(Reported("Couldn't create channel group file:  T:\\missing\\folder\\x.cgr"));
  EXPECT_FALSE(group.LoadChannelGroupFromFile("T:\\nothing.cgr", true));
  EXPECT_TRUE(Reported("Couldn't load project file"));
}

// Pool names and instance numbers of groups the engine loads from files.
TEST_F(GroupFileTest, PoolRulesHoldForLoadedGroups) {
  const std::string file = Fixture();
  Nvk_ChannelGroup* first = engine->LoadChannelGroup(file.c_str(), nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->GetPoolName(), "Tools");  // from the file
  EXPECT_EQ(first->GetPoolNr(), 0);
  EXPECT_EQ(engine->GetPoolGroup("tools", 0), first);

  // A second load of the same file would be instance 1 of a pool that is no array.
  sink.messages.clear();
  EXPECT_EQ(engine->LoadChannelGroup(file.c_str(), nullptr), nullptr);
  EXPECT_TRUE(Reported("Engine::LoadChannelGroup Pool name already exists"));
  EXPECT_EQ(engine->GetHighInstance("Tools"), 0);

  // Into a named pool: instance 0, whatever the file says.
  Nvk_ChannelGroup* named = engine->LoadChannelGroup(file.c_str(), "Named");
  ASSERT_NE(named, nullptr);
  EXPECT_STREQ(named->GetPoolName(), "Named");
  EXPECT_EQ(named->GetPoolNr(), 0);
  sink.messages.clear();
  EXPECT_EQ(engine->LoadChannelGroup(file.c_str(), "Named"), nullptr);
  EXPECT_TRUE(Reported("Engine::LoadChannelGroup wanted to load a channel group in a non array pool"));

  // An array pool: instances made by CreateNewGroup and filled from the file
  // keep their pool; both carry the file's group GUID.
  Nvk_ChannelGroup* a0 = engine->CreateNewGroup("Row", true, -1);
  Nvk_ChannelGroup* a1 = engine->CreateNewGroup("Row", true, -1);
  ASSERT_TRUE(a0 && a1);
  ASSERT_TRUE(a0->LoadChannelGroupFromFile(file.c_str(), false));
  ASSERT_TRUE(a1->LoadChannelGroupFromFile(file.c_str(), false));
  EXPECT_EQ(a0->GetPoolNr(), 0);
  EXPECT_EQ(a1->GetPoolNr(), 1);
  EXPECT_STREQ(a1->GetPoolName(), "Row");
  EXPECT_EQ(a0->GetUniqueGroupGuid(), a1->GetUniqueGroupGuid());
  EXPECT_EQ(engine->LoadChannelGroup(file.c_str(), "Row"), nullptr);
  EXPECT_TRUE(Reported("Engine::LoadChannelGroup Pool name already exists"));

  // A loaded pool that is no array takes no second instance but through the array flag.
  sink.messages.clear();
  EXPECT_EQ(engine->CreateNewGroup("Tools", false, -1), nullptr);
  EXPECT_TRUE(Reported("Engine::CreateNewGroup non array group created with same name"));
  Nvk_ChannelGroup* above = engine->CreateNewGroup("Tools", true, -1);
  ASSERT_NE(above, nullptr);
  EXPECT_EQ(above->GetPoolNr(), 1);
}

}  // namespace
