// The Dot3 bump effect's tangent basis on hand-made vertex data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Dot3Basis.h"

namespace {

struct Vertex {
  float position[3];
  float normal[3];
  float u, v;
  float basis[9];  // tangent, binormal, basis normal
};
static_assert(sizeof(Vertex) == dot3::kPlainStride);

std::vector<uint8_t> Bytes(const std::vector<Vertex>& vertices, size_t stride) {
  std::vector<uint8_t> out(vertices.size() * stride, 0xEE);  // skinned block left as it is
  for (size_t i = 0; i < vertices.size(); ++i) std::memcpy(out.data() + i * stride, &vertices[i], sizeof(Vertex));
  return out;
}

Vertex At(const std::vector<uint8_t>& data, size_t stride, size_t i) {
  Vertex v;
  std::memcpy(&v, data.data() + i * stride, sizeof v);
  return v;
}

Vertex V(float x, float y, float z, float u, float v, float nz = 1.0f) {
  return Vertex{{x, y, z}, {0, 0, nz * 2.0f}, u, v, {9, 9, 9, 9, 9, 9, 9, 9, 9}};
}

void ExpectVec(const float* got, float x, float y, float z, const char* what) {
  EXPECT_NEAR(got[0], x, 1e-5f) << what;
  EXPECT_NEAR(got[1], y, 1e-5f) << what;
  EXPECT_NEAR(got[2], z, 1e-5f) << what;
}

// A quad in the xy plane with u along x and v along y: S = x, T = y, S x T = z.
TEST(Dot3Basis, PlainAndSkinnedLayouts) {
  for (size_t stride : {dot3::kPlainStride, dot3::kSkinnedStride}) {
    std::vector<uint8_t> data = Bytes({V(0, 0, 0, 0, 0), V(2, 0, 0, 1, 0), V(0, 2, 0, 0, 1), V(2, 2, 0, 1, 1)}, stride);
    dot3::BuildBasis(data, stride, {0, 1, 2, 2, 1, 3});
    for (size_t i = 0; i < 4; ++i) {
      const Vertex v = At(data, stride, i);
      ExpectVec(v.basis, 1, 0, 0, "tangent");
      ExpectVec(v.basis + 3, 0, 1, 0, "binormal");
      ExpectVec(v.basis + 6, 0, 0, 1, "basis normal");
      ExpectVec(v.normal, 0, 0, 1, "normal normalised");
    }
    if (stride == dot3::kSkinnedStride) {
      EXPECT_EQ(data[sizeof(Vertex)], 0xEE) << "the blend block stays";
    }
  }
}

TEST(Dot3Basis, EdgeCases) {
  {  // Equal texture coordinates: no contribution, zero basis; the normal is still normalised.
    std::vector<uint8_t> data = Bytes({V(0, 0, 0, 0.5f, 0.5f), V(1, 0, 0, 0.5f, 0.5f), V(0, 1, 0, 0.5f, 0.5f)}, 68);
    dot3::BuildBasis(data, 68, {0, 1, 2});
    const Vertex v = At(data, 68, 1);
    ExpectVec(v.basis, 0, 0, 0, "degenerate tangent");
    ExpectVec(v.basis + 3, 0, 0, 0, "degenerate binormal");
    ExpectVec(v.basis + 6, 0, 0, 0, "degenerate basis normal");
    ExpectVec(v.normal, 0, 0, 1, "degenerate normal");
  }
  {  // A trailing pair of indices (and an index past the vertices) is ignored.
    std::vector<uint8_t> data = Bytes({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1), V(5, 5, 5, 0.3f, 0.9f)}, 68);
    dot3::BuildBasis(data, 68, {0, 1, 2, 3, 0, 7, 3, 0});
    ExpectVec(At(data, 68, 3).basis, 0, 0, 0, "vertex only in ignored triangles");
    ExpectVec(At(data, 68, 0).basis, 1, 0, 0, "first triangle");
  }
  {  // Mirrored mapping (u runs against x): S x T points away from the normal and is turned.
    std::vector<uint8_t> data = Bytes({V(0, 0, 0, 1, 0), V(1, 0, 0, 0, 0), V(0, 1, 0, 1, 1)}, 68);
    dot3::BuildBasis(data, 68, {0, 1, 2});
    const Vertex v = At(data, 68, 0);
    ExpectVec(v.basis, -1, 0, 0, "mirrored tangent");
    ExpectVec(v.basis + 6, 0, 0, 1, "basis normal on the normal's side");
  }
  {  // Two vertices at one position with different mappings keep their own bases.
    std::vector<uint8_t> data = Bytes({V(0, 0, 0, 0, 0), V(1, 0, 0, 1, 0), V(0, 1, 0, 0, 1),  //
                                       V(0, 0, 0, 0, 0), V(1, 0, 0, 0, 1), V(0, 1, 0, 1, 0)},
                                      68);
    dot3::BuildBasis(data, 68, {0, 1, 2, 3, 4, 5});
    ExpectVec(At(data, 68, 0).basis, 1, 0, 0, "first copy");
    ExpectVec(At(data, 68, 3).basis, 0, 1, 0, "second copy");
  }
}

}  // namespace
