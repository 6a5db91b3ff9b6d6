// A whole file's bytes; empty when it cannot be read.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace zelvo_test {

// The regular file's bytes, read at the size it had when opened: tests read
// whole programs, tens of MB under the sanitizers, so in as few reads as the
// system allows. Empty when the file is missing, not a regular file, cannot
// be read, or ends before that size: never a part of it.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  // Not blocked by a FIFO without a writer: it is no regular file.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<uint8_t> data;
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    data.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = read(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done != data.size()) data.clear();
  }
  close(fd);
  return data;
}

}  // namespace zelvo_test
