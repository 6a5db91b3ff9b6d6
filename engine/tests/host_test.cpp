// Drives Tessary.dll as a host does: loaded with LoadLibraryA from an install
// folder, bound through GetEngineControlInstance and nothing else.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"
#include "test_channel_log.h"
#include "win32_ext.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

template <typename Func>
Func ExportAs(FARPROC proc) {
  return reinterpret_cast<Func>(reinterpret_cast<void (*)()>(proc));
}

class HostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install = std::make_unique<TempFolder>();
    registry = std::make_unique<TempFolder>();
    win32::SetRegistryFolder(registry->Posix());
    fs::copy_file(TESSARY_FILE, install->Posix() + "/Tessary.dll");
    fs::create_directory(install->Posix() + "/channels");
    fs::copy_file(TEST_CHANNEL_FILE, install->Posix() + "/channels/" TEST_CHANNEL_FILE_NAME);
    module = LoadLibraryA((install->Windows() + "\\Tessary.dll").c_str());
    ASSERT_NE(module, nullptr);
    getInstance = ExportAs<GetEngineControlInstanceFunc>(GetProcAddress(module, "GetEngineControlInstance"));
    sinkGlobal = reinterpret_cast<DebugOutPut**>(GetProcAddress(module, "debugOutPut"));
  }
  static void TearDownTestSuite() {
    if (module) FreeLibrary(module);
    module = nullptr;
    install.reset();
    registry.reset();
  }

  void SetUp() override {
    ASSERT_NE(getInstance, nullptr);
    ASSERT_NE(sinkGlobal, nullptr);
  }

  static void SetRegistryText(const char* name, const char* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
  }

  static std::string ErrorLog() {
    std::ifstream in(install->Posix() + "/error.log", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  static inline std::unique_ptr<TempFolder> install, registry;
  static inline HMODULE module = nullptr;
  static inline GetEngineControlInstanceFunc getInstance = nullptr;
  static inline DebugOutPut** sinkGlobal = nullptr;
};

TEST_F(HostTest, ViewerCallingOrder) {
  SetRegistryText("WriteErrorLog", "Yes");
  EngineControl* control = getInstance();
  ASSERT_NE(control, nullptr);

  // Nothing runs before the engine is started.
  EXPECT_EQ(control->GetEngineInterface(), nullptr);
  EXPECT_EQ(control->LoadProject(), 1);
  control->EngineLoop();
  control->ProcessWindowMessage(1, 2, 3);

  const std::string folder = install->Windows();
  control->SetInstallDir(folder.c_str());
  control->SetZelvo3DRegKey(kKey);
  char className[] = "HostTest";
  ASSERT_TRUE(control->InitEngine(nullptr, className, nullptr));
  EngineInterface* engine = control->GetEngineInterface();
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->ext, nullptr);
  EXPECT_NE(*sinkGlobal, nullptr);
  EXPECT_EQ(engine->GetInstallDir(), folder);
  EXPECT_EQ(engine->ext->GetCurrentEvent(), -1);

  // A second start is refused and keeps the running engine.
  EXPECT_FALSE(control->InitEngine(nullptr, className, nullptr));
  EXPECT_EQ(control->GetEngineInterface(), engine);

  // No project named and no file dialog installed.
  EXPECT_EQ(control->LoadProject(), 1);

  // A channel module found through the search path the engine set.
  DllInterface* object = engine->ext->GetDLLInstance(TEST_CHANNEL_FILE_NAME);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->engine, engine);
  auto* log = ExportAs<TestChannelLog* (*)()>(GetProcAddress(object->dllInstance, "TestChannelEvents"))();
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->constructorEngine, engine);
  EXPECT_EQ(log->constructorModule, object->dllInstance);
  auto* channel = static_cast<Nvk_Channel*>(object);
  ChannelType type = channel->GetChannelType();
  EXPECT_STREQ(type.name, "Engine test channel");
  EXPECT_EQ(type.typeGuid.Data1, 0x5A1E0001u);

  // Tree count wraps and event 0 reaches the registered channel.
  engine->AddChannelToEvent(channel, 0);
  engine->SetTreeCalculateCount(30000);
  engine->ext->IncreaseTreeCount();
  EXPECT_EQ(engine->GetTreeCalculateCount(), 0);
  EXPECT_EQ(log->frameEvents, 1);
  EXPECT_EQ(engine->ext->GetCurrentEvent(), 0);

  // Frames run only with a group at the start index.
  control->EngineLoop();
  EXPECT_EQ(log->frameEvents, 1);
  ASSERT_NE(engine->CreateNewGroup("Frame", false, -1), nullptr);
  for (int i = 0; i < 3; ++i) control->EngineLoop();
  EXPECT_EQ(log->frameEvents, 4);
  EXPECT_EQ(engine->GetTreeCalculateCount(), 3);

  // Window messages go out as event 1 with the message record.
  engine->AddChannelToEvent(channel, 1);
  control->ProcessWindowMessage(0x0100, 0x41, -7);
  EXPECT_EQ(log->windowEvents, 1);
  EXPECT_EQ(log->lastMessage, 0x0100u);
  EXPECT_EQ(log->lastWParam, 0x41u);
  EXPECT_EQ(log->lastLParam, -7);
  EXPECT_EQ(engine->ext->GetCurrentEvent(), 1);

  // A channel created into the start group is the frame's start channel.
  Nvk_ChannelGroup* group = engine->GetChannelGroup(0);
  Nvk_Channel* start = engine->ext->CreateChannelFromDLL(TEST_CHANNEL_FILE_NAME, group, false);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(log->oneTimeInitialized, 1);
  EXPECT_EQ(group->GetChannel(0), start);
  for (int i = 0; i < 2; ++i) control->EngineLoop();
  EXPECT_EQ(log->calls, 2);
  EXPECT_EQ(log->renderPasses, 2);
  EXPECT_EQ(log->renderRepeats, 0);
  EXPECT_EQ(log->frameEvents, 6);

  // A frame started from within a frame returns at once.
  log->onCall = [](void* context) { static_cast<EngineControl*>(context)->EngineLoop(); };
  log->onCallContext = control;
  const int count = engine->GetTreeCalculateCount();
  control->EngineLoop();
  log->onCall = nullptr;
  EXPECT_EQ(log->calls, 3);
  EXPECT_EQ(engine->GetTreeCalculateCount(), count + 1);

  // A deleted channel receives nothing more.
  delete channel;
  EXPECT_EQ(log->destroyed, 1);
  control->EngineLoop();
  control->ProcessWindowMessage(0x0101, 0, 0);
  EXPECT_EQ(log->frameEvents, 7);
  EXPECT_EQ(log->windowEvents, 1);
  EXPECT_EQ(log->calls, 4);

  // Loading a project first releases every group of the one before.
  ASSERT_NE(engine->CreateNewGroup("Other", false, -1), nullptr);
  char project[] = "Z:\\nowhere\\project.zlv";
  control->SetCommandLine(project);
  EXPECT_EQ(control->LoadProject(), 1);
  EXPECT_EQ(engine->GetChannelGroupCount(), 0);
  control->EngineLoop();
  EXPECT_EQ(log->frameEvents, 7);  // no start group: no frame

  delete control;
  EXPECT_EQ(*sinkGlobal, nullptr);
  const std::string logText = ErrorLog();
  EXPECT_NE(logText.find("Error: EngineControl::LoadProject(): Error loading the File Dialog channel\r\n"),
            std::string::npos)
      << logText;
  EXPECT_NE(logText.find("Error: Engine test channel: initialised 1\r\n"), std::string::npos) << logText;
  EXPECT_NE(logText.find("Error: Libraries loaded :  2\r\n"), std::string::npos) << logText;
}

