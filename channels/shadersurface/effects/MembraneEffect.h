// Effect 1, the membrane: a gradient texture looked up by the angle between
// the eye and the surface ("MEMBRANE.TXT").
#pragma once

#include "ViewConstantsEffect.h"

class MembraneEffect : public ViewConstantsEffect {
 public:
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;
};
