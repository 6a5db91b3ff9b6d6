// Window classes and window objects: creation, destruction, showing and
// activation, geometry, text, window longs, the default procedure, cursors.
#include <algorithm>
#include <cstring>

#include "window_internal.h"

namespace win32::window {

// Built once and never deleted. The desktop window lives inside the state rather than in the
// window map, and the current cursor starts as the arrow token.
WindowState& State() {
  // Never destroyed: windows may still be used from static destructors.
  static WindowState* state = [] {
    auto* s = new WindowState;
    s->desktopWindow.desktop = true;
    s->desktopWindow.className = "#32769";
    s->desktopWindow.visible = true;
    s->currentCursor = reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(32512));  // the arrow
    return s;
  }();
  return *state;
}

// While this flag is set on a thread, windows created there without a parent are not display
// windows, so they never get an SDL window of their own.
bool& MakingDialog() {
  thread_local bool making = false;
  return making;
}

// The shared reference keeps a window alive while a call uses it. Unknown windows and windows
// already being removed give nullptr.
std::shared_ptr<HWND__> Live(HWND window) {
  if (window == nullptr) return nullptr;
  auto& s = State();
  // The aliasing constructor with an empty owner gives a pointer that owns nothing, so dropping it
  // deletes nothing.
  if (window == &s.desktopWindow) return std::shared_ptr<HWND__>(std::shared_ptr<HWND__>(), window);  // never freed
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(window);
  return it == s.windows.end() || it->second->destroying ? nullptr : it->second;
}

// The new active window is recorded under the lock, but the messages go out after the lock is
// released. This lets window procedures call back into the window state. The old window is told
// first, then the new one.
void Activate(HWND window, bool send) {
  auto& s = State();
  HWND previous;
  {
    std::lock_guard lock(s.mutex);
    previous = s.active;
    if (previous == window) return;
    s.active = window;
  }
  // send selects SendMessageA, which runs the procedure now, over PostInternal, which queues the
  // message.
  auto deliver = [send](HWND target, WPARAM state, HWND other) {
    // The previous window may be null or may have been destroyed since it was recorded.
    if (Live(target) == nullptr) return;
    if (send)
      SendMessageA(target, WM_ACTIVATE, state, reinterpret_cast<LPARAM>(other));
    else
      PostInternal(target, WM_ACTIVATE, state, reinterpret_cast<LPARAM>(other));
  };
  deliver(previous, WA_INACTIVE, window);
  deliver(window, WA_ACTIVE, previous);
}

namespace {

// Integer class names become "#" plus the number (49152 gives "#49152"), and string names are
// lowercased, so "MyClass" and "MYCLASS" name the same class.
std::string ClassKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  return detail::Lower(name);
}

bool Activates(int command) {
  return command != SW_HIDE && command != SW_SHOWNOACTIVATE && command != SW_SHOWNA &&
         command != SW_SHOWMINNOACTIVE && command != SW_MINIMIZE;
}

// Only windows that have an SDL window read their geometry back from it.
void Refresh(HWND__& w) {
  if (w.sdl != nullptr) SdlRefreshGeometry(w);
}

}  // namespace

// The cursor shows only while one is set and the ShowCursor count is zero or more. The call only
// acts once SDL runs, which is why UseSdl calls it again after starting.
void ApplyCursor() {
  auto& s = State();
  SdlCursorVisible(s.currentCursor != nullptr && s.cursorCount >= 0);
}

}  // namespace win32::window

using namespace win32::window;

extern "C" {

ATOM RegisterClassA(const WNDCLASSA* windowClass) {
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr ||
      (!IS_INTRESOURCE(windowClass->lpszClassName) && windowClass->lpszClassName[0] == '\0')) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& s = State();
  std::lock_guard lock(s.mutex);
  std::string key = ClassKey(windowClass->lpszClassName);
  if (s.classes.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ClassRecord record;
  record.wc = *windowClass;
  record.name = IS_INTRESOURCE(windowClass->lpszClassName) ? key : std::string(windowClass->lpszClassName);
  record.wc.lpszMenuName = nullptr;  // menus are not drawn; do not keep the caller's pointer
  // The class name pointer is set after the move, so it points at the stored record's string
  // rather than at the moved-from copy.
  auto& stored = s.classes[key] = std::move(record);
  stored.wc.lpszClassName = stored.name.c_str();
  // Atoms of registered classes: 0xC000 onwards, as on Windows.
  static ATOM nextAtom = 0xC000;
  // Atoms are counted across all registrations and are not reused after unregistering. Once the
  // counter reaches 0xFFFF, every later class gets 0xFFFF.
  return nextAtom == 0xFFFF ? nextAtom : nextAtom++;
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  if (className == nullptr) return FALSE;
  auto& s = State();
  std::lock_guard lock(s.mutex);
  auto it = s.classes.find(ClassKey(className));
  if (it == s.classes.end()) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
  }
  // A class is kept while any window in the map, whatever its state, still names it.
  for (auto& [h, w] : s.windows)
    if (win32::detail::EqualNoCase(w->className, it->second.name)) return FALSE;  // still in use
  s.classes.erase(it);
  return TRUE;
}

