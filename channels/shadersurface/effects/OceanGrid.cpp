/*
 * Plain-data builders for the ocean: strip indices over a 65 x 65 grid, grid vertices from the
 * wave field's heights, horizontal displacements and slopes, and signed bump texels from the
 * slopes. Callers supply buffers of kStripIndices, kGridVertices and kBumpSide rows.
 */
#include "OceanGrid.h"

#include <cstring>

#include "d3dx8math.h"

namespace ocean {

namespace {
constexpr int kN = OceanWaveField::kSize;
constexpr float kNormalY = 64.0f;  // the grid's horizontal step is 1/64 of the patch
}  // namespace

void WriteStripIndices(uint16_t* out) {
  for (int r = 0; r < kN; ++r) {
    for (int c = 0; c < kGridSide; ++c) {
      *out++ = uint16_t(kGridSide * r + c);
      *out++ = uint16_t(kGridSide * r + c + kGridSide);
    }
    // The join pair is 65 r + 129, the last vertex of row r + 1, then 65 r + 65, its first. These
    // degenerate triangles carry the strip to the next row; the last row gets none.
    if (r + 1 < kN) {
      *out++ = uint16_t(kGridSide * r + 2 * kGridSide - 1);
      *out++ = uint16_t(kGridSide * r + kGridSide);
    }
  }
}

void WriteGrid(const OceanWaveField& field, GridVertex* out) {
  for (int j = 0; j < kGridSide; ++j) {
    for (int i = 0; i < kGridSide; ++i) {
      // s and t run from 0 to 1 in steps of 1/64, and v is flipped so t = 0 maps to v = 1.
      const float s = float(i) / float(kN);
      const float t = float(j) / float(kN);
      *out++ = {s + field.DisplacementX(i, j), field.Height(i, j), t + field.DisplacementZ(i, j),
                field.SlopeX(i, j), kNormalY, field.SlopeZ(i, j), s, 1.0f - t};
    }
  }
}

uint32_t BumpTexel(float slopeX, float slopeZ) {
  const D3DXVECTOR3 slope(slopeX, kNormalY, slopeZ);
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &slope);
  // Signed bytes, truncated toward zero; a component that is no number gives 0.
  const auto byte = [](float v) {
    const float scaled = v * 127.5f;
    // Each unit-normal component becomes 127.5 times it, truncated toward zero: 1.0 gives 127 and
    // -0.5 gives -63. NaN fails both tests and gives 0.
    return scaled >= -127.5f && scaled <= 127.5f ? uint32_t(uint8_t(int8_t(int(scaled)))) : 0u;
  };
  return byte(n.x) | byte(n.y) << 8 | byte(n.z) << 16;
}

void WriteBumpTexels(const OceanWaveField& field, uint8_t* bits, int pitch) {
  for (int y = 0; y < kBumpSide; ++y) {
    uint8_t* row = bits + ptrdiff_t(y) * pitch;
    for (int x = 0; x < kBumpSide; ++x) {
      const uint32_t texel = BumpTexel(field.SlopeX(x, y), field.SlopeZ(x, y));
      std::memcpy(row + 4 * x, &texel, 4);
    }
  }
}

}  // namespace ocean
