// Texture coordinates generated from the geometry, their offset records, and
// the mesh's boxes and visibility.
#include <algorithm>
#include <cmath>

#include "Vrc_DX8_ObjectDataChannel.h"

using namespace zelvo::meshdata;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kInverseTwoPi = 0.15915494f;
constexpr float kInversePi = 0.31830987f;

// a / d, and 0 along a size of 0 (a flat mesh): the planar formulas then give
// the middle of the texture instead of coordinates that are not finite.
float Over(float a, float d) { return d != 0 ? a / d : 0.0f; }

// acos of an argument that rounding may have put just outside -1..1.
float Acos(float x) { return std::acos(std::clamp(x, -1.0f, 1.0f)); }

// The size and centre of the mesh's box.
struct Extent {
  D3DXVECTOR3 min, max, d, c;
};

// u around the vertical axis from a normal's horizontal direction; a
// vertical or zero normal gives the direction (0, 0, 0).
float AroundU(const VertNormal& n) {
  const float length = std::sqrt(n.x * n.x + n.z * n.z);
  const float wx = length > 0 ? n.x / length : 0.0f, wz = length > 0 ? n.z / length : 0.0f;
  const float a = wz > 0 ? Acos(wx) : Acos(-wx) + kPi;
  return a * kInverseTwoPi;
}

VertTUV Planar(int axis, const VertPos& p, const Extent& e) {
  switch (axis) {
    case 0:
      return {Over(p.z, e.d.z) + 0.5f - Over(e.c.z, e.d.z), -(Over(p.y, e.d.y) - 0.5f - Over(e.c.y, e.d.y))};
    case 1:
      return {Over(p.x, e.d.x) + 0.5f - Over(e.c.x, e.d.x), -(Over(p.z, e.d.z) - 0.5f - Over(e.c.z, e.d.z))};
    default:
      return {Over(p.x, e.d.x) + 0.5f - Over(e.c.x, e.d.x), -(Over(p.y, e.d.y) - 0.5f - Over(e.c.y, e.d.y))};
  }
}

// Which planar axis a direction faces most: x first, then z, then y.
int DominantAxis(float x, float y, float z) {
  x = std::fabs(x), y = std::fabs(y), z = std::fabs(z);
  if (x >= y && x >= z) return 0;
  if (y <= z && x <= z) return 2;
  return 1;
}

}  // namespace

// The coordinates of a set that may be generated: set 0 or 1, in use, with
// positions; the number of vertices they cover, 0 when they may not.
static size_t GeneratedVertices(MeshData& mesh, int set, bool needsPositions) {
  if (set != 0 && set != 1) return 0;
  if (!(set == 0 ? mesh.GetVertexTUUse() : mesh.GetVertexTU2Use())) return 0;
  size_t n = std::min<size_t>(mesh.GetVertexCount(), mesh.TextureSet(set).size());
  if (needsPositions) {
    if (!mesh.GetVertexPositionUse()) return 0;
    n = std::min(n, mesh.Positions().size());
  }
  return n;
}

static bool MeshExtent(const MeshData& mesh, Extent& e) {
  if (!MakeObjectSizeBoundaries(mesh, e.min, e.max)) return false;
  e.d = e.max - e.min;
  e.c = e.min + e.d * 0.5f;
  return true;
}

void Vrc_DX8_ObjectDataChannel::MakeObjectSizeBoundrys(D3DXVECTOR3& min, D3DXVECTOR3& max) {
  MakeObjectSizeBoundaries(mesh_, min, max);
}

void Vrc_DX8_ObjectDataChannel::PlanarTexture(int set, int axis) {
  const size_t n = GeneratedVertices(mesh_, set, true);
  Extent e;
  if (n == 0 || axis < 0 || axis > 2 || !MeshExtent(mesh_, e)) return;
  for (size_t i = 0; i < n; ++i) mesh_.TextureSet(set)[i] = Planar(axis, mesh_.Positions()[i], e);
}

