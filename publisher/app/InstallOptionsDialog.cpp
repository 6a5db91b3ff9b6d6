/*
 * Runs a modal dialog where the user confirms or changes an install folder. DoModal cuts a
 * proposed path into the object's buffer and passes the object as the dialog parameter. DialogProc
 * stores that pointer in the window's user data at WM_INITDIALOG and routes later commands to it.
 * The path buffer follows every edit-box change and every folder-picker choice, and only the
 * Install button sets accepted. SetProjectName must run before DoModal, since OnInitDialog applies
 * the title.
 */
#include "InstallOptionsDialog.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "shlobj.h"
#include "windlg.h"

namespace {

constexpr int kInstall = 1;
constexpr int kPath = 1000;
constexpr int kBrowse = 1001;
constexpr int kCancel = 1002;
// A path of 259 characters plus its terminator fills a 260-byte buffer, which also fits the
// 300-byte path field.
constexpr size_t kMaxPath = 259;
constexpr char kTitleEnd[] = " Installation Options";

// Copies at most fieldSize - 1 bytes and always terminates, so fieldSize must be at least 1;
// "abcdef" into a field of 4 gives "abc".
void CopyCut(char* field, size_t fieldSize, const std::string& text) {
  const size_t n = std::min(text.size(), fieldSize - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

int CALLBACK StartAtPath(HWND picker, UINT message, LPARAM, LPARAM path) {
  // path is the lParam set in OnBrowse, so the picker opens on the current path.
  if (message == BFFM_INITIALIZED && path != 0) SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, path);
  return 0;
}

INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_INITDIALOG, so each handler below checks it.
  auto* self = reinterpret_cast<InstallOptionsDialog*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
      self = reinterpret_cast<InstallOptionsDialog*>(lParam);
      if (self != nullptr) self->OnInitDialog(window);
      break;
    case WM_COMMAND:
      if (self == nullptr) break;
      switch (LOWORD(wParam)) {
        case kInstall:
          self->OnOk();
          EndDialog(window, kInstall);
          break;
        case kCancel:
          EndDialog(window, kCancel);
          break;
        case kBrowse:
          self->OnBrowse(window);
          break;
        case kPath:
          if (HIWORD(wParam) == EN_CHANGE) {
            char text[kMaxPath + 1] = {};
            GetDlgItemTextA(window, kPath, text, sizeof text);
            self->OnPathEdited(text);
          }
          break;
        default:  // the Escape key's IDCANCEL among them: the dialog stays
          break;
      }
      break;
    case WM_SYSCOMMAND:
      // The low four bits of an SC_ value are reserved by the system, so they are masked off
      // before comparing.
      if ((wParam & 0xFFF0u) == SC_CLOSE) EndDialog(window, kCancel);
      break;
    case WM_DESTROY:
      EndDialog(window, kCancel);
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

bool InstallOptionsDialog::DoModal(HINSTANCE instance, HWND, const char* proposedPath) {
  if (proposedPath != nullptr) CopyCut(path, kMaxPath + 1, proposedPath);
  DialogBoxParamA(instance, "IDD_ISNTALLDIALOG", nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
  return accepted;
}

const char* InstallOptionsDialog::GetPath() { return path; }

void InstallOptionsDialog::OnInitDialog(HWND dialog) {
  window = dialog;
  SendDlgItemMessageA(dialog, kPath, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path));
  SetWindowTextA(dialog, title);
}

void InstallOptionsDialog::OnOk() { accepted = true; }

void InstallOptionsDialog::OnBrowse(HWND dialog) {
  char displayName[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = dialog;
  info.pszDisplayName = displayName;
  info.lpszTitle = "Select Installation Directory";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  // The picker starts where the path points.
  info.lpfn = StartAtPath;
  info.lParam = reinterpret_cast<LPARAM>(path);
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list == nullptr) return;
  char folder[MAX_PATH] = {};
  // The item list is freed before checking the result, so a failed lookup does not leak it.
  const bool found = SHGetPathFromIDListA(list, folder) != FALSE;
  CoTaskMemFree(list);
  if (!found) return;
  // A drive's root already ends with its separator.
  std::string chosen = folder;
  // "C:\Games" becomes "C:\Games\Zelvo3D", while "C:\" gives "C:\Zelvo3D".
  if (chosen.empty() || chosen.back() != '\\') chosen += '\\';
  CopyCut(path, sizeof path, chosen + "Zelvo3D");
  // Setting the edit text raises EN_CHANGE, which copies the same text back into path.
  SetDlgItemTextA(dialog, kPath, path);
}

void InstallOptionsDialog::OnPathEdited(const char* text) {
  if (text != nullptr) CopyCut(path, sizeof path, text);
}

void InstallOptionsDialog::SetProjectName(const char* name) {
  if (name == nullptr) return;
  // kTitleEnd holds 21 characters, so keep is 300 - 1 - 21 = 278 and the suffix always fits whole.
  const size_t keep = sizeof title - 1 - (sizeof kTitleEnd - 1);
  CopyCut(title, sizeof title, std::string(name, strnlen(name, keep)) + kTitleEnd);
}
