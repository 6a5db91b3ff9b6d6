// The mesh data channel's buffers and draws over the Direct3D layer's call
// log: the interleaved vertex bytes, the index check, the draw per polygon
// type with the engine-wide counters and the primitive limit, the texture
// transforms of stages 0 to 2, rebuilds, boxes and visibility.
#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "MeshTestEngine.h"

using device_test::Calls;
using mesh_test::MeshTestEngine;

namespace {

using Mesh = Vrc_DX8_ObjectDataChannel;

// A mesh whose primitive limit the test sets, and whose buffers it sees.
class TestMesh : public Mesh {
 public:
  void SetLimit(uint32_t limit) { maxPrimitiveCount_ = limit; }
  uint32_t Limit() const { return maxPrimitiveCount_; }
  IDirect3DVertexBuffer8* VertexBuffer() const { return vertexBuffer_; }
  IDirect3DIndexBuffer8* IndexBuffer() const { return indexBuffer_; }
};

std::vector<uint8_t> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  return std::vector<uint8_t>(p, p + size);
}

template <typename Buffer>
std::vector<uint8_t> Contents(Buffer* buffer, size_t size) {
  BYTE* data = nullptr;
  if (buffer == nullptr || FAILED(buffer->Lock(0, 0, &data, 0))) return {};
  std::vector<uint8_t> bytes = Bytes(data, size);
  buffer->Unlock();
  return bytes;
}

// A transform as the call log writes it.
std::string Logged(int transform, const D3DXMATRIX& m) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << transform;
  for (int i = 0; i < 16; ++i) out << ',' << m.m[i / 4][i % 4];
  return out.str();
}

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

const D3DXMATRIX kSphereMap(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 0, 0, 0.5f, -0.5f, 0, 1);

class DrawTest : public ::testing::Test {
 protected:
  MeshTestEngine engine;
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  TestMesh* NewMesh() {
    return engine.CreateAs(mesh_test::kMeshModule, [] { return new TestMesh; });
  }
  // count vertices at (0, 0, 0.5) + i x (0.1, 0.1, 0): inside the device's
  // starting frustum.
  TestMesh* Positions(uint32_t count, const std::vector<uint16_t>& indexes, int type) {
    TestMesh* mesh = NewMesh();
    mesh->SetVertexCount(int(count));
    for (uint32_t i = 0; i < count; ++i) mesh->SetVertexPosition(VertPos{0.1f * i, 0.1f * i, 0.5f}, int(i));
    mesh->SetVertexPositionUse(true);
    mesh->SetIndexCount(int(indexes.size()));
    if (!indexes.empty()) mesh->SetIndexes(const_cast<uint16_t*>(indexes.data()));
    mesh->SetPolygonType(type);
    return mesh;
  }
  std::vector<std::string> Draws() {
    std::vector<std::string> draws;
    for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(D3D()))
      if (call.method == "DrawPrimitive" || call.method == "DrawIndexedPrimitive")
        draws.push_back(call.method + " " + call.args);
    return draws;
  }
  std::vector<std::string> Transforms(int stage) {
    std::vector<std::string> out;
    for (const std::string& args : Calls(D3D(), "SetTransform"))
      if (args.rfind(std::to_string(16 + stage) + ",", 0) == 0) out.push_back(args);
    return out;
  }
};

