// The primitive channel's module interface, its complexity value, its
// texture sets and its line.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "PrimitiveTestEngine.h"
#include "VirtualOrder.h"

namespace {

using device_test::Calls;
using primitive_test::PrimitiveTestEngine;
using virtual_order::Order;
using Primitive = Vrc_DX8_Primitive;

// Each entry pairs a member function with the position n it is expected to hold among the class's
// virtual functions; a method added, removed or reordered in the class moves the positions after
// it and fails the entries from there on.
TEST(PrimitiveInterface, OwnOperationsFollowTheMeshDataOperations) {
#define AT(n, f) VIRTUAL_ORDER_ENTRY(n, f)
  // DrawLine is overloaded, so each form needs a static_cast to name one member pointer; the
  // two-point form is expected at 98, just before the argumentless one at 99.
  const virtual_order::Entry entries[] = {
      AT(1, &Primitive::CallChannel),
      AT(5, &Primitive::SaveChannel),
      AT(6, &Primitive::LoadChannel),
      AT(15, &Primitive::UpdateData),
      AT(91, &Primitive::GetWorldMatrix),
      AT(92, &Primitive::CreateShape),
      AT(93, &Primitive::CheckIfPrimitiveChange),
      AT(94, &Primitive::SetPrimitiveType),
      AT(95, &Primitive::GetPrimitiveType),
      AT(96, &Primitive::GetPolygonFlip),
      AT(97, &Primitive::SetPolygonFlip),
      AT(98, static_cast<void (Primitive::*)(D3DXVECTOR3, D3DXVECTOR3)>(&Primitive::DrawLine)),
      AT(99, static_cast<void (Primitive::*)()>(&Primitive::DrawLine)),
  };
#undef AT
  // The entry's name goes into the failure message, so a mismatch names the function whose
  // position moved.
  for (const auto& e : entries) EXPECT_EQ(e.actual, e.order) << e.name;
}

TEST(PrimitiveInterface, TheModuleMakesTheChannelOfItsType) {
  PrimitiveTestEngine engine;
  Primitive* primitive = engine.NewPrimitive();
  const ChannelType type = primitive->GetChannelType();
  EXPECT_STREQ(type.name, "DX8 Primitive");
  EXPECT_TRUE(IsEqualGUID(type.typeGuid, kPrimitiveType));
  EXPECT_TRUE(IsEqualGUID(type.baseTypeGuid, kObjectDataType));
  // Comparing the four numbers as one vector reports all of them together when any one differs.
  EXPECT_EQ(std::vector<int>({type.version, type.interfaceVersion, type.subVersion, type.flags}),
            std::vector<int>({1, 25, 1, 0}));
  EXPECT_STREQ(primitive->GetChannelName(), "DX8 Primitive");
  // A new channel defaults to the box and no flip.
  EXPECT_EQ(primitive->GetPrimitiveType(), kPrimitiveBox);
  EXPECT_FALSE(primitive->GetPolygonFlip());
  // A channel that has never been built reports a pending change, which is what makes its first
  // CallChannel or UpdateData build the shape.
  EXPECT_TRUE(primitive->CheckIfPrimitiveChange());  // not built
  EXPECT_EQ(primitive->GetVertexCount(), 0u);
}

// The complexity value is linked at position 2, index 0; vector children go to position 3 in the
// order they are added.
TEST(PrimitiveInterface, LinksTakeTheirTypes) {
  PrimitiveTestEngine engine;
  Primitive* primitive = engine.NewPrimitive(kPrimitiveLine);
  Vrc_FloatChannel* value = engine.LinkComplexity(primitive, 5);
  EXPECT_EQ(primitive->GetChildFromLinkPosition(2, 0), value);
  Vrc_VectorChannel* a = engine.AddVector(primitive, {0, 0, 0});
  Vrc_VectorChannel* b = engine.AddVector(primitive, {1, 0, 0});
  EXPECT_EQ(primitive->GetChildLinkPositionCount(3), 2);
  EXPECT_EQ(primitive->GetChildFromLinkPosition(3, 0), a);
  EXPECT_EQ(primitive->GetChildFromLinkPosition(3, 1), b);
}

// The float is clamped to 0..65535 and then truncated toward zero, with NaN giving 0: 8.7 gives 8,
// 65534.9 gives 65534 rather than 65535, and 65535.5 and 1e30 are clamped to 65535.
TEST(PrimitiveComplexity, TheValueIsClampedThenTruncated) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    int32_t complexity;
  } cases[] = {{12, 12}, {8.7f, 8}, {0.5f, 0}, {-3.5f, 0}, {nan, 0}, {-inf, 0}, {65534.9f, 65534},
               {65535.5f, 65535}, {1e30f, 65535}, {inf, 65535}};
  for (const auto& c : cases) EXPECT_EQ(Primitive::ComplexityFromValue(c.value), c.complexity) << c.value;
}

