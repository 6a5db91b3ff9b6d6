// The picture of the demo project: the viewer runs a bounded number of frames
// and the last presented frame, captured through ZELVO_CAPTURE, is the window
// cleared to the demo colour of the frame before it (the frame counter sets
// the colour after the frame channel has cleared). Built twice: headless, and
// for a virtual X server, where the viewer draws into its SDL2 window.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Vrc_DemoChannel.h"
#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"

#ifndef ZELVO_NO_X11
#include <chrono>
#include <csignal>
#include <thread>

#include "zelvo_test/x_window.h"
#endif

namespace {

constexpr int kFrames = 40;

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint32_t> rgba;  // 0xAABBGGRR as libpng lays RGBA bytes out
};

bool ReadPng(const std::string& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgba.assign(size_t(image.width) * image.height, 0);
  const bool read = png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return read;
}

// The colour channel's 8-bit component of a 0..1 value.
int Component(float value) { return value <= 0 ? 0 : value >= 1 ? 255 : static_cast<int>(value * 255); }

}  // namespace

TEST(DemoPicture, TheCapturedFrameIsTheDemoColour) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  zelvo_test::TempFolder temp;
  const std::string capture = temp / "frame.png";
  const zelvo_test::RunResult run = zelvo_test::Run(
      std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {"demo/Demo.zlv"}, ZELVO_INSTALL_DIR,
      {{"ZELVO_REGISTRY", temp / "registry"}, {"ZELVO_FRAMES", std::to_string(kFrames)}, {"ZELVO_CAPTURE", capture}},
      60);
  ASSERT_EQ(run.exitCode, 0) << run.output;

  Picture picture;
  ASSERT_TRUE(ReadPng(capture, picture)) << run.output;
  ASSERT_GT(picture.width, 0u);
  const DemoColour colour = DemoColourOfFrame(kFrames - 1);
  const int expected[3] = {Component(colour.red), Component(colour.green), Component(colour.blue)};
  size_t wrong = 0;
  for (uint32_t pixel : picture.rgba) {
    const int got[3] = {int(pixel & 255), int((pixel >> 8) & 255), int((pixel >> 16) & 255)};
    for (int c = 0; c < 3; ++c) wrong += std::abs(got[c] - expected[c]) > 1;
  }
  EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << picture.rgba[0] << ", expected red " << std::dec
                       << expected[0] << " green " << expected[1] << " blue " << expected[2];
}

#ifndef ZELVO_NO_X11
namespace {

// Whether the colour is the demo colour of some frame of the first minutes.
bool IsDemoColour(int red, int green, int blue) {
  for (long long frame = 0; frame < 20000; ++frame) {
    const DemoColour c = DemoColourOfFrame(frame);
    if (std::abs(Component(c.red) - red) <= 2 && std::abs(Component(c.green) - green) <= 2 &&
        std::abs(Component(c.blue) - blue) <= 2)
      return true;
  }
  return false;
}

}  // namespace

// The window itself, read from the X server while the viewer runs: its
// middle shows a demo colour, and another one a moment later.
TEST(DemoPicture, TheWindowShowsTheCyclingDemoColour) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may go away meanwhile
  zelvo_test::TempFolder temp;
  zelvo_test::Child child = zelvo_test::Start(std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {"demo/Demo.zlv"},
                                              ZELVO_INSTALL_DIR,
                                              {{"ZELVO_REGISTRY", temp / "registry"}, {"ZELVO_FRAMES", std::nullopt}});
  ASSERT_GT(child.pid, 0);
  auto middle = [&](Window window, uint32_t& rgb) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2) return false;
    const auto pixels =
        zelvo_test::ReadWindowPixels(display, window, attributes.width / 2, attributes.height / 2, 1, 1);
    if (pixels.empty()) return false;
    rgb = pixels[0];
    return true;
  };
  Window window = 0;
  std::vector<uint32_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(30);
  while (std::chrono::steady_clock::now() < deadline && seen.size() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (window == 0) window = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), "ZelvoViewer");
    uint32_t pixel = 0;
    if (window == 0 || !middle(window, pixel) || pixel == 0) continue;  // not drawn yet
    if (seen.empty() || seen.back() != pixel) seen.push_back(pixel);
  }
  kill(child.pid, SIGTERM);
  zelvo_test::Finish(child, 20);
  XCloseDisplay(display);
  ASSERT_NE(window, 0u) << "no window titled ZelvoViewer";
  ASSERT_EQ(seen.size(), 2u) << "the window did not change its colour";
  for (uint32_t pixel : seen)
    EXPECT_TRUE(IsDemoColour(int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255)))
        << std::hex << pixel;
}
#endif
