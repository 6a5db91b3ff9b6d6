/*
 * Creates the layer's EGL OpenGL contexts and switches between them. Create checks that libEGL
 * loads and takes the one display shared by the process. It binds desktop OpenGL, picks an 8-bit
 * RGB config and makes a compatibility context current, on a 1x1 pbuffer unless the display is
 * surfaceless. CreateForWindows does the same on the display and config that WindowSurfaces
 * reports. The thread-local tCurrent lets MakeCurrent skip the EGL call when this thread already
 * holds the context. Show binds a window surface only for one draw and swap.
 */
#include "gl_context.h"

#include "gl_api.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "window_surface.h"

namespace zelvo::d3d8 {
namespace {

// The GlContext this thread made current last. MakeCurrent also checks eglGetCurrentContext,
// because other code can switch contexts without updating it.
thread_local GlContext* tCurrent = nullptr;

// One EGL display for the process; it stays initialised until exit.
EGLDisplay SharedDisplay(bool* surfaceless, std::string* error) {
  static std::once_flag once;
  static EGLDisplay display = EGL_NO_DISPLAY;
  static bool isSurfaceless = false;
  // Runs once per process. It tries Mesa's surfaceless platform first, when the client extensions
  // list it and eglGetPlatformDisplayEXT resolves, and otherwise the default display. A failed
  // attempt is not tried again on later calls.
  std::call_once(once, [] {
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (ext && std::strstr(ext, "EGL_MESA_platform_surfaceless") && getPlatformDisplay) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
        display = d;
        isSurfaceless = true;
        return;
      }
    }
    EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) display = d;
  });
  // Every call that finds no display writes the error, not only the first.
  if (display == EGL_NO_DISPLAY && error)
    *error = "no EGL display: EGL finds no driver (Mesa's comes with the package libegl-mesa0)";
  *surfaceless = isSurfaceless;
  return display;
}

}  // namespace

const std::string& EglLibraryProblem() {
  // Checked once; the result, empty or not, is kept until the process ends.
  static const std::string problem = [] {
    // Kept loaded: libepoxy opens the same library by the same name.
    if (dlopen("libEGL.so.1", RTLD_LAZY | RTLD_LOCAL) != nullptr) return std::string();
    const char* why = dlerror();
    return std::string("libEGL.so.1 cannot be loaded (") + (why != nullptr ? why : "not found") +
           "); it comes with the package libegl1";
  }();
  return problem;
}

std::unique_ptr<GlContext> GlContext::Create(std::string* error) {
  // Checked before any EGL call, since a missing library would end the process at the first one.
  if (!EglLibraryProblem().empty()) {
    if (error) *error = EglLibraryProblem();
    return nullptr;
  }
  bool surfaceless = false;
  EGLDisplay display = SharedDisplay(&surfaceless, error);
  if (display == EGL_NO_DISPLAY) return nullptr;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = "EGL has no desktop OpenGL";
    return nullptr;
  }
  // On a surfaceless display the surface type is 0, so any config qualifies. Otherwise the config
  // must allow the pbuffer made below.
  const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                  surfaceless ? 0 : EGL_PBUFFER_BIT,
                                  EGL_RENDERABLE_TYPE,
                                  EGL_OPENGL_BIT,
                                  EGL_RED_SIZE,
                                  8,
                                  EGL_GREEN_SIZE,
                                  8,
                                  EGL_BLUE_SIZE,
                                  8,
                                  EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // Only the first matching config is taken; a count of 0 means none matched.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
    if (error) *error = "no EGL config for OpenGL";
    return nullptr;
  }
  // No profile asked for: a compatibility context, with fixed-function state.
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    if (error) *error = "eglCreateContext failed";
    return nullptr;
  }
  std::unique_ptr<GlContext> c(new GlContext);
  c->display_ = display;
  c->context_ = context;
  // A surfaceless context gets no surface_, so MakeCurrent binds EGL_NO_SURFACE.
  if (!surfaceless) {
    const EGLint pbufferAttribs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    c->surface_ = eglCreatePbufferSurface(display, config, pbufferAttribs);
  }
  // On failure c goes out of scope, and its destructor destroys the context and any pbuffer.
  if (!c->MakeCurrent()) {
    if (error) *error = "eglMakeCurrent failed";
    return nullptr;
  }
  return c;
}

std::unique_ptr<GlContext> GlContext::CreateForWindows(std::string* error) {
  const WindowSurfaceConfig windows = WindowSurfaces();
  // eglBindAPI is per-thread state, so it is called here even when Create bound OpenGL before.
  if (!windows.display || !eglBindAPI(EGL_OPENGL_API)) {
    if (error) *error = "no EGL display of windows";
    return nullptr;
  }
  EGLContext context = eglCreateContext(windows.display, windows.config, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) {
    if (error) *error = "eglCreateContext failed on the display of windows";
    return nullptr;
  }
  std::unique_ptr<GlContext> c(new GlContext);
  c->display_ = windows.display;
  c->context_ = context;
  // This context has no surface_ of its own; MakeCurrent binds no surface, and frames reach
  // windows only through Show.
  c->forWindows_ = true;
  if (!c->MakeCurrent()) {
    if (error) *error = "eglMakeCurrent failed on the display of windows";
    return nullptr;
  }
  return c;
}

bool GlContext::Show(void* windowSurface, int swapInterval, const std::function<void()>& draw) {
  // If the window surface cannot be bound, the context is put back on its usual binding before
  // reporting failure.
  if (!eglMakeCurrent(display_, windowSurface, windowSurface, context_)) {
    MakeCurrent();
    return false;
  }
  // Recorded so that a MakeCurrent inside draw finds the context already current and keeps the
  // window surface bound.
  tCurrent = this;
  draw();
  // The interval belongs to the surface, which other devices share.
  eglSwapInterval(display_, swapInterval);
  eglSwapBuffers(display_, windowSurface);
  // Unbound again: a window that goes away takes its surface along.
  EGLSurface s = surface_ ? surface_ : EGL_NO_SURFACE;
  eglMakeCurrent(display_, s, s, context_);
  return true;
}

GlContext::~GlContext() {
  // The context is released only when this thread made it current last.
  if (tCurrent == this) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrent = nullptr;
  }
  if (surface_) eglDestroySurface(display_, surface_);
  if (context_) eglDestroyContext(display_, context_);
}

bool GlContext::MakeCurrent() {
  // Other code (a window's own context) may have changed the current context.
  if (tCurrent == this && eglGetCurrentContext() == context_) return true;
  EGLSurface s = surface_ ? surface_ : EGL_NO_SURFACE;
  // On failure tCurrent keeps its old value.
  if (!eglMakeCurrent(display_, s, s, context_)) return false;
  tCurrent = this;
  return true;
}

}  // namespace zelvo::d3d8
