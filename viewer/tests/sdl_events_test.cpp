// SDL events become window messages (run on a virtual X server, which gives the
// window layer an SDL window): keys, mouse, wheel, size, close and focus.
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "windows.h"
#include "winuser_ext.h"

namespace {

// Leaves every message to default processing; the test takes the messages off the queue with
// PeekMessageA and checks them there.
LRESULT CALLBACK Plain(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// One SDL event and the window message it should become. Only the wParam bits set in wMask are
// compared, and lParam is compared for every message except WM_MOUSEWHEEL.
struct Expected {
  const char* what;
  SDL_Event event;
  UINT message;
  WPARAM wParam;  // compared through mask
  WPARAM wMask;
  LPARAM lParam;
};

// Builds a key event: state follows the type, and a nonzero repeat marks an auto-repeated press.
SDL_Event Key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat;
  e.key.keysym.scancode = code;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
  SDL_Event e{};
  e.type = type;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  return e;
}

// For a size change, data1 and data2 carry the new width and height; the other window events leave
// them 0.
SDL_Event WindowEvent(Uint8 what, int a = 0, int b = 0) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  e.window.data1 = a;
  e.window.data2 = b;
  return e;
}

}  // namespace

TEST(SdlEvents, BecomeWindowMessages) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  // With ZELVO_HEADLESS removed, the window layer makes a real SDL window, which SdlWindowOf
  // returns; null there would mean no SDL window stands behind w.
  unsetenv("ZELVO_HEADLESS");
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "SdlEvents";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "SdlEvents", "events", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(w, nullptr);
  auto* sdl = static_cast<SDL_Window*>(win32::SdlWindowOf(w));
  ASSERT_NE(sdl, nullptr);
  ShowWindow(w, SW_SHOW);
  // Showing the window makes it the active one, which the focus cases below change and check.
  ASSERT_EQ(GetActiveWindow(), w);
  // This id goes into every pushed event so the layer routes the event to w.
  const Uint32 id = SDL_GetWindowID(sdl);

  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.x = 5;
  motion.motion.y = 6;
  SDL_Event wheelUp{}, wheelDown{};
  wheelUp.type = wheelDown.type = SDL_MOUSEWHEEL;
  wheelUp.wheel.y = 1;
  wheelDown.wheel.y = -2;
  // all compares every bit. The wheel cases compare only the high word, where one notch counts
  // 120, so y = -2 gives -240. The focus cases compare only the low word, and the mouse cases use
  // mask 0, so their wParam is not checked.
  const WPARAM all = ~WPARAM{0};
  // Key lParams follow the Windows layout: repeat count 1 in the low word, scan code in bits 16 to
  // 23, bit 24 for extended keys, bit 29 while Alt is held, bit 30 when the key was already down
  // and bit 31 on release. So a repeat adds 0x40000000 to 0x001E0001, a release adds 0xC0000000,
  // and Alt+F4 sets bit 29 and becomes WM_SYSKEYDOWN.
  const Expected cases[] = {
      {"key A down", Key(SDL_KEYDOWN, SDL_SCANCODE_A), WM_KEYDOWN, 'A', all, 0x001E0001},
      {"key A repeated", Key(SDL_KEYDOWN, SDL_SCANCODE_A, KMOD_NONE, 1), WM_KEYDOWN, 'A', all, 0x401E0001},
      {"key A up", Key(SDL_KEYUP, SDL_SCANCODE_A), WM_KEYUP, 'A', all, static_cast<LPARAM>(0xC01E0001u)},
      {"left arrow: extended", Key(SDL_KEYDOWN, SDL_SCANCODE_LEFT), WM_KEYDOWN, VK_LEFT, all, 0x014B0001},
      {"Alt+F4", Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT), WM_SYSKEYDOWN, VK_F1 + 3, all, 0x203E0001},
      {"escape", Key(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE), WM_KEYDOWN, VK_ESCAPE, all, 0x00010001},
      {"mouse move", motion, WM_MOUSEMOVE, 0, 0, MAKELPARAM(5, 6)},
      {"left button down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 7, 8), WM_LBUTTONDOWN, 0, 0, MAKELPARAM(7, 8)},
      {"right button up", Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, 9, 10), WM_RBUTTONUP, 0, 0, MAKELPARAM(9, 10)},
      {"middle button down", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_MIDDLE, 1, 2), WM_MBUTTONDOWN, 0, 0,
       MAKELPARAM(1, 2)},
      {"wheel up", wheelUp, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0xFFFF0000u, 0},
      {"wheel down", wheelDown, WM_MOUSEWHEEL, MAKEWPARAM(0, -240), 0xFFFF0000u, 0},
      {"resized", WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 300, 200), WM_SIZE, SIZE_RESTORED, all,
       MAKELPARAM(300, 200)},
      {"close button", WindowEvent(SDL_WINDOWEVENT_CLOSE), WM_CLOSE, 0, all, 0},
      {"focus lost", WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST), WM_ACTIVATE, WA_INACTIVE, 0xFFFF, 0},
      {"focus gained", WindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), WM_ACTIVATE, WA_ACTIVE, 0xFFFF, 0},
  };
  for (const auto& c : cases) {
    SDL_Event e = c.event;
    // Every event kind keeps its window id at the same place.
    e.window.windowID = id;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << c.what;
    MSG m{};
    bool found = false;
    // Takes messages off the queue until the wanted one, dropping any others; if the queue runs
    // dry first, found stays false.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      if (m.message == c.message) {
        found = true;
        break;
      }
    ASSERT_TRUE(found) << c.what;
    EXPECT_EQ(m.hwnd, w) << c.what;
    EXPECT_EQ(m.wParam & c.wMask, c.wParam & c.wMask) << c.what;
    // The wheel's lParam holds a cursor position that the pushed event does not set, so it is not
    // compared.
    if (c.message != WM_MOUSEWHEEL) {
      EXPECT_EQ(m.lParam, c.lParam) << c.what;
    }
    if (c.message == WM_ACTIVATE) {
      // Focus lost leaves no active window, and focus gained makes w active again.
      EXPECT_EQ(GetActiveWindow(), c.wParam == WA_ACTIVE ? w : nullptr) << c.what;
    }
  }
  EXPECT_TRUE(DestroyWindow(w));
}

