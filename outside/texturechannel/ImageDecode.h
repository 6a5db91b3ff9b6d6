// Decoding of the image files a texture channel loads: PNG (through libpng)
// and uncompressed BMP (24 or 32 bits per pixel, or 8 with a palette). The
// bytes are outside input: every size is checked against the data, and
// images beyond the size limit are refused before anything is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace texture_image {

// Largest side and pixel count accepted.
inline constexpr uint32_t kMaxSide = 8192;
inline constexpr uint64_t kMaxPixels = 16u * 1024 * 1024;

// Top row first; each pixel 4 bytes in memory order blue, green, red, alpha
// (D3DFMT_A8R8G8B8).
struct Image {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};

// The image, or false with the reason in error.
bool Decode(const uint8_t* data, size_t size, Image& image, std::string& error);

}  // namespace texture_image
