// The window layer without a display: classes, window objects, activation,
// geometry, window longs and the message queue.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "windows.h"
#include "winuser_ext.h"

namespace {

struct Seen {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> seen;
LRESULT createAnswer = 0;

LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  seen.push_back({window, message, wParam, lParam});
  if (message == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
    EXPECT_EQ(cs->x, 10);
    EXPECT_EQ(cs->cx, 300);
    EXPECT_STREQ(cs->lpszName, "title");
    return createAnswer;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

std::vector<UINT> Messages() {
  std::vector<UINT> m;
  for (const auto& s : seen) m.push_back(s.message);
  return m;
}

class WindowLayer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Recorder;
    wc.lpszClassName = "Recorder";
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  void SetUp() override {
    seen.clear();
    createAnswer = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void TearDown() override {
    for (HWND w : windows)
      if (IsWindow(w)) DestroyWindow(w);
    win32::SetMessageWaitHook(nullptr);
  }
  HWND Make(DWORD style = WS_OVERLAPPEDWINDOW) {
    HWND w = CreateWindowExA(0, "recorder", "title", style, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    windows.push_back(w);
    return w;
  }
  std::vector<HWND> windows;
};

}  // namespace

TEST_F(WindowLayer, ClassesAreNamedWithoutRegardToCase) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = Recorder;
  wc.lpszClassName = "RECORDER";
  EXPECT_EQ(RegisterClassA(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST_F(WindowLayer, CreationAndDestructionSendTheirMessages) {
  HWND w = Make();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(win32::WindowsAreHeadless());
  EXPECT_EQ(win32::SdlWindowOf(w), nullptr);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_FALSE(IsWindowVisible(w));
  seen.clear();
  PostMessageA(w, WM_USER, 1, 2);  // dropped with the window
  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(w));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PostMessageA(w, WM_USER, 0, 0));
  EXPECT_FALSE(DestroyWindow(w));

  createAnswer = -1;  // the procedure refuses creation
  EXPECT_EQ(Make(), nullptr);
}

TEST_F(WindowLayer, ShowingActivatesAndCloseDestroys) {
  HWND w = Make();
  EXPECT_EQ(GetActiveWindow(), nullptr);
  seen.clear();
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE}));
  EXPECT_EQ(LOWORD(seen[1].wParam), WA_ACTIVE);
  EXPECT_EQ(GetActiveWindow(), w);
  EXPECT_TRUE(ShowWindow(w, SW_SHOW));

  HWND other = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE);  // shown at once: takes the activation
  EXPECT_EQ(GetActiveWindow(), other);
  bool wDeactivated = false;
  for (const auto& s : seen)
    if (s.window == w && s.message == WM_ACTIVATE && LOWORD(s.wParam) == WA_INACTIVE) wDeactivated = true;
  EXPECT_TRUE(wDeactivated);

  seen.clear();
  SendMessageA(other, WM_CLOSE, 0, 0);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(other));
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(WindowLayer, GeometryAndTextOfHeadlessWindows) {
  RECT desktop{};
  ASSERT_TRUE(GetClientRect(GetDesktopWindow(), &desktop));
  EXPECT_EQ(desktop.right, 1280);
  EXPECT_EQ(desktop.bottom, 1024);
  HWND w = Make();
  RECT r{};
  ASSERT_TRUE(GetClientRect(w, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{0, 0, 300, 200}));
  ASSERT_TRUE(GetWindowRect(w, &r));
  EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}), (std::vector<LONG>{10, 20, 310, 220}));
  POINT p{15, 27};
  ASSERT_TRUE(ScreenToClient(w, &p));
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 7);
  ASSERT_TRUE(ClientToScreen(w, &p));
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 27);

  char text[6];
  EXPECT_EQ(GetWindowTextA(w, text, sizeof(text)), 5);
  EXPECT_STREQ(text, "title");
  ASSERT_TRUE(SetWindowTextA(w, "a longer title"));
  EXPECT_EQ(GetWindowTextA(w, text, sizeof(text)), 5);  // cut to the buffer
  EXPECT_STREQ(text, "a lon");
  EXPECT_FALSE(GetClientRect(nullptr, &r));
}

TEST_F(WindowLayer, WindowLongsKeepStyleAndUserData) {
  HWND w = Make();
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), WS_OVERLAPPEDWINDOW);
  // The full-screen and windowed styles of a Direct3D device window.
  EXPECT_EQ(static_cast<DWORD>(SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(0x90CE0000u))), WS_OVERLAPPEDWINDOW);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(static_cast<DWORD>(SetWindowLongA(w, GWL_STYLE, static_cast<LONG>(0x90080000u))), 0x90CE0000u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(w, GWL_STYLE)), 0x90080000u);
  SetWindowLongPtrA(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&seen));
  EXPECT_EQ(SetWindowLongA(w, GWLP_WNDPROC, 0), 0);  // cannot hold an address
  EXPECT_EQ(GetWindowLongPtrA(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Recorder));
}

TEST_F(WindowLayer, QueueKeepsOrderFiltersAndEndsWithQuit) {
  HWND w = Make();
  PostMessageA(w, WM_USER + 1, 0, 0);
  PostMessageA(nullptr, WM_USER + 2, 0, 0);
  PostMessageA(w, WM_USER + 3, 0, 0);
  PostQuitMessage(5);
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_USER + 3, WM_USER + 3, PM_NOREMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
  ASSERT_TRUE(PeekMessageA(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // messages without a window
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  std::vector<UINT> order;
  BOOL got;
  while ((got = GetMessageA(&m, nullptr, 0, 0)) > 0) order.push_back(m.message);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 3}));
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));  // the quit is taken once
  EXPECT_EQ(GetMessageA(&m, reinterpret_cast<HWND>(&order), 0, 0), -1);
}

TEST_F(WindowLayer, DispatchAndTranslateReachTheProcedure) {
  HWND w = Make();
  seen.clear();
  MSG key{w, WM_KEYDOWN, 'Q', 0x00100001, 0, {0, 0}, 0};
  EXPECT_TRUE(TranslateMessage(&key));
  MSG arrow{w, WM_KEYDOWN, VK_LEFT, 0, 0, {0, 0}, 0};
  EXPECT_FALSE(TranslateMessage(&arrow));
  DispatchMessageA(&key);
  MSG m{};
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_CHAR));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('q'));
  EXPECT_EQ(m.lParam, 0x00100001);
  DispatchMessageA(&m);
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
}

TEST_F(WindowLayer, WaitingLoopCallsTheHookAndWakesForOtherThreads) {
  HWND w = Make();
  int waits = 0;
  win32::SetMessageWaitHook([&] {
    if (++waits == 1) PostMessageA(w, WM_USER + 9, 0, 0);
  });
  MSG m{};
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 9));
  EXPECT_EQ(waits, 1);
  // The second wait posts nothing: a message from another thread wakes it.
  std::thread poster([&] { PostMessageA(w, WM_USER + 10, 0, 0); });
  ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 10));
  poster.join();
}

TEST_F(WindowLayer, CursorCallsKeepTheirState) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  EXPECT_NE(arrow, nullptr);
  EXPECT_EQ(LoadCursorA(reinterpret_cast<HINSTANCE>(&seen), IDC_ARROW), nullptr);
  HCURSOR previous = SetCursor(nullptr);
  EXPECT_EQ(SetCursor(previous), nullptr);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  ASSERT_TRUE(SetCursorPos(40, 50));
  POINT p{};
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, 50);
}
