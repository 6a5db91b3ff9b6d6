/*
 * Writes the demo's shader textures as PNG files through libpng's simplified write API. Each
 * public writer passes a per-pixel lambda to WritePng, which fills a row-major buffer and writes
 * it in one call. Byte turns a float channel into its 0 to 255 byte.
 */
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
bool WritePng(const std::string& path, int width, int height, const std::function<uint32_t(int, int)>& pixel) {
  // Widened to size_t before multiplying so width times height cannot overflow int.
  std::vector<uint32_t> rgba(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) rgba[size_t(y) * width + x] = pixel(x, y);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width);
  image.height = png_uint_32(height);
  image.format = PNG_FORMAT_RGBA;
  // A row stride of 0 lets libpng take each row as width pixels of the RGBA format.
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  // Frees what libpng still holds after the write; the result was taken first.
  png_image_free(&image);
  return written;
}

// Values outside 0 to 1 are clamped; 0.5 gives lround(127.5) = 128.
uint32_t Byte(float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

bool WriteDot3Normals(const std::string& path, int size, int bumps) {
  // With size 256 and 8 bumps each cell is 32 pixels wide.
  const float cell = float(size) / float(bumps);
  return WritePng(path, size, size, [&](int x, int y) {
    // Each cell holds a dome; its slope gives the normal (x and y as 0.5 + n / 2).
    const float cx = std::fmod(float(x) + 0.5f, cell) / cell - 0.5f;
    const float cy = std::fmod(float(y) + 0.5f, cell) / cell - 0.5f;
    const float r2 = cx * cx + cy * cy;
    float nx = 0, ny = 0, nz = 1;
    // Only within 0.4 of the cell's centre (r2 < 0.16) is there a dome; elsewhere the normal stays
    // (0, 0, 1), the byte triple 128, 128, 255. For cx = 0.2, cy = 0: nx = 0.4 / 1.077 ≈ 0.371, so
    // red is 175.
    if (r2 < 0.16f) {
      nx = cx * 2.0f, ny = cy * 2.0f;
      const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
      nx /= length, ny /= length, nz /= length;
    }
    return 0xFF000000u | Byte(0.5f + nz * 0.5f) << 16 | Byte(0.5f + ny * 0.5f) << 8 | Byte(0.5f + nx * 0.5f);
  });
}

bool WriteDot3Lighting(const std::string& path, int size) {
  return WritePng(path, size, size, [&](int x, int y) {
    const float diffuse = (float(x) + 0.5f) / float(size);  // N . L
    const float specular = std::pow((float(y) + 0.5f) / float(size), 24.0f) * 0.7f;  // alpha, squared by the program
    const uint32_t d = Byte(0.1f + 0.9f * diffuse);
    // Alpha holds the square root, so squaring it gives back the specular value.
    return Byte(std::sqrt(specular)) << 24 | d << 16 | d << 8 | d;
  });
}

bool WriteWaterField(const std::string& path, int size) {
  return WritePng(path, size, size, [&](int x, int y) {
    // A two-pixel border with alpha 255; the inside has alpha 0, both grey 0x80.
    const bool rim = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
    return (rim ? 0xFF000000u : 0u) | 0x808080u;
  });
}

bool WriteWaterDrop(const std::string& path, int size) {
  return WritePng(path, size, size, [&](int x, int y) {
    const float dx = (float(x) + 0.5f) / float(size) - 0.5f, dy = (float(y) + 0.5f) / float(size) - 0.5f;
    const float r = std::sqrt(dx * dx + dy * dy) * 2.0f;  // 0 at the centre, 1 at the edge
    // Peaks at 0.35, byte 89, in the centre and falls to 0 at the edge.
    const uint32_t v = Byte(r < 1.0f ? 0.35f * (1.0f - r * r) : 0.0f);
    return 0xFF000000u | v << 16 | v << 8 | v;
  });
}

bool WriteWaterSky(const std::string& path, int face) {
  return WritePng(path, face * 4, face * 3, [&](int x, int y) {
    const int column = x / face, row = y / face;
    // Only the cross's six faces count; the rest stays black.
    if (row != 1 && column != 1) return 0xFF000000u;
    float height = 0.0f;  // -1 below the horizon, 1 overhead
    // The top face is all sky and the bottom all ground; the middle row fades down each face, so
    // with face 64 its first row has height about 0.984.
    if (row == 0) height = 1.0f;
    else if (row == 2) height = -1.0f;
    else height = 1.0f - 2.0f * (float(y % face) + 0.5f) / float(face);
    const float sky = std::clamp(height, 0.0f, 1.0f), ground = std::clamp(-height, 0.0f, 1.0f);
    // At the horizon, height 0, the colour is 0.75, 0.85, 0.95.
    const float r = 0.75f - 0.45f * sky - 0.35f * ground, g = 0.85f - 0.3f * sky - 0.3f * ground,
                b = 0.95f - 0.05f * sky - 0.45f * ground;
    return 0xFF000000u | Byte(b) << 16 | Byte(g) << 8 | Byte(r);
  });
}

}  // namespace zlvdemo
