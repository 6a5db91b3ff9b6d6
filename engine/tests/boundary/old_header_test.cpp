// A module compiled against the channel header kept in v25/ runs with this
// engine: its channels are made, linked, saved, read back from the file and
// run frames through the header's inline operations, each working once per
// frame however often it is reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "GroupTestSupport.h"

// The group tests' journal: the node module reports to it (unused here).
std::vector<NodeCall> nodeCalls;
extern "C" __attribute__((visibility("default"))) void GroupTestJournal(const char* name, int worked) {
  nodeCalls.push_back({name, worked});
}

namespace {

struct Call {
  std::string name;
  int worked;
  bool operator==(const Call&) const = default;
};
std::vector<Call> calls;

}  // namespace

extern "C" __attribute__((visibility("default"))) void OldHeaderJournal(const char* name, int worked) {
  calls.push_back({name, worked});
}

namespace {

const GUID kOldHeaderType = {0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x25}};

class OldHeaderModuleTest : public GroupEngineTest {
 protected:
  void SetUp() override {
    GroupEngineTest::SetUp();
    const std::string module = std::filesystem::path(OLD_HEADER_MODULE).filename().string();
    std::filesystem::copy_file(OLD_HEADER_MODULE, install.Posix() + "/channels/" + module);
    Register(kOldHeaderType, module.c_str());
    calls.clear();
  }

  Nvk_Channel* Add(Nvk_ChannelGroup& group, const char* name) {
    Nvk_Channel* channel = engine->InitChannelFromType(kOldHeaderType, nullptr, false);
    if (!channel) return nullptr;
    channel->SetChannelName(name);
    group.AddChannel(channel);
    return channel;
  }

  std::vector<Call> Frame(Nvk_ChannelGroup& group) {
    calls.clear();
    engine->ext->IncreaseTreeCount();
    group.CallStartChannel();
    return calls;
  }
};

TEST_F(OldHeaderModuleTest, ChannelsOfTheOldHeaderRunFramesAndLoad) {
  Nvk_ChannelGroup made(engine);
  Nvk_Channel* root = Add(made, "Root");
  ASSERT_NE(root, nullptr) << "the module built against the kept header did not make a channel";
  Nvk_Channel* shared = Add(made, "Shared");
  Nvk_Channel* always = Add(made, "Always");
  channelInternal.SetIgnoreTreeCount(always, true);
  // Six list entries: more slots than a channel holds inline.
  std::vector<Nvk_Channel*> entries;
  for (const char* name : {"A", "B", "C", "D", "E", "F"}) entries.push_back(Add(made, name));
  Nvk_Channel* leaf = Add(made, "Leaf");
  ASSERT_EQ(root->SetChild(shared, 0, 0), 0);
  for (Nvk_Channel* entry : entries) ASSERT_GE(root->SetChild(entry, -1, 1), 0);
  ASSERT_EQ(root->GetChildCount(), 8);
  ASSERT_EQ(entries[0]->SetChild(shared, 0, 0), 0);     // reached twice, works once
  ASSERT_GE(entries[1]->SetChild(leaf, -1, 1), 0);      // through a list
  ASSERT_GE(entries[2]->SetChild(always, -1, 1), 0);    // ignores the count: works at
  ASSERT_GE(entries[3]->SetChild(always, -1, 1), 0);    // every call
  made.SetStartChannel(0);

  const std::vector<Call> frame = {{"Root", 1}, {"Shared", 1}, {"A", 1},      {"Shared", 0}, {"B", 1},
                                   {"Leaf", 1}, {"C", 1},      {"Always", 1}, {"D", 1},      {"Always", 1},
                                   {"E", 1},    {"F", 1}};
  EXPECT_EQ(Frame(made), frame);
  EXPECT_EQ(Frame(made), frame);

  // A link changed between frames is seen by the next frame.
  entries[5]->SetChild(leaf, 0, 0);
  std::vector<Call> changed = frame;
  changed.push_back({"Leaf", 0});
  EXPECT_EQ(Frame(made), changed);

  ASSERT_TRUE(made.SaveChannelGroup("T:\\old.cgr")) << ::testing::PrintToString(Texts());
  Nvk_ChannelGroup read(engine);
  ASSERT_TRUE(read.LoadChannelGroupFromFile("T:\\old.cgr", true));
  ASSERT_EQ(read.GetChannelCount(), made.GetChannelCount());
  EXPECT_EQ(read.GetChannel(0)->GetChannelType().typeGuid, kOldHeaderType);
  EXPECT_EQ(read.GetChannel(0)->GetChildCount(), 8);
  EXPECT_EQ(Frame(read), changed);
  EXPECT_EQ(Frame(read), changed);
  EXPECT_TRUE(sink.messages.empty()) << ::testing::PrintToString(Texts());
}

}  // namespace
