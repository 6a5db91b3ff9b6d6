// A stand-in engine module ("tessary.dll") for the viewer's tests: it writes
// every call of the host interface as one line to the file named by
// FAKE_ENGINE_LOG and acts as the environment scripts it:
//   FAKE_ENGINE_RESULT          LoadProject's result (default 0)
//   FAKE_ENGINE_DEACTIVATE_AT   after that frame, post WM_ACTIVATE(WA_INACTIVE)
//   FAKE_ENGINE_REACTIVATE      "1": when the loop then waits, post WM_ACTIVATE(WA_CLICKACTIVE)
//   FAKE_ENGINE_POST_AT         after that frame, post a few input messages
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineControl.h"
#include "winuser_ext.h"

namespace {

struct Script {
  FILE* log = nullptr;
  HWND window = nullptr;
  long frames = 0;
  bool reactivated = false;
};
Script script;

long Number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::strtol(v, nullptr, 10) : fallback;
}

void Log(const std::string& line) {
  if (script.log == nullptr) return;
  std::fprintf(script.log, "%s\n", line.c_str());
  std::fflush(script.log);
}

void OnWait() {
  Log("wait");
  if (Number("FAKE_ENGINE_REACTIVATE", 0) == 1 && !script.reactivated) {
    script.reactivated = true;
    PostMessageA(script.window, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  }
}

}  // namespace

EngineControl::EngineControl()
    : engineInterface(nullptr),
      startGroup(nullptr),
      commandLine{},
      initialised(false),
      sink(nullptr),
      inLoop(false),
      installDir{},
      regKey{} {
  if (const char* path = std::getenv("FAKE_ENGINE_LOG"); path != nullptr && script.log == nullptr)
    script.log = std::fopen(path, "a");
  Log("GetEngineControlInstance");
}

EngineControl::~EngineControl() {
  Log("delete");
  win32::SetMessageWaitHook(nullptr);
  if (script.log != nullptr) std::fclose(script.log);
  script.log = nullptr;
}

int EngineControl::LoadProject() {
  long result = Number("FAKE_ENGINE_RESULT", 0);
  Log("LoadProject " + std::to_string(result));
  return static_cast<int>(result);
}

bool EngineControl::InitEngine(HINSTANCE, char* className, HWND window) {
  script.window = window;
  char title[100];
  GetWindowTextA(window, title, sizeof(title));
  Log(std::string("InitEngine ") + (className != nullptr ? className : "(null)") + " " + title);
  initialised = true;
  return true;
}

void EngineControl::EngineLoop() {
  ++script.frames;
  if (script.frames == 1) {
    // Where the window stands once shown, as the layer and its backend see it.
    RECT r{};
    GetWindowRect(script.window, &r);
    char title[100];
    GetWindowTextA(script.window, title, sizeof(title));
    Log("window " + std::string(title) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
        std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) +
        (win32::SdlWindowOf(script.window) != nullptr ? " sdl" : " headless") +
        (GetActiveWindow() == script.window ? " active" : " inactive"));
  }
  Log("EngineLoop");
  if (script.frames == Number("FAKE_ENGINE_DEACTIVATE_AT", -1)) {
    win32::SetMessageWaitHook(OnWait);
    PostMessageA(script.window, WM_ACTIVATE, WA_INACTIVE, 0);
  }
  if (script.frames == Number("FAKE_ENGINE_POST_AT", -1)) {
    PostMessageA(script.window, WM_KEYDOWN, 'A', 0x001E0001);
    PostMessageA(script.window, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(12, 34));
    PostMessageA(script.window, WM_USER + 7, 1, 2);
  }
}

void EngineControl::SetCommandLine(char* path) { Log(std::string("SetCommandLine ") + (path ? path : "(null)")); }

EngineInterface* EngineControl::GetEngineInterface() { return nullptr; }

void EngineControl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  char line[80];
  std::snprintf(line, sizeof(line), "message %04x %llu %lld", message, static_cast<unsigned long long>(wParam),
                static_cast<long long>(lParam));
  Log(line);
}

void EngineControl::SetInstallDir(const char* folder) { Log(std::string("SetInstallDir ") + (folder ? folder : "(null)")); }

void EngineControl::SetZelvo3DRegKey(const char* key) { Log(std::string("SetZelvo3DRegKey ") + (key ? key : "(null)")); }

extern "C" EngineControl* GetEngineControlInstance() { return new EngineControl; }
