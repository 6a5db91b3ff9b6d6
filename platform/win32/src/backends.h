// The layer's two backends, each a module of its own in the layer's folder,
// loaded on first use: libzelvo_win32_sdl.so (windows on a display, their
// frames, message boxes; SDL2) once a window is to show on a display, and
// libzelvo_win32_gtk.so (dialog windows and choosers; GTK 3) once a dialog or
// chooser is to show. A run that shows neither maps neither library nor what
// they bring with them. Each module hands the layer one table of its calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "windlg.h"
#include "winuser_ext.h"

struct HWND__;

namespace win32::backend {

// ZelvoWin32SdlBackend() of libzelvo_win32_sdl.so. The window calls are
// those of window_internal.h's SDL section.
struct Sdl {
  // Starts SDL's video on the display that the environment names; false (said
  // on stderr) when it cannot be opened. Called once.
  bool (*startVideo)();
  void (*screenSize)(int& width, int& height);
  bool (*create)(HWND__& w);
  void (*destroy)(HWND__& w);
  void (*show)(HWND__& w, bool show);
  void (*applyStyle)(HWND__& w);
  void (*setTitle)(HWND__& w);
  void (*refreshGeometry)(HWND__& w);
  void (*cursorVisible)(bool visible);
  bool (*getCursor)(POINT& point);
  void (*setCursor)(int x, int y);
  bool (*shiftDown)();
  bool (*capsLock)();
  void (*pump)();
  void (*wait)(int timeoutMs);
  void (*wake)();
  bool (*frameTargetOf)(HWND window, X11FrameTarget& target);
  std::chrono::nanoseconds (*showFrame)(HWND window, const uint32_t* argb, UINT width, UINT height,
                                        const RECT* source, const RECT* dest);
  bool (*messageBox)(const std::string& text, const std::string& caption, UINT type, int defaultAnswer, int& answer);
};
using SdlEntry = const Sdl* (*)();

// ZelvoWin32Toolkit() of libzelvo_win32_gtk.so. The calls are those of
// dialog_internal.h's toolkit section.
struct Toolkit {
  // Starts GTK on the X display; false when it cannot. Called once.
  bool (*start)();
  void (*runModal)(HWND dialog, const std::vector<HWND>& controls, int defaultId, const std::function<bool()>& ended);
  void (*openModeless)(HWND dialog, const std::vector<HWND>& controls, int defaultId);
  void (*show)(HWND dialog, bool show);
  void (*changed)(HWND window);
  void (*paint)(HWND window);
  void (*close)(HWND dialog);
  void (*pump)();
  bool (*windowsOpen)();
  bool (*shown)(HWND dialog, ShownDialog& shown);
  std::optional<std::string> (*chooseFolder)(const std::string& title, HWND owner, const std::string& start);
  std::optional<std::string> (*chooseFile)(const std::string& title, const std::string& filterName,
                                           const std::vector<std::string>& patterns);
  bool (*screenSize)(int& width, int& height);
};
using ToolkitEntry = const Toolkit* (*)();

// The backend's table, its module loaded on the first call (by its full path
// in the layer's folder, never by a search); nullptr when the module cannot
// be loaded, which the first call says on stderr.
const Sdl* LoadSdl();
const Toolkit* LoadToolkit();

}  // namespace win32::backend
