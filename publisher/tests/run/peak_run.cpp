// peak_run PROGRAM [ARG...]: runs the program and writes the peak resident
// memory of it and of what it waited for ("peak_kib=N") to standard error,
// then ends with its exit code. A test cannot measure this of a child it
// forks itself: the peak of the test's own memory goes with the fork.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 125;
  pid_t child = 0;
  if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0) return 126;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 126;
  std::fprintf(stderr, "peak_kib=%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
