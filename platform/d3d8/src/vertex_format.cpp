#include "vertex_format.h"

#include <algorithm>

namespace zelvo::d3d8 {

FvfLayout LayoutOf(DWORD fvf) {
  FvfLayout l;
  UINT off = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZRHW: l.rhw = true; l.positionSize = 4; off = 16; break;
    case D3DFVF_XYZ: off = 12; break;
    case 0: off = 0; break;
    // XYZB1..XYZB5 (6, 8, .. 14): x, y, z and one to five blend weights.
    default: off = 12 + 4 * (((fvf & D3DFVF_POSITION_MASK) - D3DFVF_XYZRHW) / 2); break;
  }
  if (fvf & D3DFVF_NORMAL) { l.normal = int(off); off += 12; }
  if (fvf & D3DFVF_PSIZE) { l.pointSize = int(off); off += 4; }
  if (fvf & D3DFVF_DIFFUSE) { l.diffuse = int(off); off += 4; }
  if (fvf & D3DFVF_SPECULAR) { l.specular = int(off); off += 4; }
  l.texCount = int(std::min<DWORD>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8));
  for (int i = 0; i < l.texCount; ++i) {
    static const int kSizes[4] = {2, 3, 4, 1};
    l.texSize[i] = kSizes[(fvf >> (16 + 2 * i)) & 3];
    l.tex[i] = int(off);
    off += 4 * UINT(l.texSize[i]);
  }
  l.size = off;
  return l;
}

}  // namespace zelvo::d3d8
