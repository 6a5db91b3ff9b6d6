// The shell of the port's Windows layer, mapped to the desktop's conventions:
// special folders (CSIDL_PROGRAMS is the user's XDG applications folder),
// the folder picker, and shell links saved as freedesktop .desktop entries.
#pragma once

#include "objbase.h"
#include "windlg.h"

// An item identifier list: here always one absolute file-system folder. Made
// by the calls below with CoTaskMemAlloc, freed with CoTaskMemFree or ILFree.
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

// Wide text of the COM interfaces: UTF-16, as on Windows.
typedef char16_t WCHAR;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* LPWSTR;

#define CSIDL_PROGRAMS 0x0002
#define BIF_RETURNONLYFSDIRS 0x0001u
#define BIF_EDITBOX 0x0010u
#define CP_ACP 0u
#define STGM_READ 0x0u
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005L)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef E_OUTOFMEMORY
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#endif

// {00021401-0000-0000-C000-000000000046}
inline constexpr CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {000214EE-0000-0000-C000-000000000046}
inline constexpr IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {0000010B-0000-0000-C000-000000000046}
inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The folder picker's callback (lpfn): BFFM_INITIALIZED once the picker is
// made, before it shows (lParam: the caller's lParam); the callback may send
// the picker's window BFFM_SETSELECTIONA, wParam TRUE and lParam a folder's
// path, to start the picker at that folder (the nearest one that exists).
#define BFFM_INITIALIZED 1
#define BFFM_SETSELECTIONA (WM_USER + 102)
typedef int(CALLBACK* BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
struct BROWSEINFOA {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;  // MAX_PATH bytes: the chosen folder's own name
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
typedef BROWSEINFOA* LPBROWSEINFOA;

struct IPersistFile : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCOLESTR file, DWORD mode) = 0;
  // A shell link is written as a .desktop entry: file's ".lnk" becomes
  // ".desktop" (any other name gets ".desktop" appended).
  virtual HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file, BOOL remember) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR file) = 0;
  // The file really written by the last remembered Save (CoTaskMemAlloc).
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR* file) = 0;
};

struct IShellLinkA : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPath(LPSTR file, int size, void* findData, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDList(LPITEMIDLIST* list) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIDList(LPCITEMIDLIST list) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(LPSTR name, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDescription(LPCSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPSTR dir, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCSTR dir) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArguments(LPSTR args, int size) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArguments(LPCSTR args) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHotkey(WORD* hotkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHotkey(WORD hotkey) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetShowCmd(int* showCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetShowCmd(int showCmd) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIconLocation(LPSTR path, int size, int* icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIconLocation(LPCSTR path, int icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRelativePath(LPCSTR path, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resolve(HWND window, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPath(LPCSTR file) = 0;
};

extern "C" {
WIN32_API LPVOID CoTaskMemAlloc(size_t size);
WIN32_API void CoTaskMemFree(LPVOID memory);
WIN32_API void ILFree(LPITEMIDLIST list);
// CSIDL_PROGRAMS only: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications), made when it is missing.
WIN32_API HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* list);
// The folder in Windows form; FALSE for a list that is none of ours.
WIN32_API BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path);
// The folder picker; its answer comes from the dialog script (windlg.h), else
// from the toolkit's folder chooser on a display, else from the terminal.
// NULL when no folder is chosen.
WIN32_API LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info);
// UTF-8 and UTF-16 (the code page argument is not used): the count of units
// written with the NUL when length is -1; 0 when the buffer is too small.
WIN32_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR wide, int size);
WIN32_API int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* wide, int length, LPSTR text, int size,
                                  LPCSTR defaultChar, BOOL* usedDefault);
}
