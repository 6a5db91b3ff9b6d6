// Presented frames in real SDL windows on an X server (run on a virtual X server):
// what the X server shows in the window after ZelvoWindowShowFrame or a
// device's Present, read back with XGetImage.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef ZELVO_NO_X11
TEST(PresentWindow, ShowsFramesOnAnXServer) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "d3d8.h"
#include "d3d8_ext.h"
#include "windows.h"
#include "winuser_ext.h"
#include "zelvo_test/time_scale.h"
#include "zelvo_test/x_window.h"
#include "pacing.h"

namespace {

// Mesa's software renderer for the device, as everywhere in the layer's tests.
const bool kSoftware = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  return true;
}();

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class PresentWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Windows must be SDL windows here, whatever the caller's environment.
    unsetenv("ZELVO_HEADLESS");
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "PresentTest";
    RegisterClassA(&wc);
  }

  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    // A failed XGetImage becomes a failed expectation, not an exit.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  void TearDown() override {
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) DestroyWindow(*it);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  HWND Open(int width, int height, HWND parent = nullptr, int x = 0, int y = 0) {
    DWORD style = parent != nullptr ? WS_CHILD : WS_OVERLAPPEDWINDOW;
    HWND w = CreateWindowExA(0, "PresentTest", "present", style, x, y, width, height, parent, nullptr, nullptr,
                             nullptr);
    EXPECT_NE(w, nullptr);
    if (w == nullptr) return nullptr;
    windows_.push_back(w);
    ShowWindow(w, SW_SHOW);
    return w;
  }

  // What the X server shows in the window, as 0x00RRGGBB, top row first.
  std::vector<uint32_t> Screen(HWND window, int& width, int& height) {
    auto* sdl = static_cast<SDL_Window*>(win32::SdlWindowOf(window));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl == nullptr || !SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_X11) return {};
    SDL_GetWindowSize(sdl, &width, &height);
    return zelvo_test::ReadWindowPixels(display_, info.info.x11.window, 0, 0, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height));
  }

  struct Probe {
    int x, y;
    uint32_t rgb;
  };
  void ExpectShown(HWND window, const std::vector<Probe>& probes, const char* what) {
    int width = 0, height = 0;
    auto pixels = Screen(window, width, height);
    ASSERT_FALSE(pixels.empty()) << what << ": no image of the window";
    for (const auto& p : probes) {
      ASSERT_TRUE(p.x < width && p.y < height) << what;
      uint32_t got = pixels[static_cast<size_t>(p.y) * width + p.x];
      char text[100];
      std::snprintf(text, sizeof(text), "%s at (%d, %d): %06X, wanted %06X", what, p.x, p.y, got, p.rgb);
      EXPECT_EQ(got, p.rgb) << text;
    }
  }

  // The X server takes the device's frames on a connection of their own, so
  // the window may show them a moment after Present returns.
  void ExpectShownSoon(HWND window, const std::vector<Probe>& probes, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(5);
    for (;;) {
      int width = 0, height = 0;
      auto pixels = Screen(window, width, height);
      bool all = !pixels.empty();
      for (const auto& p : probes)
        all = all && p.x < width && p.y < height && pixels[static_cast<size_t>(p.y) * width + p.x] == p.rgb;
      if (all || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ExpectShown(window, probes, what);
  }

  // A windowed device on the window, its back buffer of the client size
  // unless given.
  IDirect3DDevice8* MakeDevice(HWND window, UINT backWidth = 0, UINT backHeight = 0,
                               D3DSWAPEFFECT effect = D3DSWAPEFFECT_DISCARD) {
    if (d3d_ == nullptr) d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(window);
    pp.SwapEffect = effect;
    pp.BackBufferWidth = backWidth;
    pp.BackBufferHeight = backHeight;
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    return device;
  }
  static D3DPRESENT_PARAMETERS WindowedParameters(HWND window) {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    return pp;
  }
  void TearDownDevice(IDirect3DDevice8* device) {
    if (device != nullptr) {
      EXPECT_EQ(device->Release(), 0u);
    }
    if (d3d_ != nullptr) {
      EXPECT_EQ(d3d_->Release(), 0u);
    }
    d3d_ = nullptr;
  }

  Display* display_ = nullptr;
  std::vector<HWND> windows_;
  IDirect3D8* d3d_ = nullptr;
};

// Takes the window's waiting messages (sizes, activation) as a host would.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

std::vector<uint32_t> Filled(UINT width, UINT height, uint32_t argb) {
  return std::vector<uint32_t>(static_cast<size_t>(width) * height, argb);
}

TEST_F(PresentWindow, FrameFillsTheClientAreaStretchedToItsSize) {
  HWND w = Open(200, 150);
  ASSERT_NE(win32::SdlWindowOf(w), nullptr);
  // Four quadrants; alpha is no part of what is shown.
  const uint32_t frame[4] = {0xFFFF0000u, 0x0000FF00u, 0x800000FFu, 0xFFFFFFFFu};
  ZelvoWindowShowFrame(w, frame, 2, 2, nullptr);
  ExpectShown(w,
              {{0, 0, 0xFF0000}, {99, 74, 0xFF0000}, {100, 0, 0x00FF00}, {199, 74, 0x00FF00},
               {0, 75, 0x0000FF}, {99, 149, 0x0000FF}, {100, 75, 0xFFFFFF}, {199, 149, 0xFFFFFF}},
              "2x2 frame in 200x150");
  // A frame of the client's own size, pixel for pixel.
  auto same = Filled(200, 150, 0xFF102030u);
  same[0] = 0xFFFFFF00u;
  same[150 * 200 - 1] = 0xFF00FFFFu;
  ZelvoWindowShowFrame(w, same.data(), 200, 150, nullptr);
  ExpectShown(w, {{0, 0, 0xFFFF00}, {1, 0, 0x102030}, {199, 149, 0x00FFFF}, {198, 149, 0x102030}},
              "200x150 frame in 200x150");
}

TEST_F(PresentWindow, NothingHappensForHandlesThatShowNoFrame) {
  HWND w = Open(64, 48);
  auto shown = Filled(64, 48, 0xFF336699u);
  ZelvoWindowShowFrame(w, shown.data(), 64, 48, nullptr);
  auto other = Filled(64, 48, 0xFFFF0000u);
  HWND gone = Open(30, 30);
  DestroyWindow(gone);
  windows_.pop_back();
  int notAWindow = 0;
  const struct {
    const char* what;
    HWND window;
    const uint32_t* pixels;
    UINT width, height;
  } cases[] = {
      {"null handle", nullptr, other.data(), 64, 48},
      {"destroyed window", gone, other.data(), 64, 48},
      {"pointer that is no window", reinterpret_cast<HWND>(&notAWindow), other.data(), 64, 48},
      {"desktop window", GetDesktopWindow(), other.data(), 64, 48},
      {"no pixels", w, nullptr, 64, 48},
      {"zero width", w, other.data(), 0, 48},
      {"zero height", w, other.data(), 64, 0},
  };
  for (const auto& c : cases) {
    ZelvoWindowShowFrame(c.window, c.pixels, c.width, c.height, nullptr);
    ExpectShown(w, {{0, 0, 0x336699}, {63, 47, 0x336699}}, c.what);
  }
}

TEST_F(PresentWindow, ChildWindowShowsItsFrameInItsPartOfTheTopLevelWindow) {
  HWND top = Open(200, 150);
  HWND child = Open(60, 50, top, 50, 40);
  ASSERT_EQ(win32::SdlWindowOf(child), nullptr);
  auto blue = Filled(200, 150, 0xFF0000FFu);
  ZelvoWindowShowFrame(top, blue.data(), 200, 150, nullptr);
  auto green = Filled(30, 25, 0xFF00FF00u);
  ZelvoWindowShowFrame(child, green.data(), 30, 25, nullptr);
  ExpectShown(top,
              {{49, 39, 0x0000FF}, {50, 40, 0x00FF00}, {109, 89, 0x00FF00}, {110, 90, 0x0000FF},
               {150, 40, 0x0000FF}, {0, 0, 0x0000FF}},
              "child at (50, 40), 60x50");
}

// A device on the window: clear, one pre-transformed triangle, Present. The
// frame reaches the window (stretched when the back buffer is smaller) and
// the capture file at once.
TEST_F(PresentWindow, DevicePresentShowsTheFrameAndStillWritesTheCapture) {
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  const struct {
    const char* what;
    UINT backWidth, backHeight;  // 0: the client size
  } cases[] = {{"back buffer of the client size", 0, 0}, {"back buffer half the client size", 80, 60}};
  const std::string capture = ::testing::TempDir() + "present_window_capture.png";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND w = Open(160, 120);
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = c.backWidth;
    pp.BackBufferHeight = c.backHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = w;
    pp.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    const float s = c.backWidth == 0 ? 1.0f : 0.5f;  // back buffer to client scale
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    const Vertex triangle[3] = {{20 * s, 110 * s, 0.5f, 1, 0xFF00FF00u},
                                {80 * s, 10 * s, 0.5f, 1, 0xFF00FF00u},
                                {140 * s, 110 * s, 0.5f, 1, 0xFF00FF00u}};
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(device->EndScene(), D3D_OK);
    std::remove(capture.c_str());
    setenv("ZELVO_CAPTURE", capture.c_str(), 1);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    unsetenv("ZELVO_CAPTURE");
    const std::vector<Probe> probes = {{80, 80, 0x00FF00}, {80, 30, 0x00FF00}, {30, 105, 0x00FF00},
                                       {2, 2, 0x0000FF},   {157, 117, 0x0000FF}, {30, 30, 0x0000FF},
                                       {130, 30, 0x0000FF}};
    ExpectShownSoon(w, probes, "device window");
    FILE* f = std::fopen(capture.c_str(), "rb");
    EXPECT_NE(f, nullptr) << "no capture file";
    if (f != nullptr) std::fclose(f);
    std::remove(capture.c_str());
    // A window named in Present takes the frame instead of the device's.
    HWND other = Open(160, 120);
    ZelvoWindowShowFrame(other, Filled(1, 1, 0xFFFF0000u).data(), 1, 1, nullptr);
    EXPECT_EQ(device->Present(nullptr, nullptr, other, nullptr), D3D_OK);
    ExpectShownSoon(other, probes, "window named in Present");
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
  }
}

