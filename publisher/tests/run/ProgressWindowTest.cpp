// The progress window as a real window on an X server (run on a virtual X server):
// its bar where the resource puts it, the 500 steps read back from the
// screen's pixels, drawn although nothing runs a message loop; and the window
// of a real installation, shown while the installer asks a question on the
// terminal and gone when the installation is over.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZELVO_NO_X11
TEST(ProgressWindowOnScreen, Xvfb) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/Xlib.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "InstallFixture.h"
#include "ProgressWindow.h"
#include "windlg.h"
#include "zelvo_test/pty.h"
#include "zelvo_test/time_scale.h"
#include "zelvo_test/x_window.h"

using namespace runtest;

namespace {

// IDD_PROGRESSBAR: 257 x 31 dialog units; the bar 1003 at 7, 7, 243 x 14.
constexpr int kWidth = 257 * 6 / 4, kHeight = 31 * 13 / 8;
constexpr RECT kBar{7 * 6 / 4, 7 * 13 / 8, 7 * 6 / 4 + 243 * 6 / 4, 7 * 13 / 8 + 14 * 13 / 8};
constexpr int kInner = kBar.right - kBar.left - 2;  // inside the bar's border
constexpr int kMiddle = (kBar.top + kBar.bottom) / 2;

bool Skipped() {
  if (std::getenv("ZELVO_SMOKE_SKIP") != nullptr || std::getenv("DISPLAY") == nullptr) return true;
  unsetenv("ZELVO_HEADLESS");
  return false;
}

Window Find(Display* display, const std::string& title) {
  return zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), title);
}

// Waits (bounded) for a window of the title to be shown.
Window WaitForShown(Display* display, const std::string& title) {
  const auto end = std::chrono::steady_clock::now() + zelvo_test::Seconds(20);
  for (;;) {
    XWindowAttributes attributes{};
    const Window window = Find(display, title);
    if (window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable)
      return window;
    if (std::chrono::steady_clock::now() > end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

uint32_t Pixel(Display* display, Window window, int x, int y) {
  const auto pixels = zelvo_test::ReadWindowPixels(display, window, x, y, 1, 1);
  return pixels.empty() ? 0xFFFFFFFFu : pixels[0];
}

// The window centred on the screen, its size the resource's, the bar's
// rectangle bordered by the window's background at the resource's place.
void ExpectTheResourcesLayout(Display* display, Window window) {
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display, window, &attributes), 0);
  EXPECT_EQ(attributes.width, kWidth);
  EXPECT_EQ(attributes.height, kHeight);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
  EXPECT_NEAR(x, (DisplayWidth(display, DefaultScreen(display)) - kWidth) / 2, 1);
  EXPECT_NEAR(y, (DisplayHeight(display, DefaultScreen(display)) - kHeight) / 2, 1);

  const uint32_t background = Pixel(display, window, 2, 2);
  const int column = (kBar.left + kBar.right) / 2;
  EXPECT_EQ(Pixel(display, window, kBar.left - 1, kMiddle), background);
  EXPECT_NE(Pixel(display, window, kBar.left, kMiddle), background);
  EXPECT_NE(Pixel(display, window, kBar.right - 1, kMiddle), background);
  EXPECT_EQ(Pixel(display, window, kBar.right, kMiddle), background);
  EXPECT_EQ(Pixel(display, window, column, kBar.top - 1), background);
  EXPECT_NE(Pixel(display, window, column, kBar.top), background);
  EXPECT_NE(Pixel(display, window, column, kBar.bottom - 1), background);
  EXPECT_EQ(Pixel(display, window, column, kBar.bottom), background);
}

// How far the bar's fill reaches inside its border.
int Filled(Display* display, Window window) {
  return zelvo_test::SameColourRun(display, window, kBar.left + 1, kMiddle, kInner);
}

// Nothing here runs a message loop or takes the toolkit's events: what the
// screen shows was drawn by the progress window's own calls.
TEST(ProgressWindowOnScreen, TheBarShowsItsStepsWithoutAMessageLoop) {
  if (Skipped()) GTEST_SKIP() << "no X display (run on a virtual X server)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  {
    ProgressWindow progress;
    progress.SetText("Installing Demo...");
    ASSERT_TRUE(progress.Create(nullptr, nullptr));
    win32::ShownDialog shown;
    ASSERT_TRUE(win32::ShownDialogOf(progress.Window(), shown));
    EXPECT_EQ(shown.title, "Installing Demo...");
    ASSERT_EQ(shown.controls.size(), 1u);
    EXPECT_EQ(shown.controls[0].id, 1003);
    EXPECT_EQ(shown.controls[0].rect.left, kBar.left);
    EXPECT_EQ(shown.controls[0].rect.top, kBar.top);
    EXPECT_EQ(shown.controls[0].rect.right, kBar.right);
    EXPECT_EQ(shown.controls[0].rect.bottom, kBar.bottom);

    const Window window = Find(display, "Installing Demo...");
    ASSERT_NE(window, 0u);
    EXPECT_EQ(window, shown.x11Window);
    ExpectTheResourcesLayout(display, window);
    // The layer places it as the toolkit did, on the screen the toolkit
    // tells: the window showed without SDL's video.
    RECT placed{};
    ASSERT_TRUE(GetWindowRect(progress.Window(), &placed));
    EXPECT_EQ(placed.left, (DisplayWidth(display, DefaultScreen(display)) - kWidth) / 2);
    EXPECT_EQ(placed.top, (DisplayHeight(display, DefaultScreen(display)) - kHeight) / 2);
    EXPECT_FALSE(zelvo_test::LibraryMapped("libzelvo_win32_sdl.so"));

    progress.SetProgress(1);
    const int full = Filled(display, window);
    EXPECT_NEAR(full, kInner, 1);
    struct Step {
      double fraction;
      int position;
    };
    for (const Step step : {Step{0.05, 25}, Step{0.25, 125}, Step{0.5, 250}, Step{0.95, 475}, Step{0.999, 499}}) {
      progress.SetProgress(step.fraction);
      ASSERT_TRUE(win32::ShownDialogOf(progress.Window(), shown));
      EXPECT_DOUBLE_EQ(shown.controls[0].fraction, step.position / 500.0) << step.fraction;
      const int filled = Filled(display, window);
      EXPECT_NEAR(filled, kInner * step.position / 500.0, 1.0) << step.fraction;
      EXPECT_LT(filled, full) << step.fraction;  // 499 of 500 is not a full bar
    }

    // The title follows (the server may take a moment to tell it).
    progress.SetText("Almost done");
    EXPECT_NE(WaitForShown(display, "Almost done"), 0u);

    // Gone from the server when Close returns.
    progress.Close();
    EXPECT_EQ(Find(display, "Almost done"), 0u);
  }
  XCloseDisplay(display);
}

