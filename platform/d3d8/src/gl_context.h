// An OpenGL compatibility context through EGL with no window: surfaceless
// where Mesa offers it, else on a small pbuffer. Frames render into
// framebuffer objects, so the context needs no surface of its own.
#pragma once

#include <memory>
#include <string>

namespace zelvo::d3d8 {

class GlContext {
 public:
  static std::unique_ptr<GlContext> Create(std::string* error);
  ~GlContext();
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // Makes the context current on this thread (cheap when it already is).
  bool MakeCurrent();

 private:
  GlContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
};

}  // namespace zelvo::d3d8
