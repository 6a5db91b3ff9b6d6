// A modeless dialog on an X server (run on a virtual X server): a GTK window with its
// controls at the resource's positions that follows what the program sends
// its controls, is drawn at UpdateWindow without a message loop, takes a
// click while the program only peeks at its messages or waits for them, and
// is gone when the dialog is destroyed.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZELVO_NO_X11
TEST(ModelessDialogWindow, Xvfb) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "commctrl.h"
#include "windlg.h"
#include "windows.h"
#include "winuser_ext.h"
#include "zelvo_test/time_scale.h"
#include "zelvo_test/x_window.h"

namespace {

constexpr char kTitle[] = "Layer Dialog";

// The controls of IDD_SHOWN in dialog units: x, y, cx, cy.
constexpr RECT kText{7, 7, 120, 8}, kBar{7, 20, 186, 14}, kStop{143, 40, 50, 14};

// A control's pixel rectangle as the layer lays it out (left, top, right, bottom).
RECT Laid(const RECT& units) {
  return RECT{units.left * 6 / 4, units.top * 13 / 8, units.left * 6 / 4 + units.right * 6 / 4,
              units.top * 13 / 8 + units.bottom * 13 / 8};
}

std::atomic<int> gCommand{0};

INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_COMMAND) gCommand = LOWORD(wParam);
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

class ModelessDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
    unsetenv("ZELVO_HEADLESS");
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    gCommand = 0;
    dialog_ = CreateDialogParamA(nullptr, "IDD_SHOWN", nullptr, Procedure, 0);
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_ != nullptr && IsWindow(dialog_)) DestroyWindow(dialog_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  Window Find(const std::string& title) {
    return zelvo_test::FindWindowByTitle(display_, DefaultRootWindow(display_), title);
  }
  // Waits (without taking the toolkit's events) until the window of the title
  // is there or not.
  bool WaitFor(const std::string& title, bool there) {
    const auto end = std::chrono::steady_clock::now() + zelvo_test::Seconds(20);
    while ((Find(title) != 0) != there)
      if (std::chrono::steady_clock::now() > end) return false;
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  }

  Display* display_ = nullptr;
  HWND dialog_ = nullptr;
};

