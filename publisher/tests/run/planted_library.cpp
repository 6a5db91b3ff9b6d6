// A library planted beside a published program under the name of one that the
// program loads. Loaded at all, it leaves a mark in the file that
// ZELVO_TEST_PLANTED_MARK names.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void LeaveMark() {
  const char* mark = std::getenv("ZELVO_TEST_PLANTED_MARK");
  if (mark == nullptr) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

}  // namespace
