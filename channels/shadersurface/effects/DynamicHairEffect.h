// Effect 10, dynamic hair: the membrane's program and constants on a
// surface that the effect makes transparent with source-alpha blending.
#pragma once

#include "MembraneEffect.h"

class DynamicHairEffect : public MembraneEffect {
 public:
  bool Create() override;
  DWORD* GetDeclaration() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;
};
