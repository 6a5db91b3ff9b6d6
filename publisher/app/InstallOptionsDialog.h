// The install dialog: the user confirms or changes the target folder before
// an installation. Runs the dialog resource "IDD_ISNTALLDIALOG" modally.
#pragma once

#include "windows.h"

class InstallOptionsDialog {
 public:
  InstallOptionsDialog() = default;
  InstallOptionsDialog(const InstallOptionsDialog&) = delete;
  InstallOptionsDialog& operator=(const InstallOptionsDialog&) = delete;
  virtual ~InstallOptionsDialog() = default;

  // True when the user chose Install; GetPath then holds the folder.
  virtual bool DoModal(HINSTANCE instance, HWND owner, const char* proposedPath);
  virtual const char* GetPath();
  virtual void OnInitDialog(HWND dialog);
  virtual void OnOk();
  virtual void OnBrowse(HWND dialog);
  virtual void OnPathEdited(const char* text);
  // Title: name + " Installation Options", the name cut to keep within 299 characters.
  virtual void SetProjectName(const char* name);

  const char* Title() const { return title; }

 private:
  char title[300] = "Installation Options";
  char path[300] = {};
  bool accepted = false;
  HWND window = nullptr;
};
