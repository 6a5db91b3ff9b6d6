// Fur of the shader surface (index 2): the surface, then shells pushed out
// along the normals with falling alpha; also for a skinned-mesh source.
#pragma once

#include "ShaderEffect.h"

class FurEffect : public ShaderEffect {
 public:
  // Levels beyond this are not drawn: a stored value cannot stall the frame.
  static constexpr int kMaxLevels = 64;

  struct Shell {
    float offset;  // along the normal (c15.x)
    float alpha;   // c15.y
    float bend;    // share of the hair direction (c16)
  };

  ~FurEffect() override;
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesVertexComponent(int kind) override;
  DWORD* GetSkinnedDeclaration() override;
  bool HasSkinnedVersion() override;
  const char* GetDescription() override;

  // Levels truncated toward zero, at most kMaxLevels; none for 0, negative or NaN.
  static int LevelCount(float levels) {
    if (!(levels >= 1.0f)) return 0;
    return levels >= float(kMaxLevels) ? kMaxLevels : int(levels);
  }
  // Shell i (1 to levels).
  static Shell ShellAt(int i, int levels, float length) {
    return {float(i) * length, 0.9f - float(i - 1) * 0.8f / float(levels), float(i - 1) / float(levels)};
  }

 protected:
  // c0-c14 of the fur and toon programs, for a plain or skinned source.
  void SetCommonConstants(const D3DXVECTOR3& light);
};
