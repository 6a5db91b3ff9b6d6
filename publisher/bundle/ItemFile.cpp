#include "ItemFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace {

std::mutex hooksLock;
ItemFileHooks hooks;

ItemFileHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(hooksLock);
  return hooks;
}

constexpr std::string_view kTemporarySuffix = ".part";

// Takes "<sep><digits>" off the end of name; false when it does not end so.
bool TakeNumber(std::string_view& name, char separator, uint64_t& value) {
  const size_t at = name.rfind(separator);
  if (at == std::string_view::npos || at + 1 == name.size() || name.size() - at - 1 > 10) return false;
  value = 0;
  for (const char c : name.substr(at + 1)) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  name = name.substr(0, at);
  return true;
}

// The writer's pid in ".<name>.<pid>-<n>.part", or 0 when name is not such a
// file.
pid_t WriterOf(std::string_view name) {
  if (name.size() <= kTemporarySuffix.size() || name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix)
    return 0;
  name.remove_suffix(kTemporarySuffix.size());
  uint64_t counter = 0, pid = 0;
  if (!TakeNumber(name, '-', counter) || !TakeNumber(name, '.', pid) || name.size() < 2 || name.front() != '.') return 0;
  return pid > 0 && pid <= 0x7FFFFFFF ? static_cast<pid_t>(pid) : 0;
}

// Opened without following a link, as a regular file whose lock was free;
// the lock is held until the descriptor is closed.
int OpenUnheld(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void SetItemFileHooks(ItemFileHooks newHooks) {
  std::lock_guard<std::mutex> lock(hooksLock);
  hooks = std::move(newHooks);
}

std::optional<uint64_t> FreeSpace(const std::string& folder) {
  if (const ItemFileHooks current = CurrentHooks(); current.freeSpace) return current.freeSpace(folder);
  struct statvfs info {};
  int result;
  do {
    result = statvfs(folder.c_str(), &info);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::nullopt;
  return uint64_t{info.f_bavail} * uint64_t{info.f_frsize};
}

// ".<name>.<pid>-<n>.part" in the item's folder (the name cut to keep within
// the file system's 255 bytes): hidden, and on the same file system, so that
// the rename is atomic. O_EXCL makes a new file whatever a name left from an
// earlier run holds.
ItemFile::ItemFile(const std::string& posixPath, bool program) : path_(posixPath) {
  const size_t slash = path_.find_last_of('/');
  if (path_.empty() || slash + 1 >= path_.size()) {
    error_ = EINVAL;
    return;
  }
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    temporary_ = path_.substr(0, slash + 1) + "." + path_.substr(slash + 1, 200) + "." + std::to_string(getpid()) + "-" +
                 std::to_string(counter++) + ".part";
    fd_ = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, program ? 0777 : 0666);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = errno;
    temporary_.clear();
    return;
  }
  // Tells a later run's clean-up that this file is being written.
  flock(fd_, LOCK_EX);
}

// The writer named in the file must have ended (another user's writer counts
// as running) and the file's lock must be free: a writer in another pid
// namespace, or one whose pid was given again, keeps its file.
int RemoveLeftoverItemFiles(const std::string& posixFolder) {
  const int folder = open(posixFolder.empty() ? "." : posixFolder.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return 0;
  DIR* entries = fdopendir(folder);
  if (entries == nullptr) {
    close(folder);
    return 0;
  }
  int removed = 0;
  while (const dirent* entry = readdir(entries)) {
    const pid_t writer = WriterOf(entry->d_name);
    if (writer == 0 || kill(writer, 0) == 0 || errno != ESRCH) continue;
    const int fd = OpenUnheld(folder, entry->d_name);
    if (fd < 0) continue;
    if (unlinkat(folder, entry->d_name, 0) == 0) ++removed;
    close(fd);
  }
  closedir(entries);
  return removed;
}

ItemFile::~ItemFile() {
  if (fd_ >= 0) Discard();
}

void ItemFile::Discard() {
  close(fd_);
  fd_ = -1;
  unlink(temporary_.c_str());
}

bool ItemFile::Write(const uint8_t* bytes, size_t size) {
  if (fd_ < 0) return false;
  const auto write = CurrentHooks().write;
  while (size > 0) {
    const size_t piece = std::min(size, kWritePieceSize);
    const ssize_t n = write ? write(fd_, bytes, piece) : ::write(fd_, bytes, piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;  // a write that takes nothing has no room
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ItemFile::Finish() {
  if (fd_ < 0) return false;
  const int fd = std::exchange(fd_, -1);
  if (close(fd) == 0 && rename(temporary_.c_str(), path_.c_str()) == 0) return true;
  error_ = errno;
  unlink(temporary_.c_str());
  return false;
}
