// The picture of the demo project: the viewer runs a bounded number of frames
// and the last presented frame is captured through ZELVO_CAPTURE. Its
// background is the window cleared to the demo colour of the frame before it
// (the frame counter sets the colour after the frame channel has cleared);
// on it the two lit objects show their lit side brighter than their dark
// side, the caption of the frame stands in black in its top left corner, and
// with the camera turned away nothing but the background and the caption is
// left; in the camera's fog the objects take on the fog colour. Built twice: headless, and for a virtual X server, where the viewer
// draws into its SDL2 window.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "DemoFog.h"
#include "DemoOcean.h"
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

// The viewer's capture of a project's last frame.
void Capture(const char* project, Picture& picture, int frames = kFrames) {
  zelvo_test::TempFolder temp;
  const std::string capture = temp / "frame.png";
  const zelvo_test::RunResult run = zelvo_test::Run(
      std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {project}, ZELVO_INSTALL_DIR,
      {{"ZELVO_REGISTRY", temp / "registry"}, {"ZELVO_FRAMES", std::to_string(frames)}, {"ZELVO_CAPTURE", capture}},
      300);  // only a guard against a hang: the ocean's frames under the sanitizers on a loaded machine take minutes
  ASSERT_EQ(run.exitCode, 0) << run.output;
  ASSERT_TRUE(ReadPng(capture, picture)) << run.output;
  ASSERT_GT(picture.width, 0u);
}

// Whether a pixel is the background: the demo colour of the frame before the last.
bool IsBackground(uint32_t pixel, int tolerance) {
  const DemoColour colour = DemoColourOfFrame(kFrames - 1);
  const int expected[3] = {Component(colour.red), Component(colour.green), Component(colour.blue)};
  const int got[3] = {int(pixel & 255), int((pixel >> 8) & 255), int((pixel >> 16) & 255)};
  for (int c = 0; c < 3; ++c)
    if (std::abs(got[c] - expected[c]) > tolerance) return false;
  return true;
}

int Brightness(uint32_t pixel) { return int(pixel & 255) + int((pixel >> 8) & 255) + int((pixel >> 16) & 255); }

}  // namespace

// With the camera turned away, every pixel outside the caption's box is the
// demo colour; inside it the caption's black pixels span the whole line.
TEST(DemoPicture, WithTheCameraTurnedAwayOnlyTheDemoColourAndTheCaptionAreLeft) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture picture;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoTurned.zlv", picture));
  const Box box = CaptionBox(kFrames);
  size_t wrong = 0, text = 0;
  Box lit{1 << 20, 1 << 20, -1, -1};
  for (unsigned y = 0; y < picture.height; ++y)
    for (unsigned x = 0; x < picture.width; ++x) {
      const uint32_t pixel = picture.rgba[size_t(y) * picture.width + x];
      if (!box.Holds(int(x), int(y))) {
        wrong += !IsBackground(pixel, 1);
        continue;
      }
      if (IsTextPixel(int(pixel & 255), int((pixel >> 8) & 255), int((pixel >> 16) & 255))) {
        ++text;
        lit = {std::min(lit.x0, int(x)), std::min(lit.y0, int(y)), std::max(lit.x1, int(x)), std::max(lit.y1, int(y))};
      }
    }
  EXPECT_EQ(wrong, 0u) << "first pixel " << std::hex << picture.rgba[0];
  EXPECT_GT(text, 200u) << "the caption's black pixels";
  EXPECT_LT(lit.x0, box.x0 + 6) << "the caption starts at its corner";
  EXPECT_LT(lit.y0, box.y0 + 10);
  EXPECT_GT(lit.x1 - lit.x0, 90) << "the whole line \"" << DemoCaptionOfFrame(kFrames) << "\", not one letter";
}

