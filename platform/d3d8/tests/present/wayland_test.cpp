// Presented frames in a window under Wayland: the test starts a weston of its
// own (pixman renderer) in a window of the virtual X server (run under
// Xvfb; weston's headless backend has no seat, on which SDL's Wayland
// driver fails), makes its SDL windows there and reads what the compositor
// shows with weston's screenshooter. Skipped where weston is not installed or
// does not start.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "d3d8.h"
#include "d3d8_ext.h"
#include "windows.h"
#include "winuser_ext.h"
#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "zelvo_test/time_scale.h"
#include "pacing.h"

namespace {

// Mesa's software renderer, as everywhere in the layer's tests; its Wayland
// buffers are shared memory, which the pixman renderer shows.
const bool kSoftware = [] {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  setenv("EGL_PLATFORM", "surfaceless", 0);
  return true;
}();

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= folders.size();) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string candidate = folders.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

// An RGBA image of a PNG file; empty when it cannot be read.
struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;  // 0x00RRGGBB, top row first
};
Image ReadPng(const std::string& path) {
  Image image;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian machine
  std::vector<uint32_t> pixels(static_cast<size_t>(png.width) * png.height);
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return image;
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  for (uint32_t& p : pixels) p &= 0xFFFFFFu;
  image.rgb = std::move(pixels);
  return image;
}

class PresentWayland : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) {
      skip_ = skip;
      return;
    }
    if (std::getenv("DISPLAY") == nullptr) {
      skip_ = "no X display for weston (run on a virtual X server)";
      return;
    }
    const std::string weston = FindProgram("weston");
    screenshooter_ = FindProgram("weston-screenshooter");
    if (weston.empty() || screenshooter_.empty()) {
      skip_ = "weston and weston-screenshooter are not installed: the Wayland presentation test is skipped";
      return;
    }
    runtime_ = std::make_unique<zelvo_test::TempFolder>();
    chmod(runtime_->Path().c_str(), 0700);  // as Wayland wants its runtime folder
    std::vector<std::string> args{"--backend=x11-backend.so", "--use-pixman", "--width=640", "--height=480",
                                  "--socket=zelvo-present", "--idle-time=0", "--debug",
                                  "--log=" + (*runtime_ / "weston.log")};
    // Under timeout(1), which hands our SIGTERM on: a weston outliving a
    // killed test would spin once its X server is gone.
    std::string program = weston;
    if (const std::string timeout = FindProgram("timeout"); !timeout.empty()) {
      args.insert(args.begin(), {"-s", "KILL", "300", weston});
      program = timeout;
    }
    weston_ = zelvo_test::Start(program, args, runtime_->Path(), {{"XDG_RUNTIME_DIR", runtime_->Path()}});
    const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(10);
    while (!std::filesystem::exists(*runtime_ / "zelvo-present") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (weston_.pid < 0 || !std::filesystem::exists(*runtime_ / "zelvo-present")) {
      skip_ = "weston did not start: the Wayland presentation test is skipped (" +
              runtime_->Read("weston.log") + weston_.spawnError + ")";
      return;
    }
    // The windows of this process are the compositor's, whatever the caller's environment.
    setenv("XDG_RUNTIME_DIR", runtime_->Path().c_str(), 1);
    setenv("WAYLAND_DISPLAY", "zelvo-present", 1);
    unsetenv("DISPLAY");
    unsetenv("ZELVO_HEADLESS");
    unsetenv("SDL_VIDEODRIVER");
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "PresentWayland";
    RegisterClassA(&wc);
  }

  static void TearDownTestSuite() {
    if (weston_.pid > 0) {
      kill(weston_.pid, SIGTERM);
      zelvo_test::Finish(weston_, 10);
    }
    runtime_.reset();
  }

  void SetUp() override {
    if (!skip_.empty()) GTEST_SKIP() << skip_;
  }

  // A shown top-level window with a client area of width x height.
  static HWND Open(const char* title, int width, int height) {
    HWND w = CreateWindowExA(0, "PresentWayland", title, WS_OVERLAPPEDWINDOW, 0, 0, width, height, nullptr, nullptr,
                             nullptr, nullptr);
    if (w != nullptr) ShowWindow(w, SW_SHOW);
    // The compositor draws the pointer's arrow into its screenshots: a window
    // placed under the pointer would lose those pixels of its colour.
    SDL_ShowCursor(SDL_DISABLE);
    return w;
  }

  // A windowed device on `w` whose back buffer takes the client size; `pp`
  // gets what the device took. NULL (and a failure) when it is refused.
  static IDirect3DDevice8* MakeDevice(IDirect3D8* d3d, HWND w, D3DPRESENT_PARAMETERS& pp) {
    pp = D3DPRESENT_PARAMETERS{};
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = w;
    pp.Windowed = TRUE;
    IDirect3DDevice8* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, w, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    return device;
  }

  // The compositor's output now.
  Image Screenshot() {
    for (const auto& entry : std::filesystem::directory_iterator(runtime_->Path()))
      if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
    const auto run = zelvo_test::Run(screenshooter_, {}, runtime_->Path(),
                                     {{"XDG_RUNTIME_DIR", runtime_->Path()}, {"WAYLAND_DISPLAY", "zelvo-present"}}, 10);
    for (const auto& entry : std::filesystem::directory_iterator(runtime_->Path()))
      if (entry.path().extension() == ".png") return ReadPng(entry.path().string());
    ADD_FAILURE() << "no screenshot: " << run.output;
    return {};
  }

  // Presents frames of one colour until the compositor shows the window's
  // client area of width x height in it (nothing else on the output has the
  // colour). The compositor places a new window at random where its first
  // size fits, so a window made larger later may reach past the output's
  // right or bottom edge: what is shown is the part on the output, a full
  // rectangle.
  void ExpectShownSoon(IDirect3DDevice8* device, uint32_t rgb, int width, int height, const char* what) {
    const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(10);
    int seen = -1, expected = 0;
    do {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
      EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | rgb, 1.0f, 0), D3D_OK);
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      const Image shot = Screenshot();
      seen = 0;
      int left = shot.width, top = shot.height;
      for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
          if (shot.rgb[static_cast<size_t>(y) * shot.width + x] == rgb) {
            ++seen;
            left = std::min(left, x);
            top = std::min(top, y);
          }
      expected = seen == 0 ? width * height
                           : std::min(width, shot.width - left) * std::min(height, shot.height - top);
    } while (seen != expected && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(seen, expected) << what << ": pixels of " << std::hex << rgb << " on the output";
    EXPECT_GT(seen, 0) << what;
  }

  static inline std::string skip_;
  static inline std::string screenshooter_;
  static inline std::unique_ptr<zelvo_test::TempFolder> runtime_;
  static inline zelvo_test::Child weston_;
};

