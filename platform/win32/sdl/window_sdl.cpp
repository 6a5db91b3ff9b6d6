// The SDL2 backend of the windows: SDL windows for top-level windows, and SDL
// events turned into window messages (focus, close, size, keys, mouse). Part
// of libzelvo_win32_sdl.so, which the layer loads once a window is to show on
// a display (window_backend.cpp decides).
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends.h"
#include "sdl_internal.h"
#include "window_internal.h"

namespace win32::window::sdl {

namespace {

std::atomic<bool> started{false};
std::atomic<Uint32> wakeEvent{0};

bool Set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

}  // namespace

// Called once, by the layer, with DISPLAY or WAYLAND_DISPLAY set.
bool StartVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the display that is named: SDL would otherwise fall back to an
  // offscreen driver, and a viewer with a stale DISPLAY would run unseen.
  // SDL_VIDEODRIVER in the environment still decides.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, Set("DISPLAY") ? "x11" : "wayland");
  // Focus loss must not minimise the window; the host only stops its frames.
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  // Under Wayland no client-side decorations by libdecor: with SDL 2.26 and
  // libdecor 0.1 a destroyed window's decoration frame outlives it, and the
  // compositor's next configure of it (when another window takes the focus)
  // calls into the freed window: a crash. Compositors with server-side
  // decorations still decorate; the environment variable still decides.
  SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    const char* display = Set("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr,
                 "window layer: cannot open the display \"%s\" (%s); "
                 "set ZELVO_HEADLESS=1 to run without a window\n",
                 display, SDL_GetError());
    return false;
  }
  // SDL's Wayland driver loads its EGL library for every window and, when
  // the last window goes, terminates its EGL display: the display of SDL's
  // wl_display, which is also the one the Direct3D layer's contexts and
  // window surfaces live on. Holding a reference of our own for the life of
  // the process keeps that display initialised across windows.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && std::strcmp(driver, "wayland") == 0) SDL_GL_LoadLibrary(nullptr);
  Uint32 wake = SDL_RegisterEvents(1);
  if (wake != static_cast<Uint32>(-1)) wakeEvent = wake;
  started = true;
  return true;
}

namespace {

bool Started() { return started.load(); }

HWND FromSdlId(Uint32 id) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  for (auto& [handle, w] : s.windows)
    if (w->sdlId == id && !w->destroying) return handle;
  return nullptr;
}

// SDL scan code -> virtual key, keyboard scan code (set 1), extended flag.
struct KeyEntry {
  SDL_Scancode sdl;
  WPARAM vk;
  BYTE scan;
  bool extended;
};
const KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},   {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},              {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},              {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},              {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},              {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},              {SDL_SCANCODE_MINUS, VK_OEM_MINUS, 0x0C, false},
    {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, 0x0D, false}, {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},         {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},              {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},              {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},              {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},              {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},              {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, 0x1A, false},
    {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, 0x1B, false}, {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},   {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},              {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},              {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},              {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},              {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1, 0x27, false}, {SDL_SCANCODE_APOSTROPHE, VK_OEM_7, 0x28, false},
    {SDL_SCANCODE_GRAVE, VK_OEM_3, 0x29, false},     {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5, 0x2B, false}, {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},              {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},              {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},              {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA, 0x33, false}, {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, 0x34, false},
    {SDL_SCANCODE_SLASH, VK_OEM_2, 0x35, false},     {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false}, {SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},     {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1 + 0, 0x3B, false},       {SDL_SCANCODE_F2, VK_F1 + 1, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F1 + 2, 0x3D, false},       {SDL_SCANCODE_F4, VK_F1 + 3, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F1 + 4, 0x3F, false},       {SDL_SCANCODE_F6, VK_F1 + 5, 0x40, false},
    {SDL_SCANCODE_F7, VK_F1 + 6, 0x41, false},       {SDL_SCANCODE_F8, VK_F1 + 7, 0x42, false},
    {SDL_SCANCODE_F9, VK_F1 + 8, 0x43, false},       {SDL_SCANCODE_F10, VK_F1 + 9, 0x44, false},
    {SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, 0x45, false}, {SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, 0x46, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47, false}, {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49, false}, {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B, false}, {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F, false}, {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51, false}, {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false}, {SDL_SCANCODE_F11, VK_F1 + 10, 0x57, false},
    {SDL_SCANCODE_F12, VK_F1 + 11, 0x58, false},     {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, 0x37, true}, {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},     {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},            {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},        {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},          {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},    {SDL_SCANCODE_LGUI, VK_LWIN, 0x5B, true},
    {SDL_SCANCODE_RGUI, VK_RWIN, 0x5C, true},        {SDL_SCANCODE_APPLICATION, VK_APPS, 0x5D, true},
};