namespace {

// The object between columns from and to (the caption's box left out) is in
// view and lit from the left: the left quarter of its pixels is brighter than
// the right quarter, which lies in the shade.
void ExpectLitFromTheLeft(const Picture& picture, unsigned from, unsigned to) {
  const unsigned w = picture.width, h = picture.height;
  auto at = [&](unsigned x, unsigned y) { return picture.rgba[size_t(y) * w + x]; };
  const Box box = CaptionBox(kFrames);
  auto isObject = [&](unsigned x, unsigned y) { return !box.Holds(int(x), int(y)) && !IsBackground(at(x, y), 24); };
  unsigned left = w, right = 0;
  size_t count = 0;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = from; x < to; ++x)
      if (isObject(x, y)) {
        left = std::min(left, x);
        right = std::max(right, x);
        ++count;
      }
  ASSERT_GT(count, size_t(w) * h / 100) << "too little of the object in view";
  const unsigned quarter = (right - left) / 4;
  auto mean = [&](unsigned x0, unsigned x1) {
    long long sum = 0, n = 0;
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = x0; x <= x1; ++x)
        if (isObject(x, y)) sum += Brightness(at(x, y)), ++n;
    return n ? sum / n : 0;
  };
  const long long lit = mean(left, left + quarter), dark = mean(right - quarter, right);
  EXPECT_GT(lit, dark + 90) << "lit side " << lit << ", dark side " << dark;
}

}  // namespace

// Each object lies in its half of the picture, lit from the left: the left
// quarter of its pixels is brighter than the right quarter, which lies in
// the shade. The corners are the background; the caption's box is left out.
TEST(DemoPicture, TheObjectsAreLitFromTheLeftOnTheDemoColour) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture picture;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/Demo.zlv", picture));
  const unsigned w = picture.width, h = picture.height;
  auto at = [&](unsigned x, unsigned y) { return picture.rgba[size_t(y) * w + x]; };
  for (auto [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}})
    EXPECT_TRUE(IsBackground(at(x, y), 1)) << x << "," << y << ": " << std::hex << at(x, y);

  for (unsigned half = 0; half < 2; ++half) {
    SCOPED_TRACE(half == 0 ? "the sphere, left" : "the cube, right");
    ExpectLitFromTheLeft(picture, half * w / 2, half * w / 2 + w / 2);
  }
}

// The small effects' demo: five spheres in a row, 2.5 units apart, on black.
// The reflective bump (first) shows the sky cube's colours, the blue in its
// lower half and the ground's green in its upper half; the membrane (second)
// is pale where it faces the eye; the halo (third) glows yellow around its
// lit sphere; displacement (fifth) shows its checker in the middle.
TEST(DemoPicture, TheSmallEffectsShowTheirLooksSideBySide) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture picture;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoEffects.zlv", picture));
  const unsigned w = picture.width, h = picture.height;
  struct Rgb {
    int r, g, b;
  };
  // x in sphere spacings from the middle, y in sphere radii below the middle.
  const double spacing = w * 120.0 / 640, radius = spacing / 2.5;
  auto at = [&](double x, double y) {
    const uint32_t p = picture.rgba[size_t(h / 2 + y * radius) * w + size_t(w / 2 + x * spacing)];
    return Rgb{int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)};
  };
  for (auto [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}})
    EXPECT_EQ(picture.rgba[size_t(y) * w + x] & 0xFFFFFF, 0u) << x << "," << y;
  const Rgb bumpLow = at(-2, 0.6), bumpHigh = at(-2, -0.6);
  EXPECT_GT(bumpLow.b, bumpLow.r + 60) << "the sky's blue in the lower half";
  EXPECT_GT(bumpHigh.g, bumpHigh.b) << "the ground's green in the upper half";
  const Rgb membrane = at(-1, 0.3);
  EXPECT_GT(membrane.b, 180) << "the gradient's pale end where the sphere faces the eye";
  const Rgb halo = at(0.5, 0);  // 1.25 units from the centre: inside the halo's 1.5
  EXPECT_GT(halo.r, 90) << "the halo's yellow";
  EXPECT_GT(halo.r, halo.b + 50);
  const Rgb displaced = at(2, 0);
  EXPECT_GT(displaced.r + displaced.g + displaced.b, 300) << "the checker in the middle of the displacement";
}

