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

// Material colours that come from the vertices' diffuse colour (bits of
// kVertexDiffuse...), or -1 when one comes from their specular colour, which
// OpenGL's colour material cannot follow.
constexpr int kVertexDiffuse = 1, kVertexAmbient = 2, kVertexSpecular = 4, kVertexEmissive = 8;
int VertexMaterial(const StateValues& s, const FvfLayout& layout);

// Whether OpenGL's fixed-function lighting computes what LightVertices
// computes for these states: at most eight lights; directional and point
// lights, spot lights with an even cone (Theta >= Phi: OpenGL's cone has no
// fall-off band); attenuation OpenGL accepts; a specular power up to 128; a
// colour-material set OpenGL offers. The ranges are LightsReach's.
bool LightingMapsToGl(const StateValues& s, const FvfLayout& layout);

// Whether every point and spot light's range reaches all of vertices
// first..first+count-1 (OpenGL's lights have no range).
bool LightsReach(const StateValues& s, const FvfLayout& layout, const uint8_t* base, UINT stride, UINT first,
                 UINT count);

}  // namespace zelvo::d3d8
