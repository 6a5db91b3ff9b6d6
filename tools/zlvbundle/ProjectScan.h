// What a project needs besides the engine and the core plug-ins, read from its
// project file and its group files: the modules of its channel types and the
// data files that its groups name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zlvbundle {

struct NeededFile {
  std::string path;      // where the file is now
  std::string itemName;  // its name in the bundle, e.g. "\Checker.bmp" or "\Channels\X.dll"
};

struct ProjectNeeds {
  std::vector<NeededFile> channels;  // channel modules of the install folder
  std::vector<NeededFile> data;      // the start group first, then what the groups name
  std::vector<std::string> warnings;
};

// Throws WriteError for a project file that cannot be read or that lists a
// channel type whose module neither the project carries nor the install
// folder holds. Only files inside the project's folder are taken as data.
ProjectNeeds ScanProject(const std::string& installFolder, const std::string& projectFile);

// Removes an "NRKF" wrapper of the zlib translator; other data is returned as
// it is. Throws WriteError for a wrapper that does not unpack.
std::vector<uint8_t> Unwrapped(const std::vector<uint8_t>& data);

}  // namespace zlvbundle
