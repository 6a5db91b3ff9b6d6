// The file-backed registry: one text file per hive in the registry folder.
//
// Hive file (HKCU.hive, HKLM.hive, HKCR.hive), one record a line:
//
//   ZELVO3D REGISTRY 1                       first line
//   key <path>                               a key; the value lines below it belong to it
//   value <name> <type> <data>               type in decimal, data as hex bytes, "-" when empty
//
// <path> and <name> are kept as written, with bytes below 0x21, above 0x7e and
// "%" written as %XX; a lone "%" is the empty name (the key's default value).
// Key paths use "\" between their names. Names compare without regard to case.
// A line that does not parse (and every value line below a key line that does
// not) is absent for reading, reported once on stderr with its number, and
// written back as it stands, behind the key above it. Every write re-reads the
// file under an flock on "registry.lock", and replaces it by rename, so that
// processes neither see half a file nor lose each other's values.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "win32_internal.h"

namespace win32 {

namespace {
constexpr uintmax_t kMaxHiveBytes = 64u << 20;

struct Value {
  std::string name;
  DWORD type = REG_NONE;
  std::string data;
};
struct Key {
  std::string path;  // as written
  std::vector<Value> values;
  std::vector<std::string> unparsed;  // damaged lines that stood below it, as written
};
struct Hive {
  std::map<std::string, Key> keys;  // keyed by the lower-case path
  std::vector<std::string> unparsed;  // damaged lines above the first key
};

// An open key: a handle of the layer's handle table, like a file.
struct OpenKey : detail::HandleObject {
  OpenKey(int hive, std::string path, REGSAM access) : hive(hive), path(std::move(path)), access(access) {}
  bool ClosedByCloseHandle() const override { return false; }  // RegCloseKey closes it
  int hive;
  std::string path;
  REGSAM access;
};

struct State {
  std::mutex mutex;  // one registry operation at a time in this process
  std::string folder;  // set by SetRegistryFolder; empty: from the environment
  std::set<std::string> reported;  // damaged lines already reported: file, number, text
};
State& Registry() {
  static State* state = new State;
  return *state;
}

const char* const kHiveNames[] = {"HKCR", "HKCU", "HKLM"};
constexpr const char* kHeader = "ZELVO3D REGISTRY 1";

int RootIndex(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return 0;
  if (key == HKEY_CURRENT_USER) return 1;
  if (key == HKEY_LOCAL_MACHINE) return 2;
  return -1;
}

std::string FolderFromEnvironment() {
  if (const char* folder = std::getenv("ZELVO_REGISTRY"); folder != nullptr && *folder != '\0') return folder;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
      passwd* pw = getpwuid(getuid());
      home = pw != nullptr ? pw->pw_dir : "/tmp";
    }
    config = std::string(home) + "/.config";
  }
  return config + "/zelvo3d/registry";
}

std::string CurrentFolder(State& state) { return state.folder.empty() ? FolderFromEnvironment() : state.folder; }

