// The picture of the demo project: the viewer runs a bounded number of frames
// and the last presented frame, captured through ZELVO_CAPTURE, is the window
// cleared to the demo colour of the frame before it (the frame counter sets
// the colour after the frame channel has cleared), with the caption of the
// frame in black in its top left corner. Built twice: headless, and for a
// virtual X server, where the viewer draws into its SDL2 window.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "Vrc_DemoChannel.h"
#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"

#ifndef ZELVO_NO_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <thread>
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

// Where the caption may draw: from its corner on, a line of its font (20
// points = 27 pixels per em, a cell of 31 rows in the fallback sans faces)
// and at most 20 pixels per character.
struct Box {
  int x0, y0, x1, y1;  // x1, y1 exclusive
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Box CaptionBox(long long frame) {
  const int characters = static_cast<int>(DemoCaptionOfFrame(frame).size());
  return {kDemoCaptionX, kDemoCaptionY, kDemoCaptionX + 20 * characters, kDemoCaptionY + 36};
}

// Text pixels are (almost) black; no demo colour has all three components low.
bool IsTextPixel(int red, int green, int blue) { return red < 48 && green < 48 && blue < 48; }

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
  // Outside the caption's box every pixel is the demo colour; inside it the
  // caption's black pixels span the whole line.
  const Box box = CaptionBox(kFrames);
  size_t wrong = 0, text = 0;
  Box lit{1 << 20, 1 << 20, -1, -1};
  for (unsigned y = 0; y < picture.height; ++y)
    for (unsigned x = 0; x < picture.width; ++x) {
      const uint32_t pixel = picture.rgba[size_t(y) * picture.width + x];
      const int got[3] = {int(pixel & 255), int((pixel >> 8) & 255), int((pixel >> 16) & 255)};
      if (box.Holds(int(x), int(y))) {
        if (IsTextPixel(got[0], got[1], got[2])) {
          ++text;
          lit = {std::min(lit.x0, int(x)), std::min(lit.y0, int(y)), std::max(lit.x1, int(x)), std::max(lit.y1, int(y))};
        }
        continue;
      }
      for (int c = 0; c < 3; ++c) wrong += std::abs(got[c] - expected[c]) > 1;
    }
  EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << picture.rgba[0] << ", expected red " << std::dec
                       << expected[0] << " green " << expected[1] << " blue " << expected[2];
  EXPECT_GT(text, 200u) << "the caption's black pixels";
  EXPECT_LT(lit.x0, box.x0 + 6) << "the caption starts at its corner";
  EXPECT_LT(lit.y0, box.y0 + 10);
  EXPECT_GT(lit.x1 - lit.x0, 90) << "the whole line \"" << DemoCaptionOfFrame(kFrames) << "\", not one letter";
}

#ifndef ZELVO_NO_X11
namespace {

Window FindByName(Display* display, Window root, const std::string& name) {
  Window rootReturn, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
      if (name == title) found = children[i];
      XFree(title);
    }
    if (found == 0) found = FindByName(display, children[i], name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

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
// middle shows a demo colour, and another one a moment later; its top left
// corner shows the caption in black.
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
  auto middle = [&](Window window, unsigned long& pixel) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2) return false;
    XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return true;
  };
  // Black pixels of the caption's box.
  auto captionPixels = [&](Window window) {
    const Box box = CaptionBox(kFrames);
    XImage* image = XGetImage(display, window, box.x0, box.y0, unsigned(box.x1 - box.x0), unsigned(box.y1 - box.y0),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    int count = 0;
    for (int y = 0; y < box.y1 - box.y0; ++y)
      for (int x = 0; x < box.x1 - box.x0; ++x) {
        const unsigned long pixel = XGetPixel(image, x, y);
        count += IsTextPixel(int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255));
      }
    XDestroyImage(image);
    return count;
  };
  Window window = 0;
  int caption = 0;
  std::vector<unsigned long> seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline && seen.size() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (window == 0) window = FindByName(display, DefaultRootWindow(display), "ZelvoViewer");
    unsigned long pixel = 0;
    if (window == 0 || !middle(window, pixel) || (pixel & 0xFFFFFF) == 0) continue;  // not drawn yet
    if (seen.empty() || seen.back() != pixel) seen.push_back(pixel);
    caption = std::max(caption, captionPixels(window));
  }
  kill(child.pid, SIGTERM);
  zelvo_test::Finish(child, 20);
  XCloseDisplay(display);
  ASSERT_NE(window, 0u) << "no window titled ZelvoViewer";
  ASSERT_EQ(seen.size(), 2u) << "the window did not change its colour";
  for (unsigned long pixel : seen)
    EXPECT_TRUE(IsDemoColour(int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255)))
        << std::hex << pixel;
  EXPECT_GT(caption, 200) << "the caption's black pixels in the window's top left corner";
}
#endif
