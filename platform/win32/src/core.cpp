// Last error, handles and the small helpers the other sources share.
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "win32_internal.h"
#include "win32_text.h"

namespace win32::detail {

namespace {
// Kept per thread, so a failure on one thread never changes the code another thread reads.
thread_local DWORD lastError = 0;

// Maps each handle (the object's own address) to the object that owns it; the mutex guards the map
// for calls from any thread.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<HANDLE, std::shared_ptr<HandleObject>> objects;
};
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;  // outlives static destructors of callers
  return *table;
}

// Directory part of a POSIX path: "a/b" gives "a", "/a" gives "/", and "a" with no slash gives
// ".".
std::string Folder(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}
}  // namespace

// Any errno value not listed, EACCES and EPERM among them, becomes ERROR_ACCESS_DENIED; zero maps
// to ERROR_SUCCESS.
DWORD ErrorFromErrno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EIO: return ERROR_IO_DEVICE;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    default: return ERROR_ACCESS_DENIED;
  }
}

// Must run right after the failing POSIX call, before anything else can change errno.
DWORD SetLastErrorFromErrno() {
  DWORD code = ErrorFromErrno(errno);
  lastError = code;
  return code;
}

// Only ASCII letters fold; bytes from 0x80 up must match exactly.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
    if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
    if (x != y) return false;
  }
  return true;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Makes text fit for a terminal: ASCII controls, DEL, C1 controls and bytes of malformed UTF-8
// become escapes, while well-formed UTF-8 passes through unchanged.
std::string PrintableText(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](unsigned char c) {
    switch (c) {
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      // Example: byte 0x1B gives "\x1B", with hex[1] from the high nibble and hex[11] from the low
      // one.
      default: out += "\\x"; out += hex[c >> 4]; out += hex[c & 15];
    }
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = bytes[i];
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F)
        escape(c);
      else
        out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The length of a well-formed sequence and the range of its second byte
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // Example: E0 80 80 fails because 0x80 is below low (0xA0), so only E0 is escaped and the scan
    // resumes at the next byte.
    bool valid = length > 0 && i + length <= text.size() && bytes[i + 1] >= low && bytes[i + 1] <= high;
    for (size_t k = 2; valid && k < length; ++k) valid = bytes[i + k] >= 0x80 && bytes[i + k] <= 0xBF;
    // U+0080 to U+009F are the C1 controls (CSI among them).
    const bool control = valid && c == 0xC2 && bytes[i + 1] <= 0x9F;
    if (!valid || control) {
      // A malformed sequence escapes only its first byte, and the bytes after it are examined
      // again on their own; a C1 control escapes both bytes, e.g. C2 9B gives "\xC2\x9B".
      for (size_t k = 0; k < (control ? 2 : 1); ++k) escape(bytes[i + k]);
      i += control ? 2 : 1;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

// When the buffer is null or too small, this returns the size needed including the terminator;
// otherwise it copies and returns the length without it. Example: "abc" with size 3 returns 4;
// with size 4 it copies and returns 3.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  if (buffer == nullptr || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The folder of the module holding this code, found by dladdr on one of its own functions and
// resolved by realpath. It is computed on the first call and cached, so any relative path dladdr
// reports must still resolve at that moment.
std::string SystemFolder() {
  static const std::string folder = [] {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&SystemFolder), &info) == 0 || info.dli_fname == nullptr)
      return std::string("/");
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return Folder(info.dli_fname);
    return Folder(resolved);
  }();
  return folder;
}

std::string ProgramFolder() {
  static const std::string folder = [] {
    char path[PATH_MAX];
    // One byte is held back because readlink writes no terminator.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return std::string(".");
    path[n] = '\0';
    return Folder(path);
  }();
  return folder;
}

// A relative path is joined to the current directory; if getcwd fails, the path is returned
// unchanged.
std::string AbsolutePosix(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return path;
  std::string base(cwd);
  if (path.empty()) return base;
  if (base.back() != '/') base += '/';
  return base + path;
}

// Using the object's address as the handle makes it unique while the object lives; emplace leaves
// an existing entry as it is.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
  HANDLE handle = object.get();
  auto& table = Handles();
  std::lock_guard lock(table.mutex);
  table.objects.emplace(handle, std::move(object));
  return handle;
}

// Returns a shared reference, so the object stays alive for the caller even if another thread
// releases the handle meanwhile.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
  auto& table = Handles();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(handle);
  return it == table.objects.end() ? nullptr : it->second;
}

bool ReleaseHandle(HANDLE handle) {
  std::shared_ptr<HandleObject> object;
  auto& table = Handles();
  {
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(handle);
    if (it == table.objects.end()) return false;
    object = std::move(it->second);
    table.objects.erase(it);
  }
  return true;  // object is destroyed here, outside the lock
}

}  // namespace win32::detail

std::string win32::PrintableText(std::string_view text) { return detail::PrintableText(text); }

using namespace win32::detail;

extern "C" {

DWORD GetLastError(void) { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

BOOL CloseHandle(HANDLE handle) {
  auto object = LookupHandle(handle);
  // Fails for unknown handles and for objects whose ClosedByCloseHandle is false; such objects
  // stay registered.
  if (!object || !object->ClosedByCloseHandle() || !ReleaseHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

void OutputDebugStringA(LPCSTR text) {
  if (text != nullptr) std::fputs(text, stderr);
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  // The 64-bit product keeps number times numerator from overflowing before the division.
  int64_t product = int64_t(number) * numerator;
  int64_t half = (denominator < 0 ? -int64_t(denominator) : int64_t(denominator)) / 2;
  // Round the magnitude, then give the quotient its sign.
  bool negative = (product < 0) != (denominator < 0);
  // Example: MulDiv(5, 1, 2) gives (5 + 1) / 2 = 3, and MulDiv(-5, 1, 2) gives -3, so halves round
  // away from zero.
  int64_t magnitude = (std::llabs(product) + half) / std::llabs(int64_t(denominator));
  int64_t result = negative ? -magnitude : magnitude;
  if (result > INT_MAX || result < INT_MIN) return -1;
  return int(result);
}

}  // extern "C"