// A device on a top-level window draws into the window's own surface: every
// presented frame shows there (in a child, in its part of its top-level
// window), and none is read back, until a capture asks for one.
TEST_F(PresentWindow, DeviceFramesReachTheWindowWithoutReadBack) {
  const struct {
    const char* what;
    bool child;
    UINT backWidth, backHeight;  // 0: the client size
  } cases[] = {{"top-level window", false, 0, 0},
               {"top-level window, back buffer of another size", false, 50, 30},
               {"child window", true, 0, 0}};
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF, 0x808080, 0x204060};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HWND top = Open(160, 120);
    HWND w = c.child ? Open(60, 50, top, 50, 40) : top;
    IDirect3DDevice8* device = MakeDevice(w, c.backWidth, c.backHeight);
    ASSERT_NE(device, nullptr);
    // Inside the client area, at its corners and middle (top-level coordinates).
    const int x0 = c.child ? 50 : 0, y0 = c.child ? 40 : 0, x1 = c.child ? 109 : 159, y1 = c.child ? 89 : 119;
    for (uint32_t rgb : colours) {
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | rgb, 1.0f, 0), D3D_OK);
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      ExpectShownSoon(top, {{x0, y0, rgb}, {x1, y1, rgb}, {(x0 + x1) / 2, (y0 + y1) / 2, rgb}}, "presented frame");
    }
    EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 0u);

    const std::string capture = ::testing::TempDir() + "present_window_readback.png";
    setenv("ZELVO_CAPTURE", capture.c_str(), 1);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    unsetenv("ZELVO_CAPTURE");
    EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 1u) << "a capture reads the frame back";
    EXPECT_EQ(std::remove(capture.c_str()), 0) << "no capture file";
    TearDownDevice(device);
  }
}

