// The shapes the primitive channel builds: counts and extents against the
// shape functions' formulas for the arguments it passes, the mesh's
// invariants, the exact quad, and the polygon flip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PrimitiveTestEngine.h"

namespace {

using primitive_test::PrimitiveTestEngine;
using Primitive = Vrc_DX8_Primitive;

struct Expected {
  uint32_t vertices, indices;
  D3DXVECTOR3 min, max;
};

// What the channel asks of the shape functions for type and complexity c:
// box 1 x 1 x 1; sphere radius 1, 2c slices, c stacks; cylinder and cone
// radii 1 and 1 (or 0), length 1, c slices, c / 4 stacks; torus radii 0.5
// and 1, c sides, 2c rings; polygon of c sides of 3.141592 / c. Complexities
// that are multiples of 4 put vertices on both axes, so the extents are the
// radii; others stay within them. No mesh (0 vertices) where the functions refuse the counts.
Expected Formula(int type, uint32_t c) {
  const D3DXVECTOR3 unit(1, 1, 1);
  switch (type) {
    case kPrimitiveBox:
      return {24, 36, -0.5f * unit, 0.5f * unit};
    case kPrimitiveSphere: {
      const uint32_t slices = 2 * c, stacks = c;
      if (slices < 2 || stacks < 2) return {};
      return {2 + slices * (stacks - 1), 3 * 2 * slices * (stacks - 1), -unit, unit};
    }
    case kPrimitiveCylinder:
    case kPrimitiveCone: {
      const uint32_t slices = c, stacks = c / 4;
      if (slices < 2 || stacks < 1) return {};
      return {2 + slices * (stacks + 3), 3 * 2 * slices * (stacks + 1), {-1, -1, -0.5f}, {1, 1, 0.5f}};
    }
    case kPrimitiveTorus: {
      const uint32_t sides = c, rings = 2 * c;
      if (sides < 3) return {};
      return {sides * rings, 3 * 2 * sides * rings, {-1.5f, -1.5f, -0.5f}, {1.5f, 1.5f, 0.5f}};
    }
    case kPrimitivePolygon: {
      if (c < 3) return {};
      const float side = 3.141592f / float(c), radius = side / (2 * std::sin(3.14159265f / float(c)));
      return {c + 1, 3 * c, {-radius, -radius, 0}, {radius, radius, 0}};
    }
  }
  return {};
}

struct Vertex {
  D3DXVECTOR3 p, n;
};

std::vector<Vertex> Vertices(Primitive* primitive) {
  std::vector<Vertex> vertices;
  for (uint32_t i = 0; i < primitive->GetVertexCount(); ++i)
    vertices.push_back({primitive->GetVertexPositionDx(i), primitive->GetVertexNormalsDx(i)});
  return vertices;
}

std::vector<unsigned short> Indexes(Primitive* primitive) {
  std::vector<unsigned short> indexes;
  for (uint32_t i = 0; i < primitive->GetIndexCount(); ++i) indexes.push_back(primitive->GetIndexes(i));
  return indexes;
}

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const D3DXVECTOR3& a) { return std::sqrt(Dot(a, a)); }

// Indices below the vertex count, normals of unit length, and every triangle
// clockwise seen from the side its normals face (left-handed: (b - a) x (c - a)
// along them). Only the cone's apex may make a triangle without area.
void ExpectSoundMesh(Primitive* primitive) {
  const std::vector<Vertex> v = Vertices(primitive);
  const std::vector<unsigned short> indexes = Indexes(primitive);
  ASSERT_EQ(indexes.size() % 3, 0u);
  for (unsigned short i : indexes) ASSERT_LT(i, v.size());
  for (const Vertex& x : v) ASSERT_NEAR(Length(x.n), 1.0f, 1e-5f);
  for (size_t f = 0; f < indexes.size(); f += 3) {
    const Vertex &a = v[indexes[f]], &b = v[indexes[f + 1]], &c = v[indexes[f + 2]];
    const D3DXVECTOR3 face = Cross(b.p - a.p, c.p - a.p);
    if (Length(face) < 1e-6f) {
      EXPECT_EQ(primitive->GetPrimitiveType(), kPrimitiveCone) << "face " << f / 3;
      continue;
    }
    EXPECT_GT(Dot(face, a.n + b.n + c.n), 0.0f) << "face " << f / 3;
  }
}

