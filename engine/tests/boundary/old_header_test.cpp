// A module compiled against the channel header kept in v25/ runs with this
// engine: its channels are made, linked, saved, read back from the file and
// run frames through the header's inline operations, each working once per
// frame however often it is reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChannelInternal.h"
#include "ChannelList.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"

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

namespace fs = std::filesystem;

const GUID kOldHeaderType = {0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x25}};

class OldHeaderModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string channels = install.Posix() + "/channels/";
    fs::create_directories(channels);
    const std::string module = fs::path(OLD_HEADER_MODULE).filename().string();
    fs::copy_file(OLD_HEADER_MODULE, channels + module);
    for (const char* file : {"fileloader.dll", "FileSaver.dll"})
      fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file, channels + file);
    win32::SetRegistryFolder(registry.Posix());
    control.SetInstallDir(install.Windows().c_str());
    char className[] = "OldHeaderTest";
    ASSERT_TRUE(control.InitEngine(nullptr, className, nullptr));
    engine = control.GetEngineInterface();
    debugOutPut = &sink;
    Register(kOldHeaderType, module.c_str());
    Register(kFileLoaderChannelType, "fileloader.dll");
    Register(kFileSaverChannelType, "FileSaver.dll");
    win32::SetDriveMapping('T', data.Posix());
    calls.clear();
  }

  void Register(GUID type, const char* file) {
    ChannelList* list = engine->ext->GetChannelList();
    if (list->GetItem(type)) return;
    auto* item = new ChannelListItem;
    item->type.typeGuid = type;
    item->type.baseTypeGuid = type;
    item->fileName.SetString((install.Windows() + "\\channels\\" + file).c_str());
    item->onDisk = true;
    if (!list->AddItem(item)) delete item;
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

  TempFolder registry, install, data;
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineControl control;
  EngineInterface* engine = nullptr;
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

  ASSERT_TRUE(made.SaveChannelGroup("T:\\old.cgr")) << sink.messages.size();
  Nvk_ChannelGroup read(engine);
  ASSERT_TRUE(read.LoadChannelGroupFromFile("T:\\old.cgr", true));
  ASSERT_EQ(read.GetChannelCount(), made.GetChannelCount());
  EXPECT_EQ(read.GetChannel(0)->GetChannelType().typeGuid, kOldHeaderType);
  EXPECT_EQ(read.GetChannel(0)->GetChildCount(), 8);
  EXPECT_EQ(Frame(read), changed);
  EXPECT_EQ(Frame(read), changed);
  EXPECT_TRUE(sink.messages.empty());
}

}  // namespace
