// What the sources of libzelvo_win32_sdl.so share; the layer reaches them
// through the table of backends.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "window_internal.h"

namespace win32::window::sdl {

// window_sdl.cpp: the layer's window calls (window_internal.h) on SDL.
bool StartVideo();
void ScreenSize(int& width, int& height);
bool Create(HWND__& w);
void Destroy(HWND__& w);
void Show(HWND__& w, bool show);
void ApplyStyle(HWND__& w);
void SetTitle(HWND__& w);
void RefreshGeometry(HWND__& w);
void CursorVisible(bool visible);
bool GetCursor(POINT& point);
void SetCursor(int x, int y);
bool ShiftDown();
bool CapsLock();
void Pump();
void Wait(int timeoutMs);
void Wake();

// window_present_sdl.cpp
bool FrameTargetOf(HWND window, X11FrameTarget& target);
// Shows `source` of the frame stretched over `dest` of the client area (see
// ZelvoWindowShowFramePart); the refresh period of its display when it was
// shown, else zero.
std::chrono::nanoseconds ShowFrame(HWND window, const uint32_t* argb, UINT width, UINT height, const RECT* source,
                                   const RECT* dest);
// Tells the Direct3D layer that the window's frame target goes
// (SetFrameTargetGone), then destroys its wl_egl_window; before its SDL
// window goes.
void DropFrameWindow(HWND__& w);

// messagebox_sdl.cpp: one box shown; false when it could not be shown.
bool ShowMessageBox(const std::string& text, const std::string& caption, UINT type, int defaultAnswer, int& answer);

}  // namespace win32::window::sdl
