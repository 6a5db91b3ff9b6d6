// Questions on the terminal: the front end of dialogs and question boxes
// where no window can show them.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "win32_internal.h"

namespace win32::detail {

namespace {

struct Input {
  std::mutex mutex;
  std::string pending;  // typed ahead: read, not yet answered
  bool ended = false;
};
Input& TheInput() {
  static Input* input = new Input;
  return *input;
}

// The next line of pending, without its end of line.
std::optional<std::string> TakeLine(std::string& pending) {
  const size_t end = pending.find('\n');
  if (end == std::string::npos) return std::nullopt;
  std::string line = pending.substr(0, end);
  pending.erase(0, end + 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

bool OnTerminal() { return isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1; }

std::optional<std::string> AskTerminal(const std::string& prompt) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  auto& input = TheInput();
  std::lock_guard lock(input.mutex);
  for (;;) {
    if (std::optional<std::string> line = TakeLine(input.pending)) return line;
    if (input.ended) {
      if (input.pending.empty()) return std::nullopt;
      std::string last;
      last.swap(input.pending);  // a last line without its end of line
      return last;
    }
    // The read never waits long while toolkit windows need their events.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&in, 1, DialogWindowsOpen() ? 20 : -1);
    if (ready == 0 || (ready < 0 && errno == EINTR)) {
      PumpDialogWindows();
      continue;
    }
    char chunk[512];
    const ssize_t n = ready > 0 ? read(STDIN_FILENO, chunk, sizeof chunk) : -1;
    if (n > 0) {
      input.pending.append(chunk, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      input.ended = true;  // the end of input, a terminal hung up (EIO) or gone
    }
  }
}

}  // namespace win32::detail
