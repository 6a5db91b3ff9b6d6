// Presented frames shown in SDL windows. Where the Direct3D layer cannot draw
// into the window itself (its context is not on the window's display, or the
// display is not X11) it hands each presented frame over as pixels; they go
// to the window through SDL's window surface, which needs no OpenGL context on
// the window (so the Direct3D layer's own context stays current) and is freed
// by SDL together with the window. Frames shown are paced to the display's
// refresh rate: the window surface has no vertical sync of its own, and a host
// that draws whenever it is idle would otherwise spin at a full core.
// For the layer's own surface on the window, FrameTargetOf says where.
// Part of libzelvo_win32_sdl.so; window_present.cpp checks and paces.
#include <SDL.h>
#include <SDL_syswm.h>
#ifdef ZELVO_HAVE_WAYLAND_EGL
#include <wayland-egl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sdl_internal.h"
#include "window_internal.h"

namespace win32::window::sdl {
namespace {

// Where a window's client area lies in the SDL window that shows it: a
// top-level window is its own SDL window; a child sits at its position
// inside its ancestors.
struct Target {
  SDL_Window* sdl = nullptr;
  HWND top = nullptr;  // the window whose SDL window it is
  SDL_Rect area{0, 0, 0, 0};
  bool whole = false;  // the area is the SDL window's whole client area
};

bool FindTarget(HWND window, Target& target) {
  auto w = Live(window);
  if (w == nullptr || w->desktop) return false;
  target.area = SDL_Rect{0, 0, w->width, w->height};
  // Headless windows have no SDL window, nor have their ancestors.
  for (auto p = w; p != nullptr && !p->desktop; p = Live(p->parent)) {
    if (p->sdl != nullptr) {
      target.sdl = p->sdl;
      target.top = p.get();
      target.whole = p == w;
      return target.whole || (target.area.w > 0 && target.area.h > 0);
    }
    target.area.x += p->x;
    target.area.y += p->y;
  }
  return false;
}

// The display's refresh period (60 Hz when the display does not say).
std::chrono::nanoseconds RefreshPeriod(SDL_Window* sdl) {
  SDL_DisplayMode mode{};
  int rate = SDL_GetWindowDisplayMode(sdl, &mode) == 0 ? mode.refresh_rate : 0;
  if (rate <= 0 || rate > 1000) rate = 60;
  return std::chrono::nanoseconds(1'000'000'000 / rate);
}

// The window's wl_egl_window at the window's size (made on the first ask).
// Called with the presenting lock held, as its destruction is.
bool WaylandFrameWindow(HWND__& top, void* surface, int width, int height) {
#ifdef ZELVO_HAVE_WAYLAND_EGL
  auto* egl = static_cast<wl_egl_window*>(top.eglWindow);
  if (egl == nullptr) {
    if (surface == nullptr) return false;
    egl = wl_egl_window_create(static_cast<wl_surface*>(surface), width, height);
    top.eglWindow = egl;
    return egl != nullptr;
  }
  int attachedWidth = 0, attachedHeight = 0;
  wl_egl_window_get_attached_size(egl, &attachedWidth, &attachedHeight);
  if (attachedWidth != width || attachedHeight != height) wl_egl_window_resize(egl, width, height, 0, 0);
  return true;
#else
  (void)top, (void)surface, (void)width, (void)height;
  return false;
#endif
}

// Rectangles reaching further out than this are not shown: no window is that
// large, and the window coordinates computed from them stay within SDL's int.
constexpr int64_t kMaxCoordinate = int64_t(1) << 30;

}  // namespace

void DropFrameWindow(HWND__& w) {
  if (w.sdl != nullptr) FrameTargetGoing(w);
#ifdef ZELVO_HAVE_WAYLAND_EGL
  if (w.eglWindow != nullptr) wl_egl_window_destroy(static_cast<wl_egl_window*>(w.eglWindow));
#endif
  w.eglWindow = nullptr;
}

bool FrameTargetOf(HWND window, X11FrameTarget& target) {
  std::lock_guard presenting(State().presenting);
  Target found;
  if (!FindTarget(window, found)) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(found.sdl, &info)) return false;
  int width = 0, height = 0;
  SDL_GetWindowSize(found.sdl, &width, &height);
  if (width <= 0 || height <= 0) return false;
  target = X11FrameTarget{};
  if (info.subsystem == SDL_SYSWM_X11) {
    target.window = static_cast<unsigned long>(info.info.x11.window);
  } else if (info.subsystem == SDL_SYSWM_WAYLAND) {
    if (!WaylandFrameWindow(*found.top, info.info.wl.surface, width, height)) return false;
    target.wlDisplay = info.info.wl.display;
    target.wlEglWindow = found.top->eglWindow;
  } else {
    return false;
  }
  target.topLevel = found.top;
  target.x = found.whole ? 0 : found.area.x;
  target.y = found.whole ? 0 : found.area.y;
  target.width = found.whole ? width : found.area.w;
  target.height = found.whole ? height : found.area.h;
  target.windowWidth = width;
  target.windowHeight = height;
  target.refresh = RefreshPeriod(found.sdl);
  return true;
}

// Shows `source` of the frame (clipped to it; NULL: all of it) stretched over
// `dest` of the client area (NULL: all of it), cut at the client area's edge;
// the refresh period of its display when it was shown.
std::chrono::nanoseconds ShowFrame(HWND window, const uint32_t* argb, UINT width, UINT height, const RECT* source,
                                   const RECT* dest) {
  SDL_Rect from{0, 0, static_cast<int>(width), static_cast<int>(height)};
  if (source != nullptr) {
    const LONG left = std::max<LONG>(source->left, 0), top = std::max<LONG>(source->top, 0);
    const LONG right = std::min<LONG>(source->right, from.w), bottom = std::min<LONG>(source->bottom, from.h);
    if (right <= left || bottom <= top) return {};
    from = SDL_Rect{left, top, right - left, bottom - top};
  }
  if (dest != nullptr) {
    if (dest->right <= dest->left || dest->bottom <= dest->top) return {};
    for (LONG v : {dest->left, dest->top, dest->right, dest->bottom})
      if (v > kMaxCoordinate || v < -kMaxCoordinate) return {};
  }
  // The drawing thread may present while the window's thread destroys it:
  // the SDL window stays until the frame is shown.
  std::lock_guard presenting(State().presenting);
  Target target;
  if (!FindTarget(window, target)) return {};

  // By default SDL draws a window surface through a renderer of its own, with
  // a GLX context that cannot be current beside the Direct3D layer's EGL one;
  // the X server's own framebuffer needs no context. SDL makes the choice at
  // the first window surface. (SDL's Wayland driver has no such framebuffer:
  // there the surface is refused and frames are not shown.)
  static std::once_flag hint;
  std::call_once(hint, [] { SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE); });

  SDL_Surface* screen = SDL_GetWindowSurface(target.sdl);
  if (screen == nullptr) return {};
  // 0xAARRGGBB words read as XRGB: presented frames are opaque.
  SDL_Surface* frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), static_cast<int>(width),
                                                          static_cast<int>(height), 32,
                                                          static_cast<int>(width * 4), SDL_PIXELFORMAT_RGB888);
  if (frame == nullptr) return {};
  SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
  const SDL_Rect area = target.whole ? SDL_Rect{0, 0, screen->w, screen->h} : target.area;
  SDL_Rect to = area;
  if (dest != nullptr)
    to = SDL_Rect{area.x + dest->left, area.y + dest->top, dest->right - dest->left, dest->bottom - dest->top};
  SDL_SetClipRect(screen, &area);
  bool shown = from.w == to.w && from.h == to.h ? SDL_BlitSurface(frame, &from, screen, &to) == 0
                                                : SDL_BlitScaled(frame, &from, screen, &to) == 0;
  SDL_SetClipRect(screen, nullptr);
  SDL_FreeSurface(frame);
  if (!shown || SDL_UpdateWindowSurface(target.sdl) != 0) return {};
  return RefreshPeriod(target.sdl);
}

}  // namespace win32::window::sdl