TEST_F(ModelessDialogWindow, ControlsAtTheResourcesPositionsFollowTheirMessages) {
  win32::ShownDialog shown;
  ASSERT_TRUE(win32::ShownDialogOf(dialog_, shown));
  EXPECT_TRUE(shown.visible);
  EXPECT_EQ(shown.title, kTitle);
  ASSERT_EQ(shown.controls.size(), 3u);
  const RECT expected[] = {Laid(kText), Laid(kBar), Laid(kStop)};
  const int ids[] = {10, 11, 12};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(shown.controls[i].id, ids[i]);
    EXPECT_EQ(shown.controls[i].rect.left, expected[i].left) << ids[i];
    EXPECT_EQ(shown.controls[i].rect.top, expected[i].top) << ids[i];
    EXPECT_EQ(shown.controls[i].rect.right, expected[i].right) << ids[i];
    EXPECT_EQ(shown.controls[i].rect.bottom, expected[i].bottom) << ids[i];
  }
  EXPECT_EQ(shown.controls[0].text, "Waiting");
  EXPECT_EQ(shown.controls[2].text, "Stop");

  // The X window: found by its title, where the resource puts it, its size.
  const Window window = Find(kTitle);
  ASSERT_NE(window, 0u);
  EXPECT_EQ(window, shown.x11Window);
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_EQ(attributes.width, 200 * 6 / 4);
  EXPECT_EQ(attributes.height, 60 * 13 / 8);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &rootX, &rootY, &child);
  EXPECT_EQ(rootX, 20 * 6 / 4);
  EXPECT_EQ(rootY, 20 * 13 / 8);

  // A new text: the label shows it, and the pixels of its rectangle change.
  const RECT text = Laid(kText);
  const auto before = zelvo_test::ReadWindowPixels(display_, window, text.left, text.top, text.right - text.left,
                                                   text.bottom - text.top);
  ASSERT_TRUE(SetDlgItemTextA(dialog_, 10, "Copying 3 of 7"));
  UpdateWindow(dialog_);
  ASSERT_TRUE(win32::ShownDialogOf(dialog_, shown));
  EXPECT_EQ(shown.controls[0].text, "Copying 3 of 7");
  EXPECT_NE(zelvo_test::ReadWindowPixels(display_, window, text.left, text.top, text.right - text.left,
                                         text.bottom - text.top),
            before);

  // The bar: range and position, drawn at UpdateWindow.
  const RECT bar = Laid(kBar);
  const int inner = bar.right - bar.left - 2, middle = (bar.top + bar.bottom) / 2;
  SendDlgItemMessageA(dialog_, 11, PBM_SETRANGE, 0, MAKELPARAM(0, 10));
  for (int position : {10, 5, 1, 0}) {
    SendDlgItemMessageA(dialog_, 11, PBM_SETPOS, static_cast<WPARAM>(position), 0);
    UpdateWindow(GetDlgItem(dialog_, 11));
    ASSERT_TRUE(win32::ShownDialogOf(dialog_, shown));
    EXPECT_DOUBLE_EQ(shown.controls[1].fraction, position / 10.0);
    if (position == 0) continue;  // no fill to measure
    const int run = zelvo_test::SameColourRun(display_, window, bar.left + 1, middle, static_cast<unsigned>(inner));
    EXPECT_NEAR(run, inner * position / 10.0, 1.0) << position;
  }

  // The title, and hiding and showing.
  SetWindowTextA(dialog_, "Layer Dialog 2");
  EXPECT_TRUE(WaitFor("Layer Dialog 2", true));
  ShowWindow(dialog_, SW_HIDE);
  XSync(display_, False);
  const auto end = std::chrono::steady_clock::now() + zelvo_test::Seconds(20);
  while (XGetWindowAttributes(display_, window, &attributes) != 0 && attributes.map_state == IsViewable &&
         std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_NE(attributes.map_state, IsViewable);
  ShowWindow(dialog_, SW_SHOW);
  ASSERT_NE(XGetWindowAttributes(display_, window, &attributes), 0);
  EXPECT_EQ(attributes.map_state, IsViewable);

  // Gone from the server when DestroyWindow returns.
  ASSERT_TRUE(DestroyWindow(dialog_));
  EXPECT_FALSE(win32::ShownDialogOf(dialog_, shown));
  EXPECT_EQ(Find("Layer Dialog 2"), 0u);
  dialog_ = nullptr;
}

// Clicks the Stop button of the dialog's window, on a connection of its own.
void ClickStop(Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  const RECT stop = Laid(kStop);
  int rootX = 0, rootY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), (stop.left + stop.right) / 2,
                        (stop.top + stop.bottom) / 2, &rootX, &rootY, &child);
  XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XCloseDisplay(display);
}

// The program has no loop of its own, only PeekMessageA: a click on Stop and
// the close box still reach the dialog procedure.
TEST_F(ModelessDialogWindow, InputReachesTheProcedureWhileTheProgramPeeks) {
  const Window window = Find(kTitle);
  ASSERT_NE(window, 0u);
  auto peekUntil = [](int command) {
    const auto end = std::chrono::steady_clock::now() + zelvo_test::Seconds(10);
    MSG msg{};
    while (gCommand != command && std::chrono::steady_clock::now() < end) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return gCommand == command;
  };

  std::thread clicker(ClickStop, window);
  EXPECT_TRUE(peekUntil(12));
  clicker.join();

  zelvo_test::RequestClose(display_, window);  // the close box
  EXPECT_TRUE(peekUntil(IDCANCEL));
  EXPECT_TRUE(IsWindow(dialog_));  // the procedure decides what a close does
}

// The program waits in GetMessageA with no window of its own shown, so SDL's
// video has not started: a click made while it waits still reaches the
// dialog procedure.
TEST_F(ModelessDialogWindow, InputReachesTheProcedureWhileTheProgramWaitsForMessages) {
  const Window window = Find(kTitle);
  ASSERT_NE(window, 0u);
  bool clicked = false;
  win32::SetMessageWaitHook([&] {
    if (!std::exchange(clicked, true)) ClickStop(window);
  });
  // Ends the loop once the click arrived, or when it did not in time.
  std::thread ender([] {
    zelvo_test::WaitUntil(zelvo_test::Seconds(10), [] { return gCommand == 12; });
    PostQuitMessage(0);
  });
  MSG msg{};
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  ender.join();
  win32::SetMessageWaitHook({});
  EXPECT_TRUE(clicked);
  EXPECT_EQ(gCommand, 12);
}

}  // namespace
#endif
