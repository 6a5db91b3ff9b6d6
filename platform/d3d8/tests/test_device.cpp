#include "test_device.h"

#include <cstdlib>
#include <cstring>

// Mesa's software renderer through EGL without a display, as in CI.
static const bool kSoftware = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  return true;
}();

// Leaks that Mesa's drivers keep until exit; none of them is ours. Exported, or the
// sanitizer runtime never finds the list (the build hides symbols by default).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libEGL_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libglapi\nleak:libLLVM\nleak:libGLX_mesa\n"
         "leak:libdrm\nleak:kms_swrast_dri\nleak:libEGL.so\nleak:libOpenGL.so\n";
}

TestDevice::TestDevice(UINT width, UINT height, D3DFORMAT depth, DWORD behavior) {
  d3d = Direct3DCreate8(D3D_SDK_VERSION);
  EXPECT_NE(d3d, nullptr);
  if (!d3d) return;
  pp.BackBufferWidth = width;
  pp.BackBufferHeight = height;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
  pp.AutoDepthStencilFormat = depth;
  HRESULT hr = d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, behavior, &pp, &device);
  EXPECT_EQ(hr, D3D_OK);
}

TestDevice::~TestDevice() {
  if (device) {
    EXPECT_EQ(device->Release(), 0u);
  }
  if (d3d) {
    EXPECT_EQ(d3d->Release(), 0u);
  }
}

std::vector<uint32_t> TestDevice::Frame() {
  std::vector<uint32_t> pixels;
  UINT w = 0, h = 0;
  EXPECT_TRUE(ZelvoD3D8ReadBack(device, pixels, w, h));
  return pixels;
}

uint32_t TestDevice::Pixel(UINT x, UINT y) {
  std::vector<uint32_t> f = Frame();
  return f.empty() ? 0 : f[size_t(y) * pp.BackBufferWidth + x];
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

DWORD F2DW(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}
