// The ocean's grid and bump map as plain data: the 65 x 65 vertex grid over
// one period of the wave field, the triangle strip that covers it and the
// signed bump texels made from the wave slopes.
#pragma once

#include <cstdint>

#include "OceanWaveField.h"

namespace ocean {

inline constexpr int kGridSide = OceanWaveField::kSize + 1;  // the last row and column repeat the first
inline constexpr int kGridVertices = kGridSide * kGridSide;  // 4225
// 65 index pairs a row and one join pair between rows.
inline constexpr int kStripIndices = OceanWaveField::kSize * kGridSide * 2 + (OceanWaveField::kSize - 1) * 2;
inline constexpr int kStripTriangles = kStripIndices - 2;
inline constexpr int kBumpSide = OceanWaveField::kSize;

// One grid vertex (32 bytes): position, normal, texture coordinates.
struct GridVertex {
  float x, y, z;
  float nx, ny, nz;
  float u, v;
};
static_assert(sizeof(GridVertex) == 32);

// kStripIndices 16-bit indices: for each row the pairs (65 r + c, 65 r + c + 65),
// then a pair that repeats the row's last index and starts the next row.
void WriteStripIndices(uint16_t* out);
// kGridVertices vertices from the field's current heights, displacements and slopes.
void WriteGrid(const OceanWaveField& field, GridVertex* out);
// A Q8W8V8U8 texel (U in the lowest byte, Q = 0) of the normal (slopeX, 64, slopeZ).
uint32_t BumpTexel(float slopeX, float slopeZ);
// The 64 x 64 bump texels, rows `pitch` bytes apart.
void WriteBumpTexels(const OceanWaveField& field, uint8_t* bits, int pitch);

}  // namespace ocean
