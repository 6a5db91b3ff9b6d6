// The mesh data channel's module interface: the order of its virtual
// operations, which the modules that derive from it or call it rely on, and
// its type record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "MeshTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "VirtualOrder.h"

namespace {

using Mesh = Vrc_DX8_ObjectDataChannel;

using virtual_order::Order;

TEST(ObjectDataInterface, VirtualOperationsKeepTheirOrder) {
#define AT(n, f) VIRTUAL_ORDER_ENTRY(n, f)
  const virtual_order::Entry entries[] = {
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
  for (const auto& e : entries) EXPECT_EQ(e.actual, e.order) << e.name;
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

// The stored form through the channel: its record, then the mesh chunks.
TEST(ObjectDataStored, SavedAsTheChunksAndLoadedWithTheBuffersBuilt) {
  using namespace device_test;
  mesh_test::MeshTestEngine engine;
  Nvk_ChannelGroup group(&engine);
  Mesh* mesh = engine.NewMesh();
  mesh->SetChannelName("M");
  NvkFileSaver recordSaver(&engine);
  recordSaver.OpenMemory();
  ASSERT_TRUE(mesh->Nvk_Channel::SaveChannel(recordSaver));
  const Bytes record(recordSaver.GetBuffer(), recordSaver.GetBuffer() + recordSaver.GetBufferSize());
  recordSaver.CloseMemory();

  mesh->SetVertexCount(3);
  const VertPos positions[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  mesh->SetVertexPosition(const_cast<VertPos*>(positions));
  mesh->SetVertexPositionUse(true);
  for (int i = 0; i < 3; ++i) mesh->SetVertexColor(VertColor{0xFF000000u + uint32_t(i)}, i);
  mesh->SetVertexColorUse(true);
  mesh->SetIndexCount(3);
  uint16_t indexes[3] = {2, 1, 0};
  mesh->SetIndexes(indexes);
  mesh->MapTexture(0, 2, false);  // set 0 not in use: the type is kept
  const Bytes chunks = Join({Chunk("VRCO", U32(3)), Chunk("VRFL", U32(0x42)),
                             Chunk("VPDA", Floats({1, 2, 3, 4, 5, 6, 7, 8, 9})),
                             Chunk("VCDA", Join({U32(0xFF000000), U32(0xFF000001), U32(0xFF000002)})),
                             Chunk("POCO", U32(3)), Chunk("PODA", {2, 0, 1, 0, 0, 0}), Chunk("POTY", U32(4)),
                             Chunk("POTM", Join({U32(2), U32(0)}))});
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(mesh->SaveChannel(saver));
  const Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  EXPECT_EQ(written, Join({record, chunks}));
  delete mesh;

  struct Case {
    const char* name;
    Bytes data;
    bool loads;
    const char* message;  // error message, or nullptr
    uint32_t vertices;
    bool built;
  };
  const Bytes noPoco = Join({Chunk("VRCO", U32(0)), Chunk("VRFL", U32(0)), Chunk("PODA", {})});
  const Case cases[] = {
      {"the saved mesh", chunks, true, nullptr, 3, true},
      {"no VRCO: an empty mesh", {}, true, "Couldn't find VRCO header", 0, false},
      {"no POCO", noPoco, false, "Couldn't find POCO header", 0, false},
      {"a count beyond the data", Join({Chunk("VRCO", U32(0xFFFFFFFF)), Chunk("VRFL", U32(2))}), false,
       "Vertex count larger than the data", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.ClearMessages();
    Mesh* loaded = engine.NewMesh();
    std::vector<char> bytes;
    for (const Bytes& part : {record, c.data}) bytes.insert(bytes.end(), part.begin(), part.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), int(bytes.size()), false);
    ZelvoD3D8ClearLog(engine.Device()->GetDirect3dDevice());
    EXPECT_EQ(loaded->LoadChannel(loader, &group), c.loads);
    EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR),
              c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(loaded->GetVertexCount(), c.vertices);
    EXPECT_EQ(Calls(engine.Device()->GetDirect3dDevice(), "CreateVertexBuffer").size(), c.built ? 1u : 0u);
    if (c.vertices == 3) {
      EXPECT_EQ(loaded->GetVertexPositionDx(2), D3DXVECTOR3(7, 8, 9));
      EXPECT_EQ(loaded->GetVertexColor(1).color, 0xFF000001u);
      EXPECT_EQ(loaded->GetIndexes(0), 2);
      EXPECT_EQ(loaded->GetTextureMapping(0), 2);
      EXPECT_EQ(loaded->GetFVFlags(), 0x42u);
    }
    delete loaded;
  }
}

// Whatever the stored bytes are cut off at, the load ends cleanly, and a mesh
// that loads draws within its data.
TEST(ObjectDataStored, ACutOffRecordLoadsNoMoreThanItHolds) {
  using namespace device_test;
  mesh_test::MeshTestEngine engine;
  Nvk_ChannelGroup group(&engine);
  Mesh* mesh = engine.NewMesh();
  mesh->SetVertexCount(4);
  for (int i = 0; i < 4; ++i) {
    mesh->SetVertexPosition(VertPos{float(i), 1, 2}, i);
    mesh->SetVertexNormal(VertNormal{0, 0, 1}, i);
  }
  mesh->SetVertexPositionUse(true);
  mesh->SetVertexNormalUse(true);
  mesh->SetVertexTUUse(true);
  mesh->SetVertexTU2Use(true);
  mesh->SetIndexCount(6);
  uint16_t indexes[6] = {0, 1, 2, 0, 2, 3};
  mesh->SetIndexes(indexes);
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(mesh->SaveChannel(saver));
  const std::vector<char> whole(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  delete mesh;
  for (size_t size = 0; size <= whole.size(); ++size) {
    SCOPED_TRACE(size);
    std::vector<char> bytes(whole.begin(), whole.begin() + long(size));  // exactly this long
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), int(bytes.size()), false);
    Mesh* loaded = engine.NewMesh();
    const bool ok = loaded->LoadChannel(loader, &group);
    if (size == whole.size()) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(loaded->GetIndexCount(), 6u);
    }
    engine.NextFrame();
    loaded->CallChannel();
    std::vector<uint8_t> out(size_t(loaded->GetVertexCount()) * 52 + 1);
    loaded->CopyVertexBufferInBuffer(out.data());
    delete loaded;
  }
}

}  // namespace
