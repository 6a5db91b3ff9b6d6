#include "ItemFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace {

std::mutex hooksLock;
ItemFileHooks hooks;

ItemFileHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(hooksLock);
  return hooks;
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
  }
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
