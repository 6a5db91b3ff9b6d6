// Direct3D 8's flexible vertex formats: where each element of a vertex lies,
// and how many vertices a primitive count takes. No OpenGL here.
#pragma once

#include <array>

#include "d3d8.h"

namespace zelvo::d3d8 {

// Vertex element offsets of a flexible vertex format; -1 for absent ones.
struct FvfLayout {
  int position = 0, positionSize = 3;
  bool rhw = false;
  int normal = -1, pointSize = -1, diffuse = -1, specular = -1;
  int texCount = 0;
  std::array<int, 8> tex{}, texSize{};
  UINT size = 0;
  // Vertices a vertex shader has placed in clip space (VertexOutput records).
  bool clipSpace = false;
};
FvfLayout LayoutOf(DWORD fvf);
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives);

}  // namespace zelvo::d3d8
