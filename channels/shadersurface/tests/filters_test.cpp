// The filter, radial-blur, fur and toon effects: the tables their passes and
// shells come from, each edge case a row.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FilterBlitEffect.h"
#include "FurEffect.h"
#include "RadialBlurEffect.h"
#include "ToonShadeEffect.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// c(8 + 5 stage + set) for a 64 x 32 source, written out from the table.
TEST(FilterTables, TexelOffsetsOfA64By32Source) {
  const float tw = 1.0f / 64, th = 1.0f / 32;
  struct Row {
    int set, stage;
    float x, y;
  };
  const std::vector<Row> rows = {
      {0, 0, 0, 0},
      {0, 3, 0, 0},
      {1, 0, -0.0078125f, -0.015625f},
      {1, 1, -0.0078125f, 0.015625f},
      {1, 2, 0.0078125f, -0.015625f},
      {1, 3, 0.0078125f, 0.015625f},
      {2, 0, 0.001f - 0.0078125f, 0.001f - 0.015625f},
      {2, 1, 0.001f - 0.0078125f, 0.046875f - 0.001f},
      {2, 2, 0.0234375f - 0.001f, 0.046875f - 0.001f},
      {2, 3, 0.0234375f - 0.001f, 0.001f - 0.015625f},
      {3, 0, 0, 0},
      {3, 1, 0, -0.03125f},
      {3, 2, 0.8660254f * tw, 0.015625f},
      {3, 3, -0.8660254f * tw, 0.015625f},
      {4, 0, -0.6666667f * tw, -0.6666667f * th},
      {4, 1, -0.6666667f * tw, 0.6666667f * th},
      {4, 2, 0.6666667f * tw, 0.6666667f * th},
      {4, 3, 0.6666667f * tw, -0.6666667f * th},
  };
  const auto offsets = FilterBlitEffect::TexelOffsets(64, 32);
  for (const Row& r : rows) {
    const D3DXVECTOR4& o = offsets[size_t(5 * r.stage + r.set)];
    const std::string what = "set " + std::to_string(r.set) + " stage " + std::to_string(r.stage);
    EXPECT_NEAR(o.x, r.x, 1e-7f) << what;
    EXPECT_NEAR(o.y, r.y, 1e-7f) << what;
    EXPECT_EQ(o.z, 0.0f) << what;
    EXPECT_EQ(o.w, 0.0f) << what;
  }
  // A texture without size gives finite offsets (the fixed 0.001 of set 2 only), not infinities.
  for (const D3DXVECTOR4& o : FilterBlitEffect::TexelOffsets(0, 0)) {
    EXPECT_LE(std::fabs(o.x), 0.001f);
    EXPECT_LE(std::fabs(o.y), 0.001f);
  }
}

// The set c4.x selects: blur follows "Blurryness" within the table; sharpen
// and edge detect ignore it.
TEST(FilterTables, OffsetSetPerModeAndBlurryness) {
  struct Row {
    int32_t mode;
    float blurryness;
    float set;
  };
  const std::vector<Row> rows = {
      {FilterBlitEffect::kBlur, 4.0f, 4.0f},  // the default without Shader Info
      {FilterBlitEffect::kBlur, 0.0f, 0.0f},  // no offsets: the source comes through
      {FilterBlitEffect::kBlur, 2.5f, 2.5f},  // the address register rounds it
      {FilterBlitEffect::kBlur, 4.4f, 4.0f},       {FilterBlitEffect::kBlur, 100.0f, 4.0f},
      {FilterBlitEffect::kBlur, -0.6f, 0.0f},      {FilterBlitEffect::kBlur, -1e30f, 0.0f},
      {FilterBlitEffect::kBlur, kNaN, 0.0f},       {FilterBlitEffect::kSharpen, 0.0f, 3.0f},
      {FilterBlitEffect::kSharpen, 4.0f, 3.0f},    {FilterBlitEffect::kEdgeDetect, 4.0f, 2.0f},
      {FilterBlitEffect::kEdgeDetect, kNaN, 2.0f},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FilterBlitEffect::OffsetSet(r.mode, r.blurryness), r.set)
        << "mode " << r.mode << " blurryness " << r.blurryness;
  }
}

// Blur and sharpen repeat one program; edge detect runs luminance, the
// luminance-sensitive edges (slot 2), then the plain edges (slot 1).
TEST(FilterTables, PixelProgramOfEachPass) {
  const int want[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 2, 1}};
  for (int mode = 0; mode < 3; ++mode)
    for (int pass = 0; pass < FilterBlitEffect::kPasses; ++pass)
      EXPECT_EQ(FilterBlitEffect::PassProgram(mode, pass), want[mode][pass]) << "mode " << mode << " pass " << pass;
}

