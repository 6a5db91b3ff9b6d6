// Project files for the tests, made with the tools' project writer.
#pragma once

#include <set>
#include <string>

#include "InstallSupport.h"
#include "Nvk_ChannelGroup.h"
#include "ProjectWriter.h"

namespace install_test {

inline zlvproject::TypeId Id(uint32_t data1) {
  char text[64];
  std::snprintf(text, sizeof text, "%08X-0000-4000-8000-000000000001", data1);
  return *zlvproject::ParseTypeId(text);
}
inline std::string IdText(uint32_t data1) { return zlvproject::TypeIdText(Id(data1)); }

// Every file below a folder, relative to it.
inline std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

inline void WriteProjectFile(const std::string& path, const zlvproject::Project& project, bool wrap = false) {
  const Bytes bytes = zlvproject::WriteProject(project);
  WriteBytes(path, wrap ? zlvproject::WrapZlib(bytes) : bytes);
}

// A start group of two channels of the plain test module, the first the start channel.
inline bool SaveStartGroup(const Install& installed, const std::string& file) {
  StartedEngine started;
  bool saved = false;
  {
    Nvk_ChannelGroup group(&started.engine);
    group.SetPoolName("start");
    for (int i = 0; i < 2; ++i)
      if (!started.engine.InitChannelFromType(ModuleGuid(kPlain), &group, false)) return false;
    group.SetStartChannel(0);
    fs::create_directories(fs::path(win32::ToPosixPath(file)).parent_path());
    saved = group.SaveChannelGroup(file.c_str());
  }
  started.ext.GetChannelList()->Release();
  (void)installed;
  return saved;
}

}  // namespace install_test
