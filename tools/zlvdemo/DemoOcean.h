// The ocean variant of the demo ("demo\DemoOcean.zlv"), shared by the maker
// and the picture test: the ocean effect of the shader surface under a sky
// cube map, its waves moved by the demo clock, seen from above the sea.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "DemoMeshes.h"

namespace zlvdemo {

// The sky behind the sea, 0xRRGGBB: the clear colour of the frame.
inline constexpr unsigned kOceanSkyColour = 0xA8C8E8;
// The sky cube's faces, each kOceanSkyFace pixels square.
inline constexpr int kOceanSkyFace = 64;
// The camera, 80 units above the sea and 450 behind its middle, looking a
// little down towards +z.
inline constexpr float kOceanCameraHeight = 80.0f, kOceanCameraBack = -450.0f, kOceanCameraPitch = -0.2f;

// The sky cube as the texture stand-in's horizontal cross: +Y above the
// second column; -X, +Z, +X, -Z in the middle row; -Y below. The effect
// multiplies the reflection by up to four (its environment intensity) at a
// grazing view, so the sky is stored at a quarter of its look: a deep blue
// zenith, the sides fading from blue overhead to a pale horizon, a sun low
// over the horizon of +Z (where the camera looks) bright enough to glitter,
// a dark -Y.
inline std::vector<unsigned char> OceanSkyBmp() {
  constexpr int f = kOceanSkyFace;
  const auto mix = [](unsigned a, unsigned b, float t) {
    unsigned out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const float v = float(a >> shift & 0xFF) * (1 - t) + float(b >> shift & 0xFF) * t;
      out |= unsigned(v + 0.5f) << shift;
    }
    return out;
  };
  return Bmp(4 * f, 3 * f, [&](int x, int yFromBottom) -> unsigned {
    const int y = 3 * f - 1 - yFromBottom;  // rows from the top of the cross
    const int column = x / f, row = y / f, u = x % f, v = y % f;
    if (row == 0) return column == 1 ? 0x0C1C30 : 0;
    if (row == 2) return column == 1 ? 0x080C10 : 0;
    unsigned colour = mix(0x132336, 0x363A3D, float(v) / float(f - 1));
    if (column == 1) {  // +Z: the sun
      const float dx = float(u) - f / 2.0f, dy = float(v) - f * 0.78f;
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d < f * 0.18f) colour = mix(0xA09880, colour, std::max(0.0f, d / (f * 0.18f) - 0.4f));
    }
    return colour;
  });
}

}  // namespace zlvdemo
