#include "gl_api.h"
#include "window_surface.h"

#include <cstring>
#include <map>
#include <mutex>

#include "winuser_ext.h"

namespace zelvo::d3d8 {
namespace {

struct Registry {
  std::mutex mutex;
  EGLDisplay display = EGL_NO_DISPLAY;
  bool displayTried = false;
  EGLConfig config = nullptr;
  struct Entry {
    unsigned long x11Window = 0;
    EGLSurface surface = EGL_NO_SURFACE;
  };
  std::map<HWND, Entry> surfaces;  // by the window that owns the X11 window

  // The layer's module is unloaded when the last device channel lets it go:
  // its surfaces go with it, so that a module loaded again starts clean.
  ~Registry() {
    if (display == EGL_NO_DISPLAY) return;
    for (const auto& [window, entry] : surfaces)
      if (entry.surface != EGL_NO_SURFACE) eglDestroySurface(display, entry.surface);
  }
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

// The X11 display that the windows are on; EGL opens a connection of its own.
EGLDisplay X11Display() {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (!getPlatformDisplay || !ext || !std::strstr(ext, "EGL_EXT_platform_x11")) return EGL_NO_DISPLAY;
  EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_X11_EXT, EGL_DEFAULT_DISPLAY, nullptr);
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) return EGL_NO_DISPLAY;
  return d;
}

EGLSurface MakeSurface(EGLDisplay display, EGLConfig config, unsigned long x11Window) {
  auto create = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
      eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
  if (!create) return EGL_NO_SURFACE;
  EGLSurface s = create(display, config, &x11Window, nullptr);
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
EGLSurface MakeFirstSurface(Registry& r, unsigned long x11Window) {
  if (!eglBindAPI(EGL_OPENGL_API)) return EGL_NO_SURFACE;
  for (EGLint type : {EGL_WINDOW_BIT | EGL_SWAP_BEHAVIOR_PRESERVED_BIT, EGL_WINDOW_BIT}) {
    const EGLint attribs[] = {EGL_SURFACE_TYPE, type,           EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8,
                              EGL_GREEN_SIZE,   8,              EGL_BLUE_SIZE,       8,              EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(r.display, attribs, configs, 64, &count)) continue;
    for (EGLint i = 0; i < count; ++i) {
      EGLSurface s = MakeSurface(r.display, configs[i], x11Window);
      if (s != EGL_NO_SURFACE) {
        r.config = configs[i];
        return s;
      }
    }
  }
  return EGL_NO_SURFACE;
}

// Drops the surfaces of windows that are gone or have another X11 window now.
void Sweep(Registry& r) {
  for (auto it = r.surfaces.begin(); it != r.surfaces.end();) {
    win32::X11FrameTarget t;
    if (win32::X11FrameTargetOf(it->first, t) && t.topLevel == it->first && t.window == it->second.x11Window) {
      ++it;
      continue;
    }
    eglDestroySurface(r.display, it->second.surface);
    it = r.surfaces.erase(it);
  }
}

}  // namespace

WindowSurfaceConfig WindowSurfaces() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!r.config) return {};
  return {r.display, r.config};
}

void* WindowSurfaceFor(HWND owner, unsigned long x11Window) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  if (!r.displayTried) {
    r.displayTried = true;
    r.display = X11Display();
  }
  if (r.display == EGL_NO_DISPLAY) return nullptr;
  Sweep(r);
  if (auto it = r.surfaces.find(owner); it != r.surfaces.end()) return it->second.surface;
  EGLSurface s = r.config ? MakeSurface(r.display, r.config, x11Window) : MakeFirstSurface(r, x11Window);
  if (s == EGL_NO_SURFACE) return nullptr;
  r.surfaces[owner] = {x11Window, s};
  return s;
}

}  // namespace zelvo::d3d8