WPARAM MouseKeys() {
  Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  SDL_Keymod mod = SDL_GetModState();
  WPARAM keys = 0;
  if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
  if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
  if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
  if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
  if (mod & KMOD_CTRL) keys |= MK_CONTROL;
  return keys;
}

void Translate(const SDL_Event& e) {
  auto& s = State();
  switch (e.type) {
    case SDL_WINDOWEVENT: {
      HWND window = FromSdlId(e.window.windowID);
      auto w = Live(window);
      if (w == nullptr) return;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          Activate(window, false);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST: {
          bool was;
          {
            std::lock_guard lock(s.mutex);
            was = s.active == window;
            if (was) s.active = nullptr;
          }
          if (was) PostInternal(window, WM_ACTIVATE, WA_INACTIVE, 0);
          break;
        }
        case SDL_WINDOWEVENT_CLOSE:
          PostInternal(window, WM_CLOSE, 0, 0);
          break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          w->width = e.window.data1;
          w->height = e.window.data2;
          PostInternal(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
          break;
        case SDL_WINDOWEVENT_MOVED:
          w->x = e.window.data1;
          w->y = e.window.data2;
          break;
      }
      return;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      HWND window = FromSdlId(e.key.windowID);
      if (Live(window) == nullptr) return;
      const KeyEntry* entry = nullptr;
      for (const auto& k : kKeys)
        if (k.sdl == e.key.keysym.scancode) entry = &k;
      if (entry == nullptr) return;
      bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
      bool down = e.type == SDL_KEYDOWN;
      // lParam: repeat count 1, scan code, extended key, context (Alt),
      // previous key state, transition state.
      DWORD bits = 1u | (static_cast<DWORD>(entry->scan) << 16) | (entry->extended ? 1u << 24 : 0u) |
                   (alt ? 1u << 29 : 0u) | ((!down || e.key.repeat) ? 1u << 30 : 0u) | (down ? 0u : 1u << 31);
      UINT message = alt || entry->vk == VK_F1 + 9 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP)
                                                  : (down ? WM_KEYDOWN : WM_KEYUP);
      PostInternal(window, message, entry->vk, static_cast<LPARAM>(bits));
      return;
    }
    case SDL_MOUSEMOTION: {
      HWND window = FromSdlId(e.motion.windowID);
      auto w = Live(window);
      if (w == nullptr) return;
      {
        std::lock_guard lock(s.mutex);
        s.cursor = POINT{w->x + e.motion.x, w->y + e.motion.y};
      }
      PostInternal(window, WM_MOUSEMOVE, MouseKeys(), MAKELPARAM(e.motion.x, e.motion.y));
      return;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      HWND window = FromSdlId(e.button.windowID);
      if (Live(window) == nullptr) return;
      bool down = e.type == SDL_MOUSEBUTTONDOWN;
      UINT message = 0;
      if (e.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      if (e.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      if (e.button.button == SDL_BUTTON_MIDDLE) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      if (message != 0) PostInternal(window, message, MouseKeys(), MAKELPARAM(e.button.x, e.button.y));
      return;
    }
    case SDL_MOUSEWHEEL: {
      HWND window = FromSdlId(e.wheel.windowID);
      if (Live(window) == nullptr) return;
      int delta = e.wheel.y * WHEEL_DELTA;
      if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      POINT at;
      {
        std::lock_guard lock(s.mutex);
        at = s.cursor;
      }
      // The wheel message carries screen coordinates.
      PostInternal(window, WM_MOUSEWHEEL, MAKEWPARAM(MouseKeys(), delta), MAKELPARAM(at.x, at.y));
      return;
    }
  }
}

Uint32 WindowFlags(DWORD style) {
  // Under Wayland SDL makes every window an OpenGL one whatever is asked,
  // with an EGL surface of its own on a wl_egl_window of its own; the
  // Direct3D layer's frames go through a second wl_egl_window on the same
  // wl_surface (FrameTargetOf), SDL's surface is never swapped.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool wayland = driver != nullptr && std::strcmp(driver, "wayland") == 0;
  Uint32 flags = SDL_WINDOW_HIDDEN | (wayland ? 0u : Uint32{SDL_WINDOW_OPENGL});
  if ((style & WS_THICKFRAME) != 0) flags |= SDL_WINDOW_RESIZABLE;
  if ((style & (WS_CAPTION | WS_THICKFRAME)) == 0) flags |= SDL_WINDOW_BORDERLESS;
  return flags;
}

}  // namespace