TEST(PrimitiveShapes, CountsAndExtentsFollowTheShapeFunctionsForEachComplexity) {
  PrimitiveTestEngine engine;
  const char* names[] = {"box", "quad", "sphere", "cylinder", "cone", "torus", "polygon"};
  for (int type : {kPrimitiveBox, kPrimitiveSphere, kPrimitiveCylinder, kPrimitiveCone, kPrimitiveTorus,
                   kPrimitivePolygon}) {
    for (uint32_t c : {4u, 8u, 12u, 16u, 0u, 1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << names[type] << " of complexity " << c);
      Primitive* primitive = engine.NewPrimitive(type);
      if (c != 12) engine.LinkComplexity(primitive, float(c));
      primitive->UpdateData();
      const Expected e = Formula(type, c);
      EXPECT_EQ(primitive->GetVertexCount(), e.vertices);
      EXPECT_EQ(primitive->GetIndexCount(), e.indices);
      EXPECT_EQ(primitive->CheckIfPrimitiveChange(), e.vertices == 0) << "a refused shape is tried again";
      if (e.vertices == 0) continue;
      EXPECT_EQ(primitive->GetFVFlags(), uint32_t(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2));
      D3DXVECTOR3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
      for (const Vertex& v : Vertices(primitive)) {
        lo = {std::min(lo.x, v.p.x), std::min(lo.y, v.p.y), std::min(lo.z, v.p.z)};
        hi = {std::max(hi.x, v.p.x), std::max(hi.y, v.p.y), std::max(hi.z, v.p.z)};
      }
      // Other complexities stay within the extents.
      for (int axis = 0; axis < 3; ++axis) {
        if (c % 4 == 0 || type == kPrimitiveBox) {
          EXPECT_NEAR((&lo.x)[axis], (&e.min.x)[axis], 1e-5f) << "axis " << axis;
          EXPECT_NEAR((&hi.x)[axis], (&e.max.x)[axis], 1e-5f) << "axis " << axis;
        } else {
          EXPECT_GE((&lo.x)[axis], (&e.min.x)[axis] - 1e-5f) << "axis " << axis;
          EXPECT_LE((&hi.x)[axis], (&e.max.x)[axis] + 1e-5f) << "axis " << axis;
        }
      }
      ExpectSoundMesh(primitive);
      // Both texture sets generated by their mapping types: finite.
      for (uint32_t i = 0; i < primitive->GetVertexCount(); ++i)
        for (const VertTUV t : {primitive->GetVertexTUV(i), primitive->GetVertexTUV2(i)})
          ASSERT_TRUE(std::isfinite(t.u) && std::isfinite(t.v)) << "vertex " << i;
    }
  }
}

TEST(PrimitiveShapes, TheQuadIsTheUnitSquareFacingTheCamera) {
  PrimitiveTestEngine engine;
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flipped" : "as built");
    Primitive* quad = engine.NewPrimitive(kPrimitiveQuad);
    quad->SetPolygonFlip(flip);  // not for the quad
    engine.LinkComplexity(quad, 3);  // nor the complexity
    quad->UpdateData();
    ASSERT_EQ(quad->GetVertexCount(), 4u);
    const D3DXVECTOR3 corners[4] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}, {-0.5f, -0.5f, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(quad->GetVertexPositionDx(i), corners[i]) << i;
      EXPECT_EQ(quad->GetVertexNormalsDx(i), D3DXVECTOR3(0, 0, -1)) << i;
    }
    EXPECT_EQ(Indexes(quad), std::vector<unsigned short>({0, 2, 3, 0, 1, 2}));
    EXPECT_TRUE(quad->GetVertexTUUse() && quad->GetVertexTU2Use());
    EXPECT_FALSE(quad->CheckIfPrimitiveChange());
    ExpectSoundMesh(quad);
  }
}

TEST(PrimitiveShapes, TheFlipNegatesTheNormalsAndReversesTheIndexes) {
  PrimitiveTestEngine engine;
  for (int type : {kPrimitiveBox, kPrimitiveSphere, kPrimitiveCone, kPrimitiveTorus, kPrimitivePolygon}) {
    SCOPED_TRACE(type);
    Primitive* plain = engine.NewPrimitive(type);
    Primitive* flipped = engine.NewPrimitive(type);
    flipped->SetPolygonFlip(true);
    EXPECT_TRUE(flipped->GetPolygonFlip());
    plain->UpdateData();
    flipped->UpdateData();
    ASSERT_EQ(flipped->GetVertexCount(), plain->GetVertexCount());
    ASSERT_GT(plain->GetVertexCount(), 0u);
    for (uint32_t i = 0; i < plain->GetVertexCount(); ++i) {
      EXPECT_EQ(flipped->GetVertexPositionDx(i), plain->GetVertexPositionDx(i));
      EXPECT_EQ(flipped->GetVertexNormalsDx(i), -plain->GetVertexNormalsDx(i));
    }
    std::vector<unsigned short> reversed = Indexes(plain);
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(Indexes(flipped), reversed);
    ExpectSoundMesh(flipped);
    // Turning it back builds the plain shape again.
    flipped->SetPolygonFlip(false);
    EXPECT_TRUE(flipped->CheckIfPrimitiveChange());
    flipped->UpdateData();
    EXPECT_EQ(Indexes(flipped), Indexes(plain));
  }
}

TEST(PrimitiveShapes, ATypeOutsideTheShapesBuildsNothingAndStaysUnbuilt) {
  PrimitiveTestEngine engine;
  for (int type : {8, -1, 1000}) {
    Primitive* primitive = engine.NewPrimitive(kPrimitiveSphere);
    primitive->UpdateData();
    ASSERT_GT(primitive->GetVertexCount(), 0u);
    primitive->SetPrimitiveType(type);
    EXPECT_EQ(primitive->GetPrimitiveType(), type);
    primitive->CallChannel();
    EXPECT_EQ(primitive->GetVertexCount(), 0u);
    EXPECT_TRUE(primitive->CheckIfPrimitiveChange());
  }
}

}  // namespace
