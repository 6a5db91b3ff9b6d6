// Presentation. With a display the device draws each presented frame into
// the window itself: its context lives on the display of the windows, the
// back buffer is copied into the window's EGL surface inside OpenGL and
// swapped with the presentation interval, so no frame is read back. Frames
// are read back only for ZELVO_CAPTURE, a present hook, or a window the
// device cannot draw into (then the window layer shows the pixels).
#include "gl_api.h"
#include "device.h"
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "caps.h"
#include "environment.h"
#include "gl_context.h"
#include "surface.h"
#include "window_surface.h"
#include "winuser_ext.h"

namespace zelvo::d3d8 {
namespace {

std::mutex gHookMutex;
ZelvoD3D8PresentHook gHook = nullptr;
void* gHookUser = nullptr;

// With a display, the window layer shows read-back frames in its SDL window
// through ZelvoWindowShowFramePart; headless, frames only go to ZELVO_CAPTURE.
using ShowFramePart = void (*)(HWND, const uint32_t*, UINT, UINT, const RECT*, const RECT*, void*);
ShowFramePart WindowLayerShowFrame() {
  static const auto show = reinterpret_cast<ShowFramePart>(dlsym(RTLD_DEFAULT, "ZelvoWindowShowFramePart"));
  return WindowPresentationWanted() ? show : nullptr;
}

// Rectangles larger than this, or lying further out, are refused: no window
// is that large, and the window coordinates computed from them stay far from
// the limits of GL's integers.
constexpr int64_t kMaxPresentCoordinate = int64_t(1) << 30;

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// Swap intervals: windowed frames wait for the display's refresh (the
// window's vertical sync is what a user expects); full-screen ones as
// FullScreen_PresentationInterval asks.
int SwapInterval(const D3DPRESENT_PARAMETERS& pp) {
  if (pp.Windowed) return 1;
  switch (pp.FullScreen_PresentationInterval) {
    case D3DPRESENT_INTERVAL_IMMEDIATE: return 0;
    case D3DPRESENT_INTERVAL_TWO: return 2;
    case D3DPRESENT_INTERVAL_THREE: return 3;
    case D3DPRESENT_INTERVAL_FOUR: return 4;
    default: return 1;  // DEFAULT, ONE
  }
}

// What a Present shows: `source` of the back buffer (clipped to it) stretched
// over `dest` of the window's client area (NULL: all of it), of which the
// part inside the client area is drawn. Rectangles only for the copying swap
// effects, as Direct3D 8 takes them; an empty one, one too large to be a
// window's, or a source outside the back buffer is refused.
HRESULT PresentArea(const D3DPRESENT_PARAMETERS& pp, const RECT* source, const RECT* dest, RECT& shownSource) {
  shownSource = {0, 0, LONG(pp.BackBufferWidth), LONG(pp.BackBufferHeight)};
  if (!source && !dest) return D3D_OK;
  if (pp.SwapEffect != D3DSWAPEFFECT_COPY && pp.SwapEffect != D3DSWAPEFFECT_COPY_VSYNC) return D3DERR_INVALIDCALL;
  if (source) {
    if (Empty(*source)) return D3DERR_INVALIDCALL;
    shownSource = Intersect(shownSource, *source);
    if (Empty(shownSource)) return D3DERR_INVALIDCALL;
  }
  if (dest) {
    if (Empty(*dest)) return D3DERR_INVALIDCALL;
    for (LONG v : {dest->left, dest->top, dest->right, dest->bottom})
      if (v > kMaxPresentCoordinate || v < -kMaxPresentCoordinate) return D3DERR_INVALIDCALL;
  }
  return D3D_OK;
}

// Copies `source` of the back buffer (row 0 the top row) over `dest` of the
// window's client area in the bound window surface, whose rows count from the
// bottom; the scissor keeps it inside `clip`, dest's part in the client area.
// Point sampling when the sizes differ, as a stretching blit of the window
// system does. The renderer's framebuffers, scissor and colour mask are left
// as found.
void BlitToWindow(unsigned texture, const RECT& source, const RECT& dest, const RECT& clip,
                  const win32::X11FrameTarget& t) {
  GLint draw = 0, read = 0, box[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glEnable(GL_SCISSOR_TEST);
  const GLint h = t.windowHeight;
  glScissor(t.x + clip.left, h - (t.y + clip.bottom), clip.right - clip.left, clip.bottom - clip.top);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBlitFramebuffer(source.left, source.top, source.right, source.bottom, t.x + dest.left, h - (t.y + dest.top),
                    t.x + dest.right, h - (t.y + dest.bottom), GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glScissor(box[0], box[1], box[2], box[3]);
  if (!scissor) glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
  glDeleteFramebuffers(1, &framebuffer);
}

}  // namespace

std::unique_ptr<GlContext> Device::WindowContext(HWND window) {
  win32::X11FrameTarget t;
  if (!EglLibraryProblem().empty()) return nullptr;  // the device says why
  if (!WindowPresentationWanted() || !window || !win32::FrameTargetOf(window, t)) return nullptr;
  if (!WindowSurfaceFor(t)) return nullptr;
  return GlContext::CreateForWindows(nullptr);
}

bool Device::PresentationIntervalValid(const D3DPRESENT_PARAMETERS& pp) {
  // A windowed swap chain takes only the default; a full-screen one the
  // default or exactly one interval of the caps.
  const UINT interval = pp.FullScreen_PresentationInterval;
  if (interval == D3DPRESENT_INTERVAL_DEFAULT) return true;
  if (pp.Windowed) return false;
  const DWORD offered = CurrentCaps(0, D3DDEVTYPE_HAL).PresentationIntervals;
  return (interval & (interval - 1)) == 0 && (interval & offered) == interval;
}

bool Device::ShowInWindow(HWND window, const RECT& source, const RECT* dest) {
  if (!renderer_->context().forWindows()) return false;
  win32::X11FrameTarget t;
  if (!win32::FrameTargetOf(window, t)) return false;
  const RECT client = {0, 0, t.width, t.height};
  const RECT to = dest ? *dest : client;
  const RECT clip = Intersect(to, client);
  if (Empty(clip)) return true;  // nothing of it inside the client area
  void* surface = WindowSurfaceFor(t);
  if (!surface || !renderer_->MakeCurrent()) return false;
  const int interval = SwapInterval(pp_);
  // Under Wayland a swap that waits for the refresh waits for the
  // compositor's frame event, which a hidden or covered window never gets:
  // there the swap does not wait and the frames are paced here.
  if (!renderer_->context().Show(surface, t.wlEglWindow ? 0 : interval,
                                 [&] { BlitToWindow(backBuffer_->glTexture(), source, to, clip, t); }))
    return false;
  // Drivers without a vertical sync of their own (Mesa's software one on X11)
  // swap at once: the frames are then paced here, as under Wayland. The slot
  // is a little shorter than the refresh period, so that with a driver that
  // does wait, the wait never runs past its refresh.
  if (interval > 0) win32::WaitForFrameSlot(t.refresh * interval * 99 / 100);
  return true;
}

// The dirty region is a hint Direct3D 8 does not use: the whole source
// rectangle is shown.
HRESULT Device::Present(const RECT* source, const RECT* dest, HWND window, const RGNDATA*) {
  log_.Add("Present");
  if (lost_) return D3DERR_DEVICELOST;
  RECT shownSource;
  if (HRESULT hr = PresentArea(pp_, source, dest, shownSource); FAILED(hr)) return hr;
  const char* capture = CapturePath();
  ZelvoD3D8PresentHook hook;
  void* user;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gHook;
    user = gHookUser;
  }
  HWND target = window ? window : (pp_.hDeviceWindow ? pp_.hDeviceWindow : creation_.hFocusWindow);
  const bool shown = !hook && target && ShowInWindow(target, shownSource, dest);
  // A window that is gone shows nothing: no frame is read back for it.
  const ShowFramePart windowLayer = !hook && !shown && IsWindow(target) ? WindowLayerShowFrame() : nullptr;
  if (!capture && !hook && !windowLayer) {
    // No GL call without the context: one that cannot be made current any
    // more (its display terminated under it) must not reach the driver.
    if (!shown && renderer_->MakeCurrent()) renderer_->Finish();
    return D3D_OK;
  }
  std::vector<uint32_t> pixels;
  if (ReadBackBuffer(pixels)) {
    const UINT w = pp_.BackBufferWidth, h = pp_.BackBufferHeight;
    if (capture) ZelvoD3D8WritePng(capture, pixels.data(), w, h);
    if (hook) hook(target, pixels.data(), w, h, user);
    if (windowLayer) windowLayer(target, pixels.data(), w, h, source ? &shownSource : nullptr, dest, nullptr);
  }
  return D3D_OK;
}

}  // namespace zelvo::d3d8

void ZelvoD3D8SetPresentHook(ZelvoD3D8PresentHook hook, void* user) {
  std::lock_guard<std::mutex> lock(zelvo::d3d8::gHookMutex);
  zelvo::d3d8::gHook = hook;
  zelvo::d3d8::gHookUser = user;
}
