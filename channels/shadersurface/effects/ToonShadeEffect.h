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
  static DWORD TextureFactor(const D3DXVECTOR3& colour);

 protected:
  // The Shader Info holds a surface colour (vector 1).
  bool HasSurfaceColour();
};
