#include "RunFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace run_folders {
namespace {

// Deeper trees than any run writes are left alone rather than followed.
constexpr int kMaxDepth = 32;

bool IsRunFolderName(const char* name) {
  const size_t prefix = sizeof kPrefix - 1;
  if (std::strncmp(name, kPrefix, prefix) != 0 || std::strlen(name) != prefix + 6) return false;
  for (const char* c = name + prefix; *c != '\0'; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
  return true;
}

bool OwnedBy(int fd, mode_t type) {
  struct stat info {};
  return fstat(fd, &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == geteuid();
}

bool IsEmpty(int fd) {
  const int listFd = dup(fd);
  DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (list == nullptr) {
    if (listFd >= 0) close(listFd);
    return false;
  }
  rewinddir(list);  // the copy shares its position with fd
  bool empty = true;
  while (dirent* entry = readdir(list))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) empty = false;
  closedir(list);
  return empty;
}

// Everything inside the folder open as fd, through descriptors only: a link
// is removed as the link it is, and nothing can swap a folder for a link on
// the way.
bool EmptyFolder(int fd, int depth) {
  if (depth > kMaxDepth) return false;
  const int listFd = dup(fd);
  if (listFd < 0) return false;
  DIR* list = fdopendir(listFd);
  if (list == nullptr) {
    close(listFd);
    return false;
  }
  rewinddir(list);
  bool emptied = true;
  while (dirent* entry = readdir(list)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (unlinkat(fd, name, 0) == 0) continue;
    if (errno != EISDIR && errno != EPERM) {
      emptied = false;
      continue;
    }
    const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      emptied = false;
      continue;
    }
    const bool inner = EmptyFolder(sub, depth + 1);
    close(sub);
    emptied = inner && unlinkat(fd, name, AT_REMOVEDIR) == 0 && emptied;
  }
  closedir(list);
  return emptied;
}

}  // namespace

int HoldFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  int result;
  do {
    result = flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return fd;
  close(fd);
  return -1;
}

void RemoveEndedRuns(const std::string& temporaryFolder) {
  const int temp = open(temporaryFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (temp < 0) return;
  const int listFd = dup(temp);
  DIR* list = listFd >= 0 ? fdopendir(listFd) : nullptr;
  if (list == nullptr) {
    if (listFd >= 0) close(listFd);
    close(temp);
    return;
  }
  while (dirent* entry = readdir(list)) {
    if (!IsRunFolderName(entry->d_name)) continue;
    const int folder = openat(temp, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    // Taken: the run that held it has ended. Held here, no run can take it
    // and begin writing while it is looked at and removed.
    if (OwnedBy(folder, S_IFDIR) && flock(folder, LOCK_EX | LOCK_NB) == 0 && !IsEmpty(folder) &&
        EmptyFolder(folder, 0))
      unlinkat(temp, entry->d_name, AT_REMOVEDIR);
    close(folder);
  }
  closedir(list);
  close(temp);
}

}  // namespace run_folders