// A real WinAmp installation on the terminal: the player's folder is not
// registered, so the installer asks whether to choose it, with the progress
// window at 0.05. The question waits on the terminal while the window is
// checked; once the installation has said it is done, no progress window is
// left.
class ProgressDuringInstall : public Install {};

TEST_F(ProgressDuringInstall, ShownWhileTheInstallerAsksAndGoneAfterIt) {
  if (Skipped()) GTEST_SKIP() << "no X display (run on a virtual X server)";
  const fs::path player = dir_ / "Winamp";
  fs::create_directories(player / "Plugins");
  const std::string published = Publish(6, "");
  zelvo_test::EnvChanges env = Environment({"click 1", "folder " + Windows(player)});
  env["ZELVO_HEADLESS"] = std::nullopt;
  env["ZELVO_MESSAGE_BOXES"] = "terminal";  // the question on the terminal, not in a box
  const fs::path loader = dir_ / "loader";  // the loader's account of the run
  fs::create_directories(loader);
  env["LD_DEBUG"] = "files";
  env["LD_DEBUG_OUTPUT"] = (loader / "ld").string();
  zelvo_test::PtyChild installer(published, {}, dir_.string(), env);
  ASSERT_TRUE(installer.Started());
  ASSERT_TRUE(installer.WaitFor("manually select your WinAmp folder?\n", 60)) << installer.Output();
  ASSERT_TRUE(installer.WaitFor("  Yes / No (Return: Yes)? ")) << installer.Output();

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window = WaitForShown(display, "Installing...");
  EXPECT_NE(window, 0u);
  if (window != 0) {
    ExpectTheResourcesLayout(display, window);
    // 0.05 of the way: 25 of 500 steps.
    EXPECT_NEAR(Filled(display, window), kInner * 25 / 500.0, 1.0);
  }

  installer.Type("yes");
  ASSERT_TRUE(installer.WaitFor("Demo: Installation successfully completed!\n", 60)) << installer.Output();
  // The window went before the box: gone from the server as soon as the box
  // says so, while the program is still ending. The program is not stopped
  // here to look: a stop that lands in a sanitized program's leak check at
  // exit, which holds the program's threads under ptrace, leaves it stopped.
  XSync(display, False);
  EXPECT_EQ(Find(display, "Installing..."), 0u);
  XCloseDisplay(display);

  EXPECT_EQ(installer.Finish(60), 0) << installer.Output();
  EXPECT_EQ(ReadBytes(player / "Plugins" / "vis_Demo.dll"), Text("winamp module"));
  EXPECT_TRUE(fs::exists(target_ / "uninstall.nfo"));

  // The toolkit showed the only window of the run: SDL's video never started.
  std::optional<std::map<std::string, int>> loads = ProgramLoads(loader);
  ASSERT_TRUE(loads.has_value()) << "no account of the program's loads";
  EXPECT_EQ(loads->count("libzelvo_win32_gtk.so"), 1u);
  for (const char* library : {"libzelvo_win32_sdl.so", "libsdl2-2.0.so.0"})
    EXPECT_EQ(loads->count(library), 0u) << "the installation loads " << library;
}

}  // namespace
#endif
