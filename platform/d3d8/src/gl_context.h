// An OpenGL compatibility context through EGL with no window: surfaceless
// where Mesa offers it, else on a small pbuffer. Frames render into
// framebuffer objects, so the context needs no surface of its own. A context
// for windows lives on the display of the window surfaces (window_surface.h)
// and binds a window's surface only to show a frame there.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zelvo::d3d8 {

// Why EGL cannot be used at all: the library libepoxy loads at run time
// ("libEGL.so.1") is missing or broken, and libepoxy would end the process at
// its first EGL call. Empty when it loads.
const std::string& EglLibraryProblem();

class GlContext {
 public:
  static std::unique_ptr<GlContext> Create(std::string* error);
  // On the display of the window surfaces, with their config; NULL when no
  // window surface has been made yet or EGL refuses the context.
  static std::unique_ptr<GlContext> CreateForWindows(std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on this thread (cheap when it already is).
  bool MakeCurrent();
  bool forWindows() const { return forWindows_; }
  // Binds the window surface, runs `draw` (which draws into the surface's
  // default framebuffer), swaps with the swap interval and returns to no
  // surface. False when the surface cannot be bound.
  bool Show(void* windowSurface, int swapInterval, const std::function<void()>& draw);

 private:
  GlContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  bool forWindows_ = false;
};

}  // namespace zelvo::d3d8
