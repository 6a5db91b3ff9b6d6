// The engine's message sink: appends each message as one line to "error.log"
// in the install folder when the registry value "WriteErrorLog" switches the
// log on and the install folder is known, and shows message-box messages in
// every case. When the install folder cannot be written, the log goes to the
// user's state folder ($XDG_STATE_HOME/zelvo3d, else ~/.local/state/zelvo3d),
// said once on stderr.
#pragma once

#include <string>

#include "DebugMessage.h"

class EngineInterface;

class ErrorLogOutPut : public DebugOutPut {
 public:
  // Reads "WriteErrorLog" once; a missing or unreadable value becomes "No".
  explicit ErrorLogOutPut(EngineInterface* engine);
  ~ErrorLogOutPut() override;

  void ShowDebugMessage(DebugMessage* message) override;

  bool GetWriteLog() const { return writeLog; }

  // The clock of the line stamps: GetLocalTime unless a test fixes it (NULL
  // restores it).
  using Clock = void (*)(SYSTEMTIME*);
  void SetClock(Clock clock);

  // Where the log goes when the install folder cannot be written (POSIX form;
  // empty when no home is known).
  static std::string StateFolder();

 private:
  bool AppendLine(const std::string& folder, const std::string& line);

  bool writeLog;
  EngineInterface* engine;
  Clock timeSource;
  bool fallbackAnnounced = false;
};
