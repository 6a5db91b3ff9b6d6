// Process start: CreateProcessA over posix_spawn of a resolved absolute
// program path (never through a shell), process handles, exit codes, waits.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "win32_internal.h"

extern char** environ;

namespace win32::detail {
namespace {

struct ProcessObject : HandleObject {
  pid_t pid = 0;
  std::mutex mutex;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;

  // Collects the exit status when the process has ended; true once it has.
  bool TryReap() {
    std::lock_guard lock(mutex);
    if (ended) return true;
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    ended = true;
    if (r < 0)
      exitCode = 1;  // collected elsewhere: its code is lost
    else if (WIFEXITED(status))
      exitCode = static_cast<DWORD>(WEXITSTATUS(status));
    else
      exitCode = 128u + static_cast<DWORD>(WTERMSIG(status));
    return true;
  }

  ~ProcessObject() override {
    // The last handle is closed while the process runs: collect it when it
    // ends, so that it does not stay behind as a zombie.
    if (!TryReap()) std::thread([p = pid] { waitpid(p, nullptr, 0); }).detach();
  }
};

// The thread handle of a started process: stands for its process.
struct ThreadObject : HandleObject {
  std::shared_ptr<ProcessObject> process;
};

std::shared_ptr<ProcessObject> ProcessOf(HANDLE handle) {
  if (auto p = LookupHandleAs<ProcessObject>(handle)) return p;
  if (auto t = LookupHandleAs<ThreadObject>(handle)) return t->process;
  return nullptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program token of a command line: a quoted run up to the closing quote,
// else the text up to the first blank.
std::string ProgramToken(const std::string& line, size_t& pos) {
  pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  std::string token;
  if (pos < line.size() && line[pos] == '"') {
    size_t end = line.find('"', pos + 1);
    if (end == std::string::npos) end = line.size();
    token = line.substr(pos + 1, end - pos - 1);
    pos = std::min(end + 1, line.size());
  } else {
    size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos])) ++pos;
    token = line.substr(start, pos - start);
  }
  return token;
}

