// EGL surfaces on the windows (their X11 windows, or wl_egl_windows under
// Wayland), so that a device draws its frames into the window itself. One EGL display and one config serve every window
// of the process, so that any device's context can bind any window's surface;
// a window has at most one surface (EGL refuses a second one), shared by
// every device that presents to it.
#pragma once

#include "windows.h"
#include "winuser_ext.h"

namespace zelvo::d3d8 {

// The EGL display of the windows and the config of every window surface; both NULL until
// a first surface has been made.
struct WindowSurfaceConfig {
  void* display = nullptr;
  void* config = nullptr;
};
WindowSurfaceConfig WindowSurfaces();

// The surface of the target's top-level window; made on first use, NULL when
// EGL cannot make one. A surface is destroyed when the window layer is about
// to destroy its native window (win32::SetFrameTargetGone).
void* WindowSurfaceFor(const win32::X11FrameTarget& target);

}  // namespace zelvo::d3d8
