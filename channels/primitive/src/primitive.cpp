// The primitive shape module, "702396D1-7753-BC9E-F70F-00CB3A003FF6.dll".
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "ChannelModule.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "Vrc_DX8_Primitive.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_MatrixChannel.h"
#include "Vrc_VectorChannel.h"
#include "d3dx8shape.h"

namespace {

// The polygon's side is this single-precision constant (0x40490FD8) over the
// side count, so its perimeter is about pi.
constexpr float kPolygonPerimeter = 3.141592f;

// The line's vertices: D3DFVF_XYZ | D3DFVF_TEX1, 20 bytes.
struct LineVertex {
  // Position first, then one texture coordinate pair, in the order kLineFormat gives.
  float x, y, z, u, v;
};
// The stride passed to DrawIndexedPrimitiveUP has to match the 20 bytes kLineFormat describes.
static_assert(sizeof(LineVertex) == 20);
constexpr DWORD kLineFormat = D3DFVF_XYZ | D3DFVF_TEX1;

// The D3DX mesh is reference counted, so the deleter calls Release. Every early return from
// CreateShape then drops the shape.
struct ShapeRelease {
  void operator()(ID3DXMesh* mesh) const { mesh->Release(); }
};
using ShapePointer = std::unique_ptr<ID3DXMesh, ShapeRelease>;

using vrc_links::IsOfType;

// The bytes of a vertex of the format, for the parts this channel reads
// and those it passes over.
uint32_t VertexSize(DWORD format) {
  // A position type not listed below adds 0 bytes, so only the optional parts are counted for it.
  uint32_t size = 0;
  switch (format & D3DFVF_POSITION_MASK) {
    // Three floats. XYZRHW adds a fourth, and each XYZBn adds n blend weights of 4 bytes.
    case D3DFVF_XYZ:
      size = 12;
      break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZB1:
      size = 16;
      break;
    case D3DFVF_XYZB2:
      size = 20;
      break;
    case D3DFVF_XYZB3:
      size = 24;
      break;
    case D3DFVF_XYZB4:
      size = 28;
      break;
    case D3DFVF_XYZB5:
      size = 32;
      break;
  }
  if (format & D3DFVF_NORMAL) size += 12;
  if (format & D3DFVF_PSIZE) size += 4;
  if (format & D3DFVF_DIFFUSE) size += 4;
  if (format & D3DFVF_SPECULAR) size += 4;
  // Example: XYZ | NORMAL | TEX1 with format bits 0 gives 12 + 12 + 8 = 32 bytes.
  const DWORD sets = (format & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  for (DWORD set = 0; set < sets; ++set) {
    // Two bits per set: 0 two floats, 1 three, 2 four, 3 one.
    static constexpr uint32_t kFloats[4] = {2, 3, 4, 1};
    size += 4 * kFloats[(format >> (16 + 2 * set)) & 3];
  }
  return size;
}

}  // namespace

// Four child slots: links 0 and 1 take texture matrices, link 2 takes the complexity value, and
// slot 3, with no link requested, accepts any type.
Vrc_DX8_Primitive::Vrc_DX8_Primitive() {
  SetChannelName("DX8 Primitive");
  SetChildCreationCount(4);
  const char* matrixNames[2] = {"Texture Matrix Set 0", "Texture Matrix Set 1"};
  for (int link = 0; link < 2; ++link) {
    ChildCreation matrix;
    std::strcpy(matrix.acceptedType.name, "Matrix");
    matrix.acceptedType.typeGuid = kMatrixChannelType;
    matrix.requestLink = link;
    std::strcpy(matrix.linkName, matrixNames[link]);
    SetChildCreateType(matrix, link);
  }
  ChildCreation complexity;
  std::strcpy(complexity.acceptedType.name, "Value");
  complexity.acceptedType.typeGuid = kValueChannelType;
  complexity.requestLink = 2;
  std::strcpy(complexity.linkName, "Primitive Complexity");
  SetChildCreateType(complexity, 2);
  ChildCreation information;  // any type
  std::strcpy(information.acceptedType.name, "Type depends on setting");
  information.requestLink = -1;
  std::strcpy(information.linkName, "Primitive Information");
  SetChildCreateType(information, 3);
}

Vrc_DX8_Primitive::~Vrc_DX8_Primitive() = default;

int32_t Vrc_DX8_Primitive::ComplexityFromValue(float value) {
  // Clamped before the conversion: a float beyond the integers is undefined
  // there, and no shape of more complexity fits 65535 vertices anyway.
  if (!(value > 0)) return 0;
  if (value >= float(kMaxComplexity)) return kMaxComplexity;
  // Truncated toward zero: 12.7 gives 12, -3 gives 0, and 70000 gives 65535.
  return static_cast<int32_t>(value);
}

Nvk_Channel* Vrc_DX8_Primitive::ComplexityChild() {
  // Only the first child on link 2 is used, and only when it is a value channel.
  Nvk_Channel* child = GetChildFromLinkPosition(2, 0);
  return IsOfType(child, kValueChannelType) ? child : nullptr;
}

bool Vrc_DX8_Primitive::CheckIfPrimitiveChange() {
  if (!built_) return true;
  // The value as it is used: a fractional part asks for no new shape.
  Nvk_Channel* child = ComplexityChild();
  // Without a complexity child, a built shape is never rebuilt by this check; only
  // SetPrimitiveType, SetPolygonFlip or a load clear built_.
  return child != nullptr && ComplexityFromValue(static_cast<Vrc_FloatChannel*>(child)->GetFloat()) != complexity_;
}

void Vrc_DX8_Primitive::SetPrimitiveType(int type) {
  primitiveType_ = type;
  built_ = false;
}
int Vrc_DX8_Primitive::GetPrimitiveType() { return primitiveType_; }
bool Vrc_DX8_Primitive::GetPolygonFlip() { return polygonFlip_; }
void Vrc_DX8_Primitive::SetPolygonFlip(bool flip) {
  polygonFlip_ = flip;
  built_ = false;
}

void Vrc_DX8_Primitive::CallChannel() {
  if (CheckIfPrimitiveChange()) CreateShape();
  if (!built_) return;
  // A line is drawn from the vector children on every call. The other shapes stream the mesh built
  // by CreateShape.
  if (primitiveType_ == kPrimitiveLine)
    DrawLine();
  else
    StreamVertexData();
}

void Vrc_DX8_Primitive::UpdateData() {
  if (CheckIfPrimitiveChange()) CreateShape();
}

void Vrc_DX8_Primitive::CreateShape() {
  IDirect3DDevice8* device = Device();
  // Returns before built_ is touched, so without a device the old shape and its flag stay as they
  // were.
  if (device == nullptr) return;
  built_ = false;
  if (Nvk_Channel* child = ComplexityChild())
    complexity_ = ComplexityFromValue(static_cast<Vrc_FloatChannel*>(child)->GetFloat());
  // The old mesh is released before any rebuild. For a quad, BuildQuad releases it again itself.
  if (GetVertexCount() != 0) Release();

  const int32_t c = complexity_;
  // Example: c = 12 gives a sphere of 24 slices and 12 stacks, a cylinder or cone of 12 slices and
  // 3 stacks, and a torus of 12 sides and 24 rings.
  const UINT slices = UINT(c), quarter = UINT(c / 4);  // c x 0.25 truncated
  ID3DXMesh* made = nullptr;
  switch (primitiveType_) {
    case kPrimitiveBox:
      D3DXCreateBox(device, 1, 1, 1, &made, nullptr);
      break;
    case kPrimitiveQuad:
      BuildQuad();
      return;
    case kPrimitiveSphere:
      D3DXCreateSphere(device, 1, 2 * slices, slices, &made, nullptr);
      break;
    case kPrimitiveCylinder:
      D3DXCreateCylinder(device, 1, 1, 1, slices, quarter, &made, nullptr);
      break;
    case kPrimitiveCone:
      D3DXCreateCylinder(device, 1, 0, 1, slices, quarter, &made, nullptr);
      break;
    case kPrimitiveTorus:
      D3DXCreateTorus(device, 0.5f, 1, slices, 2 * slices, &made, nullptr);
      break;
    case kPrimitivePolygon:
      // Side length is about pi over the side count: c = 12 gives about 0.2618. A complexity of 0
      // uses a side of 1.
      D3DXCreatePolygon(device, c == 0 ? 1.0f : kPolygonPerimeter / float(c), slices, &made, nullptr);
      break;
    case kPrimitiveLine:
      // A line has no mesh: it counts as built at once and draws from its vector children.
      built_ = true;
      return;
    default:
      // An unknown type leaves built_ false, so every later call tries CreateShape again.
      return;  // kept, builds nothing
  }
  ShapePointer shape(made);
  if (shape == nullptr) {
    // No shape was made, so built_ stays false and only the texture remap runs.
    RemapTexture();
    return;
  }
  if (!CopyShape(shape.get())) return;
  CreateVertexBuffer();
  built_ = true;
  // The texture mapping depends on the shape: box and polygon get a cubic mapping, the torus none,
  // and sphere, cylinder and cone a spherical one.
  switch (primitiveType_) {
    case kPrimitiveBox:
    case kPrimitivePolygon:
      CubicTexture(0, false);
      break;
    case kPrimitiveTorus:
      break;
    default:
      MakeSphereTexture(0);
  }
  // The D3DX shape is dropped before the remap; the mesh now holds its own copy.
  shape.reset();
  RemapTexture();
}

// Set 1 is used only with set 0: a mesh with set 1 alone has no vertex format
// and would never be drawn.
void Vrc_DX8_Primitive::BuildQuad() {
  // Two triangles over a unit square in the z = 0 plane, all normals toward -z, with texture
  // corners from (0, 0) to (1, 1).
  Release();
  SetVertexCount(4);
  SetVertexPositionUse(true);
  SetVertexNormalUse(true);
  SetVertexTUUse(useTextureSet0_);
  SetVertexTU2Use(useTextureSet0_ && useTextureSet1_);
  static constexpr float kCorners[4][2] = {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, -0.5f}};
  static constexpr float kCoords[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    SetVertexPosition(VertPos{kCorners[i][0], kCorners[i][1], 0}, i);
    SetVertexNormal(VertNormal{0, 0, -1}, i);
    if (GetVertexTUUse()) SetVertexTUCoord(VertTUV{kCoords[i][0], kCoords[i][1]}, i);
    if (GetVertexTU2Use()) SetVertexTU2Coord(VertTUV{kCoords[i][0], kCoords[i][1]}, i);
  }
  SetIndexCount(6);
  static constexpr unsigned short kIndexes[6] = {0, 2, 3, 0, 1, 2};
  for (int i = 0; i < 6; ++i) SetIndex(kIndexes[i], i);
  CreateVertexBuffer();
  built_ = true;
  RemapTexture();
}

