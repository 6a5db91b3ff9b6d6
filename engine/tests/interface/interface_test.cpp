// The plug-in and host interface of Tessary.dll: a plug-in built from
// engine/include alone loads, is registered and created by the engine, and
// finds every class, constructor, function and global it uses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

// {5A1E0002-0000-4000-8000-00000000E572}
constexpr GUID kPluginType = {0x5A1E0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0x72}};

template <typename Func>
Func ExportAs(FARPROC proc) {
  return reinterpret_cast<Func>(reinterpret_cast<void (*)()>(proc));
}

TEST(PluginInterface, APluginUsingEveryExportLoadsAndRuns) {
  TempFolder install, registry;
  win32::SetRegistryFolder(registry.Posix());
  fs::copy_file(TESSARY_FILE, install.Posix() + "/Tessary.dll");
  fs::create_directory(install.Posix() + "/channels");
  fs::copy_file(PLUGIN_FILE, install.Posix() + "/channels/" PLUGIN_FILE_NAME);
  // The directory lister, through which the engine finds the plug-in at start-up.
  fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/Directory.dll", install.Posix() + "/channels/Directory.dll");

  HMODULE engineModule = LoadLibraryA((install.Windows() + "\\Tessary.dll").c_str());
  ASSERT_NE(engineModule, nullptr);
  auto getInstance = ExportAs<GetEngineControlInstanceFunc>(GetProcAddress(engineModule, "GetEngineControlInstance"));
  ASSERT_NE(getInstance, nullptr);
  EngineControl* control = getInstance();
  ASSERT_NE(control, nullptr);
  control->SetInstallDir(install.Windows().c_str());
  char className[] = "InterfaceTest";
  ASSERT_TRUE(control->InitEngine(nullptr, className, nullptr));
  EngineInterface* engine = control->GetEngineInterface();

  // A name the engine does not export fails the load ("undefined symbol").
  HMODULE plugin = LoadLibraryA((install.Windows() + "\\channels\\" PLUGIN_FILE_NAME).c_str());
  ASSERT_NE(plugin, nullptr) << "the plug-in does not load: a name it uses is not exported by Tessary.dll";

  // The module's type record, as its GetType gives it (ChannelModule.h).
  auto getType = ExportAs<GetTypeFunc>(GetProcAddress(plugin, "GetType"));
  ASSERT_NE(getType, nullptr);
  const ChannelType* record = getType();
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->name, "Interface test channel");
  EXPECT_TRUE(IsEqualGUID(record->typeGuid, kPluginType));
  EXPECT_TRUE(IsEqualGUID(record->baseTypeGuid, kPluginType));
  EXPECT_EQ(record->version, 1);
  EXPECT_EQ(record->interfaceVersion, ZELVO_INTERFACE_VERSION);
  EXPECT_EQ(record->subVersion, 1);
  EXPECT_EQ(record->flags, 0);
  EXPECT_EQ(getType(), record) << "the record is the module's one static record";

  // The engine registered the module at start-up and creates its channel.
  Nvk_Channel* channel = engine->InitChannelFromType(kPluginType, nullptr, false);
  ASSERT_NE(channel, nullptr);
  EXPECT_STREQ(channel->GetChannelType().name, "Interface test channel");
  delete channel;

  auto exercise = ExportAs<const char* (*)(EngineInterface*, HINSTANCE)>(GetProcAddress(plugin, "ExerciseInterface"));
  ASSERT_NE(exercise, nullptr);
  EXPECT_STREQ(exercise(engine, plugin), "");

  delete control;
  FreeLibrary(plugin);
  FreeLibrary(engineModule);
}

}  // namespace