void Vrc_DX8_ObjectDataChannel::CubicTexture(int set, bool byFirstFace) {
  const size_t n = GeneratedVertices(mesh_, set, true);
  Extent e;
  if (n == 0 || !MeshExtent(mesh_, e)) return;
  std::vector<VertTUV>& tex = mesh_.TextureSet(set);
  const std::vector<VertPos>& p = mesh_.Positions();
  if (byFirstFace) {
    if (mesh_.GetVertexCount() < 3 || p.size() < 3) return;
    const D3DXVECTOR3 p0(p[0].x, p[0].y, p[0].z), a = D3DXVECTOR3(p[1].x, p[1].y, p[1].z) - p0,
        b = D3DXVECTOR3(p[2].x, p[2].y, p[2].z) - p0;
    D3DXVECTOR3 f;
    D3DXVec3Cross(&f, &a, &b);
    const int axis = DominantAxis(f.x, f.y, f.z);
    for (size_t i = 0; i < n; ++i) tex[i] = Planar(axis, p[i], e);
    return;
  }
  const size_t withNormals = std::min(n, mesh_.Normals().size());
  for (size_t i = 0; i < withNormals; ++i) {
    const VertNormal& normal = mesh_.Normals()[i];
    const float x = Over(p[i].x - e.min.x, e.d.x), y = Over(p[i].y - e.min.y, e.d.y),
                z = Over(p[i].z - e.min.z, e.d.z);
    switch (DominantAxis(normal.x, normal.y, normal.z)) {
      case 0:
        tex[i] = {z, -y};
        break;
      case 2:
        tex[i] = {x, -y};
        break;
      default:
        tex[i] = {x, -z};
    }
  }
}

void Vrc_DX8_ObjectDataChannel::MakeCylinderTexture(int set) {
  const size_t n = std::min(GeneratedVertices(mesh_, set, true), mesh_.Normals().size());
  Extent e;
  if (n == 0 || !MeshExtent(mesh_, e)) return;
  const float h = e.max.y - e.min.y, k = Over(e.min.y + h * 0.5f, h);
  for (size_t i = 0; i < n; ++i)
    mesh_.TextureSet(set)[i] = {AroundU(mesh_.Normals()[i]), -(Over(mesh_.Positions()[i].y, h) - 0.5f - k)};
}

void Vrc_DX8_ObjectDataChannel::MakeSphereTexture(int set) {
  const size_t n = std::min(GeneratedVertices(mesh_, set, true), mesh_.Normals().size());
  if (n == 0) return;
  for (size_t i = 0; i < n; ++i) {
    const VertNormal& normal = mesh_.Normals()[i];
    mesh_.TextureSet(set)[i] = {AroundU(normal), Acos(normal.y) * kInversePi};
  }
}

void Vrc_DX8_ObjectDataChannel::CalculateSphereMap(int set) {
  const size_t n = std::min(GeneratedVertices(mesh_, set, true), mesh_.Normals().size());
  if (n == 0) return;
  D3DXMATRIX view;
  if (directGraphics_ != nullptr)
    view = directGraphics_->GetCameraMatrix();
  else
    D3DXMatrixIdentity(&view);
  D3DXMATRIX world = worldMatrix_, m;
  world._11 = world._22 = world._33 = 1;
  D3DXMatrixMultiply(&m, &view, &world);
  for (size_t i = 0; i < n; ++i) {
    const VertNormal& v = mesh_.Normals()[i];
    mesh_.TextureSet(set)[i] = {(v.x * m._11 + v.y * m._21 + v.z * m._31 + 1) * 0.5f,
                                (1 - (v.x * m._12 + v.y * m._22 + v.z * m._32)) * 0.5f};
  }
}

void Vrc_DX8_ObjectDataChannel::MapTexture(int set, int type, bool reset) {
  if (set == 0 || set == 1) mesh_.MappingType(set) = type;
  if (reset) mesh_.Offset(0) = mesh_.Offset(1) = VertTUVOffset{};
  if (uint32_t(type) > 6) return;
  if (set == 0 || set == 1) switch (type) {
      case 0:
      case 1:
      case 2:
        PlanarTexture(set, type);
        break;
      case 3:
        CubicTexture(set, false);
        break;
      case 4:
        MakeSphereTexture(set);
        break;
      case 5:
        MakeCylinderTexture(set);
        break;
      default:
        CubicTexture(set, true);
    }
  InvalidateDeviceObjects();
  CreateVertexBuffer();
}

int Vrc_DX8_ObjectDataChannel::GetTextureMapping(int set) {
  return set == 0 || set == 1 ? mesh_.MappingType(set) : -1;
}

void Vrc_DX8_ObjectDataChannel::CalculateTextureCoords(int set) {
  if (GeneratedVertices(mesh_, set, true) == 0) return;
  MapTexture(set, mesh_.MappingType(set), false);
  const VertTUVOffset& r = mesh_.Offset(set);
  const size_t n = GeneratedVertices(mesh_, set, true);
  for (size_t i = 0; i < n; ++i) {
    VertTUV& t = mesh_.TextureSet(set)[i];
    t.u = t.u * r.scaleU - r.offsetU;
    t.v = t.v * r.scaleV + r.offsetV;
  }
  InvalidateDeviceObjects();
  CreateVertexBuffer();
}

