// The mesh data channel's module interface: the order of its virtual
// operations, which the modules that derive from it or call it rely on, and
// its type record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "MeshTestEngine.h"

namespace {

using Mesh = Vrc_DX8_ObjectDataChannel;

// The position of a virtual operation in the table, counted as the
// operations are (the destructor not counted, Nvk_Channel's first is 1).
template <typename F>
int Order(F f) {
  struct {
    uintptr_t pointer;  // 1 + byte offset in the table for a virtual operation
    ptrdiff_t adjust;
  } member;
  static_assert(sizeof f == sizeof member);
  std::memcpy(&member, &f, sizeof member);
  if ((member.pointer & 1) == 0) return -1;  // not virtual
  // The two destructor entries come first.
  return int((member.pointer - 1) / sizeof(void*)) - 1;
}

TEST(ObjectDataInterface, VirtualOperationsKeepTheirOrder) {
  struct Entry {
    int order;
    int actual;
    const char* name;
  };
#define AT(n, f) Entry{n, Order(f), #f}
  const Entry entries[] = {
      AT(1, &Mesh::CallChannel),
      AT(5, &Mesh::SaveChannel),
      AT(6, &Mesh::LoadChannel),
      AT(11, &Mesh::DoDependencyInit),
      AT(12, &Mesh::InvalidateDeviceObjects),
      AT(13, &Mesh::InvalidateDirectGraphics),
      AT(14, &Mesh::Release),
      AT(15, &Mesh::UpdateData),
      AT(16, &Mesh::StreamVertexData),
      AT(17, &Mesh::StreamTextureMatrices),
      AT(18, &Mesh::CreateVertexBuffer),
      AT(19, &Mesh::SetVertexCount),
      AT(20, &Mesh::GetVertexCount),
      AT(21, &Mesh::SetIndexCount),
      AT(22, &Mesh::GetIndexCount),
      AT(23, &Mesh::SetIndexes),
      AT(24, &Mesh::SetIndex),
      AT(25, &Mesh::GetIndexes),
      AT(26, static_cast<bool (Mesh::*)(D3DXVECTOR3, int)>(&Mesh::SetVertexPosition)),
      AT(27, static_cast<bool (Mesh::*)(D3DXVECTOR3*)>(&Mesh::SetVertexPosition)),
      AT(28, static_cast<bool (Mesh::*)(VertPos, int)>(&Mesh::SetVertexPosition)),
      AT(29, static_cast<bool (Mesh::*)(VertPos*)>(&Mesh::SetVertexPosition)),
      AT(30, &Mesh::SetVertexPositionUse),
      AT(31, &Mesh::GetVertexPosition),
      AT(32, &Mesh::GetVertexPositionDx),
      AT(33, static_cast<bool (Mesh::*)(D3DXVECTOR3*)>(&Mesh::SetVertexNormals)),
      AT(34, static_cast<bool (Mesh::*)(VertNormal*)>(&Mesh::SetVertexNormals)),
      AT(35, static_cast<bool (Mesh::*)(D3DXVECTOR3, int)>(&Mesh::SetVertexNormal)),
      AT(36, static_cast<bool (Mesh::*)(VertNormal, int)>(&Mesh::SetVertexNormal)),
      AT(37, &Mesh::SetVertexNormalUse),
      AT(38, &Mesh::GetVertexNormals),
      AT(39, &Mesh::GetVertexNormalsDx),
      AT(40, &Mesh::SetVertexTUCoords),
      AT(41, &Mesh::SetVertexTUCoord),
      AT(42, &Mesh::SetVertexTUUse),
      AT(43, &Mesh::GetVertexTUV),
      AT(44, &Mesh::SetVertexTU2Coords),
      AT(45, &Mesh::SetVertexTU2Coord),
      AT(46, &Mesh::SetVertexTU2Use),
      AT(47, &Mesh::GetVertexTUV2),
      AT(48, static_cast<bool (Mesh::*)(VertColor, int)>(&Mesh::SetVertexColor)),
      AT(49, static_cast<bool (Mesh::*)(VertColor*)>(&Mesh::SetVertexColor)),
      AT(50, &Mesh::SetVertexColorUse),
      AT(51, &Mesh::GetVertexColor),
      AT(52, &Mesh::SetPolygonType),
      AT(53, &Mesh::GetPolygonType),
      AT(54, &Mesh::MapTexture),
      AT(55, &Mesh::GetTextureMapping),
      AT(56, &Mesh::MakeSphereTexture),
      AT(57, &Mesh::MakeCylinderTexture),
      AT(58, &Mesh::CubicTexture),
      AT(59, &Mesh::PlanarTexture),
      AT(60, &Mesh::MakeObjectSizeBoundrys),
      AT(61, &Mesh::ScaleTexture),
      AT(62, &Mesh::ShiftTexture),
      AT(63, &Mesh::AddTextureOffset),
      AT(64, &Mesh::CalculateSphereMap),
      AT(65, &Mesh::SetUseSoftwareSphereMap),
      AT(66, &Mesh::GetUseSoftwareSphereMap),
      AT(67, &Mesh::GetVertexPositionUse),
      AT(68, &Mesh::GetVertexNormalUse),
      AT(69, &Mesh::GetVertexTUUse),
      AT(70, &Mesh::GetVertexTU2Use),
      AT(71, &Mesh::GetVertexColorUse),
      AT(72, &Mesh::GetFVFlags),
      AT(73, &Mesh::GetVertexSize),
      AT(74, &Mesh::CopyVertexBufferInBuffer),
      AT(75, &Mesh::CopyIndexBufferInBuffer),
      AT(76, &Mesh::NormalizeTexture),
      AT(77, &Mesh::RemapTexture),
      AT(78, &Mesh::CalculateTextureCoords),
      AT(79, &Mesh::GetTUVOffSet),
      AT(80, &Mesh::SetTUVOffSet),
      AT(81, &Mesh::GetBoundingBoxMin),
      AT(82, &Mesh::GetBoundingBoxMax),
      AT(83, &Mesh::CalculateBoundingBox),
      AT(84, &Mesh::GetIfObjectIsVisible),
      AT(85, static_cast<BoundingBox (Mesh::*)(D3DXMATRIX)>(&Mesh::GetObjectTransformedMinMaxBox)),
      AT(86, static_cast<BoundingBox (Mesh::*)()>(&Mesh::GetObjectTransformedMinMaxBox)),
      AT(87, &Mesh::InvalidateVertexDataInfo),
      AT(88, &Mesh::SetDataToStream),
      AT(89, &Mesh::DoCustomPreRenderStates),
      AT(90, &Mesh::SetWorldMatrix),
      AT(91, &Mesh::GetWorldMatrix),
  };
#undef AT
  for (const Entry& e : entries) EXPECT_EQ(e.actual, e.order) << e.name;
  // Every one of the 80 own operations is in the table once: the last is 91.
  EXPECT_EQ(std::size(entries), 4u + 80u);
}

// A class deriving by import continues the table after the last operation.
class Derived : public Mesh {
 public:
  virtual void First() {}
};

TEST(ObjectDataInterface, ADerivedClassContinuesAfterTheLastOperation) {
  EXPECT_EQ(Order(&Derived::First), 92);
}

TEST(ObjectDataInterface, TheModuleMakesTheChannelOfItsType) {
  mesh_test::MeshTestEngine engine;
  Mesh* mesh = engine.NewMesh();
  ASSERT_NE(mesh, nullptr);
  const ChannelType type = mesh->GetChannelType();
  EXPECT_STREQ(type.name, "DX8 3D ObjectData");
  EXPECT_TRUE(IsEqualGUID(type.typeGuid, kObjectDataType));
  EXPECT_TRUE(IsEqualGUID(type.baseTypeGuid, kObjectDataType));
  EXPECT_EQ(type.version, 1);
  EXPECT_EQ(type.interfaceVersion, 25);
  EXPECT_EQ(type.subVersion, 1);
  EXPECT_EQ(type.flags, 0);
  EXPECT_STREQ(mesh->GetChannelName(), "DX8 3D ObjectData");
  EXPECT_EQ(mesh->GetPolygonType(), 4);
  for (int set : {0, 1}) {
    const VertTUVOffset r = mesh->GetTUVOffSet(set);
    EXPECT_EQ(std::vector<float>({r.offsetU, r.offsetV, r.addedU, r.addedV, r.scaleU, r.scaleV}),
              std::vector<float>({0, 0, 0, 0, 1, 1}));
    EXPECT_EQ(mesh->GetTextureMapping(set), 0);
  }
  delete mesh;
}

}  // namespace