// The number of shapes built so far: each build makes one vertex buffer.
size_t Builds(PrimitiveTestEngine& engine) {
  // Calls returns one logged argument string per call since the device log was last cleared, so
  // the size counts the builds since then.
  return Calls(engine.Device()->GetDirect3dDevice(), "CreateVertexBuffer").size();
}

TEST(PrimitiveComplexity, AValueChangeRebuildsAndAFractionDoesNotRepeatIt) {
  PrimitiveTestEngine engine;
  // Clearing the log first makes the count start at this sphere's own builds.
  ZelvoD3D8ClearLog(engine.Device()->GetDirect3dDevice());
  Primitive* sphere = engine.NewPrimitive(kPrimitiveSphere);
  Vrc_FloatChannel* value = engine.LinkComplexity(sphere, 8.5f);
  sphere->UpdateData();
  const size_t first = Builds(engine);
  ASSERT_GT(first, 0u);
  // 8.5 truncates to 8, so the sphere has 2 * 8 = 16 slices and 8 stacks: 2 poles plus 16 * (8 -
  // 1) ring vertices, which is 114.
  EXPECT_EQ(sphere->GetVertexCount(), 2u + 16u * 7u);  // 16 slices, 8 stacks
  // Three frames with an unchanged value must neither report a change nor create another vertex
  // buffer.
  for (int frame = 0; frame < 3; ++frame) {
    engine.NextFrame();
    sphere->CallChannel();
    EXPECT_FALSE(sphere->CheckIfPrimitiveChange());
  }
  EXPECT_EQ(Builds(engine), first + 0) << "8.5 is used as 8: nothing to rebuild";
  // 8.99 still truncates to 8, the complexity already built, so no change is reported.
  value->SetFloat(8.99f);
  EXPECT_FALSE(sphere->CheckIfPrimitiveChange());
  value->SetFloat(4);
  EXPECT_TRUE(sphere->CheckIfPrimitiveChange());
  sphere->UpdateData();
  // Complexity 4 gives 8 slices and 4 stacks: 2 + 8 * 3 = 26 vertices.
  EXPECT_EQ(sphere->GetVertexCount(), 2u + 8u * 3u);
  // A huge value asks for the largest complexity, which no sphere fits:
  // no mesh, not built, and retried.
  value->SetFloat(1e30f);
  // 1e30 clamps to 65535, asking for 131070 slices; the build yields no vertices and the change
  // stays pending.
  sphere->UpdateData();
  EXPECT_EQ(sphere->GetVertexCount(), 0u);
  EXPECT_TRUE(sphere->CheckIfPrimitiveChange());
  value->SetFloat(3);
  // CallChannel alone rebuilds the pending shape: complexity 3 gives 6 slices and 3 stacks, so 2 +
  // 6 * 2 = 14 vertices.
  sphere->CallChannel();
  EXPECT_EQ(sphere->GetVertexCount(), 2u + 6u * 2u);
}

// An engine without a device channel.
class NoDeviceEngine : public PrimitiveTestEngine {
 public:
  using PrimitiveTestEngine::GetUniqueChannel;
  // Only lookups of the value channel type reach the base engine; every other type, the device
  // included, gets null. The using declaration keeps the base class's other GetUniqueChannel
  // overloads visible next to this override.
  Nvk_Channel* GetUniqueChannel(GUID type, const char* name) override {
    return IsEqualGUID(type, kValueChannelType) ? PrimitiveTestEngine::GetUniqueChannel(type, name) : nullptr;
  }
};

TEST(PrimitiveComplexity, WithoutADeviceNothingIsBuiltAndItIsTriedAgain) {
  NoDeviceEngine engine;
  Primitive* box = engine.NewPrimitive();
  // Neither CallChannel nor UpdateData can build without a device.
  box->CallChannel();
  box->UpdateData();
  EXPECT_EQ(box->GetVertexCount(), 0u);
  // The failed build leaves the change pending, so the shape is tried again once a device can be
  // found.
  EXPECT_TRUE(box->CheckIfPrimitiveChange());
  box->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1));  // nothing to draw with
}

