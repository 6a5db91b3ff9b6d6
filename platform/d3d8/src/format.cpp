#include "format.h"

#include "gl_api.h"

#include <algorithm>
#include <cstring>

namespace zelvo::d3d8 {
namespace {

// Direct3D formats name their channels from the most significant bit down, so
// on a little-endian machine A8R8G8B8 is the byte order B, G, R, A.
const FormatInfo kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, false, false, true, GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_X8R8G8B8, 4, false, false, true, GL_RGB8, GL_BGRA, GL_UNSIGNED_BYTE},
    {D3DFMT_A4R4G4B4, 2, false, false, true, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_X4R4G4B4, 2, false, false, true, GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV},
    {D3DFMT_R5G6B5, 2, false, false, true, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
    {D3DFMT_A1R5G5B5, 2, false, false, true, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_X1R5G5B5, 2, false, false, true, GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV},
    {D3DFMT_A8, 1, false, false, true, GL_ALPHA8, GL_ALPHA, GL_UNSIGNED_BYTE},
    {D3DFMT_L8, 1, false, false, true, GL_LUMINANCE8, GL_LUMINANCE, GL_UNSIGNED_BYTE},
    {D3DFMT_A8L8, 2, false, false, true, GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE},
    // Bump maps: signed U and V (W, Q) as OpenGL's signed normalised
    // channels; the two that mix a luminance in are converted to floats.
    {D3DFMT_V8U8, 2, false, false, true, GL_RG8_SNORM, GL_RG, GL_BYTE},
    {D3DFMT_Q8W8V8U8, 4, false, false, true, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE},
    {D3DFMT_L6V5U5, 2, false, false, true, GL_RGBA16F, GL_RGBA, GL_FLOAT},
    {D3DFMT_X8L8V8U8, 4, false, false, true, GL_RGBA16F, GL_RGBA, GL_FLOAT},
    {D3DFMT_D16, 2, true, false, false, GL_DEPTH_COMPONENT16, 0, 0},
    {D3DFMT_D16_LOCKABLE, 2, true, false, false, GL_DEPTH_COMPONENT16, 0, 0},
    {D3DFMT_D24X8, 4, true, false, false, GL_DEPTH24_STENCIL8, 0, 0},
    {D3DFMT_D24S8, 4, true, true, false, GL_DEPTH24_STENCIL8, 0, 0},
    {D3DFMT_D32, 4, true, false, false, GL_DEPTH_COMPONENT32, 0, 0},
};

uint32_t Expand(uint32_t v, int bits) {
  // Replicate the high bits so that the full range maps to 0..255.
  uint32_t x = v << (8 - bits);
  return x | (x >> bits);
}

}  // namespace

const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const auto& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

bool NeedsFloatUpload(D3DFORMAT format) { return format == D3DFMT_L6V5U5 || format == D3DFMT_X8L8V8U8; }

void ToFloatTexels(D3DFORMAT format, const uint8_t* t, size_t count, float* rgba) {
  // A signed n-bit field to [-1, 1], as a signed normalised channel reads.
  auto snorm = [](int v, int bits) {
    const int max = (1 << (bits - 1)) - 1;
    return std::max(float(v) / float(max), -1.0f);
  };
  for (size_t i = 0; i < count; ++i, rgba += 4) {
    if (format == D3DFMT_L6V5U5) {
      uint16_t w = 0;
      std::memcpy(&w, t + 2 * i, 2);
      const int u = int(w & 31) - ((w & 16) ? 32 : 0);
      const int v = int((w >> 5) & 31) - ((w & 0x200) ? 32 : 0);
      rgba[0] = snorm(u, 5);
      rgba[1] = snorm(v, 5);
      rgba[2] = float(w >> 10) / 63.0f;
    } else {
      const uint8_t* p = t + 4 * i;
      rgba[0] = snorm(int8_t(p[0]), 8);
      rgba[1] = snorm(int8_t(p[1]), 8);
      rgba[2] = float(p[2]) / 255.0f;
    }
    rgba[3] = 1.0f;
  }
}

bool IsDisplayFormat(D3DFORMAT format) {
  return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R5G6B5 ||
         format == D3DFMT_X1R5G5B5;
}

uint32_t DecodeTexel(D3DFORMAT format, const uint8_t* t) {
  uint16_t w = 0;
  std::memcpy(&w, t, 2);
  switch (format) {
    case D3DFMT_A8R8G8B8: {
      uint32_t v;
      std::memcpy(&v, t, 4);
      return v;
    }
    case D3DFMT_X8R8G8B8: {
      uint32_t v;
      std::memcpy(&v, t, 4);
      return v | 0xFF000000u;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
      uint32_t a = format == D3DFMT_A4R4G4B4 ? (w >> 12) * 17 : 255;
      return a << 24 | ((w >> 8) & 15) * 17 << 16 | ((w >> 4) & 15) * 17 << 8 | (w & 15) * 17;
    }
    case D3DFMT_R5G6B5:
      return 0xFF000000u | Expand(w >> 11, 5) << 16 | Expand((w >> 5) & 63, 6) << 8 | Expand(w & 31, 5);
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5: {
      uint32_t a = format == D3DFMT_X1R5G5B5 || (w & 0x8000) ? 255 : 0;
      return a << 24 | Expand((w >> 10) & 31, 5) << 16 | Expand((w >> 5) & 31, 5) << 8 | Expand(w & 31, 5);
    }
    case D3DFMT_A8:
      return uint32_t(t[0]) << 24;
    case D3DFMT_L8:
      return 0xFF000000u | t[0] * 0x010101u;
    case D3DFMT_A8L8:
      return uint32_t(t[1]) << 24 | t[0] * 0x010101u;
    default:
      return 0;
  }
}

void EncodeTexel(D3DFORMAT format, uint32_t argb, uint8_t* t) {
  uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  uint16_t w = 0;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      std::memcpy(t, &argb, 4);
      return;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
      w = uint16_t((a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4);
      break;
    case D3DFMT_R5G6B5:
      w = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
      break;
    case D3DFMT_A1R5G5B5:
    case D3DFMT_X1R5G5B5:
      w = uint16_t((a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
      break;
    case D3DFMT_A8:
      t[0] = uint8_t(a);
      return;
    case D3DFMT_L8:
      t[0] = uint8_t(r);
      return;
    case D3DFMT_A8L8:
      t[0] = uint8_t(r);
      t[1] = uint8_t(a);
      return;
    default:
      return;
  }
  std::memcpy(t, &w, 2);
}

}  // namespace zelvo::d3d8
