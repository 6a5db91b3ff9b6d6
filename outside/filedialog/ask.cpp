#include "ask.h"

#include <cstring>
#include <filesystem>
#include <string>

#include "win32_ext.h"

namespace filedialog {

int AskForFile(std::FILE* in, std::FILE* out, const char* filter, const char* defaultExtension, char* path) {
  if (path == nullptr) return 0;
  path[0] = '\0';
  std::fprintf(out, "%s - file to open (empty to cancel): ", filter != nullptr ? filter : "");
  std::fflush(out);
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF && c != '\n';) line += static_cast<char>(c);
  return TakeAnswer(line, defaultExtension, path);
}

int TakeAnswer(std::string line, const char* defaultExtension, char* path) {
  if (path == nullptr) return 0;
  path[0] = '\0';
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return 0;
  line.erase(0, start);

  std::string windows;
  if (line.size() >= 2 && line[1] == ':') {
    windows = line;  // already a Windows path
  } else {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(line, error);
    if (error) return 0;
    windows = win32::ToWindowsPath(absolute.lexically_normal().string());
  }
  size_t name = windows.find_last_of("\\/");
  std::string file = name == std::string::npos ? windows : windows.substr(name + 1);
  if (defaultExtension != nullptr && *defaultExtension != '\0' && file.find('.') == std::string::npos)
    windows += std::string(".") + defaultExtension;
  if (windows.size() >= MAX_PATH) {
    std::fprintf(stderr, "The path is longer than %d characters.\n", MAX_PATH - 1);
    return 0;
  }
  std::memcpy(path, windows.c_str(), windows.size() + 1);
  return 1;
}

std::vector<std::string> FilterPatterns(const char* filter, const char* defaultExtension) {
  std::vector<std::string> patterns;
  const std::string text = filter != nullptr ? filter : "";
  const size_t open = text.rfind('(');
  const size_t close = open == std::string::npos ? std::string::npos : text.find(')', open);
  if (close != std::string::npos) {
    const std::string inside = text.substr(open + 1, close - open - 1);
    for (size_t from = 0; from <= inside.size();) {
      size_t end = inside.find(';', from);
      if (end == std::string::npos) end = inside.size();
      std::string pattern = inside.substr(from, end - from);
      while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
      while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
      if (!pattern.empty()) patterns.push_back(pattern);
      from = end + 1;
    }
  }
  if (patterns.empty() && defaultExtension != nullptr && *defaultExtension != '\0')
    patterns.push_back(std::string("*.") + defaultExtension);
  return patterns;
}

}  // namespace filedialog