bool Vrc_DX8_Primitive::CopyShape(ID3DXMesh* shape) {
  // The counts and format are read before Release, since the copy below is sized and strided by
  // them.
  const DWORD vertices = shape->GetNumVertices(), faces = shape->GetNumFaces(), format = shape->GetFVF();
  Release();
  SetVertexCount(int(vertices));
  SetVertexTUUse(useTextureSet0_);
  SetVertexTU2Use(useTextureSet0_ && useTextureSet1_);

  BYTE* data = nullptr;
  if (FAILED(shape->LockVertexBuffer(D3DLOCK_READONLY, &data)) || data == nullptr) return false;
  // The normal follows straight after the position part, so its offset is the size of the position
  // alone.
  const uint32_t stride = VertexSize(format), normalAt = VertexSize(format & D3DFVF_POSITION_MASK);
  const bool hasPosition = (format & D3DFVF_POSITION_MASK) == D3DFVF_XYZ, hasNormal = (format & D3DFVF_NORMAL) != 0;
  // A flip negates each normal, and reverses the index order below, so lighting and winding turn
  // over together.
  const float sign = polygonFlip_ ? -1.0f : 1.0f;
  for (DWORD i = 0; i < vertices; ++i) {
    const BYTE* vertex = data + size_t(i) * stride;
    if (hasPosition) {
      VertPos p;
      std::memcpy(&p, vertex, sizeof p);
      SetVertexPositionUse(true);
      SetVertexPosition(p, int(i));
    }
    if (hasNormal) {
      VertNormal n;
      std::memcpy(&n, vertex + normalAt, sizeof n);
      SetVertexNormalUse(true);
      SetVertexNormal(VertNormal{sign * n.x, sign * n.y, sign * n.z}, int(i));
    }
    // Texture coordinates start at zero; the mapping calls in CreateShape fill them in.
    if (GetVertexTUUse()) SetVertexTUCoord(VertTUV{0, 0}, int(i));
    if (GetVertexTU2Use()) SetVertexTU2Coord(VertTUV{0, 0}, int(i));
  }
  shape->UnlockVertexBuffer();

  InvalidateVertexDataInfo();
  // Three 16-bit indices per face.
  const int count = int(3 * faces);
  SetIndexCount(count);
  if (FAILED(shape->LockIndexBuffer(D3DLOCK_READONLY, &data)) || data == nullptr) return false;
  std::vector<unsigned short> indexes(static_cast<size_t>(count));
  std::memcpy(indexes.data(), data, indexes.size() * 2);
  shape->UnlockIndexBuffer();
  // Reversing the whole list reverses the winding of every triangle.
  for (int i = 0; i < count; ++i) SetIndex(indexes[size_t(i)], polygonFlip_ ? count - 1 - i : i);
  return true;
}

