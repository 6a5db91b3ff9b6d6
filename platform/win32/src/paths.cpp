// Windows paths at the file-system boundary: drive map, separators and the
// case-insensitive lookup of each component.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "win32_internal.h"

namespace win32 {

namespace {
struct DriveMap {
  std::mutex mutex;
  std::map<char, std::string> folders{{'Z', "/"}};
};
DriveMap& Drives() {
  static DriveMap* map = new DriveMap;
  return *map;
}

char UpperDrive(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// The entry of folder whose name equals name without regard to case; among
// several, the smallest name, so that the answer does not depend on readdir order.
bool FindNoCase(const std::string& folder, const std::string& name, std::string& found) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (detail::EqualNoCase(candidate, name) && (!any || candidate < found)) {
      found = candidate;
      any = true;
    }
  }
  closedir(dir);
  return any;
}
}  // namespace

std::string ToPosixPath(std::string_view path) {
  std::string result;
  size_t pos = 0;
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {
    std::string folder;
    {
      auto& drives = Drives();
      std::lock_guard lock(drives.mutex);
      auto it = drives.folders.find(UpperDrive(path[0]));
      if (it == drives.folders.end()) return std::string();  // unknown drive: nothing to open
      folder = it->second;
    }
    result = folder;
    pos = 2;
  } else if (!path.empty() && IsSeparator(path[0])) {
    result = "/";
  }

  bool lookup = true;  // once a component is missing, no later one can exist
  bool first = true;
  while (pos < path.size()) {
    while (pos < path.size() && IsSeparator(path[pos])) ++pos;
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    if (end == pos) break;
    std::string component(path.substr(pos, end - pos));
    pos = end;

    std::string joined = result;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    if (lookup && component != "." && component != ".." && !Exists(joined + component)) {
      std::string found;
      if (FindNoCase(result.empty() ? "." : result, component, found))
        component = found;
      else
        lookup = false;
    }
    result = joined + component;
    first = false;
  }
  if (!first && !path.empty() && IsSeparator(path.back()) && result.back() != '/') result += '/';
  return result;
}

std::string ToWindowsPath(std::string_view posixPath) {
  std::string path(posixPath);
  if (path.size() >= 2 && IsLetter(path[0]) && path[1] == ':') {  // already Windows form
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  std::string out;
  if (!path.empty() && path[0] == '/') {
    char drive = 0;
    size_t best = 0;
    {
      auto& drives = Drives();
      std::lock_guard lock(drives.mutex);
      for (const auto& [letter, folder] : drives.folders) {
        std::string f = folder;
        while (f.size() > 1 && f.back() == '/') f.pop_back();
        bool holds = f == "/" || path == f ||
                     (path.compare(0, f.size(), f) == 0 && path.size() > f.size() && path[f.size()] == '/');
        size_t length = f == "/" ? 0 : f.size();
        if (holds && (drive == 0 || length > best)) {
          drive = letter;
          best = length;
        }
      }
    }
    if (drive != 0) {
      out = std::string(1, drive) + ":";
      path = path.substr(best);
      if (path.empty()) path = "/";
    }
  }
  for (char& c : path)
    if (c == '/') c = '\\';
  return out + path;
}

void SetDriveMapping(char drive, const std::string& posixFolder) {
  if (!IsLetter(drive)) return;
  auto& drives = Drives();
  std::lock_guard lock(drives.mutex);
  if (posixFolder.empty())
    drives.folders.erase(UpperDrive(drive));
  else
    drives.folders[UpperDrive(drive)] = posixFolder;
}

}  // namespace win32

using namespace win32::detail;

extern "C" {

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) {
    SetLastErrorFromErrno();
    return 0;
  }
  return CopyOut(win32::ToWindowsPath(cwd), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string posix = win32::ToPosixPath(path);
  if (posix.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (chdir(posix.c_str()) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(win32::ToWindowsPath(SystemFolder()), buffer, size);
}

}  // extern "C"
