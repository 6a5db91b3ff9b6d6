// Helpers shared by the engine's tests: a temporary folder that is removed
// again, and a sink that records what reaches it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DebugMessage.h"
#include "win32_ext.h"

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zelvo-engine-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Posix() const { return path_; }
  std::string Windows() const { return win32::ToWindowsPath(path_); }

 private:
  std::string path_;
};

class RecordingSink : public DebugOutPut {
 public:
  void ShowDebugMessage(DebugMessage* message) override {
    const char* text = message->GetDebugMessage();
    messages.emplace_back(message->GetMessageType(), text ? text : "<null>");
  }
  std::vector<std::pair<int, std::string>> messages;
};

// Installs a sink for one test and removes it again.
class SinkScope {
 public:
  explicit SinkScope(DebugOutPut* sink) : previous_(debugOutPut) { debugOutPut = sink; }
  ~SinkScope() { debugOutPut = previous_; }

 private:
  DebugOutPut* previous_;
};