// The fog variant beside the plain demo, the same frame: each object's pixels
// in the plain picture, taken at the same places in the fogged one, come
// closer to the fog colour (both objects stand about six units from the
// camera, so both are fogged alike). The clear colour and the caption,
// drawn with transformed vertices, take no fog.
TEST(DemoPicture, InTheCamerasFogTheObjectsTakeOnTheFogColour) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture plain, fogged;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/Demo.zlv", plain));
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoFog.zlv", fogged));
  ASSERT_EQ(plain.width, fogged.width);
  ASSERT_EQ(plain.height, fogged.height);
  const unsigned w = fogged.width, h = fogged.height;
  auto at = [&](const Picture& picture, unsigned x, unsigned y) { return picture.rgba[size_t(y) * w + x]; };
  for (auto [x, y] : {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}})
    EXPECT_TRUE(IsBackground(at(fogged, x, y), 1)) << x << "," << y << ": " << std::hex << at(fogged, x, y);
  const Box box = CaptionBox(kFrames);
  size_t text = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x) {
      const uint32_t pixel = at(fogged, unsigned(x), unsigned(y));
      text += IsTextPixel(int(pixel & 255), int((pixel >> 8) & 255), int((pixel >> 16) & 255));
    }
  EXPECT_GT(text, 200u) << "the caption's black pixels";

  const double fog[3] = {zlvdemo::kDemoFogRed, zlvdemo::kDemoFogGreen, zlvdemo::kDemoFogBlue};
  auto distanceToFog = [&](const double mean[3]) {
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (mean[c] - fog[c]) * (mean[c] - fog[c]);
    return std::sqrt(sum);
  };
  for (unsigned half = 0; half < 2; ++half) {
    SCOPED_TRACE(half == 0 ? "the sphere, left" : "the cube, right");
    double plainMean[3] = {}, foggedMean[3] = {};
    size_t count = 0;
    for (unsigned y = 0; y < h; ++y)
      for (unsigned x = half * w / 2; x < (half + 1) * w / 2; ++x) {
        if (box.Holds(int(x), int(y)) || IsBackground(at(plain, x, y), 24)) continue;
        for (int c = 0; c < 3; ++c) {
          plainMean[c] += (at(plain, x, y) >> (8 * c)) & 255;
          foggedMean[c] += (at(fogged, x, y) >> (8 * c)) & 255;
        }
        ++count;
      }
    ASSERT_GT(count, size_t(w) * h / 100) << "too little of the object in view";
    for (int c = 0; c < 3; ++c) plainMean[c] /= double(count), foggedMean[c] /= double(count);
    const double without = distanceToFog(plainMean), with = distanceToFog(foggedMean);
    // Linear fog from 1 to 10 leaves at most about half of the object's own colour at six units.
    EXPECT_LT(with, 0.7 * without) << "mean colour to the fog colour: " << with << " in fog, " << without
                                   << " without; fogged mean " << foggedMean[0] << "," << foggedMean[1] << ","
                                   << foggedMean[2];
  }
}

// The Dot3 variant: the sphere, drawn by the shader surface's Dot3 bump effect
// with the light towards the upper left, is there and brighter on its left
// quarter than on its right one.
TEST(DemoPicture, TheDot3SphereIsLitFromTheLeft) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture picture;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoDot3.zlv", picture));
  ExpectLitFromTheLeft(picture, 0, picture.width / 2);
}