void Vrc_DX8_Primitive::DrawSegment(IDirect3DDevice8* device, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  // u runs from 0 at a to 1 at b, so a texture stretches once along each segment.
  const LineVertex vertices[2] = {{a.x, a.y, a.z, 0, 0}, {b.x, b.y, b.z, 1, 0}};
  static constexpr uint16_t kIndexes[2] = {0, 1};
  // Sets the line's vertex format before drawing one line-list segment from user memory.
  device->SetVertexShader(kLineFormat);
  device->DrawIndexedPrimitiveUP(D3DPT_LINELIST, 0, 2, 1, kIndexes, D3DFMT_INDEX16, vertices, sizeof(LineVertex));
}

void Vrc_DX8_Primitive::DrawLine() {
  IDirect3DDevice8* device = Device();
  if (device == nullptr) return;
  const int count = GetChildTypeCount(kVectorChannelType);
  // n vector children give n - 1 segments, each joining a child to the next. A missing child skips
  // its two segments without ending the chain.
  for (int i = 0; i + 1 < count; ++i) {
    Nvk_Channel* a = GetChildFromLinkGuid(kVectorChannelType, i);
    Nvk_Channel* b = GetChildFromLinkGuid(kVectorChannelType, i + 1);
    if (a == nullptr || b == nullptr) continue;
    DrawSegment(device, static_cast<Vrc_VectorChannel*>(a)->GetVector(),
                static_cast<Vrc_VectorChannel*>(b)->GetVector());
  }
}

