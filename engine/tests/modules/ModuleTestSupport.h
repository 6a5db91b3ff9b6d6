// The journal that the test modules write to, and an engine started in a
// temporary install folder whose channels folder holds the test modules.
#pragma once

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ChannelList.h"
#include "Engine.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"

struct JournalEntry {
  std::string module;
  std::string event;
  void* object;
  EngineInterface* engine;  // globalEngine when the entry was made
  HINSTANCE dllInstance;    // globalDllInstance when the entry was made
  bool lockHeld;            // InitDLL only, when lock checks are on
};

extern std::vector<JournalEntry> journal;
extern bool checkLockInInitDLL;
void JoinLockProbes();

class Nvk_ChannelGroup;
class ChannelGroupTestAccess {
 public:
  static int OwnCount(Nvk_ChannelGroup* group) { return group->treeCount; }
  static void SetOwnCount(Nvk_ChannelGroup* group, int count) { group->treeCount = count; }
};

inline GUID ModuleGuid(uint32_t data1) { return GUID{data1, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}}; }
inline std::string ModuleFile(uint32_t data1) {
  char text[64];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000001.dll", data1);
  return text;
}

constexpr uint32_t kPlain = 0x7E570101, kOld = 0x7E570102, kNested = 0x7E570103, kParent = 0x7E570104,
                   kDerived = 0x7E570105, kMissing = 0x7E5701FF;
inline const GUID kDynamicLoaderType = {0x0DE141BF, 0x025D, 0x4313, {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};
constexpr const char* kLoaderFile = "0DE141BF-025D-4313-94AF-BE13150C6458.dll";

// Copies the test modules into a fresh install folder's channels folder.
inline void InstallModules(const TempFolder& install) {
  namespace fs = std::filesystem;
  fs::create_directories(install.Posix() + "/channels");
  for (const auto& entry : fs::directory_iterator(TEST_MODULE_DIR))
    if (entry.path().extension() == ".dll")
      fs::copy_file(entry.path(), install.Posix() + "/channels/" + entry.path().filename().string());
}

// Registers a module file for a type, as the folder scan would.
inline ChannelListItem* Register(EngineInterface& engine, const TempFolder& install, GUID type,
                                 const std::string& file) {
  auto* item = new ChannelListItem;
  item->type.typeGuid = type;
  item->type.baseTypeGuid = type;
  item->fileName.SetString((install.Windows() + "\\channels\\" + file).c_str());
  item->onDisk = true;
  if (!engine.ext->GetChannelList()->AddItem(item)) {
    delete item;
    return nullptr;
  }
  return item;
}
