// State shared by the window sources of the layer: the window objects, the
// class table, the active window and the SDL backend's entry points. The calls
// marked WIN32_BACKEND_USE are those of the layer that its SDL and GTK
// backends (backends.h) make.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win32_internal.h"
#include "winuser_ext.h"

struct SDL_Window;
namespace win32::backend {
struct Sdl;
}

// The object behind an HWND.
struct HWND__ {
  std::string className;
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;
  std::string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  LONG_PTR userData = 0;
  LONG_PTR id = 0;
  int x = 0, y = 0, width = 0, height = 0;  // client area on the screen
  bool visible = false;
  bool defaultPosition = false;  // CW_USEDEFAULT: the window system places it
  bool dying = false;       // DestroyWindow has begun (WM_DESTROY on its way)
  bool destroying = false;  // gone: no longer a live handle
  bool desktop = false;
  // A top-level window of the program's own (not a dialog's): on a display it
  // gets its SDL window once it is first shown or its frames need one
  // (Realize), so that a window that stays hidden never opens the display.
  bool displayWindow = false;
  // Set once, under the presenting lock, by whichever thread realises it.
  std::atomic<SDL_Window*> sdl{nullptr};
  bool sdlFailed = false;  // its SDL window could not be made (under the presenting lock)
  uint32_t sdlId = 0;
  // Under Wayland: the wl_egl_window on the SDL window's surface that the
  // Direct3D layer draws its frames into (FrameTargetOf); NULL until asked.
  void* eglWindow = nullptr;
};

namespace win32::window {

struct ClassRecord {
  WNDCLASSA wc{};
  std::string name;  // owned copy of lpszClassName
};

struct WindowState {
  std::mutex mutex;  // guards the tables below; never held while a procedure runs
  std::map<std::string, ClassRecord> classes;  // key: lower-case class name
  // The live windows. A call holds a reference while it uses a window, so a
  // window destroyed meanwhile on another thread is freed only after it.
  std::map<HWND, std::shared_ptr<HWND__>> windows;
  // Held while a frame goes to an SDL window and while one is destroyed.
  std::mutex presenting;
  HWND active = nullptr;
  HWND__ desktopWindow;
  // Cursor (headless position; display counter; current cursor).
  POINT cursor{0, 0};
  int cursorCount = 0;
  HCURSOR currentCursor = nullptr;
};
WIN32_BACKEND_USE WindowState& State();

// The live window behind a handle (the desktop window included), else
// nullptr; the reference keeps it alive while the caller uses it.
WIN32_BACKEND_USE std::shared_ptr<HWND__> Live(HWND window);
// Set while the dialog layer makes a dialog's windows: its front ends draw
// them, so a top-level one gets no SDL window.
bool& MakingDialog();
// Makes window the active one, sending WM_ACTIVATE as the change asks
// (send = true) or posting it (send = false, for events of the backend).
WIN32_BACKEND_USE void Activate(HWND window, bool send);

// ---- message queue (window_queue.cpp) ----------------------------------------
WIN32_BACKEND_USE void PostInternal(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool next = false);
// Drops the queued messages of a destroyed window.
void PurgeMessages(HWND window);

// Wakes the threads that wait in GetMessageA on posts alone: SDL's video has
// started, so they wait on its events from now on.
void WakeQueueWaiters();

// ---- SDL backend (window_backend.cpp, sdl/) ---------------------------------------
// True when a display is named and windows are not headless (read from the
// environment; opens nothing).
bool DisplayNamed();
// Starts SDL's video on the named display if it does not run yet; true when
// it runs (windows are SDL windows).
bool UseSdl();
// The SDL backend's table once its video runs, else nullptr (starts nothing).
const backend::Sdl* SdlStarted();
// A display is named but could not be opened (reported once on stderr);
// tries to start SDL's video.
bool DisplayUnreachable();
// The same, known without trying: SDL's video failed to start already.
bool DisplayFailed();
// Gives the window, or the top-level window that shows it, its SDL window,
// starting SDL's video first where it does not run: called where a window is
// shown or its frames need one. False for a headless window.
bool Realize(HWND window);
// The same for a window the caller has looked up already.
bool Realize(const std::shared_ptr<HWND__>& window);
// The screen's size as what already shows windows tells it: SDL's video when
// it runs, else the dialogs' toolkit when it runs. With startSdl, SDL's video
// is started for it when neither runs. False (nothing set) when none tells it.
bool ScreenSize(int& width, int& height, bool startSdl);
void SdlScreenSize(int& width, int& height);
bool SdlCreate(HWND__& w);
void SdlDestroy(HWND__& w);
// Tells the Direct3D layer that the top-level window's frame target goes
// (SetFrameTargetGone); the backend calls it before the target goes.
WIN32_BACKEND_USE void FrameTargetGoing(HWND__& w);
void SdlShow(HWND__& w, bool show);
void SdlApplyStyle(HWND__& w);
void SdlSetTitle(HWND__& w);
// Refreshes the stored position and size from the SDL window.
void SdlRefreshGeometry(HWND__& w);
void SdlCursorVisible(bool visible);
bool SdlGetCursor(POINT& point);
void SdlSetCursor(int x, int y);
bool SdlShiftDown();
bool SdlCapsLock();
// Takes the waiting SDL events into the queue.
void SdlPump();
// Waits up to timeoutMs for an SDL event (or a wake-up) and takes it in.
void SdlWait(int timeoutMs);
// Wakes a thread that waits in SdlWait.
void SdlWake();
// Hands the cursor's state to the display (once SDL's video runs).
void ApplyCursor();

}  // namespace win32::window
