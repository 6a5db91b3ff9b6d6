// The fog of the demo's fog variant, shared by the maker and the picture test.
#pragma once

#include <cstdint>

namespace zlvdemo {

// Linear fog over the camera's distance; the objects stand about six units away.
inline constexpr float kDemoFogStart = 1.0f;
inline constexpr float kDemoFogEnd = 10.0f;
// Teal, 0x00BBGGRR as the camera's SetFogColor takes it: far from the demo
// colour of the probed frame (a red) and from the checker's beige and orange.
inline constexpr int kDemoFogRed = 0x20, kDemoFogGreen = 0xA0, kDemoFogBlue = 0xC0;
inline constexpr uint32_t kDemoFogColour = uint32_t(kDemoFogBlue) << 16 | uint32_t(kDemoFogGreen) << 8 | kDemoFogRed;

}  // namespace zlvdemo
