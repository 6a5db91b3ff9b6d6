// The viewer program's start-up, window procedure and message loop.
#include "viewer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "win32_ext.h"
#include "win32_text.h"

namespace {

using DeviceFailureFunc = const char* (*)();

// Program-wide state (one thread).
struct Viewer {
  EngineControl* engine = nullptr;
  std::string projectArgument;  // empty: none
  bool active = true;
  char title[100] = "ZelvoViewer";
  char className[100] = "START";
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  int startFailureCode = 1;  // exit code when InitInstance gives up
  DeviceFailureFunc deviceFailure = nullptr;
  // Passes of the loop that ran a frame (or would have, without an engine).
  long long frames = 0;
  // ZELVO_FRAMES: the frames of a bounded run; -1 = unbounded.
  long long frameLimit = -1;
};
Viewer g;

// ZELVO_FRAMES=N ends the run after N frames; false, said on stderr, for a
// value that is no such count: a run that was meant to end must not run
// forever instead.
bool ReadFrameLimit() {
  const char* text = std::getenv("ZELVO_FRAMES");
  if (text == nullptr || *text == '\0') return true;
  char* end = nullptr;
  errno = 0;
  const long long n = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || n <= 0 || errno != 0) {
    std::fprintf(stderr, "ZelvoViewer: ZELVO_FRAMES must be a whole number above 0, not \"%s\"\n",
                 win32::PrintableText(text).c_str());
    return false;
  }
  g.frameLimit = n;
  return true;
}

void DeleteEngine() {
  delete g.engine;
  g.engine = nullptr;
}

void ShowError(const char* text, const char* caption) { MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONERROR); }

void ShowMainWindow(int show) {
  ShowWindow(g.window, show);
  UpdateWindow(g.window);
}

// The update utility, started as a program of its own; the viewer does not wait.
void StartUpdateUtility() {
  char commandLine[] = "ZelvoUpdate.exe";
  STARTUPINFOA startup{};
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    ShowError("Zelvo3D Update & Install utility failed to load", "Zelvo3D Update & Install");
    return;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

// The Direct3D layer's account of a device it could not make (no EGL library,
// no driver), looked up once the project has loaded it: a project makes its
// device while it loads or in its first frame.
void FindDeviceFailure() {
  if (g.deviceFailure != nullptr) return;
  if (HMODULE d3d8 = GetModuleHandleA("d3d8.dll"))
    g.deviceFailure =
        reinterpret_cast<DeviceFailureFunc>(reinterpret_cast<void*>(GetProcAddress(d3d8, "ZelvoD3D8DeviceFailure")));
}

const char* DeviceFailure() {
  const char* text = g.deviceFailure != nullptr ? g.deviceFailure() : nullptr;
  return text != nullptr && *text != '\0' ? text : nullptr;
}

// A project without its device would run on drawing nothing: it ends, saying why.
bool EndedForWantOfDevice() {
  const char* failure = DeviceFailure();
  if (failure == nullptr) return false;
  std::fprintf(stderr, "ZelvoViewer: the project cannot be shown: no Direct3D device (%s)\n", failure);
  DeleteEngine();
  g.startFailureCode = 1;
  return true;
}

ATOM RegisterViewerClass(HINSTANCE instance) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = WndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(107));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<ULONG_PTR>(COLOR_MENU + 1));
  wc.lpszClassName = g.className;
  return RegisterClassA(&wc);
}

}  // namespace

std::string ProjectArgument(int argc, char** argv) {
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return joined.empty() ? joined : win32::ToWindowsPath(joined);
}

bool ProjectArgumentNamesAFile(const std::string& argument) {
  std::error_code error;
  return std::filesystem::is_regular_file(win32::ToPosixPath(argument), error);
}

EngineControl* LoadEngine(const char* folder) {
  if (folder == nullptr) return nullptr;
  std::string path = std::string(folder) + "\\tessary.dll";
  if (path.size() > 259) return nullptr;
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) return nullptr;
  FARPROC proc = GetProcAddress(module, "GetEngineControlInstance");
  if (proc == nullptr) return nullptr;
  auto create = reinterpret_cast<GetEngineControlInstanceFunc>(reinterpret_cast<void*>(proc));
  return create();  // the module stays loaded for the life of the process
}

bool FindInstallPath(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  buffer[0] = '\0';
  struct Place {
    HKEY root;
    const char* key;
  };
  static const Place places[] = {
      {HKEY_CURRENT_USER, kViewerRegKey},
      {HKEY_LOCAL_MACHINE, kViewerRegKey},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvik\\Zelvo3D\\1.20.000"},
  };
  for (const auto& place : places) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(place.root, place.key, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
    char work[400];
    DWORD type = 0;
    DWORD length = sizeof(work);
    LONG result = RegQueryValueExA(key, "Install_Path", nullptr, &type, reinterpret_cast<LPBYTE>(work), &length);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) continue;
    // The stored text need not carry its NUL.
    work[length < sizeof(work) ? length : sizeof(work) - 1] = '\0';
    std::strncpy(buffer, work, static_cast<size_t>(size) - 1);
    buffer[size - 1] = '\0';
    return true;
  }
  return false;
}

bool ProgramFolder(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return false;
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
  if (length == 0 || length >= sizeof(path)) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr || slash - path >= size) return false;
  *slash = '\0';
  std::strcpy(buffer, path);
  return true;
}