// A window made larger keeps showing the device's frames over its whole new
// client area (stretched); after a Reset to the new size they fill it pixel
// for pixel; a lost device that is reset presents again.
TEST_F(PresentWindow, DeviceKeepsDrawingAfterAResizeAndAReset) {
  HWND w = Open(160, 120);
  IDirect3DDevice8* device = MakeDevice(w);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ExpectShownSoon(w, {{159, 119, 0x00FF00}}, "before the resize");

  SDL_SetWindowSize(static_cast<SDL_Window*>(win32::SdlWindowOf(w)), 300, 200);
  PumpMessages();
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ExpectShownSoon(w, {{0, 0, 0xFF0000}, {299, 199, 0xFF0000}, {200, 150, 0xFF0000}}, "stretched to the new size");

  // Reset to the client size: one pixel of the back buffer per pixel of the window.
  D3DPRESENT_PARAMETERS pp = WindowedParameters(w);
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 300u);
  EXPECT_EQ(pp.BackBufferHeight, 200u);
  const D3DRECT corner = {290, 190, 300, 200};
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Clear(1, &corner, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ExpectShownSoon(w, {{0, 0, 0x0000FF}, {289, 189, 0x0000FF}, {290, 190, 0xFFFFFF}, {299, 199, 0xFFFFFF}},
                  "after the reset");

  ZelvoD3D8LoseDevice(device);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  pp = WindowedParameters(w);
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFF00u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ExpectShownSoon(w, {{0, 0, 0xFFFF00}, {299, 199, 0xFFFF00}}, "after the lost device's reset");
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 0u);
  TearDownDevice(device);
}

