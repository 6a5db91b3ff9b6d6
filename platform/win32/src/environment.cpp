// The layer's own environment block. It is made once from the process
// environment, with PATH in Windows form; the process environment stays as it is.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "win32_internal.h"

extern char** environ;

namespace win32::detail {

namespace {
struct NoCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return Lower(a) < Lower(b); }
};

struct Block {
  std::mutex mutex;
  std::map<std::string, std::string, NoCaseLess> values;
};

std::string PathToWindows(const std::string& posix) {
  std::string out;
  size_t pos = 0;
  while (pos <= posix.size()) {
    size_t end = posix.find(':', pos);
    if (end == std::string::npos) end = posix.size();
    if (end > pos) {
      if (!out.empty()) out += ';';
      out += win32::ToWindowsPath(posix.substr(pos, end - pos));
    }
    pos = end + 1;
  }
  return out;
}

Block& Environment() {
  static Block* block = [] {
    auto* b = new Block;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const char* eq = std::strchr(*entry, '=');
      if (eq == nullptr || eq == *entry) continue;
      std::string name(*entry, eq - *entry);
      std::string value(eq + 1);
      if (name == "PATH") value = PathToWindows(value);
      b->values.emplace(std::move(name), std::move(value));
    }
    return b;
  }();
  return *block;
}
}  // namespace

std::vector<std::string> PathFolders() {
  std::vector<std::string> folders;
  const DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (size <= 1) return folders;
  std::string path(size, '\0');
  const DWORD length = GetEnvironmentVariableA("PATH", path.data(), size);
  path.resize(length < size ? length : 0);
  for (size_t pos = 0; pos < path.size();) {
    const size_t end = std::min(path.find(';', pos), path.size());
    if (end > pos) folders.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return folders;
}

}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& block = Environment();
  std::string value;
  {
    std::lock_guard lock(block.mutex);
    auto it = block.values.find(name);
    if (it == block.values.end()) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    value = it->second;
  }
  if (value.empty()) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    return buffer != nullptr && size > 0 ? 0 : 1;
  }
  return CopyOut(value, buffer, size);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto& block = Environment();
  std::lock_guard lock(block.mutex);
  if (value == nullptr) {
    block.values.erase(name);
  } else {
    auto it = block.values.find(name);
    if (it != block.values.end())
      it->second = value;
    else
      block.values.emplace(name, value);
  }
  return TRUE;
}

}  // extern "C"
