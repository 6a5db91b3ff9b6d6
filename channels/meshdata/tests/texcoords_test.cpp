// Texture coordinates generated from the mesh, and the offset records, against
// values computed here from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "MeshTestEngine.h"

using device_test::Calls;

namespace {

using Mesh = Vrc_DX8_ObjectDataChannel;

class TexCoordTest : public ::testing::Test {
 protected:
  mesh_test::MeshTestEngine engine;
  // Positions and normals as given, both texture sets in use.
  Mesh* NewMesh(const std::vector<VertPos>& positions, const std::vector<VertNormal>& normals = {}) {
    Mesh* mesh = engine.NewMesh();
    mesh->SetVertexCount(int(positions.size()));
    mesh->SetVertexPosition(const_cast<VertPos*>(positions.data()));
    mesh->SetVertexPositionUse(true);
    if (!normals.empty()) {
      mesh->SetVertexNormals(const_cast<VertNormal*>(normals.data()));
      mesh->SetVertexNormalUse(true);
    }
    mesh->SetVertexTUUse(true);
    mesh->SetVertexTU2Use(true);
    return mesh;
  }
  static std::vector<VertPos> Quad() { return {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}}; }
};

TEST_F(TexCoordTest, PlanarMappingSpansTheMeshAndStaysFiniteAlongAFlatAxis) {
  Mesh* mesh = NewMesh(Quad());
  mesh->MapTexture(0, 2, false);
  EXPECT_EQ(mesh->GetTextureMapping(0), 2);
  const VertTUV topLeft = mesh->GetVertexTUV(3), bottomRight = mesh->GetVertexTUV(1);
  EXPECT_EQ(topLeft.u, 0.0f);
  EXPECT_EQ(topLeft.v, 0.0f);
  EXPECT_EQ(bottomRight.u, 1.0f);
  EXPECT_EQ(bottomRight.v, 1.0f);
  // Axes 0 and 1 run along z, of size 0 here: the middle of the texture.
  for (int axis : {0, 1}) {
    mesh->PlanarTexture(0, axis);
    for (unsigned long i = 0; i < 4; ++i) {
      const VertTUV t = mesh->GetVertexTUV(i);
      EXPECT_TRUE(std::isfinite(t.u) && std::isfinite(t.v)) << axis << " " << i;
    }
  }
  EXPECT_EQ(mesh->GetVertexTUV(0).u, 0.0f);  // axis 1: u along x
  EXPECT_EQ(mesh->GetVertexTUV(0).v, 0.5f);  // v along z
  // The set in use is changed, the other not; a set not in use never.
  EXPECT_EQ(mesh->GetVertexTUV2(1).u, 0.0f);
  mesh->SetVertexTU2Use(false);
  mesh->PlanarTexture(1, 2);
  mesh->PlanarTexture(2, 2);
  EXPECT_EQ(mesh->GetVertexTUV2(1).u, 0.0f);
  EXPECT_EQ(mesh->GetTextureMapping(2), -1);
  delete mesh;
}

TEST_F(TexCoordTest, CylinderAndSphereGoRoundFromTheNormals) {
  struct Case {
    VertNormal n;
    float u, sphereV;
  };
  const Case cases[] = {
      {{0, 0, 1}, 0.25f, 0.5f},  {{-1, 0, 0}, 0.5f, 0.5f}, {{0, 0, -1}, 0.75f, 0.5f}, {{1, 0, 0}, 1.0f, 0.5f},
      {{0, 1, 0}, 0.75f, 0.0f},  {{0, -1, 0}, 0.75f, 1.0f}, {{0, 1.0000001f, 0}, 0.75f, 0.0f},
      {{0, 0, 0}, 0.75f, 0.5f},  // no direction: finite
  };
  std::vector<VertPos> positions;
  std::vector<VertNormal> normals;
  for (size_t i = 0; i < std::size(cases); ++i) {
    positions.push_back({0, float(i), 0});
    normals.push_back(cases[i].n);
  }
  Mesh* mesh = NewMesh(positions, normals);
  mesh->MapTexture(0, 5, false);  // cylinder
  mesh->MapTexture(1, 4, false);  // sphere
  const float h = float(std::size(cases) - 1), k = (0 + h * 0.5f) / h;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    const VertTUV cylinder = mesh->GetVertexTUV(i), sphere = mesh->GetVertexTUV2(i);
    EXPECT_NEAR(cylinder.u, cases[i].u, 1e-6f);
    EXPECT_EQ(cylinder.v, -(float(i) / h - 0.5f - k));
    EXPECT_NEAR(sphere.u, cases[i].u, 1e-6f);
    EXPECT_NEAR(sphere.v, cases[i].sphereV, 1e-6f);
  }
  delete mesh;
}

TEST_F(TexCoordTest, CubicMappingByNormalAndByTheFirstFace) {
  const std::vector<VertPos> positions = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}, {0, 4, 8}};
  const std::vector<VertNormal> normals = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0.5f, 0.5f, 0.5f}};
  Mesh* mesh = NewMesh(positions, normals);
  mesh->MapTexture(0, 3, false);
  const float dx = 2, dy = 4, dz = 8;
  auto x = [&](int i) { return positions[i].x / dx; };
  auto y = [&](int i) { return positions[i].y / dy; };
  auto z = [&](int i) { return positions[i].z / dz; };
  const VertTUV expected[4] = {{z(0), -y(0)}, {x(1), -y(1)}, {x(2), -z(2)}, {z(3), -y(3)}};  // ties: x first
  for (unsigned long i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh->GetVertexTUV(i).u, expected[i].u) << i;
    EXPECT_EQ(mesh->GetVertexTUV(i).v, expected[i].v) << i;
  }
  // The first three vertices lie in z = 0: the face looks along z, planar axis 2.
  mesh->MapTexture(1, 6, false);
  for (unsigned long i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh->GetVertexTUV2(i).u, positions[i].x / dx + 0.5f - 1.0f / dx) << i;
    EXPECT_EQ(mesh->GetVertexTUV2(i).v, -(positions[i].y / dy - 0.5f - 2.0f / dy)) << i;
  }
  delete mesh;
}