// A window takes one EGL surface only: devices that present to one window
// (the device channel makes a new device before it lets go of the old one)
// share it, and a window made after another one was destroyed gets its own.
TEST_F(PresentWindow, DevicesOnOneWindowShareItsSurface) {
  HWND w = Open(96, 64);
  IDirect3DDevice8* first = MakeDevice(w);
  IDirect3DDevice8* second = MakeDevice(w);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  const struct {
    IDirect3DDevice8* device;
    uint32_t rgb;
  } frames[] = {{first, 0xFF0000}, {second, 0x00FF00}, {first, 0x0000FF}, {second, 0xFFFF00}};
  for (const auto& f : frames) {
    EXPECT_EQ(f.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | f.rgb, 1.0f, 0), D3D_OK);
    EXPECT_EQ(f.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ExpectShownSoon(w, {{0, 0, f.rgb}, {95, 63, f.rgb}}, f.device == first ? "first device" : "second device");
  }
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(first), 0u);
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(second), 0u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(second->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FFFFu, 1.0f, 0), D3D_OK);
  EXPECT_EQ(second->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ExpectShownSoon(w, {{0, 0, 0x00FFFF}, {95, 63, 0x00FFFF}}, "after the first device went");
  EXPECT_EQ(second->Release(), 0u);

  // A device whose window is gone presents to nothing and reads nothing back.
  HWND gone = Open(96, 64);
  IDirect3DDevice8* orphan = MakeDevice(gone);
  ASSERT_NE(orphan, nullptr);
  const unsigned surfaces = ZelvoD3D8WindowSurfaceCount();
  DestroyWindow(gone);
  windows_.pop_back();
  EXPECT_EQ(ZelvoD3D8WindowSurfaceCount(), surfaces - 1) << "the surface goes with its window";
  EXPECT_EQ(orphan->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FFFFu, 1.0f, 0), D3D_OK);
  EXPECT_EQ(orphan->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(orphan), 0u);
  EXPECT_EQ(orphan->Release(), 0u);

  DestroyWindow(w);
  windows_.pop_back();
  HWND next = Open(96, 64);
  IDirect3DDevice8* third = MakeDevice(next);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF00FFu, 1.0f, 0), D3D_OK);
  EXPECT_EQ(third->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  ExpectShownSoon(next, {{0, 0, 0xFF00FF}, {95, 63, 0xFF00FF}}, "window made after one was destroyed");
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(third), 0u);
  TearDownDevice(third);
}