void Vrc_DX8_Primitive::DrawLine(D3DXVECTOR3 a, D3DXVECTOR3 b) {
  IDirect3DDevice8* device = Device();
  if (device == nullptr) return;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // The world transform stays the identity after this call; it is not put back.
  device->SetTransform(D3DTS_WORLD, &identity);
  DrawSegment(device, a, b);
}

bool Vrc_DX8_Primitive::SaveChannel(NvkFileSaver& saver) {
  // The base channel record is written first. Then come seven tag, size and data chunks, with each
  // flag stored as one byte.
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  // Each chunk is a tag, its byte count, then the bytes.
  const auto chunk = [&saver](const char* tag, const void* data, unsigned long size) {
    saver.SaveTag(tag);
    saver.SaveBlockSize(size);
    saver.SaveDataToFile(data, size);
  };
  const uint8_t flip = polygonFlip_ ? 1 : 0, use0 = useTextureSet0_ ? 1 : 0, use1 = useTextureSet1_ ? 1 : 0;
  const VertTUVOffset offset0 = mesh_.Offset(0), offset1 = mesh_.Offset(1);
  const int32_t mapping[2] = {mesh_.MappingType(0), mesh_.MappingType(1)};
  chunk("PRST", &primitiveType_, 4);
  chunk("PRFP", &flip, 1);
  chunk("PRT1", &offset0, sizeof offset0);
  chunk("PRT2", &offset1, sizeof offset1);
  chunk("PRTM", mapping, sizeof mapping);
  chunk("PRUT", &use0, 1);
  chunk("PRU2", &use1, 1);
  return true;
}

bool Vrc_DX8_Primitive::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  // Each chunk is optional; a missing one keeps its value.
  const auto flag = [&reader](const char* tag, bool& value) {
    uint8_t byte = 0;
    // Any nonzero byte reads as true.
    if (reader.Value(tag, byte) == NvkChunkRead::Copied) value = byte != 0;
  };
  reader.Value("PRST", primitiveType_);
  flag("PRFP", polygonFlip_);
  reader.Value("PRT1", mesh_.Offset(0));
  reader.Value("PRT2", mesh_.Offset(1));
  int32_t mapping[2] = {mesh_.MappingType(0), mesh_.MappingType(1)};
  // Both mapping types are taken only when the whole chunk was copied, so a short chunk changes
  // neither.
  if (reader.Value("PRTM", mapping) == NvkChunkRead::Copied) {
    mesh_.MappingType(0) = mapping[0];
    mesh_.MappingType(1) = mapping[1];
  }
  flag("PRUT", useTextureSet0_);
  flag("PRU2", useTextureSet1_);
  built_ = false;  // the next call builds the shape of these settings
  return true;
}

// Registers the class under its name and type GUID as a kind of object data, so any slot that
// takes mesh data accepts it.
ZELVO_CHANNEL_MODULE(Vrc_DX8_Primitive, "DX8 Primitive", kPrimitiveType, kObjectDataType)
