// A child program run with a scripted environment in a given folder, its
// output (stdout and stderr, its own children's included) read until every
// writer has closed it, and its exit code.
#pragma once

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zelvo_test/time_scale.h"

extern char** environ;

namespace zelvo_test {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct RunResult {
  int exitCode = -1;  // -1: did not end by itself (killed at the bound) or did not start
  std::string output;
};

// Environment of the child: the test's own, with the given names set (an
// empty optional removes the name).
using EnvChanges = std::map<std::string, std::optional<std::string>>;

inline std::vector<std::string> ChildEnvironment(const EnvChanges& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string name = entry.substr(0, entry.find('='));
    if (changes.count(name) == 0) env.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (value) env.push_back(name + "=" + *value);
  return env;
}

// A child started without waiting; its output is read to the end by Finish.
struct Child {
  pid_t pid = -1;
  int output = -1;
  std::string spawnError;  // why it did not start
};

inline Child Start(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                   const EnvChanges& changes) {
  Child child;
  int fds[2];
  if (pipe(fds) != 0) {
    child.spawnError = "pipe failed";
    return child;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> argStrings{program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  auto envStrings = ChildEnvironment(changes);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  int error = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (error != 0) {
    close(fds[0]);
    child.pid = -1;
    child.spawnError = "spawn failed: " + std::string(std::strerror(error));
    return child;
  }
  child.output = fds[0];
  return child;
}

// Reads the output to its end and collects the exit code; kills the child
// after boundSeconds (stretched by the time scale).
inline RunResult Finish(Child& child, int boundSeconds) {
  RunResult result;
  if (child.pid < 0) {
    result.output = child.spawnError;
    return result;
  }
  auto deadline = std::chrono::steady_clock::now() + Seconds(boundSeconds);
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child.pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{child.output, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(child.output, buffer, sizeof(buffer));
    if (n <= 0) break;  // every writer (the program and its children) is done
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(child.output);
  child.output = -1;
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (!killed && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

// The id of a process that has ended: a child started and waited for.
inline pid_t EndedProcessId() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return pid;
}

// Runs program with args in folder; gives up (and kills it) after boundSeconds.
inline RunResult Run(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                     const EnvChanges& changes, int boundSeconds = 30) {
  Child child = Start(program, args, folder, changes);
  return Finish(child, boundSeconds);
}

}  // namespace zelvo_test
