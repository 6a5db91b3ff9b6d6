// The textures of the demo's Dot3 variant, written as PNG files: a normal map
// of round bumps and the lighting texture that the Dot3 pixel program looks
// diffuse light (colour, along u) and specular light (alpha, along v) up in.
#pragma once

#include <string>

namespace zlvdemo {

inline constexpr const char* kDot3NormalsFile = "Dot3Normals.png";
inline constexpr const char* kDot3LightingFile = "Dot3Lighting.png";

// False when a file could not be written.
bool WriteDot3Normals(const std::string& path, int size, int bumps);
bool WriteDot3Lighting(const std::string& path, int size);

}  // namespace zlvdemo