// The water variant: below the objects the pool reflects the sky cube, blue
// across the row it covers.
TEST(DemoPicture, TheWaterPoolReflectsTheSky) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture picture;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoWater.zlv", picture));
  const unsigned w = picture.width, h = picture.height;
  // A row through the pool, below the sphere and the cube.
  const unsigned y = h * 4 / 5;
  size_t blue = 0;
  for (unsigned x = w / 8; x < w * 7 / 8; ++x) {
    const uint32_t c = picture.rgba[size_t(y) * w + x];
    blue += int((c >> 16) & 255) > int(c & 255) + 40;
  }
  EXPECT_GT(blue, size_t(w) * 3 / 4 * 9 / 10) << "the pool's row is the sky's blue";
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
// background, near its top left corner, shows a demo colour, and another
// one a moment later; its top left corner shows the caption in black.
TEST(DemoPicture, TheWindowShowsTheCyclingDemoColour) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window may go away meanwhile
  zelvo_test::TempFolder temp;
  zelvo_test::Child child = zelvo_test::Start(std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {"demo/Demo.zlv"},
                                              ZELVO_INSTALL_DIR,
                                              {{"ZELVO_REGISTRY", temp / "registry"}, {"ZELVO_FRAMES", std::nullopt}});
  ASSERT_GT(child.pid, 0);
  auto corner = [&](Window window, uint32_t& rgb) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 2) return false;
    const auto pixels =
        zelvo_test::ReadWindowPixels(display, window, attributes.width / 8, attributes.height / 8, 1, 1);
    if (pixels.empty()) return false;
    rgb = pixels[0];
    return true;
  };
  // Black pixels of the caption's box.
  auto captionPixels = [&](Window window) {
    const Box box = CaptionBox(kFrames);
    const auto pixels = zelvo_test::ReadWindowPixels(display, window, box.x0, box.y0, unsigned(box.x1 - box.x0),
                                                     unsigned(box.y1 - box.y0));
    int count = 0;
    for (uint32_t pixel : pixels) count += IsTextPixel(int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255));
    return count;
  };
  Window window = 0;
  int caption = 0;
  std::vector<uint32_t> seen;
  const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(300);
  while (std::chrono::steady_clock::now() < deadline && seen.size() < 2) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (window == 0) window = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), "ZelvoViewer");
    uint32_t pixel = 0;
    if (window == 0 || !corner(window, pixel) || pixel == 0) continue;  // not drawn yet
    if (seen.empty() || seen.back() != pixel) seen.push_back(pixel);
    caption = std::max(caption, captionPixels(window));
  }
  kill(child.pid, SIGTERM);
  zelvo_test::Finish(child, 20);
  XCloseDisplay(display);
  ASSERT_NE(window, 0u) << "no window titled ZelvoViewer";
  ASSERT_EQ(seen.size(), 2u) << "the window did not change its colour";
  for (uint32_t pixel : seen)
    EXPECT_TRUE(IsDemoColour(int((pixel >> 16) & 255), int((pixel >> 8) & 255), int(pixel & 255)))
        << std::hex << pixel;
  EXPECT_GT(caption, 200) << "the caption's black pixels in the window's top left corner";
}

namespace {

// The demo colour's angle (0.05 per frame, taken modulo a turn) nearest to a
// colour: the first 6300 frames' angles lie about 0.001 apart.
double DemoColourAngle(int red, int green, int blue) {
  constexpr double kTurn = 6.283185307179586;
  long long best = 0;
  int bestError = 1 << 30;
  for (long long frame = 0; frame < 6300; ++frame) {
    const DemoColour c = DemoColourOfFrame(frame);
    const int r = Component(c.red) - red, g = Component(c.green) - green, b = Component(c.blue) - blue;
    if (r * r + g * g + b * b < bestError) best = frame, bestError = r * r + g * g + b * b;
  }
  return std::fmod(double(best) * 0.05, kTurn);
}

}  // namespace

