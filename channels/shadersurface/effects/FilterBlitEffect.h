// Image filters of the shader surface (indices 7, 8 and 9): the surface's
// first texture filtered in three full-screen passes into render targets of
// its size, each pass sampling four offset copies of its input through a pixel
// program; the object is then drawn with the last target on stage 0.
#pragma once

#include <array>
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
  static std::array<D3DXVECTOR4, 4 * kOffsetSets> TexelOffsets(int width, int height);
  // The offset set c4.x selects: "Blurryness" in blur mode (within 0 to 4, so
  // that the address register stays inside the table), a fixed set otherwise.
  static float OffsetSet(int32_t mode, float blurryness);
  // Pixel-shader slot of each pass.
  static int PassProgram(int32_t mode, int pass);

 protected:
  void ReleaseTargets();

  IDirect3DTexture8* targets[kPasses];
  IDirect3DSurface8* targetSurfaces[kPasses];
  IDirect3DVertexBuffer8* quadBuffer;
  DWORD stateBlock;
  int32_t mode;
};
