#include "ErrorLogOutPut.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "EngineInterface.h"
#include "win32_ext.h"

namespace {
// Without an install folder the log has no place: "\error.log" would be
// written at the root of the drive.
bool HasInstallDir(EngineInterface* engine) {
  const char* folder = engine->GetInstallDir();
  return folder && folder[0];
}
}  // namespace

ErrorLogOutPut::ErrorLogOutPut(EngineInterface* engine)
    : writeLog(true), engine(engine), timeSource(GetLocalTime) {
  if (!engine || !engine->ext) {
    writeLog = false;
    return;
  }
  char value[100] = {};
  if (!engine->ext->GetRegData("WriteErrorLog", value, 99)) {
    engine->ext->SetRegData("WriteErrorLog", "No");
    writeLog = false;
  } else if (_stricmp(value, "No") == 0) {
    writeLog = false;
  }
  if (!HasInstallDir(engine)) writeLog = false;
}

ErrorLogOutPut::~ErrorLogOutPut() = default;

// Other engines (a second viewer, the publisher) may log into the same file
// at once: the line is appended at the end in one write, so no writer puts its
// line over another's.
bool ErrorLogOutPut::AppendLine(const std::string& folder, const std::string& line) {
  const std::string path = folder + "\\error.log";
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
                  written == static_cast<DWORD>(line.size());
  CloseHandle(file);
  return ok;
}

std::string ErrorLogOutPut::StateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::string(state) + "/zelvo3d";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.local/state/zelvo3d";
  return {};
}

void ErrorLogOutPut::SetClock(Clock newClock) { timeSource = newClock ? newClock : GetLocalTime; }

void ErrorLogOutPut::ShowDebugMessage(DebugMessage* message) {
  if (!useDebug || !message) return;
  const char* text = message->GetDebugMessage();
  if (!text) return;

  // One reading of the clock gives both texts, so a line never mixes days.
  SYSTEMTIME now{};
  timeSource(&now);
  char timeText[21] = {};
  char dateText[21] = {};
  GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, TIME_FORCE24HOURFORMAT, &now, "HH':'mm':'ss", timeText, 20);
  GetDateFormatA(LOCALE_SYSTEM_DEFAULT, 0, &now, "yyyy'-'MM'-'dd", dateText, 20);
  const std::string time = std::string(timeText) + " ";
  const std::string date = std::string(dateText) + " ";

  const int type = message->GetMessageType();
  const char* prefix = type == NVK_MESSAGE_DEBUG   ? "Debug: "
                       : type == NVK_MESSAGE_ERROR ? "Error: "
                       : type == NVK_MESSAGE_INFO  ? "Info : "
                                                   : "";

  if (writeLog && engine && HasInstallDir(engine)) {
    const std::string line = date + time + prefix + text + "\r\n";
    if (!AppendLine(engine->GetInstallDir(), line)) {
      const std::string state = StateFolder();
      std::error_code ignored;
      if (!state.empty()) std::filesystem::create_directories(state, ignored);
      const bool written = !state.empty() && AppendLine(win32::ToWindowsPath(state), line);
      if (!fallbackAnnounced) {
        fallbackAnnounced = true;
        if (written)
          std::fprintf(stderr, "Zelvo3D: the install folder cannot be written; the error log is %s/error.log\n",
                       state.c_str());
        else
          std::fprintf(stderr, "Zelvo3D: the error log cannot be written in the install folder nor in %s\n",
                       state.empty() ? "a state folder (no home folder is known)" : state.c_str());
      }
    }
  }
  if (type == NVK_MESSAGE_BOX) MessageBoxA(nullptr, text, "Message", MB_OK);
}
