// The stand-ins the shader surface calls: the skinned-mesh sources (blend
// data by rule or stored, bones turning with time, their record) and the
// Shader Info's lists.
#include <gtest/gtest.h>

#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "ShaderTestRig.h"

using namespace shader_test;
using device_test::Bytes;
using device_test::Chunk;
using device_test::Join;
using device_test::Text;
using device_test::U32;

namespace {

// Checks the helper channels the shader surface relies on: the two skinned-mesh source types and
// the Shader Info. A skinned source reports its own type with object data as its base, and it
// passes on its child's polygon type, even when the child is another source. Its blend data
// follows a rule until a vertex is stored, its bone and weight counts are clamped, its bone
// matrices turn with engine time, and its record round-trips through SKBN and SKWV chunks. The
// Shader Info keeps values, vectors and meshes on separate typed lists.
class ShaderStandInTest : public ShaderRig {};

TEST_F(ShaderStandInTest, BothSkinnedSourcesLinkAsMeshDataUnderTheirOwnType) {
  // a selects the A type and !a the B type, so each source is also stacked on the other kind.
  for (const bool a : {true, false}) {
    Vrc_SkinnedMesh* source = NewSkinned(a, NewMesh(Quad()));
    const ChannelType type = source->GetChannelType();
    EXPECT_TRUE(IsEqualGUID(type.typeGuid, a ? kSkinnedMeshAType : kSkinnedMeshBType));
    EXPECT_TRUE(IsEqualGUID(type.baseTypeGuid, kObjectDataType));
    // 4 is the quad's polygon type, passed through from the mesh.
    EXPECT_EQ(source->GetPolygonType(), 4);
    // A source on another source reaches the mesh through it.
    EXPECT_EQ(NewSkinned(!a, source)->GetPolygonType(), 4);
    // A source with no child reports 0.
    EXPECT_EQ(NewSkinned(a, nullptr)->GetPolygonType(), 0);
  }
}

TEST_F(ShaderStandInTest, BlendDataFollowsTheRuleUnlessStored) {
  Vrc_SkinnedMesh* source = NewSkinned(true, nullptr);
  source->SetBoneCount(3);
  source->SetWeightsPerVertex(2);
  VertexBlend blend = source->GetVertexBlend(2);
  // Vertex 2 takes bones 2 and 0 with equal weights.
  EXPECT_EQ(blend.weight[0], 0.5f);
  EXPECT_EQ(blend.weight[1], 0.5f);
  EXPECT_EQ(blend.weight[2], 0.0f);
  // Bones are packed one byte each: 0x0002 puts bone 2 in the low byte and bone 0 in the next.
  EXPECT_EQ(blend.bones, 0x0002u);
  // A stored blend replaces the rule's blend for that vertex: 0x0101 names bone 1 twice.
  source->SetVertexBlend(2, VertexBlend{{0.25f, 0.75f, 0}, 0x0101u});
  blend = source->GetVertexBlend(2);
  EXPECT_EQ(blend.weight[1], 0.75f);
  EXPECT_EQ(blend.bones, 0x0101u);
  // The counts keep to their ranges.
  source->SetWeightsPerVertex(9);
  EXPECT_EQ(source->GetWeightsPerVertex(), 4);
  source->SetWeightsPerVertex(0);
  EXPECT_EQ(source->GetWeightsPerVertex(), 1);
  source->SetBoneCount(-5);
  EXPECT_EQ(source->GetBoneCount(), 0);
  source->SetBoneCount(1000);
  EXPECT_EQ(source->GetBoneCount(), Vrc_SkinnedMesh::kMaxBones);
}

TEST_F(ShaderStandInTest, BoneBTurnsByBQuarterTurnsPerSecond) {
  // The time is set before the source is created, so the 500 ms that follow are all the bones
  // turn.
  engine.SetTime(1000);
  Vrc_SkinnedMesh* source = NewSkinned(false, nullptr);
  source->SetBoneCount(3);
  engine.SetTime(1500);  // half a second later: bone 2 turned a quarter
  const D3DXMATRIX m = source->GetBoneMatrix(2);
  EXPECT_NEAR(m._11, 0, 1e-6f);
  // A quarter turn gives cos = 0 and sin = 1. Bone 2 reaches it in half a second, while bone 0
  // stays at identity.
  EXPECT_NEAR(m._12, 1, 1e-6f);
  EXPECT_NEAR(m._21, -1, 1e-6f);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  EXPECT_EQ(source->GetBoneMatrix(0), identity);
  // Bone indices outside 0 to 2 give identity instead of failing.
  EXPECT_EQ(source->GetBoneMatrix(3), identity);
  EXPECT_EQ(source->GetBoneMatrix(-1), identity);
  engine.SetTime(500);
}

TEST_F(ShaderStandInTest, TheSkinnedRecordIsWrittenAndReadAsGiven) {
  Vrc_SkinnedMesh* source = NewSkinned(true, nullptr);
  source->SetChannelName("K");
  source->SetBoneCount(7);
  source->SetWeightsPerVertex(3);
  // CHLC 1 with one CHLI of 0xFFFFFFFF declares a single link with nothing linked. The skinned
  // chunks SKBN and SKWV follow.
  const Bytes stored = Join({Chunk("CHIC", {0}), Chunk("CHNA", Text("K")), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(1)),
                             Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(0)), Chunk("SKBN", U32(7)),
                             Chunk("SKWV", U32(3))});
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(source->SaveChannel(saver));
  EXPECT_EQ(Bytes(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize()), stored);
  saver.CloseMemory();

  Nvk_ChannelGroup group(&engine);
  // Every prefix of the record is loaded. The SKWV chunk takes the last 12 bytes (tag, size,
  // value), so the bone count is read only from prefixes that hold SKBN whole. Any shorter prefix
  // leaves the default of 1.
  for (size_t size = 0; size <= stored.size(); ++size) {
    Vrc_SkinnedMesh* loaded = NewSkinned(false, nullptr);
    std::vector<char> bytes(stored.begin(), stored.begin() + long(size));
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    loaded->LoadChannel(loader, &group);
    EXPECT_EQ(loaded->GetBoneCount(), size >= stored.size() - 12 ? 7 : 1) << size;
    EXPECT_EQ(loaded->GetWeightsPerVertex(), size == stored.size() ? 3 : 1) << size;
  }
}