// The viewer's frames are paced by the display: read from the window while
// the viewer runs as fast as it may, the demo colour advances by no more
// frames per second than the display refreshes (Xvfb names no rate, and the
// window layer then takes 60 Hz), with a little slack.
TEST(DemoPicture, TheWindowsFramesArePacedByTheDisplay) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  constexpr double kRate = 60, kTurn = 6.283185307179586;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  zelvo_test::TempFolder temp;
  zelvo_test::Child child = zelvo_test::Start(std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {"demo/Demo.zlv"},
                                              ZELVO_INSTALL_DIR,
                                              {{"ZELVO_REGISTRY", temp / "registry"}, {"ZELVO_FRAMES", std::nullopt}});
  ASSERT_GT(child.pid, 0);
  // The angle of the background near the top left corner; false before the first frame.
  auto angle = [&](Window window, double& t) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.width < 8) return false;
    const auto pixels = zelvo_test::ReadWindowPixels(display, window, attributes.width / 8, attributes.height / 8, 1, 1);
    if (pixels.empty() || pixels[0] == 0) return false;
    t = DemoColourAngle(int((pixels[0] >> 16) & 255), int((pixels[0] >> 8) & 255), int(pixels[0] & 255));
    return true;
  };
  Window window = 0;
  double frames = 0, last = 0;
  std::chrono::steady_clock::time_point first{}, now{};
  // Only a guard against a hang: the loop ends 1.5 s after the first frame,
  // and the viewer's first frame under the sanitizers on a loaded machine
  // takes minutes.
  const auto deadline = std::chrono::steady_clock::now() + zelvo_test::Seconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (window == 0) window = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), "ZelvoViewer");
    double t = 0;
    if (window == 0 || !angle(window, t)) continue;
    now = std::chrono::steady_clock::now();
    if (first == std::chrono::steady_clock::time_point{}) {
      first = now;
    } else {
      // Samples are a few frames apart; a step just below zero is rounding.
      double step = std::fmod(t - last + kTurn, kTurn);
      if (step > kTurn - 0.1) step -= kTurn;
      frames += step / 0.05;
    }
    last = t;
    if (now - first > std::chrono::milliseconds(1500)) break;
  }
  kill(child.pid, SIGTERM);
  zelvo_test::Finish(child, 20);
  XCloseDisplay(display);
  ASSERT_NE(window, 0u) << "no window titled ZelvoViewer";
  const double seconds = std::chrono::duration<double>(now - first).count();
  ASSERT_GT(seconds, 1.0) << "the window showed no frames for long enough";
  EXPECT_GT(frames, 0) << "the frames ran";
  EXPECT_LE(frames, kRate * seconds + 3) << frames << " frames in " << seconds << " s";
}
#endif

// The ocean under its sky: above the horizon the sky's clear colour, below it
// the sea in every pixel (a vertex that is no number would leave a hole of the
// sky), and the sea moves from one frame count to the next.
TEST(DemoPicture, TheOceanFillsTheLowerPictureAndMoves) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture early, late;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoOcean.zlv", early, 20));
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoOcean.zlv", late, kFrames));
  ASSERT_EQ(early.rgba.size(), late.rgba.size());
  const unsigned w = late.width, h = late.height;
  constexpr unsigned sky = zlvdemo::kOceanSkyColour;
  const auto isSky = [&](uint32_t pixel) {
    return std::abs(int(pixel & 255) - int(sky >> 16 & 255)) <= 1 &&
           std::abs(int(pixel >> 8 & 255) - int(sky >> 8 & 255)) <= 1 &&
           std::abs(int(pixel >> 16 & 255) - int(sky & 255)) <= 1;
  };
  size_t skyAbove = 0, skyBelow = 0, changed = 0;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      const uint32_t pixel = late.rgba[size_t(y) * w + x];
      if (y < h / 4) skyAbove += isSky(pixel);
      if (y >= h / 2) skyBelow += isSky(pixel);
      if (y >= h / 2) changed += pixel != early.rgba[size_t(y) * w + x];
    }
  EXPECT_EQ(skyAbove, size_t(w) * (h / 4)) << "the top quarter is sky";
  EXPECT_EQ(skyBelow, 0u) << "the lower half is sea";
  EXPECT_GT(changed, size_t(w) * (h / 2) / 4) << "the waves moved";
}

