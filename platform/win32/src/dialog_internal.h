// What the shell's folder picker shares with the dialog layer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "windlg.h"
#include "windows.h"

namespace win32::dialog {

// The next scripted folder answer ("folder PATH"; "nofolder" gives none),
// else the toolkit's chooser over owner, starting at the POSIX folder start
// (none: its own choice), else one asked on the terminal, else none.
std::optional<std::string> TakeFolderAnswer(const std::string& title, HWND owner, const std::string& start);

// The next scripted file answer ("file PATH"; "nofile" or another action
// cancels), else the toolkit's file chooser; kNoChooser when neither is there.
win32::FileChoice TakeFileAnswer(const std::string& title, const std::string& filterName,
                                 const std::vector<std::string>& patterns, std::string& chosen);

#ifdef ZELVO_HAVE_GTK
// The toolkit front end (gtk/dialog_gtk.cpp, loaded by dialog_toolkit.cpp):
// there when an X display is named, windows are not headless and GTK starts;
// only ToolkitAvailable loads and starts it. The calls below do nothing
// before that, and on another thread than the one that started the toolkit.
bool ToolkitAvailable();
// Shows the dialog's controls (in resource order) until ended() is true.
void ToolkitRunModal(HWND dialog, const std::vector<HWND>& controls, int defaultId, const std::function<bool()>& ended);
// The hidden toolkit window of a modeless dialog, shown by ToolkitShow.
void ToolkitOpenModeless(HWND dialog, const std::vector<HWND>& controls, int defaultId);
void ToolkitShow(HWND dialog, bool show);
// A text, the title or a bar of window (a dialog or one of its controls)
// changed: the widgets follow and waiting events are taken.
void ToolkitChanged(HWND window);
// Draws the dialog that shows window now (UpdateWindow); NULL: every one.
void ToolkitPaint(HWND window);
// The dialog is destroyed: its window goes from the screen.
void ToolkitClose(HWND dialog);
// Takes the toolkit's waiting events without waiting for any.
void ToolkitPump();
bool ToolkitWindowsOpen();
bool ToolkitShown(HWND dialog, ShownDialog& shown);
// The toolkit's folder chooser over owner's window, showing the POSIX folder
// start when one is given: a POSIX folder, or none.
std::optional<std::string> ToolkitChooseFolder(const std::string& title, HWND owner, const std::string& start);
// The toolkit's chooser of a file to open, showing the files that match one of
// patterns (without regard to case), opened in the current folder: a POSIX
// path, or none.
std::optional<std::string> ToolkitChooseFile(const std::string& title, const std::string& filterName,
                                             const std::vector<std::string>& patterns);
// The screen's size in pixels; false (nothing set) before the toolkit runs.
// Read live on the toolkit's thread, else as noted there last.
bool ToolkitScreenSize(int& width, int& height);
#endif

}  // namespace win32::dialog
