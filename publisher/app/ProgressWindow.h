// The progress window of an installation: the modeless dialog resource
// "IDD_PROGRESSBAR" with one bar of 500 steps, updated explicitly (the
// publisher runs no message loop).
#pragma once

#include "windows.h"

class ProgressWindow {
 public:
  ProgressWindow() = default;
  ProgressWindow(const ProgressWindow&) = delete;
  ProgressWindow& operator=(const ProgressWindow&) = delete;
  virtual ~ProgressWindow();

  // Before Create: the title to come (first 259 characters); after: the title.
  virtual void SetText(const char* newText);
  // fraction 0..1 of the bar; the position is fraction * 500, truncated.
  virtual void SetProgress(double fraction);
  virtual bool Create(HINSTANCE instance, HWND parent);
  virtual void OnInitDialog(HWND dialog);
  virtual void Close();

  HWND Window() const { return window; }

 private:
  HWND window = nullptr;
  char text[260] = "Installing...";
};
