// The input-device stand-in's SDL reading in a real SDL window on an X server
// (run on a virtual X server): a key, a mouse button, a movement and a wheel notch
// made with the XTest extension show in the DirectInput record.
#include <gtest/gtest.h>

#include <cstdlib>

#ifdef ZELVO_NO_X11
TEST(DirectInputWindow, ReadsSdlInput) {
  GTEST_SKIP() << (std::getenv("ZELVO_SMOKE_SKIP") != nullptr ? std::getenv("ZELVO_SMOKE_SKIP") : "no X11");
}
#else
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <functional>
#include <thread>

#include "EngineInterface.h"
#include "Vrc_DX8_DirectInputChannel.h"
#include "windows.h"
#include "winuser_ext.h"
#include "zelvo_test/time_scale.h"
#include "zelvo_test/x_window.h"

namespace {

constexpr int kSpace = 0x39;

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

class WindowEngine : public EngineInterface {
 public:
  HWND GetWindowHandle() override { return window; }
  HWND window = nullptr;
};

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

class DirectInputWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
    unsetenv("ZELVO_HEADLESS");
    WNDCLASSA wc{};
    wc.lpfnWndProc = Plain;
    wc.lpszClassName = "DirectInputTest";
    RegisterClassA(&wc);
    engine.window = CreateWindowExA(0, "DirectInputTest", "input", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320,
                                    240, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(win32::SdlWindowOf(engine.window), nullptr);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    globalEngine = &engine;
    input = new Vrc_DX8_DirectInputChannel;
    // The window shown and with the input focus (no window manager gives
    // it), the pointer over it.
    const Window shown = zelvo_test::WaitForViewable(display, "input", zelvo_test::Seconds(30));
    ASSERT_NE(shown, 0u) << "the window did not show";
    ASSERT_TRUE(zelvo_test::Focus(display, shown, zelvo_test::Seconds(10))) << "the window did not take the focus";
    RECT rect{};
    GetWindowRect(engine.window, &rect);
    XTestFakeMotionEvent(display, -1, rect.left + 100, rect.top + 100, 0);
    Settle([] { return true; });
    input->CallChannel();  // movement counts from here
  }

  void TearDown() override {
    delete input;
    if (display) XCloseDisplay(display);
    if (engine.window) DestroyWindow(engine.window);
  }

  // Lets the X server and SDL deliver what was sent until done holds for a
  // fresh reading (a bounded wait).
  bool Settle(const std::function<bool()>& done) {
    XSync(display, False);
    const auto end = std::chrono::steady_clock::now() + zelvo_test::Seconds(20);
    for (int i = 0;; ++i) {
      Pump();
      if (i > 2 && done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  WindowEngine engine;
  Display* display = nullptr;
  Vrc_DX8_DirectInputChannel* input = nullptr;
};

}  // namespace

TEST_F(DirectInputWindow, KeysButtonsMovementAndTheWheelShowInTheReading) {
  const KeyCode space = XKeysymToKeycode(display, XK_space);
  XTestFakeKeyEvent(display, space, True, 0);
  XTestFakeButtonEvent(display, 1, True, 0);
  XTestFakeRelativeMotionEvent(display, 7, 3, 0);
  int movedX = 0, movedY = 0;
  EXPECT_TRUE(Settle([&] {
    input->CallChannel();
    movedX += input->GetUserInput()->mouseX;
    movedY += input->GetUserInput()->mouseY;
    return (input->GetUserInput()->keys[kSpace] & 0x80) && input->GetUserInput()->mouseButtons[0] && movedX > 0;
  }));
  EXPECT_GT(movedY, 0);

  XTestFakeKeyEvent(display, space, False, 0);
  XTestFakeButtonEvent(display, 1, False, 0);
  XTestFakeButtonEvent(display, 4, True, 0);  // one notch away from the user
  XTestFakeButtonEvent(display, 4, False, 0);
  int wheel = 0;
  EXPECT_TRUE(Settle([&] {
    input->CallChannel();
    wheel += input->GetUserInput()->wheel;
    return !(input->GetUserInput()->keys[kSpace] & 0x80) && !input->GetUserInput()->mouseButtons[0] && wheel != 0;
  }));
  EXPECT_EQ(wheel, 120);
}
#endif
