// Modules: the Windows search order for bare names, then dlopen of the
// absolute path. GetProcAddress answers only for what the module itself defines.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win32_internal.h"

namespace win32::detail {

namespace {
bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The file called name in folder, matched without regard to case.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  std::string base = folder;
  if (base.empty()) return std::string();
  if (base.back() != '/') base += '/';
  if (IsRegularFile(base + name)) return base + name;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::string();
  std::string found;
  while (dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (EqualNoCase(candidate, name) && IsRegularFile(base + candidate) && (found.empty() || candidate < found))
      found = candidate;
  }
  closedir(dir);
  return found.empty() ? std::string() : base + found;
}

std::vector<std::string> SearchFolders() {
  std::vector<std::string> folders{ProgramFolder(), SystemFolder(), AbsolutePosix(".")};
  for (const std::string& entry : PathFolders()) {
    std::string folder = win32::ToPosixPath(entry);
    if (!folder.empty()) folders.push_back(AbsolutePosix(folder));
  }
  return folders;
}

// Resolves what LoadLibraryA was given to an absolute POSIX file, or "".
std::string ResolveModule(const std::string& name) {
  if (name.find_first_of("\\/") == std::string::npos && !(name.size() >= 2 && name[1] == ':')) {
    for (const auto& folder : SearchFolders()) {
      std::string path = FindInFolder(folder, name);
      if (!path.empty()) return path;
    }
    return std::string();
  }
  std::string posix = win32::ToPosixPath(name);
  if (posix.empty()) return std::string();
  if (!IsRegularFile(posix)) {
    // File names are matched without regard to case, as on Windows
    // ("D3D8.DLL" is the system folder's d3d8.dll).
    const size_t slash = posix.find_last_of('/');
    if (slash == std::string::npos) return std::string();
    posix = FindInFolder(posix.substr(0, slash + 1), posix.substr(slash + 1));
    if (posix.empty()) return std::string();
  }
  return AbsolutePosix(posix);
}

link_map* LinkMapOf(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0) return nullptr;
  return map;
}
}  // namespace

}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

HMODULE LoadLibraryA(LPCSTR fileName) {
  if (fileName == nullptr || *fileName == '\0') {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::string path = ResolveModule(fileName);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // The file is there but does not load (no ELF object, or an import is missing).
    const char* why = dlerror();
    std::fprintf(stderr, "LoadLibraryA: %s\n", why != nullptr ? why : path.c_str());
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  // Small values are ordinals, which these modules do not have.
  if (module == nullptr || reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* handle = reinterpret_cast<void*>(module);
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  // dlsym also searches the module's dependencies; Windows does not.
  Dl_info info{};
  link_map* definer = nullptr;
  if (dladdr1(symbol, &info, reinterpret_cast<void**>(&definer), RTLD_DL_LINKMAP) == 0 || definer == nullptr ||
      definer != LinkMapOf(handle)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr || dlclose(reinterpret_cast<void*>(module)) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
  std::string path;
  if (module != nullptr) {
    link_map* map = LinkMapOf(reinterpret_cast<void*>(module));
    if (map == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    if (map->l_name != nullptr && map->l_name[0] != '\0') path = map->l_name;
  }
  if (path.empty()) {  // the running program
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) {
      SetLastErrorFromErrno();
      return 0;
    }
    path.assign(exe, n);
  } else {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) != nullptr) path = resolved;
  }
  std::string windows = win32::ToWindowsPath(path);
  if (buffer == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Windows truncates to the buffer, ends it and returns the buffer size.
  if (windows.size() >= size) {
    std::memcpy(buffer, windows.data(), size - 1);
    buffer[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, windows.c_str(), windows.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(windows.size());
}

HMODULE GetModuleHandleA(LPCSTR name) {
  if (name == nullptr) {
    static void* program = dlopen(nullptr, RTLD_NOW);
    return reinterpret_cast<HMODULE>(program);
  }
  // A module already in the process whose file name matches, without regard to case.
  struct Search {
    std::string wanted;
    bool byPath;
    std::string found;
  } search{name, std::strpbrk(name, "\\/") != nullptr, std::string()};
  if (search.byPath) search.wanted = AbsolutePosix(win32::ToPosixPath(name));
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<Search*>(data);
        if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
        std::string path = info->dlpi_name;
        std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        if (s->byPath ? path == s->wanted : EqualNoCase(base, s->wanted)) {
          s->found = path;
          return 1;
        }
        return 0;
      },
      &search);
  if (search.found.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // RTLD_NOLOAD gives the existing handle; drop the count it added, as
  // GetModuleHandleA does not add one.
  void* handle = dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(handle);
  return reinterpret_cast<HMODULE>(handle);
}

}  // extern "C"
