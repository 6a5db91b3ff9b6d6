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
inline UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitives) {
  switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return 2 * primitives;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return 3 * primitives;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
  }
}

}  // namespace zelvo::d3d8
