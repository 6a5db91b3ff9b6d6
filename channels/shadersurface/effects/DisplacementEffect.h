// Effect 11, displacement: a colour map on stage 0 and an environment map on
// stage 1 looked up by the reflection vector, mixed by an approximated
// Fresnel term ("DISPLACEMENTMAP.TXT"). Its vertex scalar is the blue of the
// surface's third texture at the vertex's second coordinate set.
#pragma once

#include "ViewConstantsEffect.h"

class DisplacementEffect : public ViewConstantsEffect {
 public:
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesVertexComponent(int kind) override;
  float GetVertexScalar(int vertex) override;
  const char* GetDescription() override;
};
