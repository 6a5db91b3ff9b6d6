// The engine's message sink: appends each message as one line to "error.log"
// in the install folder when the registry value "WriteErrorLog" switches the
// log on and the install folder is known, and shows message-box messages in
// every case.
#pragma once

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

 private:
  bool writeLog;
  EngineInterface* engine;
  Clock timeSource;
};