// The filter demo: in the upper row the edge-detected picture is dark lines on
// white and the radial blur keeps the picture's colours; below, the fur's
// brown coat and the toon shading's three bands of its orange.
TEST(DemoPicture, TheFilterDemoShowsEdgesFurAndToonBands) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  Picture picture;
  ASSERT_NO_FATAL_FAILURE(Capture("demo/DemoFilters.zlv", picture));
  const int w = int(picture.width), h = int(picture.height);
  // Pixels of a box (fractions of the frame) that pass a test.
  auto count = [&](float x0, float y0, float x1, float y1, auto test) {
    int n = 0;
    for (int y = int(y0 * float(h)); y < int(y1 * float(h)); ++y)
      for (int x = int(x0 * float(w)); x < int(x1 * float(w)); ++x) {
        const uint32_t p = picture.rgba[size_t(y) * size_t(w) + size_t(x)];
        n += test(int(p & 255), int((p >> 8) & 255), int((p >> 16) & 255)) ? 1 : 0;
      }
    return n;
  };
  const float top = 0.2f, bottom = 0.45f;  // inside the quads of the upper row
  const int quadPixels = int(0.2f * float(w) * (bottom - top) * float(h));
  const int dark = count(0.275f, top, 0.475f, bottom, [](int r, int g, int b) { return r + g + b < 150; });
  const int light = count(0.275f, top, 0.475f, bottom, [](int r, int g, int b) { return r + g + b > 540; });
  EXPECT_GT(dark, quadPixels / 8) << "edge lines";
  EXPECT_GT(light, quadPixels / 4) << "white between the edges";
  const int ring = count(0.775f, top, 0.975f, bottom, [](int r, int g, int b) { return r > 150 && g > 120 && b < 110; });
  EXPECT_GT(ring, 100) << "the radial blur's yellow ring";

  const int coat = count(0.05f, 0.55f, 0.5f, 0.95f, [](int r, int g, int b) { return r > 70 && r > g + 20 && g > b; });
  EXPECT_GT(coat, 2000) << "the fur's coat";
  // The ramp's grey levels 0x50, 0xA8 and 0xFF times the surface colour (254, 139, 50).
  const int bands[3][3] = {{80, 44, 16}, {167, 92, 33}, {254, 139, 50}};
  for (const auto& band : bands) {
    const int n = count(0.5f, 0.55f, 0.95f, 0.95f, [&](int r, int g, int b) {
      return std::abs(r - band[0]) <= 12 && std::abs(g - band[1]) <= 12 && std::abs(b - band[2]) <= 12;
    });
    EXPECT_GT(n, 300) << "toon band " << band[0] << "," << band[1] << "," << band[2];
  }
}

#ifdef ZELVO_NO_X11
// Without the EGL library or without a driver for it there is no device: the
// viewer says so on stderr and ends with a failure, instead of ending the
// process from inside libepoxy or running on while it draws nothing.
TEST(DemoPicture, WithoutADeviceTheViewerSaysSoAndFails) {
  zelvo_test::TempFolder temp;
  temp.Write("broken/libEGL.so.1", "");  // what the loader finds first, and cannot load
  const char* path = std::getenv("LD_LIBRARY_PATH");
  struct Case {
    const char* name;
    zelvo_test::EnvChanges env;
    std::string cause;
  };
  const Case cases[] = {
      {"no EGL library",
       {{"LD_LIBRARY_PATH", temp / "broken" + (path != nullptr ? std::string(":") + path : std::string())}},
       "libEGL.so.1 cannot be loaded"},
      {"no EGL driver", {{"__EGL_VENDOR_LIBRARY_FILENAMES", temp / "none.json"}}, "no EGL display"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zelvo_test::EnvChanges env = c.env;
    env["ZELVO_REGISTRY"] = temp / "registry";
    env["ZELVO_FRAMES"] = "5";
    const zelvo_test::RunResult run =
        zelvo_test::Run(std::string(ZELVO_INSTALL_DIR) + "/ZelvoViewer", {"demo/Demo.zlv"}, ZELVO_INSTALL_DIR, env, 60);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("ZelvoViewer: the project cannot be shown: no Direct3D device (" + c.cause),
              std::string::npos)
        << run.output;
  }
}
#endif
