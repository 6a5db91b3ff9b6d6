// The command-line conventions of our programs: --help (or -h) prints the
// usage on stdout, --version the version, and an option the program does not
// know is named on one line with exit code 2.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zelvo_cli {

inline constexpr const char* kVersion = ZELVO_VERSION;

// Whether an argument is written as an option. Negative numbers are values.
inline bool LooksLikeOption(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  char* end = nullptr;
  const std::string arg0(arg);
  std::strtod(arg0.c_str(), &end);
  return *end != '\0';
}

// Handles the shared options before the program reads its own arguments.
// Returns the exit code when the program must end now, else -1.
inline int StandardOptions(int argc, char** argv, const char* program, const char* usage,
                           std::initializer_list<std::string_view> known = {}) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", program, kVersion);
      return 0;
    }
  }
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!LooksLikeOption(arg)) continue;
    bool isKnown = false;
    for (std::string_view k : known) isKnown = isKnown || arg == k;
    if (!isKnown) {
      std::fprintf(stderr, "%s: unknown option '%s' (see %s --help)\n", program, argv[i], program);
      return 2;
    }
  }
  return -1;
}

}  // namespace zelvo_cli
