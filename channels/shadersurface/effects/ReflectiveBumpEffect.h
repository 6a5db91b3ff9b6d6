// Effect 0, the reflective bump: a bump map (texture 0, stage 0) whose
// normals reflect the eye into a cube texture (texture 1, stage 3)
// ("BUMPEFFECT.TXT" with the pixel program "BUMPPIXEL.TXT"). Shader Info:
// its child in slot 0, when a value, is the bump scale (0.25).
#pragma once

#include "ViewConstantsEffect.h"

class ReflectiveBumpEffect : public ViewConstantsEffect {
 public:
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesPixelShader() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;

  // The bump scale this frame: Shader Info slot 0 when it is a value.
  float BumpScale();
};
