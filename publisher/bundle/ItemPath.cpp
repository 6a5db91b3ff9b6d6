#include "ItemPath.h"

#include <string_view>

std::optional<std::string> ItemPath(const std::string& targetFolder, const char* name) {
  if (name == nullptr) return std::nullopt;
  std::string_view rest(name);
  while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
  if (rest.empty() || rest.find(':') != std::string_view::npos) return std::nullopt;

  std::string relative;
  relative.reserve(rest.size());
  size_t componentStart = 0;
  for (size_t i = 0; i <= rest.size(); ++i) {
    const bool end = i == rest.size();
    const char c = end ? '\\' : rest[i];
    if (c == '\\' || c == '/') {
      if (rest.substr(componentStart, i - componentStart) == "..") return std::nullopt;
      componentStart = i + 1;
      if (!end) relative += '\\';
    } else {
      relative += c;
    }
  }
  std::string path = targetFolder;
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path += '\\';
  path += relative;
  if (path.size() > kMaxItemPath) return std::nullopt;
  return path;
}
