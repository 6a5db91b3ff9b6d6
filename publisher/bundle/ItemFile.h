// The file an item is written to: its room is checked first, the bytes go to
// a new file of a temporary name beside it, and only a file written whole
// takes the item's name, replacing whatever held it (a link is replaced, never
// written through). A program killed part way leaves no cut file under the
// item's name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The largest piece handed to one write(2). The page cache takes a large
// write as large pages, which a virtual machine that returns free memory to
// its host in large blocks must first get back: one 32 MiB write was measured
// 10 to 30 times slower than the same bytes in pieces of 1 MiB or less.
inline constexpr size_t kWritePieceSize = 512u << 10;

// Free bytes that an unprivileged writer may still fill in folder (POSIX
// path); nullopt when the file system cannot be asked.
std::optional<uint64_t> FreeSpace(const std::string& folder);

// Tests stand in for the file system through these; an empty member keeps the
// real call. freeSpace answers FreeSpace; write answers as write(2) does,
// with errno set on a failure.
struct ItemFileHooks {
  std::function<std::optional<uint64_t>(const std::string& folder)> freeSpace;
  std::function<ssize_t(int fd, const void* bytes, size_t size)> write;
};
void SetItemFileHooks(ItemFileHooks hooks);

// Removes from posixFolder the temporary files that killed writers left: only
// regular files named as ItemFile names them whose writer has ended and whose
// lock nobody holds. Links (the folder's own name included) are not followed.
// Returns the number removed.
int RemoveLeftoverItemFiles(const std::string& posixFolder);

class ItemFile {
 public:
  // Creates the temporary file; its rights follow the umask as any new file's
  // do (programs with the execute rights). The writer holds a lock on it
  // until it is finished or removed.
  ItemFile(const std::string& posixPath, bool program);
  // A file that was not finished is removed.
  ~ItemFile();
  ItemFile(const ItemFile&) = delete;
  ItemFile& operator=(const ItemFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  // All bytes (in pieces of at most kWritePieceSize), or false with the
  // reason in Error().
  bool Write(const uint8_t* bytes, size_t size);
  // Closes the file and renames it to the item's name; false (the file
  // removed) when that failed.
  bool Finish();
  // errno of the failure that ended the writing; 0 while there was none.
  int Error() const { return error_; }

 private:
  void Discard();

  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  int error_ = 0;
};