// Texture sets: set 1 is generated only with set 0, so no setting leaves a
// mesh that cannot be drawn.
TEST(PrimitiveTextureSets, EveryCombinationOfTheFlagsDraws) {
  // set0 and set1 are the stored flags; tu0, tu1 and format are the vertex layout expected after
  // the build, where the second set is used only together with the first.
  const struct {
    bool set0, set1;
    bool tu0, tu1;
    uint32_t format;
  } cases[] = {{true, true, true, true, 0x212},
               {true, false, true, false, 0x112},
               {false, true, false, false, 0x012},
               {false, false, false, false, 0x012}};
  for (int type : {kPrimitiveQuad, kPrimitiveBox}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "type " << type << " sets " << c.set0 << c.set1);
      // A fresh engine for each case keeps the device log and the channels of one case apart from
      // the next.
      PrimitiveTestEngine engine;
      engine.LookAlongZ();
      Primitive* primitive = engine.NewPrimitive(type);
      // The flags are settings of the stored form only.
      using namespace device_test;
      // Each flag is one byte in its chunk and the type a 32-bit value; the chunks follow the
      // channel record as they do in a saved file.
      const Bytes chunks = Join({Chunk("PRST", U32(uint32_t(type))), Chunk("PRUT", {uint8_t(c.set0)}),
                                 Chunk("PRU2", {uint8_t(c.set1)})});
      NvkFileSaver recordSaver(&engine);
      recordSaver.OpenMemory();
      // Calling the base class's SaveChannel writes only the channel record, without the
      // primitive's own chunks.
      ASSERT_TRUE(primitive->Nvk_Channel::SaveChannel(recordSaver));
      // The buffer is copied before CloseMemory, after which the saver's memory is no longer used.
      std::vector<char> bytes(recordSaver.GetBuffer(), recordSaver.GetBuffer() + recordSaver.GetBufferSize());
      recordSaver.CloseMemory();
      bytes.insert(bytes.end(), chunks.begin(), chunks.end());
      NvkFileLoader loader(&engine);
      loader.SetBuffer(bytes.data(), int(bytes.size()), false);
      Nvk_ChannelGroup group(&engine);
      ASSERT_TRUE(primitive->LoadChannel(loader, &group));

      D3DXMATRIX world;
      D3DXMatrixTranslation(&world, 0, 0, 5);
      engine.Device()->GetDirect3dDevice()->SetTransform(D3DTS_WORLD, &world);
      primitive->SetWorldMatrix(world);  // in front of the camera
      // Clearing the log here counts only the draw calls of the CallChannel that follows.
      ZelvoD3D8ClearLog(engine.Device()->GetDirect3dDevice());
      primitive->CallChannel();
      EXPECT_EQ(primitive->GetVertexTUUse(), c.tu0);
      EXPECT_EQ(primitive->GetVertexTU2Use(), c.tu1);
      EXPECT_EQ(primitive->GetFVFlags(), c.format);
      // Exactly one indexed draw shows the mesh was built and drawn whatever the flags.
      EXPECT_EQ(Calls(engine.Device()->GetDirect3dDevice(), "DrawIndexedPrimitive").size(), 1u);
    }
  }
}

// The line through the vector children: one line per neighbouring pair, each
// from two vertices of position and one texture set.
TEST(PrimitiveLine, EachPairOfNeighbouringVectorsIsOneLine) {
  for (int vectors : {0, 1, 2, 3, 5}) {
    SCOPED_TRACE(vectors);
    PrimitiveTestEngine engine;
    IDirect3DDevice8* d3d = engine.Device()->GetDirect3dDevice();
    Primitive* line = engine.NewPrimitive(kPrimitiveLine);
    for (int i = 0; i < vectors; ++i) engine.AddVector(line, {float(i), 0, 0});
    ZelvoD3D8ClearLog(d3d);
    line->CallChannel();
    // n vectors make n - 1 lines, so 0 and 1 vectors draw nothing and 5 vectors draw 4.
    const size_t lines = vectors > 1 ? size_t(vectors - 1) : 0;
    // Every line is logged with the same draw arguments, one draw call per neighbouring pair
    // rather than one call for the whole line.
    EXPECT_EQ(Calls(d3d, "DrawIndexedPrimitiveUP"), std::vector<std::string>(lines, "2,0,2,1,101,20"));
    EXPECT_EQ(Calls(d3d, "SetVertexShader"), std::vector<std::string>(lines, "258"));
    EXPECT_TRUE(Calls(d3d, "SetTransform").empty()) << "the world transform is the caller's";
    // The line type builds no mesh and leaves no change pending.
    EXPECT_EQ(line->GetVertexCount(), 0u);
    EXPECT_FALSE(line->CheckIfPrimitiveChange());
  }
}

TEST(PrimitiveLine, ALineBetweenTwoPointsIsDrawnInWorldSpace) {
  PrimitiveTestEngine engine;
  IDirect3DDevice8* d3d = engine.Device()->GetDirect3dDevice();
  Primitive* primitive = engine.NewPrimitive(kPrimitiveSphere);
  D3DXMATRIX moved;
  D3DXMatrixTranslation(&moved, 4, 5, 6);
  // A world transform that would move the points by (4, 5, 6) if DrawLine kept it.
  d3d->SetTransform(D3DTS_WORLD, &moved);
  ZelvoD3D8ClearLog(d3d);
  primitive->DrawLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(Calls(d3d, "DrawIndexedPrimitiveUP"), std::vector<std::string>{"2,0,2,1,101,20"});
  D3DXMATRIX world;
  d3d->GetTransform(D3DTS_WORLD, &world);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // DrawLine leaves the world transform at identity, so its two points are taken as world
  // positions and the caller's transform is not restored.
  EXPECT_EQ(world, identity);
  EXPECT_EQ(primitive->GetVertexCount(), 0u) << "no shape is built for a line";
}

}  // namespace