// A device on a window under Wayland draws into the window's own surface:
// its frames reach the compositor, none is read back, and a window made
// larger shows the frames over its whole new size.
TEST_F(PresentWayland, FramesReachTheWindowWithoutReadBackAndAfterAResize) {
  HWND w = Open("present", 160, 120);
  ASSERT_NE(w, nullptr);
  win32::X11FrameTarget target;
  ASSERT_TRUE(win32::FrameTargetOf(w, target)) << "no Wayland window";
  EXPECT_NE(target.wlEglWindow, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp;
  IDirect3DDevice8* device = MakeDevice(d3d, w, pp);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(pp.BackBufferWidth, 160u);

  ExpectShownSoon(device, 0xFF2080, 160, 120, "first frames");
  ExpectShownSoon(device, 0x20FF80, 160, 120, "next frames");
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 0u);

  SDL_SetWindowSize(static_cast<SDL_Window*>(win32::SdlWindowOf(w)), 300, 200);
  ExpectShownSoon(device, 0x8020FF, 300, 200, "after the resize");
  pp.BackBufferWidth = pp.BackBufferHeight = 0;
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 300u);
  ExpectShownSoon(device, 0xFF8020, 300, 200, "after the reset");
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 0u);

  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(w);
}

// A window destroyed while its device still lives: that device presents on
// without a window, and the next window's device again draws straight into
// its own window; its front buffer and a capture still read back.
TEST_F(PresentWayland, TheNextWindowDrawsAfterAWindowDestroyedUnderItsDevice) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp;
  HWND first = Open("first", 160, 120);
  ASSERT_NE(first, nullptr);
  IDirect3DDevice8* orphan = MakeDevice(d3d, first, pp);
  ASSERT_NE(orphan, nullptr);
  ExpectShownSoon(orphan, 0x2080FF, 160, 120, "first window");
  EXPECT_EQ(ZelvoD3D8WindowSurfaceCount(), 1u);
  DestroyWindow(first);
  EXPECT_EQ(ZelvoD3D8WindowSurfaceCount(), 0u) << "the surface goes with its window";
  EXPECT_EQ(orphan->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(orphan->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(orphan), 0u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    HWND next = Open("next", 200, 100);
    ASSERT_NE(next, nullptr);
    IDirect3DDevice8* device = MakeDevice(d3d, next, pp);
    ASSERT_NE(device, nullptr);
    ExpectShownSoon(device, round == 0 ? 0x80FF20 : 0xFF20F0, 200, 100, "the next window");
    EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 0u);
    EXPECT_EQ(orphan->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    // Read-backs still work on either device.
    IDirect3DSurface8* front = nullptr;
    ASSERT_EQ(device->CreateImageSurface(200, 100, D3DFMT_A8R8G8B8, &front), D3D_OK);
    EXPECT_EQ(device->GetFrontBuffer(front), D3D_OK);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(front->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[0] & 0xFFFFFFu, round == 0 ? 0x80FF20u : 0xFF20F0u);
    front->UnlockRect();
    front->Release();
    IDirect3DSurface8* orphanFront = nullptr;
    ASSERT_EQ(orphan->CreateImageSurface(160, 120, D3DFMT_A8R8G8B8, &orphanFront), D3D_OK);
    EXPECT_EQ(orphan->GetFrontBuffer(orphanFront), D3D_OK);
    ASSERT_EQ(orphanFront->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[0] & 0xFFFFFFu, 0x102030u);
    orphanFront->UnlockRect();
    orphanFront->Release();
    const zelvo_test::TempFolder folder;
    const std::string capture = folder / "frame.png";
    setenv("ZELVO_CAPTURE", capture.c_str(), 1);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    unsetenv("ZELVO_CAPTURE");
    EXPECT_EQ(ReadPng(capture).width, 200);
    EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 2u);

    // This time the window goes first, then its device.
    if (round == 0) {
      EXPECT_EQ(device->Release(), 0u);
      DestroyWindow(next);
    } else {
      DestroyWindow(next);
      EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      EXPECT_EQ(device->Release(), 0u);
    }
    EXPECT_EQ(ZelvoD3D8WindowSurfaceCount(), 0u);
  }
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(orphan), 2u);  // its two front buffers
  EXPECT_EQ(orphan->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

// Under Wayland too the window keeps showing the frames while it is resized
// between frames (larger and smaller, the back buffer stretched over it), a
// lost device is reset and draws on, and the frames are paced to the
// display's refresh; nothing is read back.
TEST_F(PresentWayland, KeepsDrawingThroughResizesAndALostDeviceAtTheDisplaysPace) {
  HWND w = Open("resized", 160, 120);
  ASSERT_NE(w, nullptr);
  auto* sdl = static_cast<SDL_Window*>(win32::SdlWindowOf(w));
  ASSERT_NE(sdl, nullptr);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DPRESENT_PARAMETERS pp;
  IDirect3DDevice8* device = MakeDevice(d3d, w, pp);
  ASSERT_NE(device, nullptr);

  const struct {
    int width, height;
    uint32_t rgb;
  } sizes[] = {{240, 180, 0xC03060}, {100, 70, 0x30C060}, {320, 240, 0x6030C0}};
  for (const auto& size : sizes) {
    SDL_SetWindowSize(sdl, size.width, size.height);
    // Frames go on at once, before the window's own events are taken in.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ExpectShownSoon(device, size.rgb, size.width, size.height, "after a resize");
  }

  ZelvoD3D8LoseDevice(device);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  pp.BackBufferWidth = pp.BackBufferHeight = 0;
  ASSERT_EQ(device->Reset(&pp), D3D_OK);
  EXPECT_EQ(pp.BackBufferWidth, 320u);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  ExpectShownSoon(device, 0x60C030, 320, 240, "after the lost device's reset");

  ExpectPacedToTheRefreshRate(device, sdl);
  EXPECT_EQ(ZelvoD3D8BackBufferReadBacks(device), 0u);

  EXPECT_EQ(device->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(w);
}

}  // namespace
