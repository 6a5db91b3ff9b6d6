// Image filters of the shader surface (indices 7, 8 and 9): the surface's
// first texture filtered in three full-screen passes into render targets of
// its size, each pass sampling four offset copies of its input through a pixel
// program; the object is then drawn with the last target on stage 0.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "ShaderEffect.h"

class FilterBlitEffect : public ShaderEffect {
 public:
  enum Mode : int32_t { kBlur = 0, kSharpen = 1, kEdgeDetect = 2 };
  static constexpr int kPasses = 3;
  static constexpr int kOffsetSets = 5;
  static constexpr int kFirstOffsetRegister = 8;

  explicit FilterBlitEffect(int32_t filterMode);
  ~FilterBlitEffect() override;

  bool Create() override;
  void InvalidateDeviceObjects() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesPixelShader() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;

  // The texel-offset table (c8 to c27) for a width x height source.
  virtual void SetTexelOffsets(int width, int height);
  // Puts back the device state captured at the start of Render.
  virtual HRESULT ApplySavedStates();
  // The three targets and the quad, of texture 0's size.
  virtual HRESULT CreateRenderTargets();

  // Register c(8 + 5 stage + set) - 8 holds (du, dv, 0, 0).
  static std::array<D3DXVECTOR4, 4 * kOffsetSets> TexelOffsets(int width, int height) {
    const float tw = width > 0 ? 1.0f / float(width) : 0.0f;
    const float th = height > 0 ? 1.0f / float(height) : 0.0f;
    const float k = 0.6666667f;
    // [set][stage]
    const float table[kOffsetSets][4][2] = {
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
        {{-tw / 2, -th / 2}, {-tw / 2, th / 2}, {tw / 2, -th / 2}, {tw / 2, th / 2}},
        {{0.001f - tw / 2, 0.001f - th / 2},
         {0.001f - tw / 2, 1.5f * th - 0.001f},
         {1.5f * tw - 0.001f, 1.5f * th - 0.001f},
         {1.5f * tw - 0.001f, 0.001f - th / 2}},
        // The centre and three neighbours at 120 degrees on a one-texel circle.
        {{0, 0}, {0, -th}, {std::sin(2.0943952f) * tw, 0.5f * th}, {std::sin(4.1887903f) * tw, 0.5f * th}},
        {{-tw * k, -th * k}, {-tw * k, th * k}, {tw * k, th * k}, {tw * k, -th * k}},
    };
    std::array<D3DXVECTOR4, 4 * kOffsetSets> offsets;
    for (int stage = 0; stage < 4; ++stage)
      for (int set = 0; set < kOffsetSets; ++set)
        offsets[size_t(5 * stage + set)] = D3DXVECTOR4(table[set][stage][0], table[set][stage][1], 0, 0);
    return offsets;
  }
  // The offset set c4.x selects: "Blurryness" in blur mode (within 0 to 4, so
  // that the address register stays inside the table), a fixed set otherwise.
  static float OffsetSet(int32_t filterMode, float blurryness) {
    switch (filterMode) {
      case kBlur:
        if (!(blurryness >= 0.0f)) return 0.0f;  // negative or NaN
        return blurryness > 4.0f ? 4.0f : blurryness;
      case kSharpen:
        return 3.0f;  // the centre sample and its three neighbours
      default:
        return 2.0f;  // the two diagonals
    }
  }
  // Pixel-shader slot of each pass.
  static int PassProgram(int32_t filterMode, int pass) {
    if (filterMode != kEdgeDetect || pass == 0) return 0;
    return pass == 1 ? 2 : 1;  // luminance-sensitive edges, then plain edges
  }

 protected:
  void ReleaseTargets();

  IDirect3DTexture8* targets[kPasses];
  IDirect3DSurface8* targetSurfaces[kPasses];
  IDirect3DVertexBuffer8* quadBuffer;
  DWORD stateBlock;
  int32_t mode;
};
