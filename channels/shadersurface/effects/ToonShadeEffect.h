// Toon shading of the shader surface (index 4): a shading ramp looked up by
// the light angle (stage 0) and an edge image by the viewing angle (stage 1);
// also for a skinned-mesh source.
#pragma once

#include "ShaderEffect.h"

class ToonShadeEffect : public ShaderEffect {
 public:
  static constexpr DWORD kDefaultFactor = 0x969696;

  ~ToonShadeEffect() override;
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesVertexComponent(int kind) override;
  DWORD* GetSkinnedDeclaration() override;
  bool HasSkinnedVersion() override;
  const char* GetDescription() override;

  // The texture factor of a surface colour (components 0 to 1).
  static DWORD TextureFactor(const D3DXVECTOR3& colour) {
    return FactorByte(colour.x) << 16 | FactorByte(colour.y) << 8 | FactorByte(colour.z);
  }

 protected:
  // A colour component as a factor byte: within 0 to 1, so that a component
  // above 1 gives 254 instead of wrapping in the low 8 bits.
  static DWORD FactorByte(float component) {
    if (!(component > 0.0f)) return 0;
    if (component > 1.0f) component = 1.0f;
    return DWORD(component * 254.0f) & 0xFF;
  }
  // The Shader Info holds a surface colour (vector 1).
  bool HasSurfaceColour();
};
