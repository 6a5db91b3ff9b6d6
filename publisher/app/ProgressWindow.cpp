/*
 * Shows the progress of an install in a modeless dialog with a 500-step bar. Create hands the
 * object to the dialog procedure, which calls OnInitDialog on WM_INITDIALOG to keep the window,
 * set the bar's range and show the stored title. Until then, SetText only stores the title and
 * SetProgress does nothing. Close destroys the dialog, and the destructor calls it too.
 */
#include "ProgressWindow.h"

#include <cmath>
#include <cstring>

#include "commctrl.h"
#include "windlg.h"

namespace {

constexpr int kBar = 1003;
constexpr int kSteps = 500;

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  // lParam is the object that Create passed to CreateDialogParamA.
  if (auto* self = reinterpret_cast<ProgressWindow*>(lParam)) self->OnInitDialog(window);
  return TRUE;
}

}  // namespace

ProgressWindow::~ProgressWindow() { Close(); }

void ProgressWindow::SetText(const char* newText) {
  if (window != nullptr) {
    SetWindowTextA(window, newText);
    return;
  }
  if (newText == nullptr) return;
  // With no window yet, the title is kept, cut to 259 characters, until OnInitDialog shows it. A
  // null title keeps the old one.
  std::strncpy(text, newText, sizeof text - 1);
  text[sizeof text - 1] = '\0';
}

void ProgressWindow::SetProgress(double fraction) {
  if (window == nullptr) return;
  // Truncated toward zero; anything outside 0..1 (NaN too) is held to the bar.
  const int position = fraction >= 0 ? static_cast<int>(std::fmin(fraction, 1.0) * kSteps) : 0;
  SendDlgItemMessageA(window, kBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
  // Repaints the bar now, since no message loop would.
  UpdateWindow(GetDlgItem(window, kBar));
}

bool ProgressWindow::Create(HINSTANCE instance, HWND parent) {
  return CreateDialogParamA(instance, "IDD_PROGRESSBAR", parent, DialogProc, reinterpret_cast<LPARAM>(this)) !=
         nullptr;
}

void ProgressWindow::OnInitDialog(HWND dialog) {
  window = dialog;
  SendDlgItemMessageA(dialog, kBar, PBM_SETRANGE, 0, MAKELPARAM(0, kSteps));
  SetWindowTextA(dialog, text);
}

void ProgressWindow::Close() {
  if (window == nullptr) return;
  DestroyWindow(window);
  window = nullptr;
}
