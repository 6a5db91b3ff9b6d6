// The shell on the desktop's conventions (see shlobj.h): folder lists, the
// Programs folder, the folder picker and the shell link written as a
// freedesktop .desktop entry.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "dialog_internal.h"
#include "shlobj.h"
#include "win32_ext.h"
#include "win32_internal.h"
#include "window_internal.h"

struct ITEMIDLIST {
  uint32_t magic;
  char path[1];  // Windows form, NUL-ended; allocated to fit
};

namespace {

// The picker's window while its callback runs: it takes BFFM_SETSELECTIONA.
LRESULT CALLBACK PickerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == BFFM_SETSELECTIONA) {
    auto* selection = reinterpret_cast<std::string*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (selection != nullptr && wParam != 0 && lParam != 0) *selection = reinterpret_cast<const char*>(lParam);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Asks the caller's callback where the picker starts: the nearest folder that
// exists of the path it selects (POSIX form), else none.
std::string StartFolder(const BROWSEINFOA& info) {
  static const bool registered = [] {
    WNDCLASSA picker{};
    picker.lpfnWndProc = PickerProc;
    picker.lpszClassName = "ZelvoFolderPicker";
    return RegisterClassA(&picker) != 0;
  }();
  if (!registered) return {};
  std::string selection;
  // A window of the layer alone, never shown: no toolkit window is made for it.
  win32::window::MakingDialog() = true;
  HWND window = CreateWindowExA(0, "ZelvoFolderPicker", info.lpszTitle, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, nullptr);
  win32::window::MakingDialog() = false;
  if (window == nullptr) return {};
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&selection));
  info.lpfn(window, BFFM_INITIALIZED, 0, info.lParam);
  DestroyWindow(window);
  if (selection.empty()) return {};
  std::filesystem::path folder = selection[0] == '/' ? selection : win32::ToPosixPath(selection);
  std::error_code error;
  while (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    if (folder == folder.parent_path()) return {};
    folder = folder.parent_path();
  }
  return folder.string();
}

constexpr uint32_t kListMagic = 0x4C444950;  // "PIDL"

LPITEMIDLIST MakeList(const std::string& windowsPath) {
  auto* list = static_cast<ITEMIDLIST*>(CoTaskMemAlloc(offsetof(ITEMIDLIST, path) + windowsPath.size() + 1));
  if (list == nullptr) return nullptr;
  list->magic = kListMagic;
  std::memcpy(list->path, windowsPath.c_str(), windowsPath.size() + 1);
  return list;
}

std::string ProgramsFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data != nullptr && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::string();
    base = std::string(home) + "/.local/share";
  }
  return base + "/applications";
}

std::u16string Utf16(std::string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    uint32_t code = 0xFFFD;
    size_t length = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c >> 5) == 6 || (c >> 4) == 14 || (c >> 3) == 30) {
      length = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
      if (i + length <= text.size()) {
        code = c & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; ++k) {
          const auto next = static_cast<unsigned char>(text[i + k]);
          valid = valid && (next >> 6) == 2;
          code = code << 6 | (next & 0x3F);
        }
        if (!valid || code > 0x10FFFF) code = 0xFFFD, length = 1;
      } else {
        length = 1;
      }
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += length;
  }
  return out;
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (code >= 0xD800 && code < 0xE000)
      code = 0xFFFD;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

LPOLESTR WideCopy(const std::string& text) {
  const std::u16string wide = Utf16(text);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  return copy;
}

HRESULT CopyText(const std::string& text, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return E_INVALIDARG;
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return S_OK;
}

// ---- .desktop entries (the freedesktop desktop-entry format) -------------------------

