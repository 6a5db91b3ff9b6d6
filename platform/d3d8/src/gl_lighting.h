// Direct3D 8's lights and material loaded into OpenGL's fixed-function
// lighting, for the states LightingMapsToGl accepts: lights are placed under
// the view (Direct3D gives them in world space), the specular colour goes to
// the secondary colour, and the vertices' diffuse colour feeds the material
// through colour material.
#pragma once

#include <array>

#include "state_core.h"

namespace zelvo::d3d8 {

struct FvfLayout;

class GlLighting {
 public:
  // Loads what differs from the last load; `dirty` holds the DirtyGroup
  // bits of lights and material (everything when `force`).
  void Load(const StateValues& s, const FvfLayout& layout, uint32_t dirty, bool force);
  // Whether the draw reads the vertices' diffuse colour (colour material).
  bool readsVertexColor() const { return colorMaterial_ != 0; }

 private:
  std::array<DWORD, 4> model_{};  // AMBIENT, LOCALVIEWER, NORMALIZENORMALS, SPECULARENABLE
  D3DMATRIX view_{};
  int lightCount_ = 0;
  D3DMATERIAL8 material_{};
  unsigned colorMaterial_ = 0;  // the OpenGL colour-material mode, 0 for none
};

}  // namespace zelvo::d3d8
