// Where a bundle item is written: always inside the target folder.
#pragma once

#include <optional>
#include <string>

inline constexpr size_t kMaxItemPath = 399;

// target + "\" + name with every '/' turned into '\'. Leading separators of
// the name are dropped, so that "\Channels\X.dll" stays below the target.
// Refused (nullopt): no or an empty name, a ".." component, a ':' anywhere
// in the name, or a result longer than kMaxItemPath characters.
std::optional<std::string> ItemPath(const std::string& targetFolder, const char* name);
