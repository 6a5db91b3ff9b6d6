// A program for the process tests: writes its arguments (after the program
// name, each followed by "|"), its current folder and its own file to the file
// named by PROBE_OUT, then ends with the exit code PROBE_EXIT (default 0).
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (const char* out = std::getenv("PROBE_OUT")) {
    if (FILE* f = std::fopen(out, "w")) {
      for (int i = 1; i < argc; ++i) std::fprintf(f, "%s|", argv[i]);
      char cwd[PATH_MAX];
      std::fprintf(f, "\n%s\n", getcwd(cwd, sizeof(cwd)) != nullptr ? cwd : "?");
      char self[PATH_MAX];
      ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
      self[n > 0 ? n : 0] = '\0';
      std::fprintf(f, "%s\n", self);
      std::fclose(f);
    }
  }
  // The loader's path it was started with, to the file named by PROBE_PATH_OUT.
  if (const char* out = std::getenv("PROBE_PATH_OUT")) {
    if (FILE* f = std::fopen(out, "w")) {
      const char* path = std::getenv("LD_LIBRARY_PATH");
      std::fprintf(f, "%s", path != nullptr ? path : "<unset>");
      std::fclose(f);
    }
  }
  const char* code = std::getenv("PROBE_EXIT");
  return code != nullptr ? std::atoi(code) : 0;
}
