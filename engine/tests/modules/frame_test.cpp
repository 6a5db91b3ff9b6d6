// The frame driver over groups held in memory: EngineLoop steps the tree
// counts, clears the parameter callers, raises event 0 and then runs the
// start group's start channel, once per frame and never re-entered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EngineControl.h"
#include "ModuleTestSupport.h"

namespace {

std::vector<std::string> frameLog;

class FrameChannel : public Nvk_Channel {
 public:
  void CallChannel() override {
    frameLog.push_back("start called");
    if (CheckRenderCount()) frameLog.push_back("rendered");
    if (CheckRenderCount()) frameLog.push_back("rendered again");
    if (reenter) reenter->EngineLoop();
  }
  void DoEvent(int event, uintptr_t) override { frameLog.push_back("event " + std::to_string(event)); }
  EngineControl* reenter = nullptr;
};

class EngineFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    frameLog.clear();
    InstallModules(install);
    win32::SetRegistryFolder(registry.Posix());
    control.SetInstallDir(install.Windows().c_str());
    char className[] = "FrameTest";
    ASSERT_TRUE(control.InitEngine(nullptr, className, nullptr));
    engine = control.GetEngineInterface();
    Register(*engine, install, ModuleGuid(kPlain), ModuleFile(kPlain));
  }
  template <typename T>
  T* Make(Nvk_ChannelGroup* group) {
    globalEngine = engine;
    T* channel = new T;
    globalEngine = nullptr;
    group->AddChannel(channel);
    return channel;
  }

  TempFolder registry, install;
  EngineControl control;
  EngineInterface* engine = nullptr;
};

TEST_F(EngineFrameTest, EngineLoopDrivesOneFrame) {
  Nvk_Channel* unique = engine->GetUniqueChannel(ModuleGuid(kPlain), nullptr);
  ASSERT_NE(unique, nullptr);
  Nvk_ChannelGroup* uniqueGroup = unique->GetChannelGroup();
  ASSERT_NE(uniqueGroup, nullptr);

  Nvk_ChannelGroup* start = engine->CreateNewGroup("Start", false, -1);
  ASSERT_EQ(start->GetGroupIndex(), engine->ext->GetStartGroup());
  auto* startChannel = Make<FrameChannel>(start);
  auto* listener = Make<FrameChannel>(start);
  engine->AddChannelToEvent(listener, 0);
  start->SetStartChannel(0);

  Nvk_ChannelGroup* other = engine->CreateNewGroup("Other", false, -1);
  other->SetParameterChannel(Make<FrameChannel>(other));
  ASSERT_EQ(other->GetTreeCalculateCount(), -1);  // its own count while called

  engine->SetTreeCalculateCount(30000);
  ChannelGroupTestAccess::SetOwnCount(uniqueGroup, 30000);
  control.EngineLoop();
  EXPECT_EQ(engine->GetTreeCalculateCount(), 0);
  EXPECT_EQ(ChannelGroupTestAccess::OwnCount(uniqueGroup), 0);
  EXPECT_EQ(ChannelGroupTestAccess::OwnCount(start), 0);  // its first step, from -1
  EXPECT_EQ(other->GetTreeCalculateCount(), 0);           // the caller is cleared
  EXPECT_EQ(frameLog, (std::vector<std::string>{"event 0", "start called", "rendered"}));

  frameLog.clear();
  for (int i = 0; i < 3; ++i) control.EngineLoop();
  EXPECT_EQ(engine->GetTreeCalculateCount(), 3);
  EXPECT_EQ(ChannelGroupTestAccess::OwnCount(uniqueGroup), 3);
  EXPECT_EQ(std::count(frameLog.begin(), frameLog.end(), "rendered"), 3);
  EXPECT_EQ(std::count(frameLog.begin(), frameLog.end(), "rendered again"), 0);

  // Calling the start group again within the same tree count does no work.
  frameLog.clear();
  engine->ext->UpdateChannelTree();
  EXPECT_EQ(frameLog, (std::vector<std::string>{"start called"}));

  // A frame started from inside a frame returns at once.
  frameLog.clear();
  startChannel->reenter = &control;
  control.EngineLoop();
  startChannel->reenter = nullptr;
  EXPECT_EQ(frameLog, (std::vector<std::string>{"event 0", "start called", "rendered"}));
  EXPECT_EQ(engine->GetTreeCalculateCount(), 4);

  // The start index picks the group.
  frameLog.clear();
  engine->ext->SetStartGroup(other->GetGroupIndex());
  control.EngineLoop();
  EXPECT_EQ(frameLog, (std::vector<std::string>{"event 0", "start called", "rendered"}));
}

}  // namespace
