// Bytes written by hand as hex pairs ("0A 1B 2C"); blanks and line breaks
// between the pairs are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo_test {

inline std::vector<uint8_t> Hex(const char* text) {
  std::vector<uint8_t> out;
  for (const char* p = text; *p;) {
    if (*p == ' ' || *p == '\n') {
      ++p;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    p += 2;
  }
  return out;
}

}  // namespace zelvo_test
