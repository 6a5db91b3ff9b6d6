// Two groups from files: the start group calls a public channel of another
// group by pool name through a placeholder, and the called group is loaded on
// demand from the path the placeholder stores relative to its own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "GroupTestSupport.h"

namespace {

// The called group: the public "Lamp" calls its parameter "Input".
constexpr const char* kLightsGroup = R"(
'NVKG' 'CHCO' 04000000 02000000
'CHIX' 04000000 00000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHNA' 05000000 'Lamp' 00 'CHIT' 04000000 01000000
'CHLC' 04000000 02000000
'CHLI' 04000000 01000000 'CHUL' 04000000 00000000 'CHRP' 04000000 00000000
'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 01000000
'CHIX' 04000000 01000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHNA' 06000000 'Input' 00 'CHIT' 04000000 03000000 'CEXI' 04000000 00000000
'CHLC' 04000000 00000000
'CHSC' 04000000 00000000 'CGIC' 04000000 01000000
'CGII' 38000000 'Input' Z35 110F1E5A 0000 0040 8000000000000001
'CINA' 07000000 'Lights' 00
)";

// The start group: "Start" calls the placeholder "Call", which hands "Arg" to
// the called group as its parameter 0. load: the auto load byte and the
// dynamic auto load value of the public call.
std::string MainGroup(const std::string& load) {
  return R"(
'NVKG' 'CHCO' 04000000 03000000
'CHIX' 04000000 00000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHNA' 06000000 'Start' 00 'CHIT' 04000000 00000000
'CHLC' 04000000 02000000
'CHLI' 04000000 01000000 'CHUL' 04000000 00000000 'CHRP' 04000000 00000000
'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 01000000
'CHIX' 04000000 01000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHNA' 05000000 'Call' 00 'CHIT' 04000000 02000000
'CHES' B0010000 'Lamp' Z76 'Lights' Z74 '.\sub\lights.cgr' Z244 00000000 )" +
         load + R"(
'CHLC' 04000000 01000000
'CHLI' 04000000 02000000 'CHUL' 04000000 00000000 'CHRP' 04000000 00000000
'CHIX' 04000000 02000000 'CHID' 10000000 110F1E5A 0000 0040 8000000000000001
'CHNA' 04000000 'Arg' 00 'CHIT' 04000000 00000000
'CHLC' 04000000 02000000
'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 00000000
'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 01000000
'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000
'CINA' 05000000 'Main' 00
)";
}

class PublicCallFileTest : public GroupEngineTest {
 protected:
  PublicCallFileTest() { withDynamicLoader = true; }
  Nvk_ChannelGroup* LoadStart(const std::string& load) {
    WriteBytes(data.Posix() + "/proj/sub/lights.cgr", Hex(kLightsGroup));
    WriteBytes(data.Posix() + "/proj/main.cgr", Hex(MainGroup(load)));
    Nvk_ChannelGroup* start = engine->LoadChannelGroup("T:\\proj\\main.cgr", nullptr);
    if (start) engine->ext->SetStartGroup(start->GetGroupIndex());
    return start;
  }
  void RunsTwoFrames() {
    nodeCalls.clear();
    control.EngineLoop();
    control.EngineLoop();
    const std::vector<NodeCall> expected = {{"Start", 1}, {"Lamp", 1}, {"Arg", 1},
                                            {"Start", 1}, {"Lamp", 1}, {"Arg", 1}};
    EXPECT_EQ(nodeCalls, expected);
  }
};

TEST_F(PublicCallFileTest, CalledGroupLoadsOnDemandFromItsStoredPath) {
  Nvk_ChannelGroup* start = LoadStart("01 000000 00000000");
  ASSERT_NE(start, nullptr) << ::testing::PrintToString(Texts());
  Nvk_ChannelGroup* lights = engine->GetPoolGroup("Lights", 0);
  ASSERT_NE(lights, nullptr) << ::testing::PrintToString(Texts());
  EXPECT_STREQ(lights->GetChannelGroupFileName(), "T:\\proj\\sub\\lights.cgr");
  RunsTwoFrames();
  EXPECT_TRUE(sink.messages.empty()) << ::testing::PrintToString(Texts());

  // Saved elsewhere, the placeholder stores the called file relative to the new place.
  std::filesystem::create_directories(data.Posix() + "/proj/copy");
  ASSERT_TRUE(start->SaveChannelGroup("T:\\proj\\copy\\main.cgr"));
  const PublicCallInfo info = channelInternal.GetPublicCallInfo(start->GetChannel(1));
  EXPECT_STREQ(info.fileName, "..\\sub\\lights.cgr");
  const Bytes saved = ReadBytes(data.Posix() + "/proj/copy/main.cgr");
  const Bytes relative = Hex("'..\\sub\\lights.cgr' 00");
  EXPECT_NE(std::search(saved.begin(), saved.end(), relative.begin(), relative.end()), saved.end());

  // On another drive the called file keeps its full path, with a message.
  win32::SetDriveMapping('U', data.Posix());
  sink.messages.clear();
  ASSERT_TRUE(start->SaveChannelGroup("U:\\proj\\main.cgr"));
  EXPECT_STREQ(channelInternal.GetPublicCallInfo(start->GetChannel(1)).fileName, "T:\\proj\\sub\\lights.cgr");
  EXPECT_EQ(Texts(), std::vector<std::string>{"Autoload group is on different drive"});
}

TEST_F(PublicCallFileTest, DynamicLoaderLoadsTheCalledGroup) {
  Nvk_ChannelGroup* start = LoadStart("00 000000 01000000");
  ASSERT_NE(start, nullptr) << ::testing::PrintToString(Texts());
  ASSERT_NE(engine->GetPoolGroup("Lights", 0), nullptr) << ::testing::PrintToString(Texts());
  RunsTwoFrames();
  EXPECT_TRUE(sink.messages.empty()) << ::testing::PrintToString(Texts());
}

TEST_F(PublicCallFileTest, MissingCalledFileIsReportedOnce) {
  WriteBytes(data.Posix() + "/proj/main.cgr", Hex(MainGroup("01 000000 00000000")));
  Nvk_ChannelGroup* start = engine->LoadChannelGroup("T:\\proj\\main.cgr", nullptr);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(Reported("Couldn't autoload group"));
  EXPECT_TRUE(Reported("T:\\proj\\sub\\lights.cgr"));
  sink.messages.clear();
  engine->ext->SetStartGroup(start->GetGroupIndex());
  nodeCalls.clear();
  control.EngineLoop();
  EXPECT_EQ(nodeCalls, (std::vector<NodeCall>{{"Start", 1}}));
  EXPECT_FALSE(Reported("Couldn't autoload group"));
}

}  // namespace
