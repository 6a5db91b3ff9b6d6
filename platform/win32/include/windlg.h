// Dialog boxes of the port's Windows layer: dialogs built from dialog
// resources ("DIALOG" resources of a module, in the resource-script form
// below), their controls and the calls that drive them.
//
// A dialog resource is the text of one resource-script dialog statement:
//   NAME DIALOGEX x, y, cx, cy
//   STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION ...
//   CAPTION "title"
//   FONT 8, "MS Sans Serif"
//   BEGIN
//     DEFPUSHBUTTON "text", id, x, y, cx, cy [, styles]
//     PUSHBUTTON / LTEXT / GROUPBOX "text", id, x, y, cx, cy [, styles]
//     EDITTEXT id, x, y, cx, cy [, styles]
//     CONTROL "text", id, "class", styles, x, y, cx, cy
//   END
// Positions are dialog units; a window's pixels are x * 6 / 4 and y * 13 / 8,
// the base units of the 8-point dialog font.
//
// Front ends: a modal dialog takes its input from the dialog script (below);
// without a scripted action it is a GTK window on a display, else it asks on
// the terminal when standard input and standard error are terminals (the end
// of input is the close box), and otherwise presses its default button.
// A modeless dialog is a GTK window on a display and the layer's window
// alone elsewhere; its window follows the texts and bars of its controls and
// is drawn at UpdateWindow, so a program without a message loop still shows
// it (the layer's message calls take the toolkit's events, never waiting).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "windows.h"

typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Dialog styles.
#define DS_SETFONT 0x40u
#define DS_MODALFRAME 0x80u
#define DS_CENTER 0x0800u
#define WS_GROUP 0x00020000u
#define WS_TABSTOP 0x00010000u
// Control styles.
#define BS_PUSHBUTTON 0x0u
#define BS_DEFPUSHBUTTON 0x1u
#define BS_GROUPBOX 0x7u
#define ES_LEFT 0x0u
#define ES_AUTOHSCROLL 0x80u
#define SS_LEFT 0x0u
// Notifications (high word of WM_COMMAND's wParam) and control messages.
#define BN_CLICKED 0
#define EN_CHANGE 0x0300
#define BM_CLICK 0x00F5

extern "C" {
// Runs the dialog modally; the value given to EndDialog, or -1 when the
// resource is missing or damaged or the window cannot be made.
WIN32_API INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
// Makes the dialog without running it; NULL on failure.
WIN32_API HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc, LPARAM param);
// Ends a modal dialog once its procedure returns.
WIN32_API BOOL EndDialog(HWND dialog, INT_PTR result);
WIN32_API HWND GetDlgItem(HWND dialog, int id);
WIN32_API BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
WIN32_API UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
WIN32_API LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
// Dialog units to pixels (see above).
WIN32_API BOOL MapDialogRect(HWND dialog, LPRECT rect);
}

namespace win32 {

// ---- the dialog script ---------------------------------------------------------
// Actions for the modal dialogs and folder pickers to come, first in first out,
// one per line:
//   click ID        the button's click (WM_COMMAND BN_CLICKED)
//   edit ID TEXT    the edit control's text replaced (one EN_CHANGE)
//   type ID TEXT    TEXT typed at the end of the edit's text (an EN_CHANGE per key)
//   enter           the Return key: the default button
//   escape          the Escape key (WM_COMMAND IDCANCEL)
//   close           the close box (WM_SYSCOMMAND SC_CLOSE)
//   folder PATH     the folder chosen in the next folder picker
//   nofolder        the next folder picker cancelled
//   file PATH       the file chosen in the next file chooser
//   nofile          the next file chooser cancelled
// ZELVO_DIALOG_SCRIPT names a file of such lines read at the first dialog.
WIN32_API void QueueDialogAction(const std::string& action);
WIN32_API void ClearDialogActions();

// ---- the file chooser ----------------------------------------------------------
// Asks for a file to open: the next scripted "file PATH" ("nofile" cancels),
// else the toolkit's file chooser where a display is and windows are not
// headless, titled title and showing the files that match one of patterns
// ("*.zlv", without regard to case) under filterName. kNoChooser when there is
// neither: the caller may ask another way. chosen is the file as given (POSIX
// form from the chooser).
enum class FileChoice { kChosen, kCancelled, kNoChooser };
WIN32_API FileChoice ChooseFileToOpen(const std::string& title, const std::string& filterName,
                                      const std::vector<std::string>& patterns, std::string& chosen);

// What a modal dialog showed when it ended: its resource name, title, the
// texts of its controls by id (in resource order) and its result.
struct DialogRecord {
  std::string resource;
  std::string title;
  std::vector<std::pair<int, std::string>> texts;
  INT_PTR result;
};
WIN32_API std::vector<DialogRecord> DialogRecords();
WIN32_API void ClearDialogRecords();

// What the GTK window of a dialog shows (tests): its X11 window, title and the
// controls as the toolkit laid them out (client pixels), with the text each
// shows and a bar's fraction. False when the dialog has no such window (no
// display, or a call from another thread than the toolkit's).
struct ShownControl {
  int id = 0;
  std::string text;
  double fraction = 0;
  RECT rect{};
};
struct ShownDialog {
  unsigned long x11Window = 0;
  std::string title;
  bool visible = false;
  std::vector<ShownControl> controls;
};
WIN32_API bool ShownDialogOf(HWND dialog, ShownDialog& shown);

}  // namespace win32