void ScreenSize(int& width, int& height) {
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) == 0) {
    width = bounds.w;
    height = bounds.h;
  }
}

bool Create(HWND__& w) {
  int x = w.defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : w.x;
  int y = w.defaultPosition ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : w.y;
  int width = std::max(w.width, 1), height = std::max(w.height, 1);
  // The window's visual fixes the OpenGL buffers that the Direct3D layer can
  // have later: ask for a 24-bit depth and 8-bit stencil buffer, else take
  // what the display offers, else a window without OpenGL (input only).
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_Window* sdl = SDL_CreateWindow(w.title.c_str(), x, y, width, height, WindowFlags(w.style));
  if (sdl == nullptr) {
    SDL_GL_ResetAttributes();
    sdl = SDL_CreateWindow(w.title.c_str(), x, y, width, height, WindowFlags(w.style));
  }
  if (sdl == nullptr)
    sdl = SDL_CreateWindow(w.title.c_str(), x, y, width, height, WindowFlags(w.style) & ~SDL_WINDOW_OPENGL);
  if (sdl == nullptr) {
    std::fprintf(stderr, "window layer: SDL_CreateWindow failed: %s\n", SDL_GetError());
    return false;
  }
  w.sdl = sdl;
  w.sdlId = SDL_GetWindowID(sdl);
  return true;
}

void Destroy(HWND__& w) {
  DropFrameWindow(w);
  if (w.sdl != nullptr) SDL_DestroyWindow(w.sdl);
  w.sdl = nullptr;
  w.sdlId = 0;
}

void Show(HWND__& w, bool show) {
  if (w.sdl == nullptr) return;
  if (show)
    SDL_ShowWindow(w.sdl);
  else
    SDL_HideWindow(w.sdl);
}

void ApplyStyle(HWND__& w) {
  if (w.sdl == nullptr) return;
  SDL_SetWindowBordered(w.sdl, (w.style & (WS_CAPTION | WS_THICKFRAME)) != 0 ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowResizable(w.sdl, (w.style & WS_THICKFRAME) != 0 ? SDL_TRUE : SDL_FALSE);
}

void SetTitle(HWND__& w) {
  if (w.sdl != nullptr) SDL_SetWindowTitle(w.sdl, w.title.c_str());
}

void RefreshGeometry(HWND__& w) {
  if (w.sdl == nullptr) return;
  SDL_GetWindowPosition(w.sdl, &w.x, &w.y);
  SDL_GetWindowSize(w.sdl, &w.width, &w.height);
}

void CursorVisible(bool visible) {
  if (Started()) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

bool GetCursor(POINT& point) {
  if (!Started()) return false;
  int x = 0, y = 0;
  SDL_GetGlobalMouseState(&x, &y);
  point = POINT{x, y};
  return true;
}

void SetCursor(int x, int y) {
  if (Started()) SDL_WarpMouseGlobal(x, y);
}

bool ShiftDown() { return Started() && (SDL_GetModState() & KMOD_SHIFT) != 0; }
bool CapsLock() { return Started() && (SDL_GetModState() & KMOD_CAPS) != 0; }

void Pump() {
  if (!Started()) return;
  SDL_Event e;
  while (SDL_PollEvent(&e) != 0) Translate(e);
}

void Wait(int timeoutMs) {
  if (!Started()) return;
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, timeoutMs) != 0) Translate(e);
}

void Wake() {
  Uint32 type = wakeEvent.load();
  if (!Started() || type == 0) return;
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

}  // namespace win32::window::sdl

extern "C" __attribute__((visibility("default"))) const win32::backend::Sdl* ZelvoWin32SdlBackend() {
  using namespace win32::window::sdl;
  static const win32::backend::Sdl table{StartVideo,   ScreenSize, Create,        Destroy,   Show,
                                         ApplyStyle,   SetTitle,   RefreshGeometry, CursorVisible, GetCursor,
                                         SetCursor,    ShiftDown,  CapsLock,      Pump,      Wait,
                                         Wake,         FrameTargetOf, ShowFrame,  ShowMessageBox};
  return &table;
}
