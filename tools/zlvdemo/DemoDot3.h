// The textures of the demo's shader variants, written as PNG files. Dot3: a
// normal map of round bumps and the lighting texture that the Dot3 pixel
// program looks diffuse light (colour, along u) and specular light (alpha,
// along v) up in. Water: the pool's field (grey at rest, alpha 0 where the
// water waves, 1 on the rim), the round drop and a sky as a cube cross.
#pragma once

#include <string>

namespace zlvdemo {

inline constexpr const char* kDot3NormalsFile = "Dot3Normals.png";
inline constexpr const char* kDot3LightingFile = "Dot3Lighting.png";

// False when a file could not be written.
bool WriteDot3Normals(const std::string& path, int size, int bumps);
bool WriteDot3Lighting(const std::string& path, int size);

inline constexpr const char* kWaterFieldFile = "WaterField.png";
inline constexpr const char* kWaterDropFile = "WaterDrop.png";
inline constexpr const char* kWaterSkyFile = "WaterSky.png";
bool WriteWaterField(const std::string& path, int size);
bool WriteWaterDrop(const std::string& path, int size);
// A horizontal cross of six faces of `face` pixels: four wide, three high.
bool WriteWaterSky(const std::string& path, int face);

}  // namespace zlvdemo
