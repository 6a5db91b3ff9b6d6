// The viewer in a real SDL2 window on an X server (run on a virtual X server): the
// window's title and geometry, frames that stop when the window is made
// inactive, and exit code 0 when the window is closed the way a window
// manager closes it.
#include <gtest/gtest.h>

#ifdef ZELVO_NO_X11
TEST(ViewerWindow, OpensRunsFramesStopsWhenInactiveAndClosesWithZero) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <thread>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "zelvo_test/x_window.h"

using namespace zelvo_test;

namespace {

// Waits (bounded) until the file holds a line equal to wanted.
bool WaitForLine(const TempFolder& folder, const std::string& file, const std::string& wanted) {
  auto deadline = std::chrono::steady_clock::now() + Seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& line : Lines(folder.Read(file)))
      if (line == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ViewerWindow, OpensRunsFramesStopsWhenInactiveAndClosesWithZero) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // A window that goes away while the tree is walked is no failure of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  TempFolder work, registry;
  std::filesystem::copy_file(FAKE_ENGINE, work / "tessary.dll");
  EnvChanges env{{"ZELVO_HEADLESS", std::nullopt},          {"ZELVO_FRAMES", std::nullopt},
                 {"ZELVO_REGISTRY", registry.Path()},       {"FAKE_ENGINE_LOG", work / "calls.log"},
                 {"FAKE_ENGINE_DEACTIVATE_AT", "3"},        {"ZELVO_MSGBOX_ANSWERS", std::nullopt}};
  // Under the leak checker: the session-bus library that SDL uses keeps a
  // buffer to the end of the process.
  std::string lsan = std::getenv("LSAN_OPTIONS") != nullptr ? std::getenv("LSAN_OPTIONS") : "";
  env["LSAN_OPTIONS"] = (lsan.empty() ? "" : lsan + ":") + "suppressions=" + LSAN_SUPPRESSIONS;
  Child child = Start(VIEWER_PROGRAM, {"p.zlv"}, work.Path(), env);
  ASSERT_GT(child.pid, 0);

  // The loop waits once the injected WM_ACTIVATE(WA_INACTIVE) has been taken.
  bool waiting = WaitForLine(work, "calls.log", "wait");
  Window window = waiting ? FindWindowByTitle(display, DefaultRootWindow(display), "ZelvoViewer") : 0;
  XWindowAttributes root{}, attributes{};
  int x = -1, y = -1;
  if (window != 0) {
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XGetWindowAttributes(display, window, &attributes);
    Window ignored;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &ignored);
    zelvo_test::RequestClose(display, window);  // as a window manager closes it
  }
  RunResult result = Finish(child, 20);
  XCloseDisplay(display);
  ASSERT_TRUE(waiting) << result.output;
  ASSERT_NE(window, 0u) << "no window titled ZelvoViewer";

  // A quarter of the screen in, half of it in size.
  EXPECT_EQ(x, root.width / 4);
  EXPECT_EQ(y, root.height / 4);
  EXPECT_EQ(attributes.width, root.width / 2);
  EXPECT_EQ(attributes.height, root.height / 2);
  EXPECT_EQ(result.exitCode, 0) << result.output;

  auto log = Lines(work.Read("calls.log"));
  char geometry[100];
  std::snprintf(geometry, sizeof(geometry), "window ZelvoViewer %d %d %d %d sdl active", root.width / 4,
                root.height / 4, root.width / 2, root.height / 2);
  EXPECT_NE(std::find(log.begin(), log.end(), geometry), log.end()) << geometry;
  // Frames only while active (a focus change of the X server may reactivate it).
  bool active = true;
  int frames = 0;
  for (const auto& line : log) {
    if (line.rfind("message 0006 0 ", 0) == 0) active = false;
    if (line.rfind("message 0006 1 ", 0) == 0 || line.rfind("message 0006 2 ", 0) == 0) active = true;
    if (line == "EngineLoop") {
      ++frames;
      EXPECT_TRUE(active) << "frame " << frames << " while inactive";
    }
  }
  EXPECT_GE(frames, 3);
  EXPECT_NE(std::find(log.begin(), log.end(), "message 0010 0 0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "message 0002 0 0"), log.end());
  EXPECT_EQ(log.empty() ? "" : log.back(), "delete");
}
#endif
