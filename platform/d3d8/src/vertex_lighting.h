// Direct3D's fixed-function lighting, computed per vertex on the CPU as
// Direct3D 8's software vertex processing does: directional, point and spot
// lights with range, attenuation and the spot cone's fall-off, material
// sources, and the local or distant viewer.
#pragma once

#include <cstdint>
#include <vector>

#include "state_core.h"
#include "vertex_format.h"

namespace zelvo::d3d8 {

// Lights vertices first..first+count-1 of `base` into 0xAARRGGBB colours at
// the same index of `diffuse` and `specular` (both resized to first+count).
void LightVertices(const StateValues& s, const FvfLayout& layout, const uint8_t* base, UINT stride, UINT first,
                   UINT count, std::vector<uint32_t>& diffuse, std::vector<uint32_t>& specular);

// A light as the lighting computes with it: placed under the view, its
// direction normalised (zero stays zero), its cone as cosines of the halves.
struct EyeLight {
  D3DLIGHTTYPE type;
  D3DCOLORVALUE diffuse, specular, ambient;
  float position[3], direction[3];
  float range, a0, a1, a2, cosTheta, cosPhi, falloff;
};
EyeLight EyeLightOf(const D3DLIGHT8& l, const D3DMATRIX& view);

}  // namespace zelvo::d3d8
