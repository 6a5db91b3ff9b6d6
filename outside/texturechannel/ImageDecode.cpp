#include "ImageDecode.h"

#include <png.h>

#include <cstring>

namespace texture_image {
namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

bool SizeAccepted(uint64_t width, uint64_t height, std::string& error) {
  if (width == 0 || height == 0) {
    error = "the image has no pixels";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels) {
    error = "the image is larger than " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide) + " pixels";
    return false;
  }
  return true;
}

bool DecodePng(const uint8_t* data, size_t size, Image& image, std::string& error) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data, size)) {
    error = std::string("the PNG data is damaged (") + png.message + ")";
    return false;
  }
  if (!SizeAccepted(png.width, png.height, error)) {
    png_image_free(&png);
    return false;
  }
  png.format = PNG_FORMAT_BGRA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    error = std::string("the PNG data is damaged (") + png.message + ")";
    png_image_free(&png);
    return false;
  }
  image.width = png.width;
  image.height = png.height;
  image.pixels = std::move(pixels);
  return true;
}

// BITMAPFILEHEADER (14 bytes) and a BITMAPINFOHEADER of at least 40 bytes.
bool DecodeBmp(const uint8_t* data, size_t size, Image& image, std::string& error) {
  if (size < 54) {
    error = "the BMP header is cut off";
    return false;
  }
  const uint64_t pixelOffset = U32(data + 10);
  const uint32_t headerSize = U32(data + 14);
  const int32_t width = static_cast<int32_t>(U32(data + 18));
  const int32_t rawHeight = static_cast<int32_t>(U32(data + 22));
  const uint32_t bits = U16(data + 28);
  const uint32_t compression = U32(data + 30);
  uint32_t paletteCount = U32(data + 46);
  if (headerSize < 40 || 14ull + headerSize > size) {
    error = "the BMP header is damaged";
    return false;
  }
  if (compression != 0 || (bits != 8 && bits != 24 && bits != 32)) {
    error = "only uncompressed BMP images of 8, 24 or 32 bits are read";
    return false;
  }
  const bool topDown = rawHeight < 0;
  const uint64_t height = topDown ? -int64_t(rawHeight) : int64_t(rawHeight);
  if (!SizeAccepted(uint64_t(width < 0 ? 0 : width), height, error)) return false;
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  if (pixelOffset > size || stride * height > size - pixelOffset) {
    error = "the BMP pixels run past the end of the file";
    return false;
  }
  const uint8_t* palette = data + 14 + headerSize;
  if (bits == 8) {
    if (paletteCount == 0) paletteCount = 256;
    if (paletteCount > 256 || 14ull + headerSize + paletteCount * 4ull > pixelOffset) {
      error = "the BMP palette is damaged";
      return false;
    }
  }
  image.width = uint32_t(width);
  image.height = uint32_t(height);
  image.pixels.assign(size_t(image.width) * image.height * 4, 0);
  for (uint64_t row = 0; row < height; ++row) {
    const uint8_t* in = data + pixelOffset + stride * (topDown ? row : height - 1 - row);
    uint8_t* out = image.pixels.data() + row * image.width * 4;
    for (uint32_t x = 0; x < image.width; ++x, out += 4) {
      if (bits == 8) {
        const uint8_t index = in[x];
        if (index >= paletteCount) continue;  // black, transparent
        std::memcpy(out, palette + index * 4, 3);
        out[3] = 0xFF;
      } else if (bits == 24) {
        std::memcpy(out, in + x * 3, 3);
        out[3] = 0xFF;
      } else {
        std::memcpy(out, in + x * 4, 3);
        out[3] = 0xFF;  // BI_RGB keeps no alpha
      }
    }
  }
  return true;
}

}  // namespace

bool Decode(const uint8_t* data, size_t size, Image& image, std::string& error) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data != nullptr && size >= 8 && std::memcmp(data, kPngSignature, 8) == 0)
    return DecodePng(data, size, image, error);
  if (data != nullptr && size >= 2 && data[0] == 'B' && data[1] == 'M') return DecodeBmp(data, size, image, error);
  error = "the file is no PNG or BMP image";
  return false;
}

}  // namespace texture_image