TEST_F(DrawTest, TheVertexBufferHoldsTheInterleavedArraysAndTheIndexBufferTheIndexes) {
  TestMesh* mesh = NewMesh();
  mesh->SetVertexCount(3);
  const VertPos positions[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const VertNormal normals[3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
  const VertColor colors[3] = {{0xFF102030}, {0xFF405060}, {0x80708090}};
  const VertTUV set0[3] = {{0, 0}, {1, 0}, {0, 1}}, set1[3] = {{0.5f, 0.25f}, {2, 3}, {-1, -2}};
  mesh->SetVertexPosition(const_cast<VertPos*>(positions));
  mesh->SetVertexNormals(const_cast<VertNormal*>(normals));
  mesh->SetVertexColor(const_cast<VertColor*>(colors));
  mesh->SetVertexTUUse(true);
  mesh->SetVertexTUCoords(const_cast<VertTUV*>(set0));
  mesh->SetVertexTU2Use(true);
  mesh->SetVertexTU2Coords(const_cast<VertTUV*>(set1));
  mesh->SetVertexPositionUse(true);
  mesh->SetVertexNormalUse(true);
  mesh->SetVertexColorUse(true);
  mesh->SetIndexCount(3);
  uint16_t indexes[3] = {2, 0, 1};
  mesh->SetIndexes(indexes);
  ZelvoD3D8ClearLog(D3D());
  ASSERT_TRUE(mesh->CreateVertexBuffer());

  EXPECT_EQ(mesh->GetFVFlags(), 0x252u);
  EXPECT_EQ(mesh->GetVertexSize(), 44u);
  // Length, D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT; D3DFMT_INDEX16.
  EXPECT_EQ(Calls(D3D(), "CreateVertexBuffer"), std::vector<std::string>{"132,8,594,0"});
  EXPECT_EQ(Calls(D3D(), "CreateIndexBuffer"), std::vector<std::string>{"6,8,101,0"});
  std::vector<uint8_t> expected;
  for (int i = 0; i < 3; ++i)
    for (const std::vector<uint8_t>& part :
         {Bytes(&positions[i], 12), Bytes(&normals[i], 12), Bytes(&colors[i], 4), Bytes(&set0[i], 8),
          Bytes(&set1[i], 8)})
      expected.insert(expected.end(), part.begin(), part.end());
  EXPECT_EQ(Contents(mesh->VertexBuffer(), 132), expected);
  EXPECT_EQ(Contents(mesh->IndexBuffer(), 6), Bytes(indexes, 6));

  // What the shader effects copy out is the same.
  std::vector<uint8_t> copied(132), copiedIndexes(6);
  mesh->CopyVertexBufferInBuffer(copied.data());
  mesh->CopyIndexBufferInBuffer(copiedIndexes.data());
  EXPECT_EQ(copied, expected);
  EXPECT_EQ(copiedIndexes, Bytes(indexes, 6));

  // Texture set 1 without set 0 is no vertex format: nothing is built.
  mesh->SetVertexTUUse(false);
  EXPECT_FALSE(mesh->CreateVertexBuffer());
  delete mesh;
}

TEST_F(DrawTest, EachPolygonTypeDrawsAndCountsAndTheLimitSkipsButCounts) {
  struct Case {
    int type;
    uint32_t vertices;
    std::vector<uint16_t> indexes;
    uint32_t limit;
    const char* draw;  // nullptr: none
    float vertexAdd, polygonAdd;
  };
  const Case cases[] = {
      {4, 4, {0, 1, 2, 0, 2, 3}, 3, "DrawIndexedPrimitive 4,0,4,0,2", 4, 6 * 0.3333f},
      {4, 4, {0, 1, 2, 0, 2, 3}, 2, nullptr, 4, 6 * 0.3333f},  // 6 / 3 = 2 >= 2
      {4, 4, {0, 1}, 10, nullptr, 4, 2 * 0.3333f},              // no whole triangle
      {3, 5, {0, 1, 2, 3, 4}, 10, "DrawIndexedPrimitive 3,0,5,0,4", 5, 2.5f},
      {3, 5, {0, 1, 2, 3, 4}, 4, nullptr, 5, 2.5f},
      {3, 5, {}, 10, nullptr, 5, 0},  // index count - 1 wraps round: never drawn
      {2, 4, {0, 1, 2, 3}, 10, "DrawIndexedPrimitive 2,0,4,0,2", 4, 2},
      {2, 4, {0, 1, 2, 3}, 2, nullptr, 4, 2},
      {1, 3, {0, 1, 2}, 0, "DrawPrimitive 1,0,3", 3, 3},  // never skipped
      {1, 3, {}, 0, "DrawPrimitive 1,0,3", 3, 0},         // without indices
      {5, 4, {0, 1, 2}, 10, nullptr, 0, 0},
      {0, 4, {0, 1, 2}, 10, nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.indexes.size() << " indexes, limit "
                                    << c.limit);
    TestMesh* mesh = Positions(c.vertices, c.indexes, c.type);
    mesh->SetLimit(c.limit);
    const float vertexBefore = engine.Counter("Vrc_ObjectData_VertexCount");
    const float polygonBefore = engine.Counter("Vrc_ObjectData_PolyCount");
    ZelvoD3D8ClearLog(D3D());
    engine.NextFrame();
    mesh->CallChannel();
    EXPECT_EQ(Draws(), c.draw ? std::vector<std::string>{c.draw} : std::vector<std::string>{});
    EXPECT_EQ(engine.Counter("Vrc_ObjectData_VertexCount"), vertexBefore + c.vertexAdd);
    EXPECT_EQ(engine.Counter("Vrc_ObjectData_PolyCount"), polygonBefore + c.polygonAdd);
    // A mesh without indices has no index buffer and binds none.
    EXPECT_EQ(Calls(D3D(), "SetIndices").size(), c.indexes.empty() ? 0u : 1u);
    EXPECT_EQ(Calls(D3D(), "SetStreamSource"), std::vector<std::string>{"0,ptr,12"});
    delete mesh;
  }
}

TEST_F(DrawTest, SixTriangleIndexesAddSixTimesTheSinglePrecisionFactor) {
  uint32_t bits;
  const float factor = 0.3333f;
  std::memcpy(&bits, &factor, 4);
  EXPECT_EQ(bits, 0x3EAAA64Cu);
  TestMesh* mesh = Positions(4, {0, 1, 2, 0, 2, 3}, 4);
  mesh->SetLimit(100);
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_EQ(engine.Counter("Vrc_ObjectData_PolyCount"), 6.0f * 0.3333f);
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_EQ(engine.Counter("Vrc_ObjectData_PolyCount"), 6.0f * 0.3333f + 6.0f * 0.3333f);
  EXPECT_EQ(engine.Counter("Vrc_ObjectData_VertexCount"), 8.0f);
  delete mesh;
}

TEST_F(DrawTest, TheLimitIsTheDevicesMaxPrimitiveCount) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DCAPS8 caps{};
  d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
  d3d->Release();
  caps.MaxPrimitiveCount = 3;
  ZelvoD3D8SetCaps(&caps);
  TestMesh* two = Positions(4, {0, 1, 2, 0, 2, 3}, 4);
  TestMesh* three = Positions(4, {0, 1, 2, 0, 2, 3, 1, 2, 3}, 4);
  ZelvoD3D8SetCaps(nullptr);
  EXPECT_EQ(two->Limit(), 3u);
  ZelvoD3D8ClearLog(D3D());
  engine.NextFrame();
  two->CallChannel();
  three->CallChannel();  // 9 / 3 = 3 >= 3
  EXPECT_EQ(Draws(), std::vector<std::string>{"DrawIndexedPrimitive 4,0,4,0,2"});
  delete two;
  delete three;
}

TEST_F(DrawTest, TextureTransformsFollowTheLinksOrTheCoordinateIndex) {
  TestMesh* mesh = Positions(3, {0, 1, 2}, 4);
  struct Case {
    DWORD index;
    bool sphereMap;
  };
  const Case cases[] = {{0, false},       {1, false},      {0x10000, true},  {0x10001, true}, {0x10002, false},
                        {0x20000, false}, {0x30000, true}, {0x30001, true},  {0x30002, false}};
  for (int stage = 0; stage < 3; ++stage)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "stage " << stage << ", index " << std::hex << c.index);
      D3D()->SetTextureStageState(DWORD(stage), D3DTSS_TEXCOORDINDEX, c.index);
      ZelvoD3D8ClearLog(D3D());
      mesh->StreamTextureMatrices();
      EXPECT_EQ(Transforms(stage),
                std::vector<std::string>{Logged(16 + stage, c.sphereMap ? kSphereMap : Identity())});
      D3D()->SetTextureStageState(DWORD(stage), D3DTSS_TEXCOORDINDEX, DWORD(stage));
    }
  DWORD flags = 0, localViewer = 0;
  D3D()->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
  D3D()->GetRenderState(D3DRS_LOCALVIEWER, &localViewer);
  EXPECT_EQ(flags, DWORD(D3DTTFF_COUNT2));
  EXPECT_EQ(localViewer, 1u);

  // A matrix on a link wins whatever the index; link 1 serves stages 1 and 2.
  auto* first = static_cast<Vrc_MatrixChannel*>(engine.Create(mesh_test::kMatrixModule));
  auto* second = static_cast<Vrc_MatrixChannel*>(engine.Create(mesh_test::kMatrixModule));
  D3DXMATRIX a, b;
  D3DXMatrixScaling(&a, 2, 3, 1);
  D3DXMatrixTranslation(&b, 0.25f, 0.5f, 0);
  first->SetMatrix(a);
  second->SetMatrix(b);
  ASSERT_GE(mesh->SetChild(first, 0, 0), 0);
  ASSERT_GE(mesh->SetChild(second, 0, 1), 0);
  for (int stage = 0; stage < 3; ++stage) D3D()->SetTextureStageState(DWORD(stage), D3DTSS_TEXCOORDINDEX, 0x30000);
  ZelvoD3D8ClearLog(D3D());
  mesh->StreamTextureMatrices();
  EXPECT_EQ(Transforms(0), std::vector<std::string>{Logged(16, a)});
  EXPECT_EQ(Transforms(1), std::vector<std::string>{Logged(17, b)});
  EXPECT_EQ(Transforms(2), std::vector<std::string>{Logged(18, b)});
  delete mesh;
  delete first;
  delete second;
}

