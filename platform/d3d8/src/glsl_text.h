// Pieces of GLSL text shared by the translations of shader tokens.
#pragma once

#include <cstdio>
#include <string>

#include "shader_tokens.h"

namespace d3d8shader::glsl {

// A float literal that GLSL 1.20 reads back as the same float.
inline std::string Float(float f) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", double(f));
  std::string s = text;
  if (s.find_first_of(".eE") == std::string::npos && s.find_first_of("ni") == std::string::npos) s += ".0";
  return s;
}

// ".yzwx" for a swizzle other than the identity, "" for the identity.
inline std::string Swizzle(const BYTE (&swizzle)[4]) {
  static const char kComponents[] = "xyzw";
  if (swizzle[0] == 0 && swizzle[1] == 1 && swizzle[2] == 2 && swizzle[3] == 3) return "";
  std::string s = ".";
  for (BYTE c : swizzle) s += kComponents[c & 3];
  return s;
}

// The components of a write mask, "xyz" for bits 0 to 2.
inline std::string Mask(DWORD mask) {
  static const char kComponents[] = "xyzw";
  std::string m;
  for (int c = 0; c < 4; ++c)
    if (mask & (1u << c)) m += kComponents[c];
  return m;
}

}  // namespace d3d8shader::glsl
