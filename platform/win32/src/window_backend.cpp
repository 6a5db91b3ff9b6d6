// The choice of the windows' backend, and the layer's window calls that go to
// the SDL backend (libzelvo_win32_sdl.so). The module is loaded, and SDL's
// video started, only where a display is named, windows are not headless and
// something is to show: a window shown or drawn into, a message box, the
// screen's size (unless the dialogs' toolkit runs and tells it) or the pointer
// asked for.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "backends.h"
#include "dialog_internal.h"
#include "window_internal.h"

namespace win32::window {

namespace {

// Display: a display is named and windows are not headless; SDL's video
// starts when a window is first shown or its frames need one (UseSdl).
// Unreachable: the display cannot be opened; top-level windows then fail
// rather than run unseen.
enum class Backend { Undecided, Headless, Display, Sdl, Unreachable };
std::atomic<Backend> backend{Backend::Undecided};
std::mutex decideMutex;
const backend::Sdl* sdl = nullptr;  // set before backend becomes Sdl

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

Backend Decided() {
  if (backend.load() == Backend::Undecided) {
    std::lock_guard lock(decideMutex);
    if (backend.load() == Backend::Undecided) {
      const char* headless = std::getenv("ZELVO_HEADLESS");
      const bool named = (headless == nullptr || std::strcmp(headless, "1") != 0) &&
                         (Set("DISPLAY") || Set("WAYLAND_DISPLAY"));
      backend = named ? Backend::Display : Backend::Headless;
    }
  }
  return backend.load();
}

Backend Start() {
  const backend::Sdl* loaded = backend::LoadSdl();
  if (loaded == nullptr) {
    std::fprintf(stderr,
                 "window layer: cannot open the display \"%s\" without the SDL backend; "
                 "set ZELVO_HEADLESS=1 to run without a window\n",
                 Set("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY"));
    return Backend::Unreachable;
  }
  if (!loaded->startVideo()) return Backend::Unreachable;
  sdl = loaded;
  return Backend::Sdl;
}

}  // namespace

bool DisplayNamed() { return Decided() != Backend::Headless; }

bool UseSdl() {
  if (Decided() == Backend::Display) {
    bool started = false;
    {
      std::lock_guard lock(decideMutex);
      if (backend.load() == Backend::Display) {
        backend = Start();
        started = backend.load() == Backend::Sdl;
      }
    }
    if (started) {
      // What was set while nothing showed reaches the display now.
      ApplyCursor();
      WakeQueueWaiters();
    }
  }
  return backend.load() == Backend::Sdl;
}

bool DisplayUnreachable() {
  UseSdl();
  return backend.load() == Backend::Unreachable;
}

bool DisplayFailed() { return backend.load() == Backend::Unreachable; }

const backend::Sdl* SdlStarted() { return backend.load() == Backend::Sdl ? sdl : nullptr; }

namespace {

// Realize on a display that is named.
bool RealizeNamed(const std::shared_ptr<HWND__>& window) {
  // The window that has, or gets, the SDL window: the window itself or the
  // nearest of its ancestors that is a top-level window of its own.
  HWND__* w = window.get();
  std::shared_ptr<HWND__> ancestor;  // holds w while it is not window
  while (w != nullptr && !w->desktop && !w->displayWindow) {
    ancestor = Live(w->parent);
    w = ancestor.get();
  }
  if (w == nullptr || w->desktop) return false;
  if (w->sdl.load() != nullptr) return true;
  if (!UseSdl()) return false;
  auto& s = State();
  std::lock_guard presenting(s.presenting);
  if (w->sdl.load() != nullptr) return true;
  if (w->sdlFailed || Live(w) == nullptr) return false;  // failed or destroyed meanwhile
  if (!SdlCreate(*w)) {
    w->sdlFailed = true;  // said on stderr once, not on every frame
    return false;
  }
  return true;
}

}  // namespace

// Headless: nothing to look up on every frame.
bool Realize(HWND window) { return DisplayNamed() && RealizeNamed(Live(window)); }

bool Realize(const std::shared_ptr<HWND__>& window) { return DisplayNamed() && RealizeNamed(window); }

bool ScreenSize(int& width, int& height, bool startSdl) {
#ifdef ZELVO_HAVE_GTK
  // A run that shows only dialogs (the toolkit's windows) needs no SDL video.
  if (SdlStarted() == nullptr && dialog::ToolkitScreenSize(width, height)) return true;
#endif
  if (startSdl ? !UseSdl() : SdlStarted() == nullptr) return false;
  SdlScreenSize(width, height);
  return true;
}

// Each call does nothing (or answers "no") until SDL's video runs.
void SdlScreenSize(int& width, int& height) {
  if (auto* b = SdlStarted()) b->screenSize(width, height);
}
bool SdlCreate(HWND__& w) {
  auto* b = SdlStarted();
  return b != nullptr && b->create(w);
}
void SdlDestroy(HWND__& w) {
  if (auto* b = SdlStarted()) b->destroy(w);
}
void SdlShow(HWND__& w, bool show) {
  if (auto* b = SdlStarted()) b->show(w, show);
}
void SdlApplyStyle(HWND__& w) {
  if (auto* b = SdlStarted()) b->applyStyle(w);
}
void SdlSetTitle(HWND__& w) {
  if (auto* b = SdlStarted()) b->setTitle(w);
}
void SdlRefreshGeometry(HWND__& w) {
  if (auto* b = SdlStarted()) b->refreshGeometry(w);
}
void SdlCursorVisible(bool visible) {
  if (auto* b = SdlStarted()) b->cursorVisible(visible);
}
bool SdlGetCursor(POINT& point) {
  auto* b = SdlStarted();
  return b != nullptr && b->getCursor(point);
}
void SdlSetCursor(int x, int y) {
  if (auto* b = SdlStarted()) b->setCursor(x, y);
}
bool SdlShiftDown() {
  auto* b = SdlStarted();
  return b != nullptr && b->shiftDown();
}
bool SdlCapsLock() {
  auto* b = SdlStarted();
  return b != nullptr && b->capsLock();
}
void SdlPump() {
  if (auto* b = SdlStarted()) b->pump();
}
void SdlWait(int timeoutMs) {
  if (auto* b = SdlStarted()) b->wait(timeoutMs);
}
void SdlWake() {
  if (auto* b = SdlStarted()) b->wake();
}

}  // namespace win32::window

namespace win32::detail {

bool WindowMessageBoxes() {
  const char* mode = std::getenv("ZELVO_MESSAGE_BOXES");
  if (mode != nullptr && std::strcmp(mode, "terminal") == 0) return false;
  return window::UseSdl();
}

bool ShowWindowMessageBox(const std::string& text, const std::string& caption, UINT type, int defaultAnswer,
                          int& answer) {
  auto* b = window::SdlStarted();
  return b != nullptr && b->messageBox(text, caption, type, defaultAnswer, answer);
}

}  // namespace win32::detail
