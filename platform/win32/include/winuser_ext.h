// What the port's window layer offers beyond the Windows calls: the SDL window
// behind a window handle (for the Direct3D layer's OpenGL context) and the
// test aids of the message loop.
//
// Backend: a window is an SDL2 window when a display is there (DISPLAY or
// WAYLAND_DISPLAY set, SDL video starts) and ZELVO_HEADLESS is not "1";
// otherwise it is headless. A top-level window made hidden gets its SDL
// window, and SDL's video starts, only once it is shown or its SDL window or
// frame target is asked for: a program whose windows stay hidden never opens
// the display.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "windows.h"

namespace win32 {

// The SDL_Window* of a window of the SDL backend; NULL for a headless window,
// the desktop window and a handle that is no window; made on this call where
// the window has none yet. Top-level windows are made for OpenGL
// (SDL_WINDOW_OPENGL) with double buffering and, where the display offers
// them, a 24-bit depth and an 8-bit stencil buffer.
WIN32_API void* SdlWindowOf(HWND window);

// Where a window's frames show on an X11 display, for the Direct3D layer's
// own OpenGL surface on the window: the X11 window of its top-level SDL
// window (a child shows in its ancestor's), the window's client area in it
// (top-left origin), that X11 window's client size and its display's refresh
// period (60 Hz when the display does not say). False for headless windows,
// windows of other SDL drivers and handles that are no window.
struct X11FrameTarget {
  HWND topLevel = nullptr;  // the window that owns the X11 window
  unsigned long window = 0;
  int x = 0, y = 0, width = 0, height = 0;
  int windowWidth = 0, windowHeight = 0;
  std::chrono::nanoseconds refresh{0};
  // Under Wayland (window 0): SDL's wl_display and a wl_egl_window on the
  // top-level window's wl_surface, made on the first ask, kept at the window's
  // size and destroyed with the window.
  void* wlDisplay = nullptr;
  void* wlEglWindow = nullptr;
};
WIN32_API bool X11FrameTargetOf(HWND window, X11FrameTarget& target);
// The same for X11 and Wayland windows.
WIN32_API bool FrameTargetOf(HWND window, X11FrameTarget& target);

// Called with a top-level window whose frame target (its X11 window, or its
// wl_egl_window and wl_surface) is about to be destroyed, before anything of
// it goes: a surface made on it must go first, or a window made later at the
// same native address is refused. Runs on the destroying thread with the
// window layer's presenting lock held: it must not call back into
// FrameTargetOf. One for the process; NULL removes it.
using FrameTargetGone = void (*)(HWND topLevel);
WIN32_API void SetFrameTargetGone(FrameTargetGone gone);

// Frame pacing shared by everything that shows frames: returns at the next
// slot, `interval` after the last one, or at once when that has passed (a late
// frame is not made up for by a burst later).
WIN32_API void WaitForFrameSlot(std::chrono::nanoseconds interval);

// True when windows are headless: ZELVO_HEADLESS=1, no display named, or the
// display could not be opened (known once something was to show). Opens
// nothing itself.
WIN32_API bool WindowsAreHeadless();

// Test aid: called each time GetMessageA is about to wait on an empty queue;
// a message posted by the hook is taken at once. An empty function removes it.
WIN32_API void SetMessageWaitHook(std::function<void()> hook);

}  // namespace win32

// Shows a presented frame (0xAARRGGBB, top row first, alpha ignored) in the
// client area of a window, stretched to the client size. A window of the SDL
// backend gets it (a child window in its part of its top-level window); a
// headless window, a handle that is no window and an empty frame are ignored.
extern "C" WIN32_API void ZelvoWindowShowFrame(HWND window, const uint32_t* argb, UINT width, UINT height,
                                               void* user);
// The same with Present's rectangles: `source` of the frame (clipped to the
// frame; NULL: all of it) stretched over `dest` of the client area (NULL: all
// of it), cut at the client area's edge; the rest of the window keeps what it
// showed. An empty source or destination, or one reaching beyond 2^30, shows
// nothing. The Direct3D layer's Present finds this function at run time and
// hands it the frames of windows it cannot draw into itself (see
// X11FrameTargetOf).
extern "C" WIN32_API void ZelvoWindowShowFramePart(HWND window, const uint32_t* argb, UINT width, UINT height,
                                                   const RECT* source, const RECT* dest, void* user);