// The arguments after the program token, by the Windows run-time's rules:
// 2n backslashes before a quote give n backslashes and the quote toggles
// quoting; 2n+1 give n backslashes and a literal quote; "" inside quotes is a
// literal quote; other backslashes are literal.
std::vector<std::string> Arguments(const std::string& line, size_t pos) {
  std::vector<std::string> args;
  for (;;) {
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (pos < line.size() && (quoted || !IsBlank(line[pos]))) {
      if (line[pos] == '\\') {
        size_t n = 0;
        while (pos < line.size() && line[pos] == '\\') ++n, ++pos;
        if (pos < line.size() && line[pos] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++pos;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (line[pos] == '"') {
        if (quoted && pos + 1 < line.size() && line[pos + 1] == '"') {
          arg += '"';
          pos += 2;
        } else {
          quoted = !quoted;
          ++pos;
        }
      } else {
        arg += line[pos++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

bool IsProgram(const std::string& posix) {
  struct stat st{};
  return !posix.empty() && stat(posix.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(posix.c_str(), X_OK) == 0;
}

bool EndsWithExe(const std::string& name) {
  return name.size() > 4 && EqualNoCase(std::string_view(name).substr(name.size() - 4), ".exe");
}

// A Windows program name as a POSIX file, or "".
std::string ProgramFile(const std::string& windowsPath) {
  std::string posix = AbsolutePosix(win32::ToPosixPath(windowsPath));
  return IsProgram(posix) ? posix : std::string();
}

std::vector<std::string> ProgramSearchFolders() {
  std::vector<std::string> folders{win32::ToWindowsPath(ProgramFolder()), win32::ToWindowsPath(AbsolutePosix(".")),
                                   win32::ToWindowsPath(SystemFolder())};
  for (std::string& entry : PathFolders()) folders.push_back(std::move(entry));
  return folders;
}

// The name as written, else (the port's programs carry no extension) without
// ".exe"; a file of the exact name anywhere on the search wins over the
// shorter name.
std::string ResolveProgram(const std::string& name, bool search) {
  if (name.empty()) return std::string();
  std::vector<std::string> names{name};
  if (EndsWithExe(name)) names.push_back(name.substr(0, name.size() - 4));
  bool hasPath = name.find_first_of("\\/:") != std::string::npos;
  for (const auto& candidate : names) {
    if (hasPath || !search) {
      std::string found = ProgramFile(candidate);
      if (!found.empty()) return found;
      continue;
    }
    for (std::string folder : ProgramSearchFolders()) {
      if (!folder.empty() && folder.back() != '\\') folder += '\\';
      std::string found = ProgramFile(folder + candidate);
      if (!found.empty()) return found;
    }
  }
  return std::string();
}

// "A=B\0C=D\0\0" as an environment list.
std::vector<std::string> EnvironmentBlock(const char* block) {
  std::vector<std::string> vars;
  for (const char* p = block; *p != '\0'; p += std::strlen(p) + 1) vars.emplace_back(p);
  return vars;
}

// The child's environment: the given block, else this process's. The loader's
// path also names this process's system folder, so that a program it starts
// outside any runtime tree (a viewer written out of a bundle) finds the same
// platform layer, as every Windows program finds the system folder.
std::vector<std::string> ChildEnvironment(const void* block) {
  std::vector<std::string> vars;
  if (block != nullptr) {
    vars = EnvironmentBlock(static_cast<const char*>(block));
  } else {
    for (char** e = environ; *e != nullptr; ++e) vars.emplace_back(*e);
  }
  const std::string name = "LD_LIBRARY_PATH=";
  const std::string system = SystemFolder();
  auto path = std::find_if(vars.begin(), vars.end(), [&](const std::string& v) { return v.rfind(name, 0) == 0; });
  if (path == vars.end()) {
    vars.push_back(name + system);
    return vars;
  }
  std::istringstream folders(path->substr(name.size()));
  for (std::string folder; std::getline(folders, folder, ':');)
    if (folder == system) return vars;
  if (path->size() > name.size()) *path += ':';
  *path += system;
  return vars;
}

}  // namespace
}  // namespace win32::detail

using namespace win32::detail;

extern "C" {

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                    BOOL inheritHandles, DWORD, LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA,
                    LPPROCESS_INFORMATION processInformation) {
  if ((applicationName == nullptr && commandLine == nullptr) || processInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string line = commandLine != nullptr ? commandLine : "";
  size_t rest = 0;
  std::string token = ProgramToken(line, rest);
  // With an application name, the name is used as given (no search) and the
  // whole command line, its first token included, is what the program sees.
  std::string program =
      applicationName != nullptr ? ResolveProgram(applicationName, false) : ResolveProgram(token, true);
  if (program.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }

  std::vector<std::string> args{program};
  if (commandLine != nullptr) {
    auto more = Arguments(line, rest);
    args.insert(args.end(), more.begin(), more.end());
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings = ChildEnvironment(environment);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  char** env = envp.data();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string folder;
  if (currentDirectory != nullptr) {
    folder = win32::ToPosixPath(currentDirectory);
    struct stat st{};
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      posix_spawn_file_actions_destroy(&actions);
      SetLastError(267);  // ERROR_DIRECTORY
      return FALSE;
    }
    folder = AbsolutePosix(folder);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  }
  // Without inheritance the child gets the standard streams only.
  if (!inheritHandles) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The child starts with no blocked signals and default dispositions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), env);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    SetLastError(ErrorFromErrno(error));
    return FALSE;
  }

  auto process = std::make_shared<ProcessObject>();
  process->pid = pid;
  auto thread = std::make_shared<ThreadObject>();
  thread->process = process;
  processInformation->hProcess = RegisterHandle(process);
  processInformation->hThread = RegisterHandle(thread);
  processInformation->dwProcessId = static_cast<DWORD>(pid);
  processInformation->dwThreadId = static_cast<DWORD>(pid);
  return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
  auto p = ProcessOf(process);
  if (p == nullptr || exitCode == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  p->TryReap();
  std::lock_guard lock(p->mutex);
  *exitCode = p->exitCode;
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto p = ProcessOf(handle);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  // A pidfd wakes the wait when the process ends; without one, poll.
  int pidfd = static_cast<int>(syscall(SYS_pidfd_open, p->pid, 0));
  DWORD result = WAIT_TIMEOUT;
  for (;;) {
    if (p->TryReap()) {
      result = WAIT_OBJECT_0;
      break;
    }
    int slice = 10;
    if (milliseconds != INFINITE) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      slice = static_cast<int>(std::min<long long>(left, pidfd >= 0 ? 1000 : 10));
    } else if (pidfd >= 0) {
      slice = 1000;
    }
    if (pidfd >= 0) {
      pollfd fd{pidfd, POLLIN, 0};
      poll(&fd, 1, slice);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
  }
  if (pidfd >= 0) close(pidfd);
  return result;
}

}  // extern "C"
