// Radial (zoom) blur of the shader surface (index 12): additive passes of a
// full-screen quad into a render target of the first texture's size, each
// sampling the texture scaled a little more about a centre and weighted less;
// the object is then drawn with the blurred image on stage 0.
#pragma once

#include "ShaderEffect.h"

class RadialBlurEffect : public ShaderEffect {
 public:
  // Passes beyond this are not drawn: a stored value cannot stall the frame.
  static constexpr int kMaxPasses = 256;

  struct Parameters {
    float passes = 64.0f;
    float alphaIntensity = 0.125f;
    float passOffset = 0.0075f;
    D3DXVECTOR3 centre{0.5f, 0.5f, 0.0f};
    D3DXVECTOR3 colour{1.0f, 1.0f, 1.0f};
  };
  struct Pass {
    float weight;  // of the colour and alpha intensity (pixel constant c0)
    float scale;   // of the texture coordinates about the centre (c4.x)
  };

  RadialBlurEffect();
  ~RadialBlurEffect() override;

  bool Create() override;
  void InvalidateDeviceObjects() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesPixelShader() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;

  virtual HRESULT ApplySavedStates();
  virtual HRESULT CreateRenderTarget();

  // The passes truncated toward zero, at most kMaxPasses; none for 0, negative or NaN.
  static int PassCount(float passes) {
    if (!(passes >= 1.0f)) return 0;
    return passes >= float(kMaxPasses) ? kMaxPasses : int(passes);
  }
  // Pass i of PassCount: weighted down from 1 toward 1 / passes (a capped
  // count weighs as the cap) and scaled down by the pass offset.
  static Pass PassAt(const Parameters& p, int i) {
    const float passes = p.passes > float(kMaxPasses) ? float(kMaxPasses) : p.passes;
    return {(passes - float(i)) / passes, 1.0f - float(i) * p.passOffset};
  }

 protected:
  Parameters ReadParameters();
  void ReleaseTarget();

  IDirect3DTexture8* target;
  IDirect3DSurface8* targetSurface;
  IDirect3DVertexBuffer8* quadBuffer;
  DWORD stateBlock;
};
