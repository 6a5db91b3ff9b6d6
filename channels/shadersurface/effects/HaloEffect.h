// Effect 3, the halo: the surface inflated along its normals by a distance,
// in one colour, its alpha the cosine of the angle to the eye ("HALO.TXT").
// Shader Info: value 0 the distance (0.5), vector 0 the colour (0.9 grey).
#pragma once

#include "ViewConstantsEffect.h"

class HaloEffect : public ViewConstantsEffect {
 public:
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;
};
