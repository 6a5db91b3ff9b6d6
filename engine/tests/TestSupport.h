// Helpers shared by the engine's tests: a temporary folder that is removed
// again, and a sink that records what reaches it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "DebugMessage.h"
#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

// The engine speaks Windows paths; the tests also need the POSIX one.
class TempFolder : public zelvo_test::TempFolder {
 public:
  const std::string& Posix() const { return Path(); }
  std::string Windows() const { return win32::ToWindowsPath(Path()); }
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