// The window goes into the map before WM_NCCREATE is sent, so the procedure can already use the
// handle through Live during creation.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  auto& s = State();
  auto w = std::make_shared<HWND__>();
  {
    std::lock_guard lock(s.mutex);
    auto it = className != nullptr ? s.classes.find(ClassKey(className)) : s.classes.end();
    if (it == s.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    w->className = it->second.name;
    w->proc = it->second.wc.lpfnWndProc;
  }
  if (parent != nullptr && Live(parent) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  w->instance = instance;
  w->parent = parent;
  w->title = title != nullptr ? title : "";
  // Visibility is tracked in the visible field, not in the style. A WS_VISIBLE request is met by
  // ShowWindow at the end, after WM_CREATE has run.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  // Only child windows take the menu argument as their id.
  w->id = (style & WS_CHILD) != 0 ? reinterpret_cast<LONG_PTR>(menu) : 0;
  // Only x is tested for CW_USEDEFAULT, so y follows it; only width is tested for the default size
  // of 640 by 480. Negative sizes become 0.
  w->defaultPosition = x == CW_USEDEFAULT;
  w->x = x == CW_USEDEFAULT ? 0 : x;
  w->y = x == CW_USEDEFAULT ? 0 : y;
  w->width = width == CW_USEDEFAULT ? 640 : std::max(width, 0);
  w->height = width == CW_USEDEFAULT ? 480 : std::max(height, 0);
  // A top-level window made hidden opens no display: it gets its SDL window
  // when it is first shown or its frames need one (Realize). One made
  // visible gets it now, and fails where the display cannot be opened.
  w->displayWindow = parent == nullptr && !MakingDialog();
  const bool visible = (style & WS_VISIBLE) != 0;
  // A visible window tries to start SDL now. A hidden one is refused only when an earlier start
  // has already failed.
  if (w->displayWindow && (visible ? DisplayUnreachable() : DisplayFailed())) {
    SetLastError(ERROR_NOT_READY);
    return nullptr;
  }
  if (w->displayWindow && visible && UseSdl() && !SdlCreate(*w)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HWND handle = w.get();
  {
    std::lock_guard lock(s.mutex);
    s.windows.emplace(handle, w);
  }

  // Aggregate initialisation follows the struct's declaration order, so height comes before width
  // and y before x.
  CREATESTRUCTA create{param,          instance,        menu,     parent,         handle->height,
                       handle->width,  handle->y,       handle->x, static_cast<LONG>(style),
                       title,          className,       exStyle};
  // WM_NCCREATE returning 0 or WM_CREATE returning -1 cancels creation. The window still goes
  // through DestroyWindow, including WM_DESTROY.
  if (SendMessageA(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      SendMessageA(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The procedure may have destroyed the window during creation, so it is looked up again before
  // it is shown and before the handle is returned.
  if ((style & WS_VISIBLE) != 0 && Live(handle) != nullptr) ShowWindow(handle, SW_SHOW);
  return Live(handle) != nullptr ? handle : nullptr;
}

BOOL DestroyWindow(HWND window) {
  auto w = Live(window);
  if (w == nullptr || w->desktop) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // dying is set before any message goes out, so a nested call for the same window returns at
  // once.
  if (w->dying) return TRUE;  // called again from its own WM_DESTROY
  w->dying = true;
  auto& s = State();
  // Children go first, as on Windows.
  std::vector<HWND> children;
  {
    std::lock_guard lock(s.mutex);
    for (auto& [h, child] : s.windows)
      if (child->parent == window && !child->destroying) children.push_back(h);
  }
  // Children are gathered under the lock but destroyed after it is released, because each
  // DestroyWindow sends messages and takes the lock itself.
  for (HWND child : children) DestroyWindow(child);

  if (w->sdl != nullptr) SdlShow(*w, false);
  w->visible = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.active == window) s.active = nullptr;
  }
  // Both messages are sent while the window is still in the map, so their handlers can still reach
  // it through Live.
  SendMessageA(window, WM_DESTROY, 0, 0);
  SendMessageA(window, WM_NCDESTROY, 0, 0);
  {
    std::lock_guard lock(s.mutex);
    auto it = s.windows.find(window);
    // A nested call may already have removed the entry.
    if (it == s.windows.end()) return TRUE;
    it->second->destroying = true;
    s.windows.erase(it);
  }
  // Drops messages still queued for this handle, so none reaches a window that is gone.
  PurgeMessages(window);
  {
    // The same lock is held by RealizeNamed while it creates an SDL window, so destroying one
    // cannot overlap creating one.
    std::lock_guard presenting(s.presenting);
    SdlDestroy(*w);
  }
  return TRUE;  // the object goes with the last reference
}

BOOL IsWindow(HWND window) { return Live(window) != nullptr; }

// Every command except SW_HIDE shows the window. The return value is the visibility before the
// call. WM_SHOWWINDOW is sent only when visibility actually changes.
BOOL ShowWindow(HWND window, int command) {
  auto w = Live(window);
  if (w == nullptr || w->desktop) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool was = w->visible;
  bool show = command != SW_HIDE;
  if (show != was) {
    w->visible = show;
    // A top-level display window gets its SDL window on its first show.
    if (show && w->displayWindow) Realize(w);
    if (w->sdl != nullptr) SdlShow(*w, show);
    SendMessageA(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
  }
  // The WM_SHOWWINDOW handler may have destroyed the window.
  if (Live(window) == nullptr) return was;
  // A top-level window shown with an activating command becomes active even if it was already
  // visible. Hiding clears the active window without sending WA_INACTIVE.
  if (show && w->parent == nullptr && Activates(command)) {
    Activate(window, true);
  } else if (!show) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.active == window) s.active = nullptr;
  }
  return was ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
  if (Live(window) == nullptr) return FALSE;
  // SDL windows show whole frames; a dialog of the toolkit is drawn now.
  win32::detail::PaintDialogWindow(window);
  return TRUE;
}

BOOL IsWindowVisible(HWND window) {
  auto w = Live(window);
  return w != nullptr && w->visible ? TRUE : FALSE;
}

BOOL GetClientRect(HWND window, LPRECT rect) {
  auto w = Live(window);
  if (w == nullptr || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The desktop reports the screen size, falling back to 1280 by 1024 when none is known. Passing
  // true may start SDL video.
  if (w->desktop) {
    int width = 1280, height = 1024;
    ScreenSize(width, height, true);
    *rect = RECT{0, 0, width, height};
    return TRUE;
  }
  // Windows here have no frame, so the client area is the whole window, and GetWindowRect is this
  // rectangle moved to the screen origin.
  Refresh(*w);
  *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect) {
  if (GetClientRect(window, rect) == FALSE) return FALSE;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  rect->left += origin.x;
  rect->right += origin.x;
  rect->top += origin.y;
  rect->bottom += origin.y;
  return TRUE;
}

HWND GetDesktopWindow(void) { return &State().desktopWindow; }

HWND GetActiveWindow(void) {
  auto& s = State();
  std::lock_guard lock(s.mutex);
  return s.active;
}

namespace {
// Adds the positions of the window and each of its ancestors below the desktop. A child at (10,20)
// inside a top-level window at (100,50) has its origin at (110,70).
BOOL ClientOrigin(HWND window, POINT& origin) {
  auto w = Live(window);
  if (w == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  origin = POINT{0, 0};
  // A child's client area sits at its position inside its parent's.
  for (auto p = w; p != nullptr && !p->desktop; p = Live(p->parent)) {
    Refresh(*p);
    origin.x += p->x;
    origin.y += p->y;
  }
  return TRUE;
}
}  // namespace

BOOL ScreenToClient(HWND window, LPPOINT point) {
  POINT origin;
  if (point == nullptr || ClientOrigin(window, origin) == FALSE) return FALSE;
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL ClientToScreen(HWND window, LPPOINT point) {
  POINT origin;
  if (point == nullptr || ClientOrigin(window, origin) == FALSE) return FALSE;
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
  if (Live(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through WM_SETTEXT, so the procedure can refuse or change it; DefWindowProcA
  // stores it as the title.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int GetWindowTextA(HWND window, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // The buffer is emptied first, so a failed call still leaves a valid empty string.
  buffer[0] = '\0';
  if (Live(window) == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
  auto w = Live(window);
  if (w == nullptr || w->desktop) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_STYLE:
      // WS_VISIBLE is reported from the visible field, since the stored style never holds it.
      return static_cast<LONG>(w->visible ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE));
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    case GWL_ID:
      return w->id;
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
  }
  SetLastError(1413);  // ERROR_INVALID_INDEX
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
  auto w = Live(window);
  if (w == nullptr || w->desktop) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The old value is read before the switch. For an unknown index GetWindowLongPtrA has already
  // set the error.
  LONG_PTR previous = GetWindowLongPtrA(window, index);
  switch (index) {
    case GWL_STYLE: {
      DWORD style = static_cast<DWORD>(value);
      w->style = style & ~WS_VISIBLE;
      bool show = (style & WS_VISIBLE) != 0;
      if (w->sdl != nullptr) SdlApplyStyle(*w);
      // Unlike ShowWindow, a visibility change made through the style sends no WM_SHOWWINDOW and
      // changes no activation.
      if (show != w->visible) {
        w->visible = show;
        if (show && w->displayWindow) Realize(w);
        if (w->sdl != nullptr) SdlShow(*w, show);
      }
      break;
    }
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      w->userData = value;
      break;
    case GWL_ID:
      w->id = value;
      break;
    case GWLP_WNDPROC:
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    default:
      SetLastError(1413);  // ERROR_INVALID_INDEX
      return 0;
  }
  return previous;
}

// The 32-bit forms cannot carry an address: the procedure and the instance
// are refused, as on 64-bit Windows.
LONG GetWindowLongA(HWND window, int index) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE) {
    SetLastError(1413);
    return 0;
  }
  return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
  if (index == GWLP_WNDPROC || index == GWLP_HINSTANCE) {
    SetLastError(1413);
    return 0;
  }
  // Styles are bit sets: keep the 32 bits, do not sign-extend.
  LONG_PTR wide = (index == GWL_STYLE || index == GWL_EXSTYLE) ? static_cast<LONG_PTR>(static_cast<DWORD>(value))
                                                               : static_cast<LONG_PTR>(value);
  return static_cast<LONG>(SetWindowLongPtrA(window, index, wide));
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Live(window);
  if (w == nullptr) return 0;
  switch (message) {
    case WM_NCCREATE:
      // TRUE lets CreateWindowExA go on to WM_CREATE.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SETTEXT:
      w->title = lParam != 0 ? reinterpret_cast<LPCSTR>(lParam) : "";
      if (w->sdl != nullptr) SdlSetTitle(*w);
      return TRUE;
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char*>(lParam);
      if (buffer == nullptr || wParam == 0) return 0;
      // At most wParam-1 characters are copied, leaving room for the NUL. The title "Hello" with
      // wParam 4 gives "Hel" and returns 3.
      size_t n = std::min<size_t>(w->title.size(), wParam - 1);
      std::memcpy(buffer, w->title.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
  }
  return 0;
}

// ---- cursor and icons ------------------------------------------------------------

namespace {
// Only integer resources within these id ranges count as system cursors; string names are refused.
bool SystemCursorId(LPCSTR name) {
  if (!IS_INTRESOURCE(name)) return false;
  ULONG_PTR id = reinterpret_cast<ULONG_PTR>(name);
  return (id >= 32512 && id <= 32516) || id == 32649 || (id >= 32640 && id <= 32651);
}
}  // namespace

// System cursors and icons are tokens: the window system draws its own.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  // Only a NULL instance is accepted, and the handle returned is the id value itself.
  if (instance != nullptr || !SystemCursorId(name)) {
    SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
  }
  return reinterpret_cast<HCURSOR>(const_cast<LPSTR>(name));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (instance != nullptr || !IS_INTRESOURCE(name) || reinterpret_cast<ULONG_PTR>(name) < 32512 ||
      reinterpret_cast<ULONG_PTR>(name) > 32518) {
    SetLastError(1814);
    return nullptr;
  }
  return reinterpret_cast<HICON>(const_cast<LPSTR>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
  auto& s = State();
  HCURSOR previous = s.currentCursor;
  s.currentCursor = cursor;
  ApplyCursor();
  return previous;
}

int ShowCursor(BOOL show) {
  auto& s = State();
  // The count is a balance: after two ShowCursor(FALSE) calls it is -2, and two ShowCursor(TRUE)
  // calls are needed before the cursor shows again.
  s.cursorCount += show ? 1 : -1;
  ApplyCursor();
  return s.cursorCount;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return FALSE;
  auto& s = State();
  // Asking may start SDL video. Without it, the last position given to SetCursorPos is returned.
  if (UseSdl() && SdlGetCursor(*point)) return TRUE;
  std::lock_guard lock(s.mutex);
  *point = s.cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  auto& s = State();
  {
    std::lock_guard lock(s.mutex);
    // The position is stored before SDL is asked, so GetCursorPos still has it when no display
    // runs.
    s.cursor = POINT{x, y};
  }
  if (UseSdl()) SdlSetCursor(x, y);
  return TRUE;
}

}  // extern "C"

namespace win32 {

void* SdlWindowOf(HWND window) {
  auto w = window::Live(window);
  // Who asks for it is about to draw into the window or take its input.
  if (w == nullptr || !w->displayWindow || !window::Realize(w)) return nullptr;
  return w->sdl.load();
}

// A display that is named but not yet started does not count as headless.
bool WindowsAreHeadless() { return !window::DisplayNamed() || window::DisplayFailed(); }

}  // namespace win32
