// The message queue and loop: posting, peeking, waiting, dispatching and the
// quit message.
#include <chrono>
#include <condition_variable>
#include <deque>

#include "window_internal.h"

namespace win32::window {

namespace {

struct Queue {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<MSG> messages;
  bool quit = false;
  int quitCode = 0;
  std::function<void()> waitHook;
};

Queue& TheQueue() {
  static Queue* queue = new Queue;
  return *queue;
}

MSG Make(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = GetTickCount();
  auto& s = State();
  std::lock_guard lock(s.mutex);
  msg.pt = s.cursor;  // last known cursor position (kept by the backend)
  return msg;
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  if (window == reinterpret_cast<HWND>(-1)) {
    if (msg.hwnd != nullptr) return false;
  } else if (window != nullptr && msg.hwnd != window) {
    return false;
  }
  if (filterMin == 0 && filterMax == 0) return true;
  return msg.message >= filterMin && msg.message <= filterMax;
}

// Takes the first matching message (or WM_QUIT once nothing else matches).
bool Take(Queue& q, LPMSG out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *out = *it;
    if (remove) q.messages.erase(it);
    return true;
  }
  if (q.quit) {
    *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0);
    if (remove) q.quit = false;
    return true;
  }
  return false;
}

}  // namespace

void PostInternal(HWND window, UINT message, WPARAM wParam, LPARAM lParam, bool next) {
  MSG msg = Make(window, message, wParam, lParam);
  auto& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    if (next)
      q.messages.push_front(msg);
    else
      q.messages.push_back(msg);
  }
  q.posted.notify_all();
}

void WakeQueueWaiters() {
  auto& q = TheQueue();
  std::lock_guard lock(q.mutex);
  q.posted.notify_all();
}

void PurgeMessages(HWND window) {
  auto& q = TheQueue();
  std::lock_guard lock(q.mutex);
  std::erase_if(q.messages, [window](const MSG& m) { return m.hwnd == window; });
}

}  // namespace win32::window

using namespace win32::window;

extern "C" {

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
  if (msg == nullptr) return FALSE;
  SdlPump();
  win32::detail::PumpDialogWindows();
  auto& q = TheQueue();
  std::lock_guard lock(q.mutex);
  return Take(q, msg, window, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (msg == nullptr) return -1;
  if (window != nullptr && window != reinterpret_cast<HWND>(-1) && Live(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  auto& q = TheQueue();
  for (;;) {
    // SDL's video may start while this thread waits (another shows a window).
    const bool sdl = SdlStarted() != nullptr;
    if (sdl) SdlPump();
    win32::detail::PumpDialogWindows();
    std::unique_lock lock(q.mutex);
    bool got = Take(q, msg, window, filterMin, filterMax, true);
    if (!got && q.waitHook) {
      auto hook = q.waitHook;
      lock.unlock();
      hook();
      lock.lock();
      got = Take(q, msg, window, filterMin, filterMax, true);
    }
    if (got) return msg->message == WM_QUIT ? 0 : 1;
    if (sdl) {
      lock.unlock();
      // Posts from other threads wake the wait; the timeout is a safety net,
      // or the step at which the toolkit's dialog windows take their events.
      SdlWait(win32::detail::DialogWindowsOpen() ? 20 : 250);
    } else if (SdlStarted() == nullptr) {  // read under the lock: WakeQueueWaiters takes it
      // The toolkit's dialog windows take their events at each step.
      if (win32::detail::DialogWindowsOpen())
        q.posted.wait_for(lock, std::chrono::milliseconds(20));
      else
        q.posted.wait(lock);
    }
  }
}

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  WPARAM key = msg->wParam;
  bool shift = SdlShiftDown();
  bool upper = shift != SdlCapsLock();
  int ch = 0;
  if (key >= 'A' && key <= 'Z') {
    ch = upper ? static_cast<int>(key) : static_cast<int>(key) + ('a' - 'A');
  } else if (key >= '0' && key <= '9') {
    ch = shift ? ")!@#$%^&*("[key - '0'] : static_cast<int>(key);
  } else if (key >= VK_NUMPAD0 && key <= VK_NUMPAD0 + 9) {
    ch = static_cast<int>('0' + (key - VK_NUMPAD0));
  } else {
    struct Punct {
      WPARAM vk;
      char plain, shifted;
    };
    static const Punct table[] = {
        {VK_SPACE, ' ', ' '},      {VK_RETURN, '\r', '\r'},   {VK_BACK, '\b', '\b'},   {VK_TAB, '\t', '\t'},
        {VK_ESCAPE, 27, 27},       {VK_OEM_1, ';', ':'},      {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'},
        {VK_OEM_MINUS, '-', '_'},  {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},
        {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},
        {VK_MULTIPLY, '*', '*'},   {VK_ADD, '+', '+'},        {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},
        {VK_DIVIDE, '/', '/'},
    };
    for (const auto& p : table)
      if (p.vk == key) ch = shift ? p.shifted : p.plain;
  }
  if (ch == 0) return FALSE;
  // The character is the next message read, ahead of what was posted meanwhile.
  PostInternal(msg->hwnd, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, static_cast<WPARAM>(ch),
               msg->lParam, true);
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (msg == nullptr || msg->hwnd == nullptr) return 0;
  return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window != nullptr && Live(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  PostInternal(window, message, wParam, lParam);
  SdlWake();
  return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Live(window);
  if (w == nullptr || w->desktop) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WNDPROC proc = w->proc;
  // The procedure may destroy the window: nothing of it is touched afterwards
  // (the reference keeps it in memory until the call returns).
  return proc != nullptr ? proc(window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
  auto& q = TheQueue();
  {
    std::lock_guard lock(q.mutex);
    q.quit = true;
    q.quitCode = exitCode;
  }
  q.posted.notify_all();
  SdlWake();
}

}  // extern "C"

namespace win32 {

void SetMessageWaitHook(std::function<void()> hook) {
  auto& q = window::TheQueue();
  std::lock_guard lock(q.mutex);
  q.waitHook = std::move(hook);
}

}  // namespace win32