TEST_F(DrawTest, TwoCallsInOneFrameSetTheTransformsOnceAndDrawTwice) {
  TestMesh* mesh = Positions(3, {0, 1, 2}, 4);
  ZelvoD3D8ClearLog(D3D());
  engine.NextFrame();
  mesh->CallChannel();
  mesh->CallChannel();
  EXPECT_EQ(Calls(D3D(), "SetTransform").size(), 3u);
  EXPECT_EQ(Calls(D3D(), "SetStreamSource").size(), 2u);
  EXPECT_EQ(Draws().size(), 2u);
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_EQ(Calls(D3D(), "SetTransform").size(), 6u);
  delete mesh;
}

TEST_F(DrawTest, AnIndexOutsideTheVerticesIsRefusedAndReportedOncePerChange) {
  TestMesh* mesh = Positions(3, {0, 1, 3}, 4);  // 3 is the vertex count
  const char* kMessage = "Vrc_DX8_ObjectDataChannel::CreateVertexBuffer Invalid index data";
  for (int frame = 0; frame < 3; ++frame) {
    engine.NextFrame();
    mesh->CallChannel();
  }
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_BOX), std::vector<std::string>{kMessage});
  EXPECT_TRUE(Draws().empty());
  // Another invalid index is a change: reported again, once.
  mesh->SetIndex(7, 2);
  for (int frame = 0; frame < 2; ++frame) {
    engine.NextFrame();
    mesh->CallChannel();
  }
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_BOX), std::vector<std::string>(2, kMessage));
  // Only the counted entries are drawn and checked.
  mesh->SetIndexCount(2);
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_EQ(Draws().size(), 0u);  // no whole triangle, but built
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_BOX).size(), 2u);
  EXPECT_NE(mesh->IndexBuffer(), nullptr);
  mesh->SetIndexCount(3);
  // One below the vertex count is accepted.
  mesh->SetIndex(2, 2);
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_EQ(Draws().size(), 1u);
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_BOX).size(), 2u);
  delete mesh;
}

