#include "gl_api.h"
#include "window_surface.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "d3d8_ext.h"
#include "winuser_ext.h"

namespace zelvo::d3d8 {
namespace {

struct Registry {
  std::mutex mutex;
  EGLDisplay display = EGL_NO_DISPLAY;
  bool displayTried = false;
  EGLConfig config = nullptr;
  struct Entry {
    uintptr_t native = 0;  // the X11 window, or the wl_egl_window
    EGLSurface surface = EGL_NO_SURFACE;
  };
  std::map<HWND, Entry> surfaces;  // by the window that owns the native window

  Registry();
  // The layer's module is unloaded when the last device channel lets it go:
  // its surfaces go with it, so that a module loaded again starts clean.
  ~Registry() {
    win32::SetFrameTargetGone(nullptr);
    if (display == EGL_NO_DISPLAY) return;
    for (const auto& [window, entry] : surfaces)
      if (entry.surface != EGL_NO_SURFACE) eglDestroySurface(display, entry.surface);
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// A window's surface goes before its native window: EGL refuses a surface on
// a native window that one of its surfaces still names, and a native window
// made later may well get the freed one's address.
void DropSurface(HWND topLevel) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  auto it = r.surfaces.find(topLevel);
  if (it == r.surfaces.end()) return;
  eglDestroySurface(r.display, it->second.surface);
  r.surfaces.erase(it);
}

Registry::Registry() { win32::SetFrameTargetGone(DropSurface); }

// The display that the windows are on: X11 (EGL opens a connection of its
// own), or SDL's Wayland connection, whose wl_surfaces the windows are.
EGLDisplay WindowsDisplay(const win32::X11FrameTarget& t) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!getPlatformDisplay || !ext) return EGL_NO_DISPLAY;
  EGLDisplay d = EGL_NO_DISPLAY;
  if (t.wlDisplay) {
    if (std::strstr(ext, "EGL_EXT_platform_wayland") || std::strstr(ext, "EGL_KHR_platform_wayland"))
      d = getPlatformDisplay(EGL_PLATFORM_WAYLAND_EXT, t.wlDisplay, nullptr);
  } else if (std::strstr(ext, "EGL_EXT_platform_x11")) {
    d = getPlatformDisplay(EGL_PLATFORM_X11_EXT, EGL_DEFAULT_DISPLAY, nullptr);
  }
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return d;
}

uintptr_t NativeOf(const win32::X11FrameTarget& t) {
  return t.wlEglWindow ? reinterpret_cast<uintptr_t>(t.wlEglWindow) : uintptr_t(t.window);
}

EGLSurface MakeSurface(EGLDisplay display, EGLConfig config, const win32::X11FrameTarget& t) {
  auto create = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
      eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
  if (!create) return EGL_NO_SURFACE;
  // The X11 platform takes a pointer to the window id, Wayland the wl_egl_window.
  unsigned long x11Window = t.window;
  EGLSurface s = create(display, config, t.wlEglWindow ? t.wlEglWindow : static_cast<void*>(&x11Window), nullptr);
  // A Present with a destination rectangle redraws only that part of the
  // window: the rest must keep what was shown before, so the surface keeps
  // its back buffer over a swap where the config allows it.
  EGLint type = 0;
  if (s != EGL_NO_SURFACE && eglGetConfigAttrib(display, config, EGL_SURFACE_TYPE, &type) &&
      (type & EGL_SWAP_BEHAVIOR_PRESERVED_BIT))
    eglSurfaceAttrib(display, s, EGL_SWAP_BEHAVIOR, EGL_BUFFER_PRESERVED);
  return s;
}

// The first surface picks the config: the first one of desktop OpenGL with
// 8-bit colour that EGL takes for the window's visual, one that can keep its
// back buffer over a swap when there is such a one.
EGLSurface MakeFirstSurface(Registry& r, const win32::X11FrameTarget& t) {
  if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_SURFACE;
  for (EGLint type : {EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT, EGL_WINDOW_BIT}) {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, type,           EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                              EGL_GREEN_SIZE,   8,              EGL_BLUE_SIZE,       8,              EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(r.display, attribs, configs, 64, &count)) continue;
    for (EGLint i = 0; i < count; ++i) {
      // EGL puts deeper colour first; frames are 8 bits a channel.
      EGLint red = 0, green = 0, blue = 0;
      eglGetConfigAttrib(r.display, configs[i], EGL_RED_SIZE, &red);
      eglGetConfigAttrib(r.display, configs[i], EGL_GREEN_SIZE, &green);
      eglGetConfigAttrib(r.display, configs[i], EGL_BLUE_SIZE, &blue);
      if (red != 8 || green != 8 || blue != 8) continue;
      EGLSurface s = MakeSurface(r.display, configs[i], t);
      if (s != EGL_NO_SURFACE) {
        r.config = configs[i];
        return s;
      }
    }
  }
  return EGL_NO_SURFACE;
}

}  // namespace

WindowSurfaceConfig WindowSurfaces() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!r.config) return {};
  return {r.display, r.config};
}

void* WindowSurfaceFor(const win32::X11FrameTarget& t) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!r.displayTried) {
    r.displayTried = true;
    r.display = WindowsDisplay(t);
  }
  if (r.display == EGL_NO_DISPLAY) return nullptr;
  if (auto it = r.surfaces.find(t.topLevel); it != r.surfaces.end()) {
    if (it->second.native == NativeOf(t)) return it->second.surface;
    // The window has another native window now.
    eglDestroySurface(r.display, it->second.surface);
    r.surfaces.erase(it);
  }
  EGLSurface s = r.config ? MakeSurface(r.display, r.config, t) : MakeFirstSurface(r, t);
  if (s == EGL_NO_SURFACE) return nullptr;
  r.surfaces[t.topLevel] = {NativeOf(t), s};
  return s;
}

}  // namespace zelvo::d3d8

unsigned ZelvoD3D8WindowSurfaceCount() {
  zelvo::d3d8::Registry& r = zelvo::d3d8::TheRegistry();
  std::lock_guard lock(r.mutex);
  return static_cast<unsigned>(r.surfaces.size());
}