// A device that presents as fast as it can shows about one frame per refresh
// of the display, not hundreds.
TEST_F(PresentWindow, DeviceFramesArePacedToTheRefreshRate) {
  HWND w = Open(64, 48);
  IDirect3DDevice8* device = MakeDevice(w);
  ASSERT_NE(device, nullptr);
  ExpectPacedToTheRefreshRate(device, static_cast<SDL_Window*>(win32::SdlWindowOf(w)));
  TearDownDevice(device);
}

// Presentation intervals as Direct3D 8 takes them: a windowed device only the
// default, a full-screen one the default or exactly one interval of the caps.
TEST_F(PresentWindow, PresentationIntervalsDirect3D8Takes) {
  HWND w = Open(64, 48);
  d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d_, nullptr);
  const struct {
    BOOL windowed;
    UINT interval;
    HRESULT result;
  } cases[] = {
      {TRUE, D3DPRESENT_INTERVAL_DEFAULT, D3D_OK},
      {TRUE, D3DPRESENT_INTERVAL_ONE, D3DERR_INVALIDCALL},
      {TRUE, D3DPRESENT_INTERVAL_IMMEDIATE, D3DERR_INVALIDCALL},
      {FALSE, D3DPRESENT_INTERVAL_DEFAULT, D3D_OK},
      {FALSE, D3DPRESENT_INTERVAL_ONE, D3D_OK},
      {FALSE, D3DPRESENT_INTERVAL_TWO, D3D_OK},
      {FALSE, D3DPRESENT_INTERVAL_THREE, D3D_OK},
      {FALSE, D3DPRESENT_INTERVAL_FOUR, D3D_OK},
      {FALSE, D3DPRESENT_INTERVAL_IMMEDIATE, D3D_OK},
      {FALSE, D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO, D3DERR_INVALIDCALL},
      {FALSE, 3, D3DERR_INVALIDCALL},
      {FALSE, 0x10, D3DERR_INVALIDCALL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.windowed ? "windowed" : "full screen") << ", interval " << std::hex
                                    << c.interval);
    D3DPRESENT_PARAMETERS pp = WindowedParameters(w);
    pp.Windowed = c.windowed;
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 48;
    pp.FullScreen_PresentationInterval = c.interval;
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), c.result);
    if (device == nullptr) continue;
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ExpectShownSoon(w, {{0, 0, 0x336699}, {63, 47, 0x336699}}, "frame of the interval");
    // Reset checks the same.
    D3DPRESENT_PARAMETERS again = pp;
    again.FullScreen_PresentationInterval = 3;
    EXPECT_EQ(device->Reset(&again), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Release(), 0u);
  }
  TearDownDevice(nullptr);
}