void Vrc_DX8_ObjectDataChannel::RemapTexture() {
  MapTexture(0, mesh_.MappingType(0), false);
  MapTexture(1, mesh_.MappingType(1), false);
  CalculateTextureCoords(0);
  CalculateTextureCoords(1);
}

void Vrc_DX8_ObjectDataChannel::ScaleTexture(float scaleU, float scaleV, int set) {
  const int record = set == 0 ? 0 : 1;
  mesh_.Offset(record).scaleU *= scaleU;
  mesh_.Offset(record).scaleV *= scaleV;
  CalculateTextureCoords(record);
}

void Vrc_DX8_ObjectDataChannel::ShiftTexture(float shiftU, float shiftV, int set) {
  const int record = set == 0 ? 0 : 1;
  VertTUVOffset& r = mesh_.Offset(record);
  r.offsetU = shiftU + r.addedU;
  r.offsetV = shiftV + r.addedV;
  CalculateTextureCoords(record);
}

void Vrc_DX8_ObjectDataChannel::AddTextureOffset(float addU, float addV, int set) {
  const int record = set == 0 ? 0 : 1;
  mesh_.Offset(record).addedU += addU;
  mesh_.Offset(record).addedV += addV;
  if (record == 0 ? mesh_.GetVertexTUUse() : mesh_.GetVertexTU2Use()) ShiftTexture(0, 0, record);
}

void Vrc_DX8_ObjectDataChannel::SetTUVOffSet(int set, VertTUVOffset offset) {
  if (set != 0 && set != 1) return;
  mesh_.Offset(set) = offset;
  ShiftTexture(0, 0, set);
  CalculateTextureCoords(set);
}

VertTUVOffset Vrc_DX8_ObjectDataChannel::GetTUVOffSet(int set) { return mesh_.Offset(set == 1 ? 1 : 0); }

void Vrc_DX8_ObjectDataChannel::NormalizeTexture(int set) {
  const size_t n = GeneratedVertices(mesh_, set, false);
  if (n == 0) return;
  std::vector<VertTUV>& tex = mesh_.TextureSet(set);
  const auto [minU, maxU] = std::minmax_element(tex.begin(), tex.begin() + long(n),
                                                [](const VertTUV& a, const VertTUV& b) { return a.u < b.u; });
  const auto [minV, maxV] = std::minmax_element(tex.begin(), tex.begin() + long(n),
                                                [](const VertTUV& a, const VertTUV& b) { return a.v < b.v; });
  const float lowU = minU->u, spanU = maxU->u - minU->u, lowV = minV->v, spanV = maxV->v - minV->v;
  const float scaleU = spanU != 0 ? 1.0f / spanU : 0.0f, scaleV = spanV != 0 ? 1.0f / spanV : 0.0f;
  for (size_t i = 0; i < n; ++i) {
    if (spanU != 0) tex[i].u = (tex[i].u - lowU) * scaleU;
    if (spanV != 0) tex[i].v = (tex[i].v - lowV) * scaleV;
  }
  InvalidateDeviceObjects();
  CreateVertexBuffer();
}

void Vrc_DX8_ObjectDataChannel::CalculateBoundingBox() {
  if (!buffersValid_) CreateVertexBuffer();
  if (vertexBuffer_ == nullptr || mesh_.GetVertexCount() == 0) return;
  bounds_.Compute(mesh_);
}

D3DXVECTOR3 Vrc_DX8_ObjectDataChannel::GetBoundingBoxMin() {
  if (!bounds_.Valid()) CalculateBoundingBox();
  return bounds_.Box().min;
}

D3DXVECTOR3 Vrc_DX8_ObjectDataChannel::GetBoundingBoxMax() {
  if (!bounds_.Valid()) CalculateBoundingBox();
  return bounds_.Box().max;
}

BoundingBox Vrc_DX8_ObjectDataChannel::GetObjectTransformedMinMaxBox(D3DXMATRIX matrix) {
  if (!bounds_.Valid()) CalculateBoundingBox();
  return bounds_.Transformed(matrix);
}

BoundingBox Vrc_DX8_ObjectDataChannel::GetObjectTransformedMinMaxBox() {
  return GetObjectTransformedMinMaxBox(worldMatrix_);
}

bool Vrc_DX8_ObjectDataChannel::GetIfObjectIsVisible() {
  if (mesh_.GetVertexCount() < 4) return true;
  if (!bounds_.Valid()) CalculateBoundingBox();
  if (!bounds_.Valid()) return true;
  BoundingBox box = GetObjectTransformedMinMaxBox(worldMatrix_);
  return directGraphics_ == nullptr || directGraphics_->CheckAABBVisible(box.min, box.max);
}
