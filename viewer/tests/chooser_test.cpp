// The viewer without a project on an X server (run under xvfb-run): the file
// dialog is GTK's file chooser, opened in the current folder; a file chosen
// there is the project that runs, and a chooser closed unanswered ends the
// viewer without an error.
#include <gtest/gtest.h>

#ifdef ZELVO_NO_X11
TEST(ViewerFileChooser, Xvfb) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <filesystem>
#include <thread>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "zelvo_test/x_window.h"

using namespace zelvo_test;

namespace {

class ViewerFileChooser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A window that goes away while the tree is walked is no failure of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    // The demo project, and a copy of its project file under a name that is
    // typed without Shift.
    std::filesystem::copy(INSTALL_DIR "/demo", work.Path(), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(work / "Demo.zlv", work / "p.zlv");
  }
  void TearDown() override {
    if (display != nullptr) XCloseDisplay(display);
  }

  // The viewer of the install folder, started without a project in the folder
  // of the copy: it finds its engine beside itself.
  Child StartViewer() {
    EnvChanges env{{"ZELVO_HEADLESS", std::nullopt},
                   {"ZELVO_FRAMES", "3"},
                   {"ZELVO_REGISTRY", work / "registry"},
                   {"ZELVO_CAPTURE", work / "frame.png"},
                   {"ZELVO_MESSAGE_BOXES", "terminal"},
                   {"ZELVO_DIALOG_SCRIPT", std::nullopt}};
    std::string lsan = std::getenv("LSAN_OPTIONS") != nullptr ? std::getenv("LSAN_OPTIONS") : "";
    env["LSAN_OPTIONS"] = (lsan.empty() ? "" : lsan + ":") + "suppressions=" + LSAN_SUPPRESSIONS;
    return Start(INSTALL_DIR "/ZelvoViewer", {}, work.Path(), env);
  }

  // A viewable window of that title, waited for; 0 when none came.
  Window WaitForWindow(const std::string& title) { return WaitForViewable(display, title, Seconds(30)); }

  void Key(KeySym symbol, bool control = false) {
    const KeyCode ctrl = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, symbol);
    if (control) XTestFakeKeyEvent(display, ctrl, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (control) XTestFakeKeyEvent(display, ctrl, False, CurrentTime);
    XSync(display, False);
  }

  Display* display = nullptr;
  TempFolder work;
};

TEST_F(ViewerFileChooser, AFileChosenThereIsTheProjectThatRuns) {
  Child child = StartViewer();
  ASSERT_GT(child.pid, 0);
  const Window chooser = WaitForWindow("Open");
  // Keys reach the chooser once it has the focus; on a slow machine a key
  // typed before its entry was ready is lost, so the name is typed again
  // while the chooser stays (the location field selects what it holds).
  for (int attempt = 0; chooser != 0 && attempt < 5 && Viewable(display, chooser); ++attempt) {
    if (!Focus(display, chooser, Seconds(20))) continue;
    Key(XK_l, true);  // the location field
    for (KeySym symbol : {XK_p, XK_period, XK_z, XK_l, XK_v}) Key(symbol);
    Key(XK_Return);
    WaitUntilGone(display, "Open", Seconds(20));
  }
  const RunResult result = Finish(child, 120);
  ASSERT_NE(chooser, 0u) << "no file chooser titled Open\n" << result.output;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The demo ran its frames: the last one was captured.
  EXPECT_TRUE(std::filesystem::exists(work / "frame.png")) << result.output;
}

TEST_F(ViewerFileChooser, AChooserClosedUnansweredEndsTheViewerWithoutAnError) {
  Child child = StartViewer();
  ASSERT_GT(child.pid, 0);
  const Window chooser = WaitForWindow("Open");
  if (chooser != 0) RequestClose(display, chooser);  // as a window manager closes it
  const RunResult result = Finish(child, 60);
  ASSERT_NE(chooser, 0u) << "no file chooser titled Open\n" << result.output;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_FALSE(std::filesystem::exists(work / "frame.png"));
}

}  // namespace
#endif