// Present's rectangles as Direct3D 8 takes them, on a device that draws into
// the window and on one that reads its frames back (made while windows were
// wanted headless, so its context is not on the window's display): rectangles
// only with the copying swap effects; the source cut to the back buffer and
// stretched over the destination; the destination cut at the client area's
// edge (a child's own); the rest of the window keeps the frame before; empty,
// misplaced or absurd rectangles refused with nothing drawn.
TEST_F(PresentWindow, PresentRectanglesShowTheirPartWhereAsked) {
  constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF, kYellow = 0xFFFF00;
  enum Where { kTop, kChild, kOverride };  // the device's window; the window named in Present
  const std::vector<Probe> unchanged = {{0, 0, kBlue}, {80, 60, kBlue}, {159, 119, kBlue}};
  const uint64_t dirty[8] = {};
  const struct {
    const char* what;
    D3DSWAPEFFECT effect;
    std::optional<RECT> source, dest;
    Where where;
    bool dirty;
    HRESULT result;
    std::vector<Probe> probes;  // in the top-level window that shows the frame
  } cases[] = {
      {"no rectangles, discarding swap effect", D3DSWAPEFFECT_DISCARD, {}, {}, kTop, false, D3D_OK,
       {{0, 0, kRed}, {79, 59, kRed}, {80, 0, kGreen}, {159, 59, kGreen}, {0, 60, kWhite}, {159, 119, kYellow}}},
      {"a dirty region is passed over", D3DSWAPEFFECT_DISCARD, {}, {}, kTop, true, D3D_OK,
       {{0, 0, kRed}, {159, 119, kYellow}}},
      {"source rectangle, discarding swap effect", D3DSWAPEFFECT_DISCARD, RECT{0, 0, 40, 30}, {}, kTop, false,
       D3DERR_INVALIDCALL, unchanged},
      {"destination rectangle, flipping swap effect", D3DSWAPEFFECT_FLIP, {}, RECT{0, 0, 80, 60}, kTop, false,
       D3DERR_INVALIDCALL, unchanged},
      {"source rectangle fills the client area", D3DSWAPEFFECT_COPY_VSYNC, RECT{40, 0, 80, 30}, {}, kTop, false,
       D3D_OK, {{0, 0, kGreen}, {159, 119, kGreen}}},
      {"destination rectangle, one to one", D3DSWAPEFFECT_COPY, {}, RECT{20, 10, 100, 70}, kTop, false, D3D_OK,
       {{20, 10, kRed}, {59, 39, kRed}, {60, 10, kGreen}, {20, 40, kWhite}, {99, 69, kYellow}, {19, 10, kBlue},
        {20, 9, kBlue}, {100, 69, kBlue}, {99, 70, kBlue}, {159, 119, kBlue}}},
      {"source stretched over the destination", D3DSWAPEFFECT_COPY, RECT{20, 15, 60, 45}, RECT{40, 30, 120, 90},
       kTop, false, D3D_OK,
       {{40, 30, kRed}, {79, 59, kRed}, {80, 30, kGreen}, {119, 59, kGreen}, {40, 60, kWhite}, {119, 89, kYellow},
        {39, 30, kBlue}, {120, 90, kBlue}, {0, 0, kBlue}}},
      {"source reaching past the back buffer is cut to it", D3DSWAPEFFECT_COPY, RECT{40, 30, 200, 200}, {}, kTop,
       false, D3D_OK, {{0, 0, kYellow}, {159, 119, kYellow}}},
      {"destination reaching past the client area is cut", D3DSWAPEFFECT_COPY, {}, RECT{80, 60, 240, 180}, kTop,
       false, D3D_OK, {{80, 60, kRed}, {159, 119, kRed}, {79, 59, kBlue}, {0, 119, kBlue}, {159, 0, kBlue}}},
      {"destination left of and above the client area", D3DSWAPEFFECT_COPY, {}, RECT{-80, -60, 80, 60}, kTop,
       false, D3D_OK, {{0, 0, kYellow}, {79, 59, kYellow}, {80, 0, kBlue}, {0, 60, kBlue}}},
      {"destination wholly outside the client area", D3DSWAPEFFECT_COPY, {}, RECT{160, 0, 240, 60}, kTop, false,
       D3D_OK, unchanged},
      {"empty source", D3DSWAPEFFECT_COPY, RECT{10, 10, 10, 20}, {}, kTop, false, D3DERR_INVALIDCALL, unchanged},
      {"upside-down destination", D3DSWAPEFFECT_COPY, {}, RECT{100, 10, 20, 70}, kTop, false, D3DERR_INVALIDCALL,
       unchanged},
      {"source outside the back buffer", D3DSWAPEFFECT_COPY, RECT{80, 0, 120, 30}, {}, kTop, false,
       D3DERR_INVALIDCALL, unchanged},
      {"destination wider than any window", D3DSWAPEFFECT_COPY, {}, RECT{0, 0, INT32_MAX, 60}, kTop, false,
       D3DERR_INVALIDCALL, unchanged},
      {"destination from the far left", D3DSWAPEFFECT_COPY, {}, RECT{INT32_MIN, 0, 10, 60}, kTop, false,
       D3DERR_INVALIDCALL, unchanged},
      {"child window: destination cut at the child's edge", D3DSWAPEFFECT_COPY, RECT{0, 0, 40, 30},
       RECT{-10, -10, 30, 20}, kChild, false, D3D_OK,
       {{50, 40, kRed}, {79, 59, kRed}, {80, 40, kBlue}, {49, 40, kBlue}, {50, 39, kBlue}, {50, 60, kBlue}}},
      {"window named in Present, with a destination", D3DSWAPEFFECT_COPY, RECT{40, 30, 80, 60}, RECT{0, 0, 40, 30},
       kOverride, false, D3D_OK, {{0, 0, kYellow}, {39, 29, kYellow}, {40, 0, kBlue}, {0, 30, kBlue}}},
  };
  for (bool readBack : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << (readBack ? "read back: " : "window surface: ") << c.what);
      HWND top = Open(160, 120);
      HWND other = c.where == kOverride ? Open(160, 120) : nullptr;
      HWND shows = other != nullptr ? other : top;  // the top-level window that shows the frames
      HWND deviceWindow = c.where == kChild ? Open(60, 50, top, 50, 40) : top;
      if (readBack) setenv("ZELVO_HEADLESS", "1", 1);
      IDirect3DDevice8* device = MakeDevice(deviceWindow, 80, 60, c.effect);
      unsetenv("ZELVO_HEADLESS");
      ASSERT_NE(device, nullptr);
      // The frame before: blue over the whole client area of the showing window.
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | kBlue, 1.0f, 0), D3D_OK);
      EXPECT_EQ(device->Present(nullptr, nullptr, shows == deviceWindow ? nullptr : shows, nullptr), D3D_OK);
      ExpectShownSoon(shows, unchanged, "the frame before");
      // The presented frame: four quadrants of 40x30.
      const struct {
        D3DRECT area;
        uint32_t rgb;
      } quadrants[] = {{{0, 0, 40, 30}, kRed}, {{40, 0, 80, 30}, kGreen}, {{0, 30, 40, 60}, kWhite},
                       {{40, 30, 80, 60}, kYellow}};
      for (const auto& q : quadrants)
        EXPECT_EQ(device->Clear(1, &q.area, D3DCLEAR_TARGET, 0xFF000000u | q.rgb, 1.0f, 0), D3D_OK);
      EXPECT_EQ(device->Present(c.source ? &*c.source : nullptr, c.dest ? &*c.dest : nullptr, other,
                                c.dirty ? reinterpret_cast<const RGNDATA*>(dirty) : nullptr),
                c.result);
      ExpectShownSoon(shows, c.probes, "after the rectangles' Present");
      EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), readBack ? 1u + (c.result == D3D_OK) : 0u);
      TearDownDevice(device);
      while (windows_.size() > 0) {
        DestroyWindow(windows_.back());
        windows_.pop_back();
      }
    }
  }
}

}  // namespace
#endif