TEST_F(DrawTest, AnIndexCountWithoutIndexesDrawsIndexZero) {
  TestMesh* mesh = Positions(3, {}, 4);
  mesh->SetIndexCount(3);
  ASSERT_TRUE(mesh->CreateVertexBuffer());
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Index buffer == NULL!!!"));
  EXPECT_EQ(Contents(mesh->IndexBuffer(), 6), std::vector<uint8_t>(6, 0));
  delete mesh;
}

TEST_F(DrawTest, BuffersAreRebuiltAfterTheDeviceObjectsAreInvalidated) {
  TestMesh* mesh = Positions(3, {0, 1, 2}, 4);
  ASSERT_TRUE(mesh->CreateVertexBuffer());
  const DWORD stamp = mesh->GetTimeStamp();
  engine.Device()->InvalidateDeviceObjects();  // as before a reset
  EXPECT_EQ(mesh->VertexBuffer(), nullptr);
  EXPECT_EQ(mesh->IndexBuffer(), nullptr);
  EXPECT_EQ(ZelvoD3D8DefaultPoolCount(D3D()), 0u);
  ZelvoD3D8ClearLog(D3D());
  mesh->UpdateData();
  EXPECT_EQ(Calls(D3D(), "CreateVertexBuffer").size(), 1u);
  EXPECT_EQ(Calls(D3D(), "CreateIndexBuffer").size(), 1u);
  EXPECT_NE(mesh->GetTimeStamp(), stamp);
  mesh->UpdateData();  // valid: nothing to do
  EXPECT_EQ(Calls(D3D(), "CreateVertexBuffer").size(), 1u);
  // A reset of the device goes the same way: the next frame draws again.
  ASSERT_TRUE(engine.Device()->ResetDevice());
  ZelvoD3D8ClearLog(D3D());
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_EQ(Draws().size(), 1u);
  delete mesh;
}