TEST_F(ShaderStandInTest, TheShaderInfoListsValuesAndVectorsByType) {
  Vrc_DX8_PixelShaderSurface* surface = NewSurface();
  Vrc_DX8_PixelShaderInfo* info = Info(surface);
  EXPECT_STREQ(info->GetChannelType().name, "DX8 ShaderInfo");
  EXPECT_TRUE(IsEqualGUID(info->GetChannelType().typeGuid, kPixelShaderInfoType));
  AddValue(surface, 1);
  AddVector(surface, {1, 2, 3});
  AddValue(surface, 2);
  EXPECT_EQ(info->GetChildTypeCount(kValueChannelType), 2);
  EXPECT_EQ(info->GetChildTypeCount(kVectorChannelType), 1);
  // Link position 1 on the value list is the second value, 2. The vector added in between goes on
  // its own list and does not shift it.
  EXPECT_FLOAT_EQ(static_cast<Vrc_FloatChannel*>(info->GetChildFromLinkGuid(kValueChannelType, 1))->GetFloat(), 2);
  // A mesh goes on its own list; a value does not fit the vector list.
  EXPECT_GE(info->SetChild(NewMesh(Quad()), -1, kShaderInfoMeshes), 0);
  // A value offered for the vector list is refused with -1.
  EXPECT_EQ(info->SetChild(New<Vrc_FloatChannel>(mesh_test::kValueModule), -1, kShaderInfoVectors), -1);
}

}  // namespace
