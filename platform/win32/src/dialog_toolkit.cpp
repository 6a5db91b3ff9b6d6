// The dialogs' toolkit front end (dialog_internal.h) through the GTK backend,
// libzelvo_win32_gtk.so: loaded and started when a dialog or chooser is first
// to show on a display, never before.
#ifdef ZELVO_HAVE_GTK

#include <atomic>
#include <cstdlib>

#include "backends.h"
#include "dialog_internal.h"

namespace win32::dialog {

namespace {

// started stays null until ToolkitAvailable has loaded and started the backend. Every forwarding
// call checks it, so calls made before then do nothing. It is atomic, so another thread reads
// either null or the started table.
std::atomic<const backend::Toolkit*> started{nullptr};

const backend::Toolkit* Started() { return started.load(); }

}  // namespace

bool ToolkitAvailable() {
  // Decided once on the first call: the backend library is loaded only after a display is named
  // and windows are not headless, and never otherwise.
  static const bool available = [] {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0' || win32::WindowsAreHeadless()) return false;
    const backend::Toolkit* toolkit = backend::LoadToolkit();
    // A backend that loads but fails to start is never used: started stays null and every later
    // call answers false.
    if (toolkit == nullptr || !toolkit->start()) return false;
    started = toolkit;
    return true;
  }();
  return available;
}

void ToolkitRunModal(HWND dialog, const std::vector<HWND>& controls, int defaultId, const std::function<bool()>& ended) {
  // Each call is forwarded to the started backend's table; without one, it is a no-op.
  if (auto* t = Started()) t->runModal(dialog, controls, defaultId, ended);
}
void ToolkitOpenModeless(HWND dialog, const std::vector<HWND>& controls, int defaultId) {
  if (auto* t = Started()) t->openModeless(dialog, controls, defaultId);
}
void ToolkitShow(HWND dialog, bool show) {
  if (auto* t = Started()) t->show(dialog, show);
}
void ToolkitChanged(HWND window) {
  if (auto* t = Started()) t->changed(window);
}
void ToolkitPaint(HWND window) {
  if (auto* t = Started()) t->paint(window);
}
void ToolkitClose(HWND dialog) {
  if (auto* t = Started()) t->close(dialog);
}
void ToolkitPump() {
  if (auto* t = Started()) t->pump();
}
bool ToolkitWindowsOpen() {
  auto* t = Started();
  return t != nullptr && t->windowsOpen();
}
bool ToolkitShown(HWND dialog, ShownDialog& shown) {
  auto* t = Started();
  return t != nullptr && t->shown(dialog, shown);
}
std::optional<std::string> ToolkitChooseFolder(const std::string& title, HWND owner, const std::string& start) {
  auto* t = Started();
  // When the backend has not started, the result is nullopt, the same as a cancelled choice.
  return t != nullptr ? t->chooseFolder(title, owner, start) : std::nullopt;
}
std::optional<std::string> ToolkitChooseFile(const std::string& title, const std::string& filterName,
                                             const std::vector<std::string>& patterns) {
  auto* t = Started();
  return t != nullptr ? t->chooseFile(title, filterName, patterns) : std::nullopt;
}

bool ToolkitScreenSize(int& width, int& height) {
  auto* t = Started();
  // When this returns false, width and height are left untouched.
  return t != nullptr && t->screenSize(width, height);
}

}  // namespace win32::dialog

#endif  // ZELVO_HAVE_GTK
