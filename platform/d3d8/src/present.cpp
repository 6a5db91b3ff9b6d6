// Presentation. With a display the device draws each presented frame into
// the window itself: its context lives on the display of the windows, the
// back buffer is copied into the window's EGL surface inside OpenGL and
// swapped with the presentation interval, so no frame is read back. Frames
// are read back only for ZELVO_CAPTURE, a present hook, or a window the
// device cannot draw into (then the window layer shows the pixels).
#include "gl_api.h"
#include "device.h"
#include <dlfcn.h>

#include <mutex>

#include "caps.h"
#include "environment.h"
#include "surface.h"
#include "window_surface.h"
#include "winuser_ext.h"

namespace zelvo::d3d8 {
namespace {

std::mutex gHookMutex;
ZelvoD3D8PresentHook gHook = nullptr;
void* gHookUser = nullptr;

// With a display, the window layer shows read-back frames in its SDL window
// when it offers ZelvoWindowShowFrame (same shape as ZelvoD3D8PresentHook);
// headless, frames only go to ZELVO_CAPTURE.
ZelvoD3D8PresentHook WindowLayerShowFrame() {
  static const ZelvoD3D8PresentHook show = []() -> ZelvoD3D8PresentHook {
    if (!WindowPresentationWanted()) return nullptr;
    return reinterpret_cast<ZelvoD3D8PresentHook>(dlsym(RTLD_DEFAULT, "ZelvoWindowShowFrame"));
  }();
  return show;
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

// Copies the back buffer (row 0 the top row) over the window's client area in
// the bound window surface, whose rows count from the bottom. Point sampling
// when the sizes differ, as a stretching blit of the window system does. The
// renderer's framebuffers, scissor test and colour mask are left as found.
void BlitToWindow(unsigned texture, UINT width, UINT height, const win32::X11FrameTarget& t) {
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  GLboolean mask[4];
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  GLuint source = 0;
  glGenFramebuffers(1, &source);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  const GLint top = t.windowHeight - t.y, bottom = t.windowHeight - (t.y + t.height);
  glBlitFramebuffer(0, 0, GLint(width), GLint(height), t.x, top, t.x + t.width, bottom, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
  glDeleteFramebuffers(1, &source);
}

}  // namespace

std::unique_ptr<GlContext> Device::WindowContext(HWND window) {
  win32::X11FrameTarget t;
  if (!WindowPresentationWanted() || !window || !win32::X11FrameTargetOf(window, t)) return nullptr;
  if (!WindowSurfaceFor(t.topLevel, t.window)) return nullptr;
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

bool Device::ShowInWindow(HWND window) {
  if (!renderer_->context().forWindows()) return false;
  win32::X11FrameTarget t;
  if (!win32::X11FrameTargetOf(window, t)) return false;
  void* surface = WindowSurfaceFor(t.topLevel, t.window);
  if (!surface || !renderer_->MakeCurrent()) return false;
  const int interval = SwapInterval(pp_);
  if (!renderer_->context().Show(surface, interval, [&] {
        BlitToWindow(backBuffer_->glTexture(), pp_.BackBufferWidth, pp_.BackBufferHeight, t);
      }))
    return false;
  // Drivers without a vertical sync of their own (Mesa's software one on X11)
  // swap at once: the frames are then paced here. The slot is a little
  // shorter than the refresh period, so that with a driver that does wait,
  // the wait never runs past its refresh.
  if (interval > 0) win32::WaitForFrameSlot(t.refresh * interval * 99 / 100);
  return true;
}

HRESULT Device::Present(const RECT*, const RECT*, HWND window, const RGNDATA*) {
  log_.Add("Present");
  if (lost_) return D3DERR_DEVICELOST;
  const char* capture = CapturePath();
  ZelvoD3D8PresentHook hook;
  void* user;
  {
    std::lock_guard<std::mutex> lock(gHookMutex);
    hook = gHook;
    user = gHookUser;
  }
  HWND target = window ? window : (pp_.hDeviceWindow ? pp_.hDeviceWindow : creation_.hFocusWindow);
  const bool shown = !hook && target && ShowInWindow(target);
  if (!hook && !shown) hook = WindowLayerShowFrame();
  if (!capture && !hook) {
    if (!shown) {
      renderer_->MakeCurrent();
      renderer_->Finish();
    }
    return D3D_OK;
  }
  std::vector<uint32_t> pixels;
  if (ReadBackBuffer(pixels)) {
    if (capture) ZelvoD3D8WritePng(capture, pixels.data(), pp_.BackBufferWidth, pp_.BackBufferHeight);
    if (hook) hook(target, pixels.data(), pp_.BackBufferWidth, pp_.BackBufferHeight, user);
  }
  return D3D_OK;
}

}  // namespace zelvo::d3d8

void ZelvoD3D8SetPresentHook(ZelvoD3D8PresentHook hook, void* user) {
  std::lock_guard<std::mutex> lock(zelvo::d3d8::gHookMutex);
  zelvo::d3d8::gHook = hook;
  zelvo::d3d8::gHookUser = user;
}
