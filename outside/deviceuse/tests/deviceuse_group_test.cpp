// Group files that carry the device channel and the channels that use it,
// loaded by a started engine from the install folder's modules: however a
// file links or flags them, every channel leaves the device's list when it
// goes, the device's going reaches every channel that holds it, and nothing
// reads a channel that is gone (AddressSanitizer watches).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ChannelInternal.h"
#include "DebugMessage.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "win32_ext.h"
#include "zelvo_test/hex_bytes.h"
#include "zelvo_test/temp_folder.h"

namespace {

// The engine's messages (the loads' failures among them) are not the subject here.
class QuietSink : public DebugOutPut {
 public:
  void ShowDebugMessage(DebugMessage*) override {}
};

namespace fs = std::filesystem;
using zelvo_test::Hex;

// Type ids as stored in "CHID": the device, mesh data and text output channels.
constexpr const char* kDeviceId = "81CF3846 BC2E 7E0A 85F6F4859228288E";
constexpr const char* kMeshId = "7E3CD2A7 1449 FD89 CCD34F7DBD78570A";
constexpr const char* kTextId = "4B6CCC2C B0CB 082B 886FE022FACDA322";
const GUID kDeviceType = {0x4638CF81, 0x2EBC, 0x0A7E, {0x85, 0xF6, 0xF4, 0x85, 0x92, 0x28, 0x28, 0x8E}};

const char* const kModules[] = {
    "fileloader.dll", "FileSaver.dll", "Directory.dll",
    "4638CF81-2EBC-0A7E-85F6-F4859228288E.dll",  // device
    "FDBCD104-40E4-9169-23E6-B913D7EA1E07.dll",  // device-use base
    "A7D23C7E-4914-89FD-CCD3-4F7DBD78570A.dll",  // mesh data
    "2CCC6C4B-CBB0-2B08-886F-E022FACDA322.dll",  // text output
    "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",  // value (the mesh counters)
    "679587E2-76C8-85C2-5843-9695EA884D3D.dll",  // matrix
};

const bool kEnvironment = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  return true;
}();

// One channel record: index, type, name, interface type, then the rest.
std::string Record(int index, const char* type, const char* name, int interfaceType, const std::string& rest) {
  char head[200];
  std::snprintf(head, sizeof head, "'CHIX' 04000000 %02X000000 'CHID' 10000000 %s 'CHNA' %02X000000 '%s' 00 "
                "'CHIT' 04000000 %02X000000 ", index, type, int(std::strlen(name) + 1), name, interfaceType);
  return head + rest;
}

std::string Group(int count, const std::string& records) {
  char head[64];
  std::snprintf(head, sizeof head, "'NVKG' 'CHCO' 04000000 %02X000000 ", count);
  return head + records;
}

class DeviceUseGroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)kEnvironment;
    const std::string channels = install.Path() + "/channels/";
    fs::create_directories(channels);
    for (const char* file : kModules)
      fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file, channels + file);
    // The modules find the Direct3D and GDI layers beside their folder.
    fs::create_directory_symlink(ZELVO_SYSTEM_DIR, install.Path() + "/system");
    win32::SetRegistryFolder(registry.Path());
    win32::SetDriveMapping('T', data.Path());
    control = std::make_unique<EngineControl>();
    control->SetInstallDir(win32::ToWindowsPath(install.Path()).c_str());
    char className[] = "DeviceUseGroupTest";
    ASSERT_TRUE(control->InitEngine(nullptr, className, nullptr));
    engine = control->GetEngineInterface();
    previousSink = debugOutPut;
    debugOutPut = &sink;
  }
  void TearDown() override {
    control.reset();
    debugOutPut = previousSink;
    win32::SetDriveMapping('T', "");
  }
  Nvk_ChannelGroup* Load(const std::string& hex) {
    const zelvo_test::Bytes bytes = Hex(hex);
    std::ofstream(data.Path() + "/g.cgr", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return engine->LoadChannelGroup("T:\\g.cgr", nullptr);
  }

  QuietSink sink;
  DebugOutPut* previousSink = nullptr;
  zelvo_test::TempFolder registry, install, data;
  std::unique_ptr<EngineControl> control;
  EngineInterface* engine = nullptr;
};

// Minimised from fuzzed group files: channels that hold Direct3D objects,
// made public calls (CHIT 2) or parameter placeholders (CHIT 3) by their
// records, beside the device channel's own record. Each group is read and
// then released, whether its load failed (the last slot has no index chunk)
// or not; the device then resets and goes with the engine.
TEST_F(DeviceUseGroupTest, HostileGroupsReleaseTheirDeviceUsersCleanly) {
  const std::string noLinks = "'CHLC' 04000000 00000000 ";
  const std::string cut = "'CHSC' 04000000 00000000";  // where the third slot's index belongs
  const std::string trailer =
      "'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000 'CINA' 02000000 'P' 00";
  struct Case {
    const char* name;
    std::string group;
    bool loads;
  } const cases[] = {
      {"two public calls", Group(3, Record(0, kMeshId, "M", 2, noLinks) + Record(1, kTextId, "T", 2, noLinks) + cut),
       false},
      {"two parameter placeholders",
       Group(3, Record(0, kTextId, "T", 3, noLinks) + Record(1, kMeshId, "M", 3, noLinks) + cut), false},
      {"a public call after a plain user",
       Group(3, Record(0, kTextId, "T", 0, noLinks) + Record(1, kMeshId, "M", 2, noLinks) + cut), false},
      {"the device's record first, made a public call",
       Group(3, Record(0, kDeviceId, "D", 2, noLinks) + Record(1, kMeshId, "M", 2, noLinks) +
                    Record(2, kTextId, "T", 3, noLinks) + cut),
       false},
      {"a loaded group of both kinds",
       Group(3, Record(0, kMeshId, "M", 2, noLinks) + Record(1, kTextId, "T", 3, noLinks) +
                    Record(2, kDeviceId, "D", 0, noLinks) + trailer),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Nvk_ChannelGroup* group = Load(c.group);
    EXPECT_EQ(group != nullptr, c.loads);
    if (group != nullptr) engine->DeleteChannelGroup(group->GetGroupIndex());
    // The engine's device keeps no entry of a channel that is gone.
    Nvk_Channel* device = engine->GetUniqueChannel(kDeviceType, nullptr);
    ASSERT_NE(device, nullptr);
    for (int slot = 0; slot < device->GetChildCount(); ++slot)
      EXPECT_EQ(channelInternal.GetInternalChild(device, slot), nullptr) << slot;
  }
}

// The device goes with the engine while a loaded group's users, public calls
// among them, are still there: each is told, and none reads the device later.
TEST_F(DeviceUseGroupTest, TheDeviceGoingReachesEveryUserOfALoadedGroup) {
  const std::string noLinks = "'CHLC' 04000000 00000000 ";
  ASSERT_NE(Load(Group(2, Record(0, kMeshId, "M", 2, noLinks) + Record(1, kTextId, "T", 0, noLinks) +
                              "'CHSC' 04000000 00000000 'CGIC' 04000000 00000000 'CGII' 00000000 "
                              "'CINA' 02000000 'P' 00")),
            nullptr);
  Nvk_Channel* device = engine->GetUniqueChannel(kDeviceType, nullptr);
  ASSERT_NE(device, nullptr);
  // The unique device goes first here, before the groups (as when the device
  // channel's module or the unique channels are released early).
  Nvk_ChannelGroup* unique = device->GetChannelGroup();
  ASSERT_NE(unique, nullptr);
  unique->RemoveChannel(device);
  control.reset();  // the users go with their group; AddressSanitizer watches
}

}  // namespace
