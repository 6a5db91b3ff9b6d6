// Bundles for the publisher's tests, written into a test folder that also
// serves as the system's temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BundleWriter.h"
#include "zelvo_test/read_bytes.h"
#include "zelvo_test/temp_folder.h"

namespace runtest {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using zlvbundle::Item;

using zelvo_test::ReadBytes;

inline std::string Lower(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The loader's own account (LD_DEBUG=files, a file a process in folder) of
// the published program, the process that loaded the engine: lower-case file
// name -> link maps made; nullopt without such an account.
inline std::optional<std::map<std::string, int>> ProgramLoads(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::map<std::string, int> loads;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("file="), end = line.find(" [0];  generating link map");
      if (at == std::string::npos || end == std::string::npos || end < at) continue;
      ++loads[Lower(fs::path(line.substr(at + 5, end - at - 5)).filename().string())];
    }
    if (loads.count("tessary.dll") != 0) return loads;
  }
  return std::nullopt;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Sample(size_t n, unsigned seed) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i * 31 + seed) ^ (i >> 7));
  return data;
}

inline const std::vector<std::string>& CoreNames() {
  static const std::vector<std::string> names = {
      "Tessary.dll",
      "channels\\FileSaver.dll",
      "channels\\Directory.dll",
      "channels\\FileLoader.dll",
      "channels\\2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
      "channels\\CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
      "channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
      "channels\\4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll",
  };
  return names;
}

// The installed file that a core item carries ("channels\X" -> channels/X,
// found without regard to case).
inline fs::path InstalledFile(const std::string& item) {
  std::string relative = item;
  for (char& c : relative)
    if (c == '\\') c = '/';
  fs::path path = fs::path(ZELVO_INSTALL_DIR) / relative;
  if (fs::exists(path)) return path;
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    if (strcasecmp(entry.path().filename().c_str(), path.filename().c_str()) == 0) return entry.path();
  return path;
}

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The items are the build's own programs, tens of MB under the sanitizers:
    // packed fast, since the publisher reads every level alike.
    zlvbundle::SetPackLevel(1);
    tmp_ = dir_ / "tmp";
    fs::create_directories(tmp_);
    tmpVariable_.emplace("TMPDIR", tmp_.string());
  }
  void TearDown() override { tmpVariable_.reset(); }

  // Appends the bundle of items to a copy of program (default: a few bytes
  // standing in for a program).
  std::string Bundle(const std::vector<Item>& items, const std::string& program = "",
                     const std::string& name = "published") {
    std::string host = program;
    if (host.empty()) {
      host = (dir_ / "host").string();
      std::ofstream(host, std::ios::binary) << "a program";
    }
    const std::string out = (dir_ / name).string();
    zlvbundle::WritePublished(host, out, items);
    fs::permissions(out, fs::perms::owner_all);
    return out;
  }

  // Folders left in the temporary folder.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(tmp_)) names.push_back(entry.path().filename().string());
    return names;
  }

  zelvo_test::TempFolder temp_;
  fs::path dir_ = temp_.Path();
  fs::path tmp_;
  std::optional<zelvo_test::EnvironmentVariable> tmpVariable_;
};

}  // namespace runtest
