#include "ItemFile.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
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

ItemFile::ItemFile(const std::string& posixPath, bool program) : path_(posixPath) {
  if (path_.empty()) return;
  fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, program ? 0700 : 0600);
  if (fd_ < 0) error_ = errno;
}

ItemFile::~ItemFile() {
  if (fd_ >= 0) Discard();
}

void ItemFile::Discard() {
  close(fd_);
  fd_ = -1;
  unlink(path_.c_str());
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
  if (close(fd) == 0) return true;
  error_ = errno;
  unlink(path_.c_str());
  return false;
}
