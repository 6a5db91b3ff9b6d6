// The ocean's grid data: the strip's rows and degenerate joins, the grid
// vertices from the wave field, the bump texels' signed bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "OceanGrid.h"

namespace {

TEST(OceanGridTest, StripCoversTheRowsWithDegenerateJoins) {
  static_assert(ocean::kStripIndices == 8446 && ocean::kStripTriangles == 8444 && ocean::kGridVertices == 4225);
  std::vector<uint16_t> strip(ocean::kStripIndices + 1, 0xBEEF);
  ocean::WriteStripIndices(strip.data());
  EXPECT_EQ(strip.back(), 0xBEEF) << "written past the strip";
  strip.pop_back();
  struct At {
    int position;
    uint16_t index;
  } table[] = {
      // First row: pairs down the row.
      {0, 0}, {1, 65}, {2, 1}, {3, 66}, {128, 64}, {129, 129},
      // The join: the row's last index again, then the next row's first.
      {130, 129}, {131, 65},
      // Second row.
      {132, 65}, {133, 130}, {261, 194}, {262, 194}, {263, 130},
      // Last row (row 63 starts after 63 rows of 132 indices).
      {8316, 4095}, {8317, 4160}, {8444, 4159}, {8445, 4224},
  };
  for (const At& at : table) EXPECT_EQ(strip[size_t(at.position)], at.index) << "position " << at.position;
  // Every triangle of the strip is either inside one row band or degenerate.
  int degenerate = 0;
  std::set<uint16_t> used;
  for (int t = 0; t < ocean::kStripTriangles; ++t) {
    const uint16_t a = strip[size_t(t)], b = strip[size_t(t + 1)], c = strip[size_t(t + 2)];
    used.insert({a, b, c});
    if (a == b || b == c || a == c) {
      ++degenerate;
      continue;
    }
    const int band = std::min({a, b, c}) / ocean::kGridSide;
    EXPECT_EQ(std::max({a, b, c}) / ocean::kGridSide, band + 1) << "triangle " << t;
  }
  EXPECT_EQ(degenerate, 63 * 4);  // four around each of the 63 joins
  EXPECT_EQ(used.size(), size_t(ocean::kGridVertices));
  EXPECT_EQ(*used.rbegin(), ocean::kGridVertices - 1);
}

TEST(OceanGridTest, GridFollowsTheWaveField) {
  OceanWaveField field;
  field.Update(2.0f);
  std::vector<ocean::GridVertex> grid(ocean::kGridVertices);
  ocean::WriteGrid(field, grid.data());
  const struct {
    int i, j;
  } cells[] = {{0, 0}, {5, 9}, {64, 3}, {7, 64}, {64, 64}};
  for (const auto& c : cells) {
    const ocean::GridVertex& v = grid[size_t(c.j * 65 + c.i)];
    const float s = c.i / 64.0f, t = c.j / 64.0f;
    EXPECT_EQ(v.x, s + field.DisplacementX(c.i % 64, c.j % 64)) << c.i << ", " << c.j;
    EXPECT_EQ(v.y, field.Height(c.i % 64, c.j % 64));
    EXPECT_EQ(v.z, t + field.DisplacementZ(c.i % 64, c.j % 64));
    EXPECT_EQ(v.nx, field.SlopeX(c.i % 64, c.j % 64));
    EXPECT_EQ(v.ny, 64.0f);
    EXPECT_EQ(v.nz, field.SlopeZ(c.i % 64, c.j % 64));
    EXPECT_EQ(v.u, s);
    EXPECT_EQ(v.v, 1.0f - t);
  }
  // The last column is the first one a period further: neighbouring tiles meet.
  for (int j = 0; j < 65; ++j) {
    EXPECT_EQ(grid[size_t(j * 65 + 64)].y, grid[size_t(j * 65)].y);
    EXPECT_FLOAT_EQ(grid[size_t(j * 65 + 64)].x, grid[size_t(j * 65)].x + 1.0f);
  }
}

TEST(OceanGridTest, BumpTexelsAreSignedBytesOfTheNormal) {
  // (slope x, slope z) -> U in the low byte, then V, W, Q = 0; truncated toward zero.
  struct Case {
    float sx, sz;
    uint32_t texel;
  } table[] = {
      {0, 0, 0x00007F00},        // (0, 1, 0): V = 127.5 -> 127
      {64, 0, 0x00005A5A},       // (0.7071, 0.7071, 0) -> 90, 90
      {-64, 0, 0x00005AA6},      // U = -90
      {0, -128, 0x008E3900},     // (0, 0.4472, -0.8944) -> 57, -114
      {-3, 5, 0x00097EFB},       // (-0.0467, 0.9959, 0.0778) -> -5 (not -6), 126, 9
      {NAN, 0, 0x00000000},      // no number: zero bytes, never an undefined conversion
  };
  for (const Case& c : table) EXPECT_EQ(ocean::BumpTexel(c.sx, c.sz), c.texel) << c.sx << ", " << c.sz;
}

TEST(OceanGridTest, BumpTexelsFillTheRowsAtThePitch) {
  OceanWaveField field;
  field.Update(0.5f);
  constexpr int kPitch = 300;
  std::vector<uint8_t> bits(size_t(kPitch) * 64, 0xCD);
  ocean::WriteBumpTexels(field, bits.data(), kPitch);
  for (int y : {0, 17, 63}) {
    for (int x : {0, 31, 63}) {
      uint32_t texel = 0;
      std::memcpy(&texel, &bits[size_t(y * kPitch + 4 * x)], 4);
      EXPECT_EQ(texel, ocean::BumpTexel(field.SlopeX(x, y), field.SlopeZ(x, y))) << x << ", " << y;
    }
    // The bytes between a row's end and the next row stay as they were.
    EXPECT_EQ(bits[size_t(y * kPitch + 256)], 0xCD);
    EXPECT_EQ(bits[size_t(y * kPitch + kPitch - 1)], 0xCD);
  }
}

}  // namespace
