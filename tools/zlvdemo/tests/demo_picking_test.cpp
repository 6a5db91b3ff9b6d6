// The demo project under a virtual X server, driven like a user would: the
// pointer, moved with the XTest extension over the sphere, makes the sphere's
// picking channel true and the demo highlights the sphere's material (its
// pixels brighten); moved away again, the highlight goes. Held arrow keys turn
// the scene (the objects move across the window).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "zelvo_test/x_window.h"

// After gtest: Xlib's macros clash with its names.
#include <X11/extensions/XTest.h>

namespace {

int Component(uint32_t pixel, int shift) { return int((pixel >> shift) & 255); }
int Brightness(uint32_t pixel) { return Component(pixel, 16) + Component(pixel, 8) + Component(pixel, 0); }

// What one read of a half of the window shows of the object in it: the pixels
// that differ from the background (the window's bottom left corner, the clear
// colour of that frame), their mean brightness and their centre.
struct Half {
  size_t count = 0;
  double brightness = 0, x = 0, y = 0;  // window coordinates
};

class DemoPicking : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // the window may go away meanwhile
    child = zelvo_test::Start(std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {"demo/Demo.zlv"}, ZELVO_INSTALL_DIR,
                              {{"ZELVO_REGISTRY", temp / "registry"}, {"ZELVO_FRAMES", std::nullopt}});
    ASSERT_GT(child.pid, 0);
    // Only a guard against a hang: the viewer's first frames under the
    // sanitizers on a loaded machine take minutes.
    const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      if (window == 0) window = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), "ZelvoViewer");
      XWindowAttributes attributes{};
      if (window == 0 || !XGetWindowAttributes(display, window, &attributes) || attributes.width < 64) continue;
      width = attributes.width;
      height = attributes.height;
      Window ignored = 0;
      XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &left, &top, &ignored);
      if (Read(0).count > 0) return;  // the sphere is drawn
    }
    FAIL() << "no window titled ZelvoViewer showing the sphere";
  }

  void TearDown() override {
    if (child.pid > 0) {
      kill(child.pid, SIGTERM);
      zelvo_test::Finish(child, 20);
    }
    if (display != nullptr) XCloseDisplay(display);
  }

  // The pointer to a point of the window.
  void PointAt(double x, double y) {
    XTestFakeMotionEvent(display, -1, left + int(x), top + int(y), 0);
    XSync(display, False);
  }

  void Key(KeySym key, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, key), down ? True : False, 0);
    XSync(display, False);
  }

  // Half 0 is the left (the sphere), 1 the right (the cube).
  Half Read(int half) {
    const auto pixels = zelvo_test::ReadWindowPixels(display, window, 0, 0, unsigned(width), unsigned(height));
    Half seen;
    if (pixels.empty()) return seen;
    const uint32_t background = pixels[size_t(height - 1) * width];
    auto differs = [&](uint32_t pixel) {
      for (int shift : {0, 8, 16})
        if (std::abs(Component(pixel, shift) - Component(background, shift)) > 24) return true;
      return false;
    };
    // The caption's rows at the top are left out.
    for (int y = 48; y < height; ++y)
      for (int x = half * width / 2; x < (half + 1) * width / 2; ++x)
        if (const uint32_t pixel = pixels[size_t(y) * width + x]; differs(pixel)) {
          ++seen.count;
          seen.brightness += Brightness(pixel);
          seen.x += x;
          seen.y += y;
        }
    if (seen.count > 0) {
      seen.brightness /= double(seen.count);
      seen.x /= double(seen.count);
      seen.y /= double(seen.count);
    }
    return seen;
  }

  // Reads of a half over about two seconds, taken after the viewer has had a
  // moment to see the input.
  std::vector<Half> Watch(int half) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::vector<Half> seen;
    for (int i = 0; i < 8; ++i) {
      seen.push_back(Read(half));
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return seen;
  }

  // Reads a half until it shows what is awaited (or a time bound passes): on a
  // busy machine the viewer can take a while to see the pointer and draw.
  template <typename Awaited>
  void WaitFor(int half, Awaited awaited) {
    const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(120);
    while (std::chrono::steady_clock::now() < deadline && !awaited(Read(half)))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  static double Brightest(const std::vector<Half>& reads) {
    double most = 0;
    for (const Half& h : reads) most = std::max(most, h.brightness);
    return most;
  }
  static double Darkest(const std::vector<Half>& reads) {
    double least = 1e9;
    for (const Half& h : reads) least = std::min(least, h.brightness);
    return least;
  }

  zelvo_test::TempFolder temp;
  Display* display = nullptr;
  zelvo_test::Child child;
  Window window = 0;
  int left = 0, top = 0, width = 0, height = 0;
};

}  // namespace

// The sphere keeps its shaded right side however it spins, so its mean
// brightness stays nearly the same from frame to frame (the cube's varies
// with the faces it turns to the light).
TEST_F(DemoPicking, TheSphereUnderThePointerIsHighlighted) {
  // The bottom left corner shows only the background.
  PointAt(2, height - 2);
  const std::vector<Half> before = Watch(0);
  const Half sphere = before.back();
  ASSERT_GT(sphere.count, size_t(width) * height / 100) << "too little of the sphere in view";

  PointAt(sphere.x, sphere.y);
  WaitFor(0, [&](const Half& h) { return h.brightness > Brightest(before) + 150; });
  const std::vector<Half> over = Watch(0);
  PointAt(2, height - 2);
  WaitFor(0, [&](const Half& h) { return h.brightness + 150 < Darkest(over); });
  const std::vector<Half> after = Watch(0);

  const double highlighted = Darkest(over);
  EXPECT_GT(highlighted, Brightest(before) + 150) << "the sphere's mean brightness: at most " << Brightest(before)
                                                 << " before the pointer came, at least " << highlighted << " under it";
  EXPECT_GT(highlighted, Brightest(after) + 150) << "the sphere's mean brightness: at most " << Brightest(after)
                                                << " after the pointer left, at least " << highlighted << " under it";
  std::printf("sphere brightness: before %.0f-%.0f, under the pointer %.0f-%.0f, after %.0f-%.0f\n", Darkest(before),
              Brightest(before), Darkest(over), Brightest(over), Darkest(after), Brightest(after));
}

TEST_F(DemoPicking, HeldArrowKeysTurnTheScene) {
  PointAt(2, height - 2);
  const Half sphere = Watch(0).back();
  ASSERT_GT(sphere.count, size_t(width) * height / 100) << "too little of the sphere in view";
  // Turning about the vertical axis carries the sphere, left of the centre,
  // across the window; a held key turns a little each frame.
  Key(XK_Right, true);
  double moved = 0;
  const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(120);
  while (std::chrono::steady_clock::now() < deadline && moved < 20) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Half now = Read(0);
    if (now.count > 0) moved = std::max(moved, std::abs(now.x - sphere.x));
  }
  Key(XK_Right, false);
  EXPECT_GE(moved, 20) << "the sphere's centre stayed at x = " << sphere.x;
}