TEST(FilterTables, RadialBlurPasses) {
  struct Row {
    float passes, passOffset;
    int count;
    // The last pass's weight and scale (when there is one).
    float lastWeight, lastScale;
  };
  const std::vector<Row> rows = {
      {64.0f, 0.0075f, 64, 1.0f / 64, 0.5275f},  // the defaults
      {2.9f, 0.0075f, 2, 1.9f / 2.9f, 0.9925f},
      {1.0f, 0.5f, 1, 1.0f, 1.0f},
      {0.0f, 0.0075f, 0, 0, 0},
      {0.9f, 0.0075f, 0, 0, 0},
      {-3.0f, 0.0075f, 0, 0, 0},
      {kNaN, 0.0075f, 0, 0, 0},
      {256.0f, 0.0f, 256, 1.0f / 256, 1.0f},
      {1e9f, 0.0f, RadialBlurEffect::kMaxPasses, 1.0f / 256, 1.0f},  // capped, weighed as the cap
      {std::numeric_limits<float>::infinity(), 0.0f, RadialBlurEffect::kMaxPasses, 1.0f / 256, 1.0f},
  };
  for (const Row& r : rows) {
    const std::string what = "passes " + std::to_string(r.passes);
    RadialBlurEffect::Parameters p;
    p.passes = r.passes;
    p.passOffset = r.passOffset;
    const int count = RadialBlurEffect::PassCount(r.passes);
    EXPECT_EQ(count, r.count) << what;
    if (count == 0) continue;
    const RadialBlurEffect::Pass first = RadialBlurEffect::PassAt(p, 0);
    EXPECT_FLOAT_EQ(first.weight, 1.0f) << what;
    EXPECT_FLOAT_EQ(first.scale, 1.0f) << what;
    const RadialBlurEffect::Pass last = RadialBlurEffect::PassAt(p, count - 1);
    EXPECT_NEAR(last.weight, r.lastWeight, 1e-6f) << what;
    EXPECT_NEAR(last.scale, r.lastScale, 1e-6f) << what;
  }
}

TEST(FilterTables, FurShells) {
  struct Row {
    float levels, length;
    int count;
    std::vector<FurEffect::Shell> shells;
  };
  const std::vector<Row> rows = {
      {3.0f, 0.01f, 3, {{0.01f, 0.9f, 0.0f}, {0.02f, 0.9f - 0.8f / 3, 1.0f / 3}, {0.03f, 0.9f - 1.6f / 3, 2.0f / 3}}},
      {2.7f, 0.01f, 2, {{0.01f, 0.9f, 0.0f}, {0.02f, 0.5f, 0.5f}}},
      {8.0f, 0.005f, 8, {{0.005f, 0.9f, 0.0f}}},  // the defaults: the first shell
      {0.0f, 0.01f, 0, {}},
      {0.5f, 0.01f, 0, {}},
      {-4.0f, 0.01f, 0, {}},
      {kNaN, 0.01f, 0, {}},
      {64.0f, 0.01f, 64, {}},
      {1e7f, 0.01f, FurEffect::kMaxLevels, {}},  // capped
  };
  for (const Row& r : rows) {
    const std::string what = "levels " + std::to_string(r.levels);
    const int count = FurEffect::LevelCount(r.levels);
    EXPECT_EQ(count, r.count) << what;
    for (size_t i = 0; i < r.shells.size(); ++i) {
      const FurEffect::Shell shell = FurEffect::ShellAt(int(i) + 1, count, r.length);
      EXPECT_NEAR(shell.offset, r.shells[i].offset, 1e-7f) << what << " shell " << i + 1;
      EXPECT_NEAR(shell.alpha, r.shells[i].alpha, 1e-6f) << what << " shell " << i + 1;
      EXPECT_NEAR(shell.bend, r.shells[i].bend, 1e-6f) << what << " shell " << i + 1;
    }
  }
}

TEST(FilterTables, ToonFactorBytes) {
  struct Row {
    D3DXVECTOR3 colour;
    DWORD factor;
  };
  const std::vector<Row> rows = {
      {{1.0f, 0.5f, -1.0f}, 0xFE7F00},                                   // r = 254, g = 127, b = 0
      {{0.0f, 0.0f, 0.0f}, 0x000000},  {{2.0f, 1.5f, 1.01f}, 0xFEFEFE},  // above 1: clamped, not wrapped
      {{0.25f, kNaN, 1.0f}, 0x3F00FE}, {{1e30f, -1e30f, 0.999f}, 0xFE00FD},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ToonShadeEffect::TextureFactor(r.colour), r.factor)
        << r.colour.x << ", " << r.colour.y << ", " << r.colour.z;
  }
  EXPECT_EQ(ToonShadeEffect::kDefaultFactor, 0x969696u);
}

}  // namespace
