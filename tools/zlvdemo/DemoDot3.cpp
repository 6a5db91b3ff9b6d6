#include "DemoDot3.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace zlvdemo {

namespace {

// Pixel (x, y) as 0xAABBGGRR (libpng's RGBA byte order).
bool WritePng(const std::string& path, int size, const std::function<uint32_t(int, int)>& pixel) {
  std::vector<uint32_t> rgba(size_t(size) * size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) rgba[size_t(y) * size + x] = pixel(x, y);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(size);
  image.height = png_uint_32(size);
  image.format = PNG_FORMAT_RGBA;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return written;
}

uint32_t Byte(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

bool WriteDot3Normals(const std::string& path, int size, int bumps) {
  const float cell = float(size) / float(bumps);
  return WritePng(path, size, [&](int x, int y) {
    // Each cell holds a dome; its slope gives the normal (x and y as 0.5 + n / 2).
    const float cx = std::fmod(float(x) + 0.5f, cell) / cell - 0.5f;
    const float cy = std::fmod(float(y) + 0.5f, cell) / cell - 0.5f;
    const float r2 = cx * cx + cy * cy;
    float nx = 0, ny = 0, nz = 1;
    if (r2 < 0.16f) {
      nx = cx * 2.0f, ny = cy * 2.0f;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= length, ny /= length, nz /= length;
    }
    return 0xFF000000u | Byte(0.5f + nz * 0.5f) << 16 | Byte(0.5f + ny * 0.5f) << 8 | Byte(0.5f + nx * 0.5f);
  });
}

bool WriteDot3Lighting(const std::string& path, int size) {
  return WritePng(path, size, [&](int x, int y) {
    const float diffuse = (float(x) + 0.5f) / float(size);  // N . L
    const float specular = std::pow((float(y) + 0.5f) / float(size), 24.0f) * 0.7f;  // alpha, squared by the program
    const uint32_t d = Byte(0.1f + 0.9f * diffuse);
    return Byte(std::sqrt(specular)) << 24 | d << 16 | d << 8 | d;
  });
}

}  // namespace zlvdemo
