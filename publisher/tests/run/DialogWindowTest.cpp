// The install dialog as a real window on an X server (run under xvfb-run):
// found by its title, driven by synthetic input (XTest) at the positions its
// resource gives its controls.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZELVO_NO_X11
TEST(InstallDialogWindow, DrivenBySyntheticInput) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <string>
#include <thread>

#include "InstallOptionsDialog.h"
#include "zelvo_test/x_window.h"

namespace {

// Dialog units of the 8-point font to pixels.
int PixelsX(int units) { return units * 6 / 4; }
int PixelsY(int units) { return units * 13 / 8; }

class InstallDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    unsetenv("ZELVO_HEADLESS");
    XInitThreads();
  }

  // Runs the dialog on this thread while another finds its window and acts.
  bool Run(const std::string& title, const char* proposed, void (*act)(Display*, Window), std::string& path) {
    InstallOptionsDialog dialog;
    dialog.SetProjectName("Demo");
    std::thread driver([title, act] {
      Display* display = XOpenDisplay(nullptr);
      if (display == nullptr) return;
      Window window = 0;
      for (int i = 0; i < 200 && window == 0; ++i) {
        window = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), title);
        if (window == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (window != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // mapped and laid out
        act(display, window);
      }
      XCloseDisplay(display);
    });
    const bool accepted = dialog.DoModal(nullptr, nullptr, proposed);
    driver.join();
    path = dialog.GetPath();
    return accepted;
  }
};

// A click at the middle of a control, given in dialog units.
void Click(Display* display, Window window, int x, int y, int cx, int cy) {
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), PixelsX(x + cx / 2), PixelsY(y + cy / 2), &rootX,
                        &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void Key(Display* display, KeySym key) {
  const KeyCode code = XKeysymToKeycode(display, key);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XFlush(display);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

TEST_F(InstallDialogWindow, TypingAndInstallAtTheResourcePositions) {
  std::string path;
  const bool accepted = Run("Demo Installation Options", "/opt/demo", [](Display* display, Window window) {
    Click(display, window, 14, 35, 157, 14);  // the edit box
    Key(display, XK_End);
    Key(display, XK_x);
    Key(display, XK_y);
    Click(display, window, 127, 64, 50, 14);  // Install
  }, path);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(path, "/opt/demoxy");
}

TEST_F(InstallDialogWindow, CancelAtItsPosition) {
  std::string path;
  EXPECT_FALSE(Run("Demo Installation Options", "/opt/demo",
                   [](Display* display, Window window) { Click(display, window, 182, 64, 50, 14); }, path));
  EXPECT_EQ(path, "/opt/demo");
}

TEST_F(InstallDialogWindow, EscapeLeavesItOpenAndTheCloseBoxEndsIt) {
  std::string path;
  EXPECT_FALSE(Run("Demo Installation Options", "/opt/demo",
                   [](Display* display, Window window) {
                     Click(display, window, 14, 35, 157, 14);
                     Key(display, XK_Escape);
                     Key(display, XK_z);  // still open: the key reaches the edit box
                     // The close box: the window manager's request to delete the window.
                     XEvent event{};
                     event.xclient.type = ClientMessage;
                     event.xclient.window = window;
                     event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
                     event.xclient.format = 32;
                     event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
                     event.xclient.data.l[1] = CurrentTime;
                     XSendEvent(display, window, False, NoEventMask, &event);
                     XFlush(display);
                   },
                   path));
  EXPECT_EQ(path, "/opt/demoz");
}

}  // namespace
#endif
