// Flexible vertex formats without a device or OpenGL: element offsets in
// Direct3D 8's order (position, blend weights, normal, point size, diffuse,
// specular, texture coordinate sets) and the vertex counts of primitives.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "vertex_format.h"

namespace zelvo::d3d8 {
namespace {

TEST(VertexFormat, ElementOffsetsFollowTheFormatOrder) {
  struct Case {
    const char* what;
    DWORD fvf;
    bool rhw;
    int normal, pointSize, diffuse, specular;
    std::vector<std::pair<int, int>> tex;  // offset, size
    UINT size;
  };
  // Offsets add up in format order. The lit mesh has position 12, normal 12 at 12, diffuse 4 at 24
  // and a two-float set at 28, making 36 bytes. XYZB2 puts two 4-byte weights after the position,
  // so the normal sits at 20. TEXCOORDSIZE3(0) makes the first set 12 bytes, from 16 to 28. A
  // value of -1 marks an element the format lacks.
  const Case cases[] = {
      {"lit mesh", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1, false, 12, -1, 24, -1, {{28, 2}}, 36},
      {"pre-transformed", D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, true, -1, -1, 16, 20, {}, 24},
      {"two blend weights", D3DFVF_XYZB2 | D3DFVF_NORMAL, false, 20, -1, -1, -1, {}, 32},
      {"point sizes, sets of 3 and 1", D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) |
                                           D3DFVF_TEXCOORDSIZE1(1),
       false, -1, 12, -1, -1, {{16, 3}, {28, 1}}, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FvfLayout l = LayoutOf(c.fvf);
    EXPECT_EQ(l.rhw, c.rhw);
    EXPECT_EQ(l.position, 0);
    EXPECT_EQ(l.normal, c.normal);
    EXPECT_EQ(l.pointSize, c.pointSize);
    EXPECT_EQ(l.diffuse, c.diffuse);
    EXPECT_EQ(l.specular, c.specular);
    // ASSERT stops a case before it indexes tex past the sets it has.
    ASSERT_EQ(l.texCount, int(c.tex.size()));
    for (size_t i = 0; i < c.tex.size(); ++i) {
      EXPECT_EQ(l.tex[i], c.tex[i].first) << i;
      EXPECT_EQ(l.texSize[i], c.tex[i].second) << i;
    }
    EXPECT_EQ(l.size, c.size);
  }
}

TEST(VertexFormat, VerticesOfPrimitiveCounts) {
  const struct {
    D3DPRIMITIVETYPE type;
    UINT primitives, vertices;
  } cases[] = {{D3DPT_POINTLIST, 5, 5},     {D3DPT_LINELIST, 5, 10},     {D3DPT_LINESTRIP, 5, 6},
               {D3DPT_TRIANGLELIST, 5, 15}, {D3DPT_TRIANGLESTRIP, 5, 7}, {D3DPT_TRIANGLEFAN, 5, 7},
               {D3DPRIMITIVETYPE(0), 5, 0}, {D3DPRIMITIVETYPE(7), 5, 0}};
  // Lists take 1 or 2 vertices per primitive; line strips take one more than the count, and
  // triangle strips and fans two more. Types 0 and 7 fall outside the known ones and give 0.
  for (const auto& c : cases) EXPECT_EQ(VertexCountOf(c.type, c.primitives), c.vertices) << c.type;
}

}  // namespace
}  // namespace zelvo::d3d8
