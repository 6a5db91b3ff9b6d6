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

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "InstallOptionsDialog.h"
#include "windlg.h"
#include "zelvo_test/x_window.h"

namespace {

// Dialog units of the 8-point font to pixels.
int PixelsX(int units) { return units * 6 / 4; }
int PixelsY(int units) { return units * 13 / 8; }

// Waits (at most `seconds`) until a window of the title is shown or, with
// shown false, no longer shown; the window while it is shown, else 0.
Window WaitForWindow(Display* display, const std::string& title, bool shown, int seconds = 5) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const Window window = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display), title);
    XWindowAttributes attributes{};
    const bool viewable = window != 0 && XGetWindowAttributes(display, window, &attributes) != 0 &&
                          attributes.map_state == IsViewable;
    if (viewable == shown || std::chrono::steady_clock::now() > end) return viewable ? window : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

class InstallDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run under xvfb-run)";
    unsetenv("ZELVO_HEADLESS");
    setenv("GSETTINGS_BACKEND", "memory", 1);  // the chooser keeps its settings in this process
    XInitThreads();
  }

  // Runs the dialog on this thread while another finds its window and acts.
  bool Run(const std::string& title, const char* proposed, void (*act)(Display*, Window), std::string& path) {
    Watched dialog;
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
        // Input that went astray fails the test instead of leaving it waiting.
        if (WaitForWindow(display, title, false) != 0) {
          if (Window chooser = zelvo_test::FindWindowByTitle(display, DefaultRootWindow(display),
                                                              "Select Installation Directory"))
            zelvo_test::RequestClose(display, chooser);
          zelvo_test::RequestClose(display, window);
          ADD_FAILURE() << "the dialog did not end";
        }
      }
      XCloseDisplay(display);
    });
    const bool accepted = dialog.DoModal(nullptr, nullptr, proposed);
    driver.join();
    path = dialog.GetPath();
    shown_ = dialog.shown;
    return accepted;
  }

  // What the toolkit showed at the first edit (asked on the dialog's thread).
  struct Watched : InstallOptionsDialog {
    void OnInitDialog(HWND window) override {
      dialog = window;
      InstallOptionsDialog::OnInitDialog(window);
    }
    void OnPathEdited(const char* text) override {
      if (shown.controls.empty()) win32::ShownDialogOf(dialog, shown);
      InstallOptionsDialog::OnPathEdited(text);
    }
    HWND dialog = nullptr;
    win32::ShownDialog shown;
  };
  win32::ShownDialog shown_;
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

void KeyWithControl(Display* display, KeySym key) {
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  XTestFakeKeyEvent(display, control, True, CurrentTime);
  Key(display, key);
  XTestFakeKeyEvent(display, control, False, CurrentTime);
  XFlush(display);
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

// The widgets where the resource puts the controls, in pixels of the 8-point
// dialog font; a static text may reach further right in another font.
TEST_F(InstallDialogWindow, ControlsAtTheResourcesPositions) {
  std::string path;
  EXPECT_FALSE(Run("Demo Installation Options", "/opt/demo", [](Display* display, Window window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.width, PixelsX(239));
    EXPECT_EQ(attributes.height, PixelsY(86));
    Click(display, window, 14, 35, 157, 14);  // the edit box
    Key(display, XK_q);
    Click(display, window, 182, 64, 50, 14);  // Cancel
  }, path));
  EXPECT_EQ(path, "/opt/demoq");
  EXPECT_EQ(shown_.title, "Demo Installation Options");
  struct Expected {
    int id;
    int x, y, cx, cy;
    bool exactSize;
  };
  const Expected controls[] = {{1, 127, 64, 50, 14, true},  {1000, 14, 35, 157, 14, true},
                               {1001, 176, 35, 50, 14, true}, {1002, 182, 64, 50, 14, true},
                               {-1, 7, 7, 225, 51, true},     {-1, 14, 21, 141, 8, false}};
  ASSERT_EQ(shown_.controls.size(), std::size(controls));
  for (size_t i = 0; i < std::size(controls); ++i) {
    const Expected& c = controls[i];
    const RECT& rect = shown_.controls[i].rect;
    EXPECT_EQ(shown_.controls[i].id, c.id) << i;
    EXPECT_EQ(rect.left, PixelsX(c.x)) << i;
    EXPECT_EQ(rect.top, PixelsY(c.y)) << i;
    if (c.exactSize) {
      EXPECT_EQ(rect.right - rect.left, PixelsX(c.cx)) << i;
      EXPECT_EQ(rect.bottom - rect.top, PixelsY(c.cy)) << i;
    } else {
      EXPECT_GE(rect.right - rect.left, PixelsX(c.cx)) << i;
    }
  }
  EXPECT_EQ(shown_.controls[4].text, "Target installation directory");
  EXPECT_EQ(shown_.controls[5].text, "Please select the target folder for installation.");
}

// Browse opens the toolkit's folder chooser; a folder typed there and taken
// with Return becomes the path with "\Zelvo3D" after it.
TEST_F(InstallDialogWindow, BrowseTakesTheFolderOfTheToolkitsChooser) {
  static std::string folder;
  folder = "/tmp/zelvochooser" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::string path;
  const bool accepted = Run("Demo Installation Options", "/opt/demo", [](Display* display, Window window) {
    Click(display, window, 176, 35, 50, 14);  // Browse...
    const Window chooser = WaitForWindow(display, "Select Installation Directory", true);
    if (chooser == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // laid out and taking keys
    // A busy machine can lose the first keys while the chooser still reads
    // its folders; the chooser stays open on a folder that does not exist, so
    // the whole entry is typed again until it takes it.
    for (int attempt = 0; attempt < 4; ++attempt) {
      XSetInputFocus(display, chooser, RevertToPointerRoot, CurrentTime);
      // Ctrl+L shows and focuses the location entry, Ctrl+A selects what it holds.
      KeyWithControl(display, XK_l);
      KeyWithControl(display, XK_a);
      for (char c : folder) Key(display, c == '/' ? XK_slash : XStringToKeysym(std::string(1, c).c_str()));
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Key(display, XK_Return);
      if (WaitForWindow(display, "Select Installation Directory", false, 4) == 0) break;
    }
    Click(display, window, 127, 64, 50, 14);  // Install
  }, path);
  std::filesystem::remove(folder);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(path, "Z:" + std::string("\\tmp\\zelvochooser") + std::to_string(getpid()) + "\\Zelvo3D");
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
                     zelvo_test::RequestClose(display, window);
                   },
                   path));
  EXPECT_EQ(path, "/opt/demoz");
}

}  // namespace
#endif
