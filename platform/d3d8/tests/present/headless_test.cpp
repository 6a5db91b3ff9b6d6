// Without a display, presented frames go nowhere: the window layer's frame
// entry ignores headless windows, and a device's Present only captures.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "windows.h"
#include "winuser_ext.h"

namespace {

LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(PresentHeadless, FramesForAnyHandleAreIgnored) {
  ASSERT_TRUE(win32::WindowsAreHeadless());
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "PresentHeadless";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND top = CreateWindowExA(0, "PresentHeadless", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 64, 48, nullptr,
                             nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  HWND child = CreateWindowExA(0, "PresentHeadless", "", WS_CHILD | WS_VISIBLE, 4, 4, 16, 16, top, nullptr,
                               nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  std::vector<uint32_t> frame(64 * 48, 0xFF00FF00u);
  int notAWindow = 0;
  const HWND handles[] = {top, child, nullptr, reinterpret_cast<HWND>(&notAWindow), GetDesktopWindow()};
  for (HWND h : handles) {
    ZelvoWindowShowFrame(h, frame.data(), 64, 48, nullptr);
    ZelvoWindowShowFrame(h, frame.data(), 0, 0, nullptr);
    ZelvoWindowShowFrame(h, nullptr, 64, 48, nullptr);
  }
  EXPECT_EQ(win32::SdlWindowOf(top), nullptr);
  EXPECT_TRUE(IsWindow(top));
  EXPECT_TRUE(DestroyWindow(top));
}

}  // namespace