TEST_F(TexCoordTest, TheSphereMapFollowsTheCameraAndTheWorldWithoutItsScale) {
  const std::vector<VertNormal> normals = {{0, 0, -1}, {1, 0, 0}, {0, 0.6f, 0.8f}};
  Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, normals);
  D3DXMATRIX view, world;
  D3DXMatrixRotationY(&view, 0.5f);
  D3DXMatrixScaling(&world, 3, 4, 5);
  world._12 = 0.25f;
  engine.Device()->GetDirect3dDevice()->SetTransform(D3DTS_VIEW, &view);
  mesh->SetWorldMatrix(world);
  mesh->CalculateSphereMap(0);
  D3DXMATRIX unscaled = world, m;
  unscaled._11 = unscaled._22 = unscaled._33 = 1;
  D3DXMatrixMultiply(&m, &view, &unscaled);
  for (unsigned long i = 0; i < normals.size(); ++i) {
    const VertNormal& n = normals[i];
    EXPECT_FLOAT_EQ(mesh->GetVertexTUV(i).u, (n.x * m._11 + n.y * m._21 + n.z * m._31 + 1) * 0.5f) << i;
    EXPECT_FLOAT_EQ(mesh->GetVertexTUV(i).v, (1 - (n.x * m._12 + n.y * m._22 + n.z * m._32)) * 0.5f) << i;
  }
  delete mesh;
}

TEST_F(TexCoordTest, NormalizingStretchesOneSetToTheUnitSquare) {
  Mesh* mesh = NewMesh(Quad());
  const VertTUV set0[4] = {{5, 5}, {6, 6}, {7, 7}, {8, 8}};
  const VertTUV set1[4] = {{2, 1}, {3, 1}, {4, 1}, {2.5f, 1}};
  mesh->SetVertexTUCoords(const_cast<VertTUV*>(set0));
  mesh->SetVertexTU2Coords(const_cast<VertTUV*>(set1));
  mesh->NormalizeTexture(1);
  const float expectedU[4] = {0, 0.5f, 1, 0.25f};
  for (unsigned long i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh->GetVertexTUV2(i).u, expectedU[i]) << i;
    EXPECT_EQ(mesh->GetVertexTUV2(i).v, 1.0f) << i;  // no extent along v: kept
    EXPECT_EQ(mesh->GetVertexTUV(i).u, set0[i].u) << i;
  }
  delete mesh;
}

TEST_F(TexCoordTest, OffsetRecordsScaleAndShiftTheGeneratedCoordinates) {
  Mesh* mesh = NewMesh(Quad());
  mesh->MapTexture(0, 2, false);
  mesh->MapTexture(1, 2, false);
  // The stored offset becomes the record's added part.
  mesh->SetTUVOffSet(0, VertTUVOffset{0.3f, 0.3f, 0.1f, 0.2f, 1, 1});
  VertTUVOffset r = mesh->GetTUVOffSet(0);
  EXPECT_EQ(std::vector<float>({r.offsetU, r.offsetV, r.addedU, r.addedV, r.scaleU, r.scaleV}),
            std::vector<float>({0.1f, 0.2f, 0.1f, 0.2f, 1, 1}));
  // Vertex 3 generates (0, 0): u - 0.1, v + 0.2.
  EXPECT_EQ(mesh->GetVertexTUV(3).u, -0.1f);
  EXPECT_EQ(mesh->GetVertexTUV(3).v, 0.2f);
  // Any set other than 0 is record 1: scaled, and set 1 recomputed.
  ZelvoD3D8ClearLog(engine.Device()->GetDirect3dDevice());
  mesh->ScaleTexture(2, 2, 5);
  r = mesh->GetTUVOffSet(1);
  EXPECT_EQ(r.scaleU, 2.0f);
  EXPECT_EQ(mesh->GetVertexTUV2(1).u, 2.0f);
  EXPECT_EQ(mesh->GetVertexTUV2(1).v, 2.0f);
  EXPECT_EQ(mesh->GetTUVOffSet(0).scaleU, 1.0f);
  EXPECT_FALSE(Calls(engine.Device()->GetDirect3dDevice(), "CreateVertexBuffer").empty());
  // Added offsets accumulate and shift.
  mesh->AddTextureOffset(0.25f, 0.5f, 1);
  mesh->AddTextureOffset(0.25f, 0.5f, 1);
  EXPECT_EQ(mesh->GetTUVOffSet(1).offsetU, 0.5f);
  EXPECT_EQ(mesh->GetTUVOffSet(1).offsetV, 1.0f);
  EXPECT_EQ(mesh->GetVertexTUV2(1).u, 1.5f);
  EXPECT_EQ(mesh->GetVertexTUV2(1).v, 3.0f);
  // A reset puts both records back.
  mesh->MapTexture(1, 2, true);
  for (int set : {0, 1}) {
    r = mesh->GetTUVOffSet(set);
    EXPECT_EQ(std::vector<float>({r.offsetU, r.offsetV, r.addedU, r.addedV, r.scaleU, r.scaleV}),
              std::vector<float>({0, 0, 0, 0, 1, 1}));
  }
  delete mesh;
}

}  // namespace