TEST_F(DrawTest, ReleasedBuffersAreTakenOffTheDeviceFirst) {
  TestMesh* mesh = Positions(3, {0, 1, 2}, 4);
  engine.NextFrame();
  mesh->CallChannel();
  IDirect3DVertexBuffer8* bound = nullptr;
  UINT stride = 0;
  ASSERT_EQ(D3D()->GetStreamSource(0, &bound, &stride), D3D_OK);
  ASSERT_EQ(bound, mesh->VertexBuffer());
  bound->Release();
  // Bound buffers would hold the device, and it them, for ever.
  engine.Device()->InvalidateDeviceObjects();
  ASSERT_EQ(D3D()->GetStreamSource(0, &bound, &stride), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  IDirect3DIndexBuffer8* indices = nullptr;
  UINT base = 0;
  ASSERT_EQ(D3D()->GetIndices(&indices, &base), D3D_OK);
  EXPECT_EQ(indices, nullptr);
  EXPECT_EQ(ZelvoD3D8DefaultPoolCount(D3D()), 0u);
  delete mesh;
}

TEST_F(DrawTest, WithoutADeviceChannelNothingIsBuiltOrDrawnAndEveryMeshIsVisible) {
  ASSERT_NE(D3D(), nullptr);  // the device exists; the mesh does not find it
  engine.withoutDevice = true;
  TestMesh* mesh = Positions(4, {0, 1, 2, 0, 2, 3}, 4);
  engine.withoutDevice = false;
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Couldn't initialize Direct Graphics !"));
  EXPECT_EQ(mesh->Limit(), 0u);
  ZelvoD3D8ClearLog(D3D());
  EXPECT_FALSE(mesh->CreateVertexBuffer());
  EXPECT_FALSE(mesh->SetDataToStream(0));
  engine.NextFrame();
  mesh->CallChannel();
  EXPECT_TRUE(ZelvoD3D8GetLog(D3D()).empty());
  EXPECT_TRUE(mesh->GetIfObjectIsVisible());
  std::vector<uint8_t> copied(48, 0xAB);
  mesh->CopyVertexBufferInBuffer(copied.data());
  EXPECT_EQ(copied, std::vector<uint8_t>(48, 0xAB));
  EXPECT_EQ(engine.Counter("Vrc_ObjectData_PolyCount"), 0.0f);
  delete mesh;
}

TEST_F(DrawTest, BoxesFollowTheMeshAndTheMatrix) {
  TestMesh* mesh = Positions(4, {0, 1, 2, 0, 2, 3}, 4);
  mesh->SetVertexPosition(VertPos{-1, 2, -3}, 3);
  EXPECT_EQ(mesh->GetBoundingBoxMin(), D3DXVECTOR3(-1, 0, -3));
  EXPECT_EQ(mesh->GetBoundingBoxMax(), D3DXVECTOR3(0.2f, 2, 0.5f));
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 10, 0, 0);
  BoundingBox moved = mesh->GetObjectTransformedMinMaxBox(move);
  EXPECT_EQ(moved.min, D3DXVECTOR3(9, 0, -3));
  EXPECT_EQ(moved.max, D3DXVECTOR3(10.2f, 2, 0.5f));
  // The mesh changes and is rebuilt: the same matrix gives the new box.
  mesh->SetVertexPosition(VertPos{5, 5, 5}, 3);
  mesh->CreateVertexBuffer();
  moved = mesh->GetObjectTransformedMinMaxBox(move);
  EXPECT_EQ(moved.max, D3DXVECTOR3(15, 5, 5));
  mesh->SetWorldMatrix(move);
  EXPECT_EQ(mesh->GetObjectTransformedMinMaxBox().max, D3DXVECTOR3(15, 5, 5));
  // Released, the box is computed again from nothing: not valid, (0,0,0) kept.
  mesh->Release();
  EXPECT_EQ(mesh->GetVertexCount(), 0u);
  EXPECT_EQ(mesh->GetPolygonType(), 4);
  EXPECT_TRUE(mesh->GetIfObjectIsVisible());
  delete mesh;
}

TEST_F(DrawTest, AMeshBehindTheCameraIsNotDrawnAndSmallMeshesAlwaysAre) {
  engine.LookAlongZ();
  D3DXMATRIX front, behind;
  D3DXMatrixTranslation(&front, 0, 0, 10);
  D3DXMatrixTranslation(&behind, 0, 0, -10);
  struct Case {
    uint32_t vertices;
    const D3DXMATRIX* world;
    bool visible;
  };
  for (const Case c : {Case{4, &front, true}, Case{4, &behind, false}, Case{3, &behind, true}}) {
    SCOPED_TRACE(testing::Message() << c.vertices << " vertices, z " << c.world->_43);
    TestMesh* mesh = Positions(c.vertices, {0, 1, 2}, 4);
    mesh->SetWorldMatrix(*c.world);
    EXPECT_EQ(mesh->GetIfObjectIsVisible(), c.visible);
    ZelvoD3D8ClearLog(D3D());
    engine.NextFrame();
    mesh->CallChannel();
    EXPECT_EQ(Draws().size(), c.visible ? 1u : 0u);
    delete mesh;
  }
}

}  // namespace