TEST_F(HostTest, InstallFolderIsCutTwice) {
  EngineControl* control = getInstance();
  const std::string folder(450, 'f');
  control->SetInstallDir(folder.c_str());
  char className[] = "HostTest";
  ASSERT_TRUE(control->InitEngine(nullptr, className, nullptr));
  EXPECT_EQ(std::string(control->GetEngineInterface()->GetInstallDir()), std::string(299, 'f'));
  delete control;
  EXPECT_EQ(*sinkGlobal, nullptr);
}

TEST_F(HostTest, WithoutARegistryKeyNothingIsWrittenToTheRoot) {
  EngineControl* control = getInstance();
  control->SetInstallDir(install->Windows().c_str());
  char className[] = "Publisher";
  ASSERT_TRUE(control->InitEngine(nullptr, className, nullptr));
  EXPECT_FALSE(control->GetEngineInterface()->ext->SetRegData("Value", "x"));
  delete control;
  DWORD size = 0;
  EXPECT_NE(RegQueryValueExA(HKEY_CURRENT_USER, "WriteErrorLog", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_NE(RegQueryValueExA(HKEY_CURRENT_USER, "Value", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
}

TEST_F(HostTest, DeletingAnUnstartedObjectIsQuiet) {
  EngineControl* control = getInstance();
  control->SetCommandLine(nullptr);
  control->SetInstallDir(nullptr);
  EXPECT_EQ(control->LoadProject(), 1);
  delete control;
  EXPECT_EQ(*sinkGlobal, nullptr);
}

}  // namespace
