// Helpers shared by the sources of the Windows layer; not part of its interface.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <string_view>

#include "win32_ext.h"

// Marks the layer's internal calls that its backend modules make (backends.h):
// exported for them alone, no part of the layer's interface.
#define WIN32_BACKEND_USE __attribute__((visibility("default")))

namespace win32::detail {

// The Windows error code that stands for a failed POSIX call (errno).
DWORD ErrorFromErrno(int error);
// Sets the thread's last error from errno and returns it.
DWORD SetLastErrorFromErrno();
// The errno every WriteFile fails with while a test sets one; 0 otherwise.
int WriteFault();

// ASCII-only, like the file system's and the registry's name comparison.
WIN32_BACKEND_USE bool EqualNoCase(std::string_view a, std::string_view b);
std::string Lower(std::string_view text);

// Text from outside (a file, a project, a bundle) made safe to show on a
// terminal: control bytes, C1 controls and bytes that are not valid UTF-8
// become escapes ("\n", "\x1B"); valid text stays as it is.
std::string PrintableText(std::string_view text);

// The buttons of a message box type, in the order a box shows them.
struct BoxButton {
  int id;
  const char* text;
};
WIN32_BACKEND_USE std::vector<BoxButton> BoxButtons(UINT type);

// ---- the terminal (terminal.cpp) ----------------------------------------------
// Standard input and standard error are terminals: dialogs and questions ask
// there when no window can.
bool OnTerminal();
// Writes prompt on stderr and reads one line from standard input, without
// its end of line; none at the end of input. While it waits, the toolkit's
// dialog windows are kept drawn.
std::optional<std::string> AskTerminal(const std::string& prompt);

// ---- dialog windows of the toolkit (dialog.cpp) ----------------------------------
// Takes the waiting events of the toolkit's dialog windows, never waiting.
void PumpDialogWindows();
// Some dialog is a toolkit window (the message loop then waits in short steps).
bool DialogWindowsOpen();
// UpdateWindow of a dialog or control that is shown by the toolkit; NULL
// draws every such dialog.
void PaintDialogWindow(HWND window);

// Message boxes on a display (window_backend.cpp, by the SDL backend): whether boxes show as
// windows (a display is in use and ZELVO_MESSAGE_BOXES is not "terminal"),
// and one box shown; false when it could not be shown.
bool WindowMessageBoxes();
bool ShowWindowMessageBox(const std::string& text, const std::string& caption, UINT type, int defaultAnswer,
                          int& answer);

// Windows answer convention for calls that fill a caller's buffer: the length
// without the NUL when it fits, else the size needed including the NUL.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size);

// The folder of libzelvo_win32.so (the system folder), POSIX form.
std::string SystemFolder();
// The folder of the running program, POSIX form.
std::string ProgramFolder();
// Makes a POSIX path absolute against the current folder.
std::string AbsolutePosix(const std::string& path);
// The folders named in the layer's PATH, as written there (Windows form),
// empty entries left out.
std::vector<std::string> PathFolders();

// Classes that the layer serves itself (the shell link): true when clsid is
// one, with CoCreateInstance's result in result.
bool CreateBuiltInObject(const GUID& clsid, const GUID& iid, void** object, HRESULT& result);

// RemoveStaleTemporaryFiles for a POSIX folder.
int RemoveStaleWriterFiles(const std::string& posixFolder, std::string_view suffix);

// A kernel-object-like handle of the layer (files, find searches, ...).
// Handles are checked against the live set, so a stale or foreign value is
// refused with ERROR_INVALID_HANDLE instead of being dereferenced.
struct HandleObject {
  virtual ~HandleObject() = default;
  // False for objects that have a closing call of their own (registry keys).
  virtual bool ClosedByCloseHandle() const { return true; }
};
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
// The live object behind handle, or nullptr; the reference keeps it alive
// while a call uses it, even if another thread closes the handle meanwhile.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}
// Removes and destroys the object; false when the handle is not live.
bool ReleaseHandle(HANDLE handle);

}  // namespace win32::detail