// ---- names and the text form ----
std::string Escape(const std::string& text) {
  if (text.empty()) return "%";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f || c == '%') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unescape(const std::string& token, std::string& out) {
  out.clear();
  if (token == "%") return true;
  for (size_t i = 0; i < token.size(); ++i) {
    if (token[i] != '%') {
      out += token[i];
      continue;
    }
    if (i + 2 >= token.size()) return false;
    int hi = HexDigit(token[i + 1]), lo = HexDigit(token[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

bool FromHex(const std::string& token, std::string& out) {
  out.clear();
  if (token == "-") return true;
  if (token.size() % 2 != 0) return false;
  for (size_t i = 0; i < token.size(); i += 2) {
    int hi = HexDigit(token[i]), lo = HexDigit(token[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

std::string ToHex(const std::string& data) {
  if (data.empty()) return "-";
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (unsigned char c : data) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// "a\\b\" -> {"a", "b"}; empty names are dropped.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '\\';
    out += p;
  }
  return out;
}

// Adds the key and every parent key that is missing.
Key& AddKey(Hive& hive, const std::string& path) {
  auto parts = SplitPath(path);
  std::string prefix;
  Key* key = nullptr;
  for (const auto& part : parts) {
    if (!prefix.empty()) prefix += '\\';
    prefix += part;
    auto [it, added] = hive.keys.try_emplace(detail::Lower(prefix));
    if (added) it->second.path = prefix;
    key = &it->second;
  }
  return *key;
}

std::string HivePath(const std::string& folder, int hive) { return folder + "/" + kHiveNames[hive] + ".hive"; }

// Says once per process that a line of a hive file is not understood.
void ReportDamaged(const std::string& path, size_t number, const std::string& line) {
  auto& state = Registry();  // its mutex is held by the caller
  if (!state.reported.insert(path + '\n' + std::to_string(number) + '\n' + line).second) return;
  std::fprintf(stderr, "Registry file %s, line %zu: cannot be read; it is kept as it stands: %s\n",
               detail::PrintableText(path).c_str(), number, detail::PrintableText(line).c_str());
}

// False when the file exists but cannot be read whole (then no write may replace it).
bool LoadHive(const std::string& folder, int index, Hive& hive) {
  hive = Hive();
  std::string path = HivePath(folder, index);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (!S_ISREG(st.st_mode) || static_cast<uintmax_t>(st.st_size) > kMaxHiveBytes) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string raw;
  Key* current = nullptr;  // the key that value lines belong to
  Key* above = nullptr;    // the last good key, which keeps the damaged lines below it
  for (size_t number = 1; std::getline(in, raw); ++number) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || (number == 1 && line == kHeader)) continue;
    std::istringstream fields(line);
    std::string kind, a, b, c, extra;
    fields >> kind >> a >> b >> c;
    if (fields >> extra) kind.clear();  // too many fields: not ours
    bool parsed = false;
    if (kind == "key") {  // a bad key line ends the previous key, so its values stay apart
      std::string name;
      current = nullptr;
      if (!a.empty() && b.empty() && Unescape(a, name) && !SplitPath(name).empty()) {
        current = above = &AddKey(hive, JoinPath(SplitPath(name)));
        parsed = true;
      }
    } else if (kind == "value" && current != nullptr && !c.empty()) {
      Value value;
      char* end = nullptr;
      errno = 0;
      unsigned long type = std::strtoul(b.c_str(), &end, 10);
      if (end != b.c_str() && *end == '\0' && errno == 0 && type <= 0xFFFFFFFFul && Unescape(a, value.name) &&
          FromHex(c, value.data)) {
        value.type = static_cast<DWORD>(type);
        bool replaced = false;
        for (auto& v : current->values)
          if (detail::EqualNoCase(v.name, value.name)) {
            v = value;
            replaced = true;
          }
        if (!replaced) current->values.push_back(std::move(value));
        parsed = true;
      }
    }
    if (parsed) continue;
    ReportDamaged(path, number, line);
    (above != nullptr ? above->unparsed : hive.unparsed).push_back(raw);
  }
  return true;
}

bool MakeFolders(const std::string& folder) {
  std::string prefix;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = folder.find('/', pos + 1);
    prefix = folder.substr(0, pos);
    if (prefix.empty()) continue;
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr std::string_view kTemporarySuffix = ".tmp";

bool SaveHive(const std::string& folder, int index, const Hive& hive) {
  std::string path = HivePath(folder, index);
  std::string temp = WriterTemporaryName(path, kTemporarySuffix);
  std::string text = std::string(kHeader) + "\n";
  for (const auto& line : hive.unparsed) text += line + "\n";
  for (const auto& [lower, key] : hive.keys) {
    text += "key " + Escape(key.path) + "\n";
    for (const auto& value : key.values)
      text += "value " + Escape(value.name) + " " + std::to_string(value.type) + " " + ToHex(value.data) + "\n";
    for (const auto& line : key.unparsed) text += line + "\n";
  }
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) unlink(temp.c_str());
  return ok;
}

// Holds the cross-process lock of the registry folder for one change.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder) {
    if (!MakeFolders(folder)) return;
    fd_ = open((folder + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    while (flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~FolderLock() {
    if (fd_ >= 0) close(fd_);  // closing drops the flock
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Runs change on the freshly read hive under the folder lock and writes the
// result when change returns ERROR_SUCCESS.
template <class Change>
LONG Modify(const std::string& folder, int index, Change change) {
  FolderLock lock(folder);
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  Hive hive;
  if (!LoadHive(folder, index, hive)) return ERROR_BAD_FORMAT;
  LONG result = change(hive);
  if (result != ERROR_SUCCESS) return result;
  // Temporary files of writers that were killed go with the next write.
  detail::RemoveStaleWriterFiles(folder, kTemporarySuffix);
  return SaveHive(folder, index, hive) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The hive and full path that key + subKey name; none for a bad handle.
struct KeyPath {
  int hive = 0;
  std::string path;
};

std::optional<KeyPath> Resolve(HKEY key, LPCSTR subKey) {
  KeyPath target;
  std::string base;
  const int root = RootIndex(key);
  if (root >= 0) {
    target.hive = root;
  } else {
    auto open = detail::LookupHandleAs<OpenKey>(key);
    if (!open) return std::nullopt;
    target.hive = open->hive;
    base = open->path;
  }
  auto parts = SplitPath(base);
  if (subKey != nullptr)
    for (auto& p : SplitPath(subKey)) parts.push_back(p);
  target.path = JoinPath(parts);
  return target;
}

std::shared_ptr<OpenKey> FindOpen(HKEY key) { return detail::LookupHandleAs<OpenKey>(key); }

HKEY NewHandle(int hive, const std::string& path, REGSAM access) {
  return static_cast<HKEY>(detail::RegisterHandle(std::make_shared<OpenKey>(hive, path, access)));
}
}  // namespace

void SetRegistryFolder(const std::string& posixFolder) {
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  state.folder = posixFolder;
}

std::string RegistryFolder() {
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  return CurrentFolder(state);
}

}  // namespace win32

using namespace win32;

extern "C" {

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options, REGSAM access,
                     LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  const auto target = Resolve(key, subKey);
  if (!target) return ERROR_INVALID_HANDLE;
  const int hive = target->hive;
  const std::string& path = target->path;
  if (path.empty()) return ERROR_INVALID_PARAMETER;  // never the root itself
  std::string folder = CurrentFolder(state);
  std::string lower = detail::Lower(path);
  Hive current;
  bool existed = LoadHive(folder, hive, current) && current.keys.count(lower) != 0;
  std::string written = path;
  if (!existed) {
    LONG status = Modify(folder, hive, [&](Hive& h) {
      existed = h.keys.count(lower) != 0;
      written = AddKey(h, path).path;
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  } else {
    written = current.keys[lower].path;
  }
  if (disposition != nullptr) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = NewHandle(hive, written, access);
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  const auto target = Resolve(key, subKey);
  if (!target) return ERROR_INVALID_HANDLE;
  const int hive = target->hive;
  const std::string& path = target->path;
  if (path.empty()) return ERROR_FILE_NOT_FOUND;  // never the root itself
  Hive current;
  LoadHive(CurrentFolder(state), hive, current);
  auto it = current.keys.find(detail::Lower(path));
  if (it == current.keys.end()) return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(hive, it->second.path, access);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataSize) {
  if (data != nullptr && dataSize == nullptr) return ERROR_INVALID_PARAMETER;
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  auto open = FindOpen(key);
  if (open == nullptr) return RootIndex(key) >= 0 ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
  Hive current;
  LoadHive(CurrentFolder(state), open->hive, current);
  auto it = current.keys.find(detail::Lower(open->path));
  if (it == current.keys.end()) return ERROR_KEY_DELETED;
  std::string name = valueName != nullptr ? valueName : "";
  for (const auto& value : it->second.values) {
    if (!detail::EqualNoCase(value.name, name)) continue;
    if (type != nullptr) *type = value.type;
    DWORD size = static_cast<DWORD>(value.data.size());
    if (data != nullptr && *dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (data != nullptr && size > 0) std::memcpy(data, value.data.data(), size);
    if (dataSize != nullptr) *dataSize = size;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD dataSize) {
  if (data == nullptr && dataSize > 0) return ERROR_INVALID_PARAMETER;
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  auto open = FindOpen(key);
  if (open == nullptr) return RootIndex(key) >= 0 ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  Value value;
  value.name = valueName != nullptr ? valueName : "";
  value.type = type;
  if (dataSize > 0) value.data.assign(reinterpret_cast<const char*>(data), dataSize);
  std::string lower = detail::Lower(open->path);
  return Modify(CurrentFolder(state), open->hive, [&](Hive& h) -> LONG {
    auto it = h.keys.find(lower);
    if (it == h.keys.end()) return ERROR_KEY_DELETED;
    for (auto& v : it->second.values)
      if (detail::EqualNoCase(v.name, value.name)) {
        v.type = value.type;  // the name keeps the case it was first written with
        v.data = value.data;
        return ERROR_SUCCESS;
      }
    it->second.values.push_back(value);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  auto open = FindOpen(key);
  if (open == nullptr) return RootIndex(key) >= 0 ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_HANDLE;
  if ((open->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  std::string name = valueName != nullptr ? valueName : "";
  std::string lower = detail::Lower(open->path);
  return Modify(CurrentFolder(state), open->hive, [&](Hive& h) -> LONG {
    auto it = h.keys.find(lower);
    if (it == h.keys.end()) return ERROR_KEY_DELETED;
    auto& values = it->second.values;
    for (auto v = values.begin(); v != values.end(); ++v)
      if (detail::EqualNoCase(v->name, name)) {
        values.erase(v);
        return ERROR_SUCCESS;
      }
    return ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  if (subKey == nullptr || *subKey == '\0') return ERROR_INVALID_PARAMETER;
  auto& state = Registry();
  std::lock_guard lock(state.mutex);
  const auto target = Resolve(key, subKey);
  if (!target) return ERROR_INVALID_HANDLE;
  const int hive = target->hive;
  const std::string& path = target->path;
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  std::string lower = detail::Lower(path);
  return Modify(CurrentFolder(state), hive, [&](Hive& h) -> LONG {
    auto it = h.keys.find(lower);
    if (it == h.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto child = h.keys.lower_bound(lower + "\\");
    if (child != h.keys.end() && child->first.compare(0, lower.size() + 1, lower + "\\") == 0)
      return ERROR_ACCESS_DENIED;  // a key with subkeys is not deleted
    // Damaged lines are not the key's own: they move to the key above it.
    auto& keep = it == h.keys.begin() ? h.unparsed : std::prev(it)->second.unparsed;
    keep.insert(keep.end(), it->second.unparsed.begin(), it->second.unparsed.end());
    h.keys.erase(it);
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  if (RootIndex(key) >= 0) return ERROR_SUCCESS;
  if (!FindOpen(key) || !detail::ReleaseHandle(key)) return ERROR_INVALID_HANDLE;
  return ERROR_SUCCESS;
}

}  // extern "C"
