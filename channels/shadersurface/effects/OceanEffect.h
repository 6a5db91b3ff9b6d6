// Effect 13, the ocean: draws its own 65 x 65 grid four times side by side,
// displaced every frame by the wave field, instead of the surface's mesh. The
// vertex program bends the sea with the distance from the eye and computes a
// Fresnel factor; the pixel program reflects the sky cube texture (stage 3)
// through a bump map made from the wave slopes and mixes two sea colours.
// Without vertex-shader support it draws with the vertex program alone.
//
// Shader Info: values 0 time, 1 environment intensity, 2 environment offset,
// 3-8 the wave parameters (a change rebuilds the spectrum); vectors 0 and 1
// the surface and water colours.
#pragma once

#include "OceanWaveField.h"
#include "ShaderEffect.h"

class OceanEffect : public ShaderEffect {
 public:
  OceanEffect();
  ~OceanEffect() override;

  bool Create() override;
  void InvalidateDeviceObjects() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesPixelShader() override;
  const char* GetDescription() override;

  // The slopes of the wave field into the bump texture.
  virtual void UpdateBumpTexture();
  // Reads the parameters (rebuilding the spectrum when a wave parameter
  // changed) and sets the constants for the tile at (tileX, tileZ).
  virtual void SetTileConstants(int tileX, int tileZ);

  // Tests and tools.
  const OceanWaveField& WaveField() const { return waveField_; }
  // Rebuilds of the spectrum since construction.
  int RebuildCount() const { return rebuilds_; }
  IDirect3DVertexBuffer8* GridBuffer() const { return gridBuffer_; }
  IDirect3DIndexBuffer8* StripBuffer() const { return stripBuffer_; }
  IDirect3DTexture8* BumpTexture() const { return bumpTexture_; }
  // Puts another grid buffer in place (the effect takes the reference); the
  // old one is released.
  void ReplaceGridBuffer(IDirect3DVertexBuffer8* buffer) {
    if (gridBuffer_ != nullptr) gridBuffer_->Release();
    gridBuffer_ = buffer;
  }

 private:
  void ReleaseOceanObjects();
  // Creation failures go through the engine's debug message, each cause once
  // while Create keeps failing for it.
  bool Fail(const char* text);

  OceanWaveField waveField_;
  IDirect3DVertexBuffer8* gridBuffer_ = nullptr;
  IDirect3DIndexBuffer8* stripBuffer_ = nullptr;
  IDirect3DTexture8* bumpTexture_ = nullptr;
  float windDirection_ = OceanWaveField::kDefaultWindDirection;
  float windSpeed_ = OceanWaveField::kDefaultWindSpeed;
  float waveHeight_ = OceanWaveField::kDefaultWaveHeight;
  float windInfluence_ = OceanWaveField::kDefaultWindInfluence;
  float choppiness_ = OceanWaveField::kDefaultChoppiness;
  float smallWaveFactor_ = OceanWaveField::kDefaultSmallWaveFactor;

  const char* lastFailure_ = nullptr;
  int rebuilds_ = 0;
};