// Frames shown in a window are paced to the display: a host that presents as
// fast as it can shows about one frame per refresh, not hundreds.
TEST(SdlWindowFrames, ArePacedToTheRefreshRate) {
  if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display (run on a virtual X server)";
  unsetenv("ZELVO_HEADLESS");
  WNDCLASSA wc{};
  wc.lpfnWndProc = Plain;
  wc.lpszClassName = "Paced";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "Paced", "paced", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  ShowWindow(w, SW_SHOW);
  auto* sdl = static_cast<SDL_Window*>(win32::SdlWindowOf(w));
  ASSERT_NE(sdl, nullptr);
  SDL_DisplayMode mode{};
  // A failed query or a refresh rate of 0 falls back to 60.
  int rate = SDL_GetWindowDisplayMode(sdl, &mode) == 0 ? mode.refresh_rate : 0;
  if (rate <= 0) rate = 60;

  std::vector<uint32_t> pixels(64 * 48, 0xFF336699u);
  RECT client{};
  GetClientRect(w, &client);
  const auto start = std::chrono::steady_clock::now();
  int shown = 0;
  // Shows frames as fast as the loop allows for one second and counts them.
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    // Each frame is handed in at the client size of w.
    ZelvoWindowShowFrame(w, pixels.data(), UINT(client.right), UINT(client.bottom), nullptr);
    ++shown;
  }
  // The first frame is shown at once; every further one waits for its slot.
  EXPECT_LE(shown, rate + 2) << "refresh rate " << rate;
  // At 60 Hz these bounds allow 15 to 62 frames.
  EXPECT_GE(shown, rate / 4) << "refresh rate " << rate;  // paced, not stalled
  DestroyWindow(w);
}
