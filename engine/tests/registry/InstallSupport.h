// An install folder made for one test: "T:\zelvo", with the file channels'
// modules in its channels folder and the test modules placed where a test
// wants them, a registry of its own, and an engine started on it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChannelList.h"
#include "EngineInterface.h"
#include "TestSupport.h"
#include "win32_ext.h"
#include "zelvo_test/read_bytes.h"

namespace install_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The drive the install folder is reached by, so that stored paths are fixed.
inline constexpr const char* kInstall = "T:\\zelvo";
inline constexpr const char* kRegKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

inline GUID ModuleGuid(uint32_t data1) { return GUID{data1, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}}; }
inline std::string ModuleFile(uint32_t data1) {
  char text[64];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000001.dll", data1);
  return text;
}
constexpr uint32_t kPlain = 0x7E570101, kOld = 0x7E570102, kDerived = 0x7E570105;

using zelvo_test::ReadBytes;
inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

class Install {
 public:
  Install() {
    fs::create_directories(Posix("channels"));
    fs::create_directories(Posix("3rd"));
    win32::SetDriveMapping('T', root.Posix());
    win32::SetRegistryFolder(registry.Posix());
    for (const char* file : {"fileloader.dll", "FileSaver.dll", "Directory.dll"}) AddStandIn(file);
  }
  ~Install() { win32::SetDriveMapping('T', ""); }
  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  const std::string& Root() const { return root.Posix(); }
  // A path below the install folder, in POSIX form ("channels/a.dll").
  std::string Posix(const std::string& relative = "") const {
    return root.Posix() + "/zelvo" + (relative.empty() ? "" : "/" + relative);
  }
  void AddStandIn(const char* file) const {
    fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file, Posix(std::string("channels/") + file),
                  fs::copy_options::overwrite_existing);
  }
  // Places a test module (by its type's Data1) at a path below the install folder.
  void AddModule(uint32_t data1, const std::string& relative) const {
    fs::create_directories(fs::path(Posix(relative)).parent_path());
    fs::copy_file(std::string(TEST_MODULE_DIR) + "/" + ModuleFile(data1), Posix(relative),
                  fs::copy_options::overwrite_existing);
  }
  static Bytes ModuleBytes(uint32_t data1) { return ReadBytes(std::string(TEST_MODULE_DIR) + "/" + ModuleFile(data1)); }

 private:
  TempFolder root;
  TempFolder registry;
};

// An engine interface on the install folder; started by Start.
struct StartedEngine {
  EngineInterface engine;
  EngineInterfaceExt& ext = *engine.ext;
  explicit StartedEngine(bool start = true) {
    ext.SetInstallDir(kInstall);
    ext.SetZelvo3DRegKey(kRegKey);
    if (start) ext.InitEngine(nullptr, "InstallTest");
  }
  ~StartedEngine() { ext.Release(); }
  ChannelList& Registry() { return *ext.GetChannelList(); }
};

}  // namespace install_test
