// An engine started in a temporary install folder whose channels folder holds
// the node module and the file loader and saver, and a small notation for
// writing chunked files by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "ChannelInternal.h"
#include "ChannelList.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "zelvo_test/hex_bytes.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"
#include "zelvo_test/read_bytes.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"

// Calls of the node channels: name and whether CheckRenderCount let it work.
struct NodeCall {
  std::string name;
  int worked;
  bool operator==(const NodeCall&) const = default;
};
extern std::vector<NodeCall> nodeCalls;

inline const GUID kNodeType = {0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
inline constexpr const char* kNodeFile = "5A1E0F11-0000-4000-8000-000000000001.dll";
inline constexpr const char* kDynamicLoaderFile = "0DE141BF-025D-4313-94AF-BE13150C6458.dll";
inline constexpr const char* kZipModule = "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll";
inline constexpr const char* kConvertModule = "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll";  // the translators' base
inline const GUID kZipType = {0x1ACF8EA1, 0x8EEE, 0xC778, {0x77, 0x45, 0xD2, 0xC5, 0xA1, 0x96, 0xBB, 0x7A}};
inline const GUID kDynamicLoaderType = {0x0DE141BF, 0x025D, 0x4313, {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};

using Bytes = std::vector<uint8_t>;
using zelvo_test::Hex;
using zelvo_test::ReadBytes;

inline void WriteBytes(const std::string& posixPath, const Bytes& bytes) {
  std::filesystem::create_directories(std::filesystem::path(posixPath).parent_path());
  std::ofstream out(posixPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class GroupEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    nodeCalls.clear();
    const std::string channels = install.Posix() + "/channels/";
    fs::create_directories(channels);
    fs::copy_file(std::string(GROUP_MODULE_DIR) + "/" + kNodeFile, channels + kNodeFile);
    for (const char* file : {"fileloader.dll", "FileSaver.dll", kDynamicLoaderFile, kZipModule, kConvertModule})
      if (fs::exists(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file))
        fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file, channels + file);
    win32::SetRegistryFolder(registry.Posix());
    control.SetInstallDir(install.Windows().c_str());
    char className[] = "GroupFileTest";
    ASSERT_TRUE(control.InitEngine(nullptr, className, nullptr));
    engine = control.GetEngineInterface();
    debugOutPut = &sink;  // in place of the engine's log
    Register(kNodeType, kNodeFile);
    Register(kFileLoaderChannelType, "fileloader.dll");
    Register(kFileSaverChannelType, "FileSaver.dll");
    Register(kZipType, kZipModule);
    if (withDynamicLoader) Register(kDynamicLoaderType, kDynamicLoaderFile);
    // Fixtures name their files on a drive of their own, so stored paths are fixed.
    win32::SetDriveMapping('T', data.Posix());
    sink.messages.clear();
  }

  // Registers a module as the folder scan would, unless the scan already has it.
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

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& m : sink.messages) texts.push_back(m.second);
    return texts;
  }
  bool Reported(const std::string& text) const {
    for (const auto& m : sink.messages)
      if (m.second.find(text) != std::string::npos) return true;
    return false;
  }

  bool withDynamicLoader = false;
  TempFolder registry, install, data;
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineControl control;
  EngineInterface* engine = nullptr;
};

// A group of the started engine, read from bytes held in memory under a file
// name of the test's drive.
class GroupBufferTest : public GroupEngineTest {
 protected:
  explicit GroupBufferTest(const char* fileName) : fileName(fileName) {}
  bool Load(const Bytes& bytes) {
    std::vector<char> copy(bytes.begin(), bytes.end());
    return group->LoadChannelGroupFromBuffer(fileName, static_cast<int>(copy.size()), copy.data(), true);
  }
  void SetUp() override {
    GroupEngineTest::SetUp();
    group = std::make_unique<Nvk_ChannelGroup>(engine);
  }
  void TearDown() override { group.reset(); }

  const char* fileName;
  std::unique_ptr<Nvk_ChannelGroup> group;
};
