// Group files as outside input: missing, oversized, truncated and miscounted
// chunks end in a clear message and a clean failure (or a well-defined load),
// never in a crash, a hang or a read past the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "GroupFixture.h"
#include "GroupTestSupport.h"

namespace {

// One channel record of a node at index 0 with the given chunks after "CHNA".
std::string NodeSlot(const std::string& index, const std::string& rest) {
  return "'CHIX' 04000000 " + index + " 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001 'CHNA' 02000000 'N' 00 " +
         rest;
}

struct HostileCase {
  const char* name;
  std::string bytes;
  bool loads;
  const char* message;  // a part of one of the messages; empty: none
};

class HostileGroupTest : public GroupBufferTest {
 protected:
  HostileGroupTest() : GroupBufferTest("T:\\hostile.cgr") {}
};

TEST_F(HostileGroupTest, TableOfInputs) {
  const std::string links = "'CHLC' 04000000 00000000 ";
  const HostileCase cases[] = {
      {"only the required chunks", "'NVKG' 'CHCO' 04000000 00000000", true, ""},
      {"empty data", "", false, "Unknown format channel group"},
      {"another format", "'NVKX' 'CHCO' 04000000 00000000", false, "Unknown format channel group"},
      {"no item count", "'NVKG' 'CHSC' 04000000 00000000", false, "No itemcount"},
      {"item count of eight bytes", "'NVKG' 'CHCO' 08000000 0100000000000000", false, "No itemcount"},
      {"item count beyond the data", "'NVKG' 'CHCO' 04000000 FFFFFF7F 'CHIX' 04000000 FFFFFFFF", false,
       "item count larger than the file"},
      {"missing index header", "'NVKG' 'CHCO' 04000000 01000000 'CHSC' 04000000 00000000", false,
       "Couldn't find channel index header"},
      {"index beyond the count", "'NVKG' 'CHCO' 04000000 01000000 " + NodeSlot("05000000", links), false,
       "channel index out of range"},
      {"index below -1", "'NVKG' 'CHCO' 04000000 01000000 " + NodeSlot("FEFFFFFF", links), false,
       "channel index out of range"},
      {"index used twice",
       "'NVKG' 'CHCO' 04000000 02000000 " + NodeSlot("00000000", links) + NodeSlot("00000000", links), false,
       "channel index used twice"},
      {"first channel without CHID",
       "'NVKG' 'CHCO' 04000000 01000000 'CHIX' 04000000 00000000 'CHNA' 02000000 'N' 00 " + links, false,
       "Couldn't find channel DLL!"},
      {"unknown type",
       "'NVKG' 'CHCO' 04000000 01000000 'CHIX' 04000000 00000000 'CHID' 10000000 Z16 " + links, false,
       "Couldn't find channel DLL!"},
      {"passed-over type chunks",
       "'NVKG' 'ENVR' 03000000 010203 'CHCO' 04000000 01000000 'CHIX' 04000000 00000000 "
       "'CHID' 10000000 110F1E5A 0000 0040 8000000000000001 'CHNM' 02000000 'T' 00 'CHVE' 04000000 07000000 "
       "'CHBG' 10000000 Z16 'CHNA' 02000000 'N' 00 " + links,
       true, ""},
      {"no channel name", "'NVKG' 'CHCO' 04000000 01000000 'CHIX' 04000000 00000000 "
                          "'CHID' 10000000 110F1E5A 0000 0040 8000000000000001 " + links,
       false, "Couldn't find channel name header"},
      {"name larger than the data",
       "'NVKG' 'CHCO' 04000000 01000000 'CHIX' 04000000 00000000 "
       "'CHID' 10000000 110F1E5A 0000 0040 8000000000000001 'CHNA' F0FFFF7F 'N' 00 " + links,
       false, "Couldn't find channel name header"},
      {"no link count", "'NVKG' 'CHCO' 04000000 01000000 " + NodeSlot("00000000", "'CHSC' 04000000 00000000"),
       false, "Couldn't find channel linkcount header"},
      {"link count beyond the data",
       "'NVKG' 'CHCO' 04000000 01000000 " + NodeSlot("00000000", "'CHLC' 04000000 FFFFFF7F 'CHLI' 04000000 FFFFFFFF"),
       false, "Couldn't find channel links header"},
      {"link position beyond the cap",
       "'NVKG' 'CHCO' 04000000 01000000 " +
           NodeSlot("00000000", "'CHLC' 04000000 01000000 'CHLI' 04000000 00000000 'CHUL' 04000000 01000000 "
                                "'CHRP' 04000000 00000100"),
       true, "link position out of range"},
      {"link position below -1",
       "'NVKG' 'CHCO' 04000000 02000000 " + NodeSlot("00000000", links) +
           NodeSlot("01000000", "'CHLC' 04000000 01000000 'CHLI' 04000000 00000000 'CHUL' 04000000 01000000 "
                                "'CHRP' 04000000 FEFFFFFF"),
       true, "Nvk_Channel::SetChild targetChannel<-1 is out of range"},
      {"parameter records fewer than counted",
       "'NVKG' 'CHCO' 04000000 00000000 'CHSC' 04000000 00000000 'CGIC' 04000000 FFFFFF7F "
       "'CGII' 38000000 'P' Z39 Z16",
       true, ""},
      {"pool name larger than the data",
       "'NVKG' 'CHCO' 04000000 00000000 'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000 "
       "'CINA' FFFFFFFF 'P' 00",
       true, ""},
      {"pool name of no bytes",
       "'NVKG' 'CHCO' 04000000 00000000 'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000 "
       "'CINA' 00000000",
       true, ""},
      {"group GUID of 20 bytes",
       "'NVKG' 'CHCO' 04000000 00000000 'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000 "
       "'CINA' 02000000 'P' 00 'CGGG' 14000000 Z20",
       true, ""},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    sink.messages.clear();
    const GUID before = group->GetUniqueGroupGuid();
    EXPECT_EQ(Load(Hex(c.bytes)), c.loads) << ::testing::PrintToString(Texts());
    if (*c.message) {
      EXPECT_TRUE(Reported(c.message)) << ::testing::PrintToString(Texts());
    } else if (c.loads) {
      EXPECT_TRUE(sink.messages.empty()) << ::testing::PrintToString(Texts());
    }
    EXPECT_EQ(group->GetUniqueGroupGuid(), before);  // no case carries a whole "CGGG"
  }
}

TEST_F(HostileGroupTest, OversizedAndMiscountedChunksKeepTheirDefaults) {
  // A "CHES" of 500 bytes and a "CHIT" of 8 bytes are passed over.
  ASSERT_TRUE(Load(Hex("'NVKG' 'CHCO' 04000000 01000000 " +
                       NodeSlot("00000000", "'CHIT' 08000000 0200000000000000 'CHLC' 04000000 00000000"))));
  EXPECT_EQ(group->GetChannel(0)->GetChannelInterfaceType(), VRC_NORMAL);
  ASSERT_TRUE(Load(Hex("'NVKG' 'CHCO' 04000000 01000000 " +
                       NodeSlot("00000000", "'CHIT' 04000000 02000000 'CHES' F4010000 Z500 'CHLC' 04000000 00000000"))));
  const PublicCallInfo defaults = channelInternal.GetPublicCallInfo(group->GetChannel(0));
  EXPECT_STREQ(defaults.channelName, "No Name");
  EXPECT_STREQ(defaults.fileName, "No File");

  // Texts without their zero are ended; a pool number beyond any pool is reset.
  sink.messages.clear();
  ASSERT_TRUE(Load(Hex("'NVKG' 'CHCO' 04000000 01000000 'CHIX' 04000000 00000000 "
                       "'CHID' 10000000 110F1E5A 0000 0040 8000000000000001 'CHNA' 03000000 'abc' "
                       "'CHIT' 04000000 02000000 'CHES' B0010000 'x' Z79 'y' Z79 'z' Z259 "
                       "70110100 01 000000 00000000 'CHLC' 04000000 00000000 "
                       "'CHSC' 04000000 00000000 'CGIC' 04000000 03000000 'CGII' 70000000 "
                       "'p012345678901234567890123456789012345678' Z16 'q' Z39 Z16")));
  Nvk_Channel* call = group->GetChannel(0);
  EXPECT_STREQ(call->GetChannelName(), "abc");
  const PublicCallInfo info = channelInternal.GetPublicCallInfo(call);
  EXPECT_EQ(info.poolNr, 0);
  EXPECT_TRUE(info.autoLoadGroup);
  EXPECT_TRUE(Reported("Public call pool number out of range: 70000"));
  // "CGIC" 3 with a "CGII" of 112 bytes: two records, the first name cut to 39.
  ASSERT_EQ(group->GetParameterCount(), 2);
  EXPECT_STREQ(group->GetParameterInfo(0).name, "p01234567890123456789012345678901234567");
  EXPECT_STREQ(group->GetParameterInfo(1).name, "q");
}

// A public call whose called channel is never found keeps its links in its
// temporary list, where the stored link number is the position: a number far
// beyond any list is refused instead of padding the list up to it.
TEST_F(HostileGroupTest, LinkNumberOfAnUnresolvedPublicCallIsBounded) {
  ASSERT_TRUE(Load(Hex("'NVKG' 'CHCO' 04000000 02000000 " + NodeSlot("00000000", "'CHLC' 04000000 00000000") +
                       NodeSlot("01000000", "'CHIT' 04000000 02000000 'CHLC' 04000000 01000000 "
                                            "'CHLI' 04000000 00000000 'CHUL' 04000000 0000C800 'CHRP' 04000000 00000000"))));
  EXPECT_TRUE(Reported("link number out of range: 13107200")) << ::testing::PrintToString(Texts());
  EXPECT_LE(group->GetChannel(1)->GetChildCount(), 1);
}

// The largest position a file may give pads a list link with empty entries
// up to it; the entries are placed at once, not one renumbering each.
TEST_F(HostileGroupTest, PositionAtTheCapPadsTheList) {
  ASSERT_TRUE(Load(Hex("'NVKG' 'CHCO' 04000000 02000000 " + NodeSlot("00000000", "'CHLC' 04000000 00000000") +
                       NodeSlot("01000000", "'CHLC' 04000000 01000000 'CHLI' 04000000 00000000 "
                                            "'CHUL' 04000000 01000000 'CHRP' 04000000 FFFF0000"))));
  Nvk_Channel* list = group->GetChannel(1);
  ASSERT_EQ(list->GetChildLinkPositionCount(1), 65536);
  EXPECT_EQ(list->GetChildFromLinkPosition(1, 65535), group->GetChannel(0));
  EXPECT_EQ(list->GetChildFromLinkPosition(1, 65534), nullptr);
  EXPECT_EQ(list->GetChildCount(), 65538);  // link 0, the entries and the list's tail
}

TEST_F(HostileGroupTest, TruncatedAtEveryOffset) {
  const Bytes whole = Hex(kFixtureGroup);
  const Bytes trailer = Hex("'CHSC'");
  const size_t trailerAt =
      std::search(whole.begin(), whole.end(), trailer.begin(), trailer.end()) - whole.begin();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const bool loaded = Load(part);
    // Everything after the channel slots is optional.
    if (cut < trailerAt) {
      EXPECT_FALSE(loaded) << cut;
    }
  }
  EXPECT_TRUE(Load(whole));
}

TEST_F(HostileGroupTest, LinksToIndicesTheFileNeverFillsStayEmpty) {
  ASSERT_TRUE(Load(Hex("'NVKG' 'CHCO' 04000000 02000000 " +
                       NodeSlot("00000000", "'CHLC' 04000000 01000000 'CHLI' 04000000 01000000") +
                       "'CHIX' 04000000 FFFFFFFF")));
  EXPECT_EQ(group->GetChannelCount(), 2);
  EXPECT_EQ(channelInternal.GetInternalChild(group->GetChannel(0), 0), nullptr);
  // A later channel at the awaited index does not pick up a request of an
  // earlier read.
  group->AddChannel(engine->InitChannelFromType(kNodeType, nullptr, false));
  group->CheckRequestListForIndex(1);
  EXPECT_EQ(channelInternal.GetInternalChild(group->GetChannel(0), 0), nullptr);
}

}  // namespace
