// The pixel formats the layer stores and how each maps to OpenGL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "d3d8.h"

namespace zelvo::d3d8 {

struct FormatInfo {
  D3DFORMAT format;
  UINT bytesPerPixel;
  bool depth;
  bool stencil;
  bool color;
  // Upload parameters for colour formats.
  uint32_t glInternal, glFormat, glType;
};

// NULL for a format the layer does not keep.
const FormatInfo* FindFormat(D3DFORMAT format);
bool IsDisplayFormat(D3DFORMAT format);
// Bump formats that mix signed and unsigned fields reach OpenGL as floats
// (U, V, L, 1): `count` texels to 4 * count floats.
bool NeedsFloatUpload(D3DFORMAT format);
void ToFloatTexels(D3DFORMAT format, const uint8_t* texels, size_t count, float* rgba);
// One texel of a colour format as 0xAARRGGBB (alpha 0xFF where the format has none).
uint32_t DecodeTexel(D3DFORMAT format, const uint8_t* texel);
void EncodeTexel(D3DFORMAT format, uint32_t argb, uint8_t* texel);

}  // namespace zelvo::d3d8
