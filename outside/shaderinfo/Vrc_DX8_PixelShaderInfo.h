// The shader-info channel ("DX8 ShaderInfo"): the parameters of a shader
// surface's effect, as children: lists of value, vector, particle and mesh
// data channels. An effect reads its k-th value or vector child by type.
// The channel has no record of its own beyond the channel record.
#pragma once

#include "Nvk_Channel.h"
#include "PixelShaderInfoType.h"
#include "Vrc_Export.h"

// Creation indexes of the four lists.
enum : int { kShaderInfoValues = 0, kShaderInfoVectors = 1, kShaderInfoParticles = 2, kShaderInfoMeshes = 3 };

class VRC_API Vrc_DX8_PixelShaderInfo : public Nvk_Channel {
 public:
  Vrc_DX8_PixelShaderInfo();
  ~Vrc_DX8_PixelShaderInfo() override;
};
