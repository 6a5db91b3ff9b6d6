// A child program on a pseudo-terminal, as a person at a terminal runs it:
// standard input, output and error are the terminal, what it writes is read
// as it comes, and lines are typed to it. Every wait is bounded, so a test
// that waits for a question that never comes fails instead of hanging.
// Link with util (openpty, login_tty).
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "zelvo_test/child_process.h"
#include "zelvo_test/time_scale.h"

namespace zelvo_test {

class PtyChild {
 public:
  // Starts program with args in folder. The terminal does not echo what is
  // typed, so the output holds only what the program writes ("\r\n" read
  // as "\n").
  PtyChild(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
           const EnvChanges& changes) {
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = ChildEnvironment(changes);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int terminal = -1;
    winsize size{24, 120, 0, 0};
    if (openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) return;
    termios modes{};
    tcgetattr(terminal, &modes);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(terminal, TCSANOW, &modes);
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      if (login_tty(terminal) != 0 || chdir(folder.c_str()) != 0) _exit(126);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    close(terminal);
    if (pid_ < 0) {
      close(master_);
      master_ = -1;
    }
  }
  ~PtyChild() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  const std::string& Output() const { return output_; }

  // Waits until the output after the last text waited for holds text; false
  // when it has not come within seconds (stretched by the time scale) or the
  // program closed the terminal first.
  bool WaitFor(const std::string& text, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + Seconds(seconds);
    for (;;) {
      if (const size_t at = output_.find(text, seen_); at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) return false;
    }
  }

  // Types line and Return.
  void Type(const std::string& line) { Write(line + "\n"); }
  // The end of input: Ctrl+D at the start of a line.
  void EndInput() { Write(std::string(1, '\x04')); }

  // Reads the output to its end and gives the exit code; -1 when the program
  // had to be killed after seconds or did not end by itself.
  int Finish(int seconds = 30) {
    if (pid_ <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + Seconds(seconds);
    auto left = [&end] {
      return static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    };
    while (left() > 0 && ReadSome(left())) {
    }
    int status = 0;
    pid_t ended = 0;
    // The terminal may close a moment before the program has ended.
    while ((ended = waitpid(pid_, &status, WNOHANG)) == 0 && left() > 0) usleep(10000);
    const bool byItself = ended == pid_;
    if (!byItself) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    return byItself && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  void Write(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // Reads what has come within timeoutMs; false once the terminal is closed.
  bool ReadSome(int timeoutMs) {
    if (master_ < 0) return false;
    pollfd in{master_, POLLIN, 0};
    const int ready = poll(&in, 1, timeoutMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return true;
    char chunk[4096];
    const ssize_t n = ready > 0 ? read(master_, chunk, sizeof chunk) : -1;
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;  // EIO: every writer on the terminal side is gone
    for (ssize_t i = 0; i < n; ++i)
      if (chunk[i] != '\r') output_ += chunk[i];
    return true;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

}  // namespace zelvo_test