const char* MakeAbsolute(const char* argument) {
  static char absolute[1000];
  if (argument == nullptr) return nullptr;
  if (std::strchr(argument, ':') != nullptr || std::strstr(argument, "\\\\") != nullptr) return argument;
  char folder[1000];
  DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
  if (length == 0 || length >= sizeof(folder)) folder[0] = '\0';
  // Only a "this folder" prefix is dropped; "..\" and names that begin with a
  // dot keep their text.
  if (argument[0] == '.' && (argument[1] == '\\' || argument[1] == '/')) argument += 2;
  std::string joined = std::string(folder) + "\\" + argument;
  std::strncpy(absolute, joined.c_str(), sizeof(absolute) - 1);
  absolute[sizeof(absolute) - 1] = '\0';
  return absolute;
}

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g.engine != nullptr) g.engine->ProcessWindowMessage(message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
      switch (LOWORD(wParam)) {
        case WA_INACTIVE:
          g.active = false;
          break;
        case WA_ACTIVE:
        case WA_CLICKACTIVE:
          g.active = true;
          break;
      }
      return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

bool InitInstance(HINSTANCE instance, int show) {
  g.instance = instance;
  g.startFailureCode = 1;
  RECT desktop{};
  GetClientRect(GetDesktopWindow(), &desktop);
  const double width = desktop.right - desktop.left;
  const double height = desktop.bottom - desktop.top;
  g.window = CreateWindowExA(0, g.className, g.title, WS_OVERLAPPEDWINDOW, static_cast<int>(width * 0.25),
                             static_cast<int>(height * 0.25), static_cast<int>(width * 0.5),
                             static_cast<int>(height * 0.5), nullptr, nullptr, instance, nullptr);
  if (g.window == nullptr) return false;

  char folder[260];
  DWORD length = GetCurrentDirectoryA(sizeof(folder), folder);
  if (length > 0 && length < sizeof(folder)) g.engine = LoadEngine(folder);
  if (g.engine == nullptr) {
    const bool registered = FindInstallPath(folder, sizeof(folder));
    if (registered) g.engine = LoadEngine(folder);
    // Last, the folder that holds the viewer itself: a viewer started from
    // anywhere still finds the engine it was installed with.
    if (g.engine == nullptr && ProgramFolder(folder, sizeof(folder))) g.engine = LoadEngine(folder);
    if (g.engine == nullptr && !registered) {
      MessageBoxA(nullptr,
                  "It seems that Zelvo3D is not correctly installed, or this viewer is run from the wrong directory.",
                  "Zelvo3D Viewers registry key not found", MB_OK | MB_ICONERROR);
      return false;
    }
    if (g.engine == nullptr) {  // runs with an empty window
      ShowMainWindow(show);
      return true;
    }
  }

  g.engine->SetInstallDir(folder);
  g.engine->SetZelvo3DRegKey(kViewerRegKey);
  if (!g.projectArgument.empty()) g.engine->SetCommandLine(const_cast<char*>(MakeAbsolute(g.projectArgument.c_str())));
  g.engine->InitEngine(instance, g.className, g.window);  // a failure shows in LoadProject's result

  switch (g.engine->LoadProject()) {
    case 0:
      FindDeviceFailure();
      if (EndedForWantOfDevice()) return false;
      ShowMainWindow(show);
      return true;
    case 2:
      StartUpdateUtility();
      DeleteEngine();
      return false;
    case 3:
      DeleteEngine();
      g.startFailureCode = 0;  // no project chosen: not an error
      std::fputs(
          "ZelvoViewer: no project given and none chosen in the file dialog; name one to run it: ZelvoViewer "
          "PROJECT.zlv\n",
          stderr);
      return false;
    case 4:
      ShowError("There was an error while loading the project some files may have error or where not found",
                "Zelvo3D Viewer");
      DeleteEngine();
      return false;
    default:
      ShowError(
          "There was an error while starting the project, please try to re-install the Zelvo3D Viewers package.",
          "Zelvo3D Viewer");
      DeleteEngine();
      return false;
  }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
  g.projectArgument = commandLine != nullptr ? commandLine : "";
  if (!ReadFrameLimit()) return 1;
  RegisterViewerClass(instance);
  if (!InitInstance(instance, show)) {
    int code = g.startFailureCode;
    if (g.window != nullptr && IsWindow(g.window)) DestroyWindow(g.window);
    return code;
  }

  MSG msg{};
  for (;;) {
    BOOL got;
    if (g.active) {
      got = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);
    } else {
      got = GetMessageA(&msg, nullptr, 0, 0);
      if (got == -1) break;
      got = TRUE;  // 0 is WM_QUIT, taken below
    }
    if (got) {
      if (msg.message == WM_QUIT) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else if (g.active) {
      ++g.frames;
      if (g.engine != nullptr) {
        g.engine->EngineLoop();
        if (g.frames == 1) FindDeviceFailure();
        if (EndedForWantOfDevice()) {
          DestroyWindow(g.window);
          return 1;
        }
      }
      // The last frame of a bounded run: the window is closed as its user would.
      if (g.frames == g.frameLimit) PostMessageA(g.window, WM_CLOSE, 0, 0);
    }
  }
  DeleteEngine();
  return msg.message == WM_QUIT ? static_cast<int>(msg.wParam) : 1;
}