// A string value: backslash and control characters escaped.
std::string EntryString(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of Exec: quoted when it holds a reserved character, with
// '"', '`', '$' and '\' escaped inside the quotes; '%' doubled, as field
// codes start with it.
std::string ExecArgument(std::string_view arg) {
  std::string quoted;
  bool needsQuotes = arg.empty();
  for (char c : arg) {
    if (std::strchr(" \t\n\"'\\><~|&;$*?#()`", c) != nullptr) needsQuotes = true;
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return needsQuotes ? "\"" + quoted + "\"" : quoted;
}

// A command line split as Windows splits it: blanks separate, double quotes group.
std::vector<std::string> SplitArguments(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool inQuotes = false, any = false;
  for (char c : line) {
    if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if ((c == ' ' || c == '\t') && !inQuotes) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

std::string PosixOf(const std::string& windowsPath) {
  if (windowsPath.empty()) return std::string();
  return win32::detail::AbsolutePosix(win32::ToPosixPath(windowsPath));
}

class ShellLink final : public IShellLinkA, public IPersistFile {
 public:
  // ---- IUnknown (through either base) ----
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
      *object = static_cast<IShellLinkA*>(this);
    } else if (iid == IID_IPersistFile) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override {
    const ULONG left = --count_;
    if (left == 0) delete this;
    return left;
  }

  // ---- IShellLinkA ----
  HRESULT GetPath(LPSTR file, int size, void*, DWORD) override { return CopyText(target_, file, size); }
  HRESULT GetIDList(LPITEMIDLIST* list) override {
    if (list == nullptr) return E_POINTER;
    *list = MakeList(target_);
    return *list != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetIDList(LPCITEMIDLIST list) override {
    char path[MAX_PATH] = {};
    if (!SHGetPathFromIDListA(list, path)) return E_INVALIDARG;
    target_ = path;
    return S_OK;
  }
  HRESULT GetDescription(LPSTR name, int size) override { return CopyText(description_, name, size); }
  HRESULT SetDescription(LPCSTR name) override { return Set(description_, name); }
  HRESULT GetWorkingDirectory(LPSTR dir, int size) override { return CopyText(workingFolder_, dir, size); }
  HRESULT SetWorkingDirectory(LPCSTR dir) override { return Set(workingFolder_, dir); }
  HRESULT GetArguments(LPSTR args, int size) override { return CopyText(arguments_, args, size); }
  HRESULT SetArguments(LPCSTR args) override { return Set(arguments_, args); }
  HRESULT GetHotkey(WORD* hotkey) override {
    if (hotkey == nullptr) return E_POINTER;
    *hotkey = hotkey_;
    return S_OK;
  }
  HRESULT SetHotkey(WORD hotkey) override {
    hotkey_ = hotkey;
    return S_OK;
  }
  HRESULT GetShowCmd(int* showCmd) override {
    if (showCmd == nullptr) return E_POINTER;
    *showCmd = showCmd_;
    return S_OK;
  }
  HRESULT SetShowCmd(int showCmd) override {
    showCmd_ = showCmd;
    return S_OK;
  }
  HRESULT GetIconLocation(LPSTR path, int size, int* icon) override {
    if (icon != nullptr) *icon = 0;
    return CopyText(icon_, path, size);
  }
  HRESULT SetIconLocation(LPCSTR path, int) override { return Set(icon_, path); }
  HRESULT SetRelativePath(LPCSTR, DWORD) override { return S_OK; }
  HRESULT Resolve(HWND, DWORD) override { return S_OK; }
  HRESULT SetPath(LPCSTR file) override { return Set(target_, file); }

  // ---- IPersistFile ----
  HRESULT GetClassID(CLSID* clsid) override {
    if (clsid == nullptr) return E_POINTER;
    *clsid = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(LPCOLESTR, DWORD) override { return E_NOTIMPL; }
  HRESULT Save(LPCOLESTR file, BOOL remember) override {
    if (file == nullptr) return E_INVALIDARG;
    std::string path = Utf8(file);
    if (path.size() >= 4 && win32::detail::EqualNoCase(path.substr(path.size() - 4), ".lnk"))
      path.resize(path.size() - 4);
    path += ".desktop";
    const std::string posix = PosixOf(path);
    if (posix.empty()) return E_INVALIDARG;
    if (!WriteEntry(posix, path)) return E_FAIL;
    if (remember) current_ = path;
    return S_OK;
  }
  HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
  HRESULT GetCurFile(LPOLESTR* file) override {
    if (file == nullptr) return E_POINTER;
    *file = nullptr;
    if (current_.empty()) return S_FALSE;
    *file = WideCopy(current_);
    return *file != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  ~ShellLink() = default;

  static HRESULT Set(std::string& field, LPCSTR text) {
    if (text == nullptr) return E_INVALIDARG;
    field = text;
    return S_OK;
  }

  // Name is the link's own name, as a menu lists it.
  bool WriteEntry(const std::string& posix, const std::string& windowsPath) const {
    std::string name = windowsPath.substr(windowsPath.find_last_of("\\/") + 1);
    name.resize(name.size() - std::strlen(".desktop"));
    std::string exec = ExecArgument(PosixOf(target_));
    for (const std::string& arg : SplitArguments(arguments_)) exec += " " + ExecArgument(arg);
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + EntryString(name) + "\n";
    if (!description_.empty()) entry += "Comment=" + EntryString(description_) + "\n";
    entry += "Exec=" + EntryString(exec) + "\n";
    if (!workingFolder_.empty()) entry += "Path=" + EntryString(PosixOf(workingFolder_)) + "\n";
    entry += "Terminal=false\n";

    // Written beside the entry and renamed over it, so that a menu never
    // reads half an entry; a link planted in its place is replaced, not followed.
    const std::string temporary = win32::WriterTemporaryName(posix, ".tmp");
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < entry.size()) {
      const ssize_t n = write(fd, entry.data() + done, entry.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    const bool ok = close(fd) == 0 && done == entry.size() && rename(temporary.c_str(), posix.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
  }

  std::atomic<ULONG> count_{1};
  std::string target_, arguments_, workingFolder_, description_, icon_, current_;
  WORD hotkey_ = 0;
  int showCmd_ = SW_SHOWNORMAL;
};

}  // namespace

namespace win32::detail {

bool CreateBuiltInObject(REFCLSID clsid, REFIID iid, void** object, HRESULT& result) {
  if (clsid != CLSID_ShellLink) return false;
  auto* link = new (std::nothrow) ShellLink;
  if (link == nullptr) {
    result = E_OUTOFMEMORY;
    return true;
  }
  result = link->QueryInterface(iid, object);
  link->Release();
  return true;
}

}  // namespace win32::detail

extern "C" {

LPVOID CoTaskMemAlloc(size_t size) { return std::malloc(size > 0 ? size : 1); }

void CoTaskMemFree(LPVOID memory) { std::free(memory); }

void ILFree(LPITEMIDLIST list) { CoTaskMemFree(list); }

HRESULT SHGetSpecialFolderLocation(HWND, int folder, LPITEMIDLIST* list) {
  if (list == nullptr) return E_INVALIDARG;
  *list = nullptr;
  if (folder != CSIDL_PROGRAMS) return E_INVALIDARG;
  const std::string programs = ProgramsFolder();
  if (programs.empty()) return E_FAIL;
  std::error_code error;
  std::filesystem::create_directories(programs, error);
  if (!std::filesystem::is_directory(programs, error)) return E_FAIL;
  *list = MakeList(win32::ToWindowsPath(programs));
  return *list != nullptr ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
  if (list == nullptr || path == nullptr || list->magic != kListMagic) return FALSE;
  const size_t length = std::strlen(list->path);
  if (length >= MAX_PATH) return FALSE;
  std::memcpy(path, list->path, length + 1);
  return TRUE;
}

LPITEMIDLIST SHBrowseForFolderA(LPBROWSEINFOA info) {
  if (info == nullptr) return nullptr;
  const std::string start = info->lpfn != nullptr ? StartFolder(*info) : std::string();
  std::optional<std::string> folder = win32::dialog::TakeFolderAnswer(
      info->lpszTitle != nullptr ? info->lpszTitle : "Select a folder", info->hwndOwner, start);
  if (!folder) return nullptr;
  // An answer in POSIX form (typed on a terminal) becomes a Windows path.
  std::string chosen = (*folder)[0] == '/' ? win32::ToWindowsPath(*folder) : *folder;
  while (chosen.size() > 3 && (chosen.back() == '\\' || chosen.back() == '/')) chosen.pop_back();
  if (chosen.size() >= MAX_PATH) return nullptr;
  if (info->pszDisplayName != nullptr) {
    const size_t slash = chosen.find_last_of("\\/");
    CopyText(slash == std::string::npos ? chosen : chosen.substr(slash + 1), info->pszDisplayName, MAX_PATH);
  }
  return MakeList(chosen);
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR wide, int size) {
  if (text == nullptr || size < 0) return 0;
  std::u16string converted = Utf16(length < 0 ? std::string_view(text) : std::string_view(text, length));
  if (length < 0) converted += u'\0';
  const int needed = static_cast<int>(converted.size());
  if (size == 0) return needed;
  if (wide == nullptr || needed > size) {
    SetLastError(122);  // ERROR_INSUFFICIENT_BUFFER
    return 0;
  }
  std::memcpy(wide, converted.data(), converted.size() * sizeof(WCHAR));
  return needed;
}

int WideCharToMultiByte(UINT, DWORD, const WCHAR* wide, int length, LPSTR text, int size, LPCSTR, BOOL* usedDefault) {
  if (usedDefault != nullptr) *usedDefault = FALSE;
  if (wide == nullptr || size < 0) return 0;
  std::string converted = Utf8(length < 0 ? std::u16string_view(wide) : std::u16string_view(wide, length));
  if (length < 0) converted += '\0';
  const int needed = static_cast<int>(converted.size());
  if (size == 0) return needed;
  if (text == nullptr || needed > size) {
    SetLastError(122);
    return 0;
  }
  std::memcpy(text, converted.data(), converted.size());
  return needed;
}

}  // extern "C"
