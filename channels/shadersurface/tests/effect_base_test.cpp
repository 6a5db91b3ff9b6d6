// The effect base, driven by a test-only effect: buffer layouts and strides,
// skinned blend data, bone matrices, drawing per primitive type, the tangent
// basis, shader creation and its texts, program lookup, and the message path.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ProbeEffect.h"
#include "ShaderTestRig.h"

using namespace shader_test;

namespace {

// Exercises the effect base through ProbeEffect on a ProbeSurface, reading back what it built
// through the probe's accessors and the recorded device calls. Probe builds a surface over a mesh,
// adopts the effect and draws once, so every test starts after one create and one render. Later
// draws, time stamps, device invalidation, resets and device deletion then drive rebuilding and
// release. Errors go to the engine's message list, which tests clear before the step they check.
// Shader slots, program lookup, matrix inversion and parameter reads are called directly on an
// effect built with no mesh.
constexpr const char* kPositionProgram = "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\n";

class EffectBaseTest : public ShaderRig {
 protected:
  // A probe effect on a probe surface over mesh (or a skinned source).
  ProbeEffect* Probe(Nvk_Channel* mesh, std::set<int> kinds = {kVertexPosition}) {
    surface = engine.CreateAs(kShaderSurfaceModule, [] { return new ProbeSurface; });
    owned.push_back(surface);
    // Probe(nullptr) leaves the surface childless; tests that only create shaders, invert matrices
    // or read parameters use it.
    if (mesh != nullptr) {
      EXPECT_EQ(surface->SetChild(mesh, 0, 0), 0);
    }
    auto* effect = new ProbeEffect;
    effect->kinds = std::move(kinds);
    surface->Adopt(effect, 5);
    LookAlongZ();
    PlaceInView(surface);
    // The capability test of the first draw.
    Draw(surface);
    return effect;
  }
  std::vector<float> Floats(ProbeEffect* effect, uint32_t vertex) {
    const std::vector<float> all = effect->VertexFloats();
    const uint32_t per = effect->Stride() / 4;
    // A buffer shorter than the vertex needs yields an empty vector, so the comparison fails
    // instead of reading past the end; with stride 24, vertex 1 is floats 6 to 11.
    if (all.size() < size_t(vertex + 1) * per) return {};
    return std::vector<float>(all.begin() + vertex * per, all.begin() + (vertex + 1) * per);
  }
  ProbeSurface* surface = nullptr;
};

// A mesh whose vertex 1 is at (1, 2, 3), normal (0, 1, 0), u v (0.25, 0.5) and
// set 1 (0.75, 1.5); the others are zero.
MeshShape Numbered() {
  MeshShape mesh;
  mesh.positions = {{0, 0, 0}, {1, 2, 3}, {0, 0, 0}};
  mesh.normals = {{0, 0, 1}, {0, 1, 0}, {0, 0, 1}};
  mesh.uv = {{0, 0}, {0.25f, 0.5f}, {0, 0}};
  mesh.uv2 = {{0, 0}, {0.75f, 1.5f}, {0, 0}};
  mesh.indices = {0, 1, 2};
  return mesh;
}

TEST_F(EffectBaseTest, EachComponentSetGivesItsLayoutAndStride) {
  struct Case {
    const char* users;
    std::set<int> kinds;
    std::vector<float> vertex1;
  };
  // The vertex buffer's floats of vertex 1, written out from the component table.
  const Case cases[] = {
      {"position only", {0}, {1, 2, 3}},
      {"halo, toon", {0, 1}, {1, 2, 3, 0, 1, 0}},
      {"membrane", {0, 1, 4}, {1, 2, 3, 0, 1, 0, 0.25f}},
      {"fur, dynamic hair", {0, 1, 5}, {1, 2, 3, 0, 1, 0, 0.25f, 0.5f}},
      {"displacement", {0, 1, 5, 11}, {1, 2, 3, 0, 1, 0, 0.25f, 0.5f, 0.75f, 1.5f}},
      {"filters, radial blur", {0, 5}, {1, 2, 3, 0.25f, 0.5f}},
      {"every kind but the basis", {0, 1, 2, 3, 4, 5, 9, 10, 11},
       {1, 2, 3, 0, 1, 0, 0, 0, 0, 0, 0.25f, 0.25f, 0.5f, 0.25f, 0.5f, 0.75f, 1.5f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    ProbeEffect* effect = Probe(NewMesh(Numbered()), c.kinds);
    ASSERT_TRUE(effect->Created());
    // Four bytes per float: membrane's seven floats give a stride of 28. ComputeStride, from the
    // kinds alone, must agree with the stride the buffer was built with.
    EXPECT_EQ(effect->Stride(), c.vertex1.size() * 4);
    EXPECT_EQ(effect->ComputeStride(), c.vertex1.size() * 4);
    EXPECT_EQ(effect->VertexCount(), 3u);
    EXPECT_EQ(effect->IndexCount(), 3u);
    EXPECT_EQ(Floats(effect, 1), c.vertex1);
    EXPECT_EQ(effect->VertexFloats().size(), 3 * c.vertex1.size());
  }
  // The 80- and 68-byte layouts of the basis (reflective bump, Dot3).
  EXPECT_EQ(Probe(NewMesh(Quad()), {0, 1, 3, 5, 6, 7, 8})->Stride(), 80u);
  // Leaving out kind 3 shortens the layout by 12 bytes, three floats.
  EXPECT_EQ(Probe(NewMesh(Quad()), {0, 1, 5, 6, 7, 8})->ComputeStride(), 68u);
}

TEST_F(EffectBaseTest, TheIndexBufferHoldsTheMeshIndices) {
  MeshShape mesh = Quad();
  ProbeEffect* effect = Probe(NewMesh(mesh));
  ASSERT_NE(effect->Indices(), nullptr);
  BYTE* data = nullptr;
  // Offset and size 0 lock the whole buffer; 12 bytes are the quad's six 16-bit indices.
  ASSERT_EQ(effect->Indices()->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  std::vector<uint16_t> indices(6);
  std::memcpy(indices.data(), data, 12);
  effect->Indices()->Unlock();
  EXPECT_EQ(indices, mesh.indices);
}

TEST_F(EffectBaseTest, ASkinnedSourceAddsWeightsAndBoneRegisters) {
  struct Case {
    int weightsPerVertex;
    std::vector<float> weights;
  };
  // Stored weights 0.5, 0.25, 0.125 and bones 0, 1, 2, 3.
  const Case cases[] = {
      {1, {1, 0.25f, 0.125f, 0}},
      {2, {0.5f, 0.5f, 0.125f, 0}},
      {3, {0.5f, 0.25f, 0.25f, 0}},
      {4, {0.5f, 0.25f, 0.125f, 0.125f}},
  };
  for (const bool nested : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.weightsPerVertex) + (nested ? " through B" : ""));
      Vrc_DX8_ObjectDataChannel* mesh = NewMesh(Numbered());
      // Source B under source A: B's blend data counts.
      Vrc_SkinnedMesh* inner = nested ? NewSkinned(false, mesh) : nullptr;
      Vrc_SkinnedMesh* source = NewSkinned(true, nested ? static_cast<Nvk_Channel*>(inner) : mesh);
      // When nested, the inner source B holds the blend data; A's single weight per vertex must
      // not be used.
      Vrc_SkinnedMesh* blendSource = nested ? inner : source;
      blendSource->SetBoneCount(4);
      blendSource->SetWeightsPerVertex(c.weightsPerVertex);
      blendSource->SetVertexBlend(1, VertexBlend{{0.5f, 0.25f, 0.125f}, 0x03020100u});
      if (nested) source->SetWeightsPerVertex(1);  // not asked
      surface = nullptr;
      auto* effect = new ProbeEffect;
      effect->skinnedVersion = true;
      effect->kinds = {kVertexPosition};
      ProbeSurface* owner = engine.CreateAs(kShaderSurfaceModule, [] { return new ProbeSurface; });
      owned.push_back(owner);
      ASSERT_EQ(owner->SetChild(source, 0, 0), 0);
      owner->Adopt(effect, 2);
      LookAlongZ();
      PlaceInView(owner);
      Draw(owner);
      ASSERT_TRUE(effect->Created());
      EXPECT_TRUE(effect->Skinned());
      EXPECT_TRUE(effect->IsSkinnedSource());
      // Position plus four weights and four bone registers: 12 + 32 bytes, 11 floats.
      EXPECT_EQ(effect->Stride(), 12u + 32u);
      std::vector<float> expected = {1, 2, 3};
      expected.insert(expected.end(), c.weights.begin(), c.weights.end());
      expected.insert(expected.end(), {20, 23, 26, 29});
      const std::vector<float> all = effect->VertexFloats();
      // Three vertices of 11 floats; floats 11 to 21 are vertex 1.
      ASSERT_EQ(all.size(), 33u);
      EXPECT_EQ(std::vector<float>(all.begin() + 11, all.begin() + 22), expected);
    }
  }
}

TEST_F(EffectBaseTest, AnEffectWithoutASkinnedVersionTakesNoSkinnedSource) {
  Vrc_SkinnedMesh* source = NewSkinned(true, NewMesh(Quad()));
  ProbeEffect* effect = Probe(source);
  // A skinned source needs skinnedVersion, so nothing is built, no bone matrices are set and
  // nothing is drawn.
  EXPECT_FALSE(effect->Created());
  EXPECT_FALSE(effect->SetBoneMatrices());
  EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
}

TEST_F(EffectBaseTest, BoneMatricesFillTheBoneAreaUpToTwentyFiveBones) {
  // 25 bones fill c20 to c94 at three registers each; 30 do not fit, and 0 sets nothing but still
  // succeeds.
  for (const int bones : {25, 30, 0}) {
    SCOPED_TRACE(bones);
    Vrc_SkinnedMesh* source = NewSkinned(true, NewMesh(Quad()));
    source->SetBoneCount(bones);
    auto* effect = new ProbeEffect;
    effect->skinnedVersion = true;
    ProbeSurface* owner = engine.CreateAs(kShaderSurfaceModule, [] { return new ProbeSurface; });
    owned.push_back(owner);
    ASSERT_EQ(owner->SetChild(source, 0, 0), 0);
    owner->Adopt(effect, 4);
    // c19 to c95 hold a mark; what SetBoneMatrices writes replaces it.
    const std::vector<float> mark(4 * 77, 7.0f);
    ASSERT_EQ(D3D()->SetVertexShaderConstant(19, mark.data(), 77), D3D_OK);
    // Time is put back afterwards so later draws see the source's own time.
    engine.SetTime(500 + 1000);  // a second after the source was made: bone b turned by b quarter turns
    const bool set = effect->SetBoneMatrices();
    engine.SetTime(500);
    std::vector<float> c(4 * 77);
    ASSERT_EQ(D3D()->GetVertexShaderConstant(19, c.data(), 77), D3D_OK);
    auto reg = [&](int r) { return std::vector<float>(c.begin() + 4 * (r - 19), c.begin() + 4 * (r - 19) + 4); };
    const std::vector<float> marked(4, 7.0f);
    // c19 and c95 border the bone area and must keep the mark in every case.
    EXPECT_EQ(reg(19), marked);
    EXPECT_EQ(reg(95), marked);
    if (bones != 25) {
      // With 30 bones the call fails and with 0 it succeeds; in both, the area stays marked.
      EXPECT_EQ(set, bones == 0);
      EXPECT_EQ(reg(20), marked);
      continue;
    }
    EXPECT_TRUE(set);
    // Bone 1, a quarter turn about z: the transposed rows (cos, -sin, 0, 0), (sin, cos, 0, 0), (0, 0, 1, 0).
    const std::vector<std::vector<float>> bone1 = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (int row = 0; row < 3; ++row)
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(reg(23 + row)[size_t(i)], bone1[size_t(row)][size_t(i)], 1e-6f);
    // Bone 24, six whole turns, ends the area at c94.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(reg(94)[size_t(i)], i == 2 ? 1.0f : 0.0f, 1e-5f);
  }
}

TEST_F(EffectBaseTest, DrawMeshDrawsEachPrimitiveTypeWithItsCount) {
  struct Case {
    const char* name;
    int type;
    size_t indexCount;
    const char* method;
    std::string args;  // primitive type, then the count
  };
  // The arguments follow DrawIndexedPrimitive's order: type, lowest index, vertex count, start
  // index, primitive count. Five indices give two lines (5 / 2), a strip of four (5 - 1), and
  // seven give two triangles (7 / 3).
  const Case cases[] = {
      {"points without indices", 1, 0, "DrawPrimitive", "1,0,4"},
      {"a line list of 5 indices", 2, 5, "DrawIndexedPrimitive", "2,0,4,0,2"},
      {"a line strip of 5 indices", 3, 5, "DrawIndexedPrimitive", "3,0,4,0,4"},
      {"a triangle list of 7 indices", 4, 7, "DrawIndexedPrimitive", "4,0,4,0,2"},
      {"an unknown type", 9, 6, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MeshShape mesh = Quad();
    mesh.polygonType = c.type;
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 2, 1, 0};
    // The mesh takes the first indexCount of the seven indices; points take none.
    mesh.indices.assign(indices.begin(), indices.begin() + long(c.indexCount));
    ProbeEffect* effect = Probe(NewMesh(mesh));
    ASSERT_TRUE(effect->Created());
    Draw(surface);
    std::vector<std::string> draws = Calls("DrawPrimitive");
    const std::vector<std::string> indexed = Calls("DrawIndexedPrimitive");
    draws.insert(draws.end(), indexed.begin(), indexed.end());
    if (c.method == nullptr) {
      EXPECT_TRUE(draws.empty());
      continue;
    }
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(Calls(c.method).size(), 1u);
    // rfind at position 0 checks that the logged call starts with the expected arguments.
    EXPECT_EQ(draws[0].rfind(c.args, 0), 0u) << draws[0];
    // A point list gets no index buffer at all.
    EXPECT_EQ(effect->Indices() == nullptr, c.indexCount == 0);
  }
}

TEST_F(EffectBaseTest, AMeshWithoutVerticesIsNeverBuiltAndRetriedEachFrame) {
  MeshShape empty;
  ProbeEffect* effect = Probe(NewMesh(empty));
  Draw(surface);
  Draw(surface);
  EXPECT_FALSE(effect->Created());
  // The draw in Probe and the two here each try to build, and fail again, so creates is 3 and no
  // render happens.
  EXPECT_EQ(effect->creates, 3);
  EXPECT_EQ(effect->renders, 0);
}

TEST_F(EffectBaseTest, AChangedMeshIsBuiltAgainOnTheNextFrame) {
  Vrc_DX8_ObjectDataChannel* mesh = NewMesh(Quad());
  ProbeEffect* effect = Probe(mesh);
  Draw(surface);
  EXPECT_EQ(effect->creates, 1);
  // Probe's draw plus this one: two renders from a single build.
  EXPECT_EQ(effect->renders, 2);
  // A new time stamp on the mesh makes the next draw build again.
  mesh->SetTimeStamp();
  Draw(surface);
  EXPECT_EQ(effect->creates, 2);
  // A device loss: built again too.
  surface->InvalidateDeviceObjects();
  EXPECT_FALSE(effect->Created());
  Draw(surface);
  EXPECT_EQ(effect->creates, 3);
  EXPECT_TRUE(effect->Created());
}

TEST_F(EffectBaseTest, EachFrameStartsWithPlainCoordinatesOnTheFirstFourStages) {
  ProbeEffect* effect = Probe(NewMesh(Quad()));
  // Stages 2 and 3 are given other values first, so the check proves the frame resets them.
  engine.Device()->SetTextureStageState(2, D3DTSS_TEXCOORDINDEX, 0);
  engine.Device()->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  std::vector<DWORD> seen;
  effect->onRender = [&] {
    for (DWORD stage = 0; stage < 4; ++stage) {
      // 9 marks a value the query left unwritten.
      DWORD index = 9, flags = 9;
      D3D()->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &index);
      D3D()->GetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
      seen.insert(seen.end(), {index, flags});
    }
  };
  Draw(surface);
  // Each stage s of 0 to 3 uses coordinate set s with no texture transform.
  EXPECT_EQ(seen, (std::vector<DWORD>{0, 0, 1, 0, 2, 0, 3, 0}));
}

// The basis of the 80-byte layout: T at float 11, B at 14, N at 17, the normal at 3.
struct Basis {
  D3DXVECTOR3 normal, t, b, n;
};
Basis BasisOf(const std::vector<float>& v, uint32_t vertex) {
  // 20 floats per vertex, the 80-byte layout.
  const float* p = &v[vertex * 20];
  return {{p[3], p[4], p[5]}, {p[11], p[12], p[13]}, {p[14], p[15], p[16]}, {p[17], p[18], p[19]}};
}
void ExpectVector(const D3DXVECTOR3& got, const D3DXVECTOR3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-6f);
  EXPECT_NEAR(got.y, want.y, 1e-6f);
  EXPECT_NEAR(got.z, want.z, 1e-6f);
}

TEST_F(EffectBaseTest, TheTangentBasisFollowsTheTextureMapping) {
  // The quad: u grows with x, v grows as y falls. Its normals are long, and
  // come back normalised.
  MeshShape quad = Quad();
  // Length-2 normals check that the stored normal is normalised.
  for (auto& n : quad.normals) n = {0, 0, -2};
  ProbeEffect* effect = Probe(NewMesh(quad), {0, 1, 3, 5, 6, 7, 8});
  ASSERT_TRUE(effect->Created());
  const std::vector<float> v = effect->VertexFloats();
  ASSERT_EQ(v.size(), 4u * 20u);
  for (uint32_t vertex = 0; vertex < 4; ++vertex) {
    SCOPED_TRACE(vertex);
    const Basis basis = BasisOf(v, vertex);
    ExpectVector(basis.t, {1, 0, 0});
    // v grows as y falls, so the binormal points down y.
    ExpectVector(basis.b, {0, -1, 0});
    // T x B = (0, 0, -1), on the normal's side.
    ExpectVector(basis.n, {0, 0, -1});
    ExpectVector(basis.normal, {0, 0, -1});
  }
  // Normals on the other side turn the basis normal round.
  for (auto& n : quad.normals) n = {0, 0, 1};
  const std::vector<float> flipped = Probe(NewMesh(quad), {0, 1, 3, 5, 6, 7, 8})->VertexFloats();
  ExpectVector(BasisOf(flipped, 0).n, {0, 0, 1});
}

TEST_F(EffectBaseTest, ADegenerateMappingLeavesTheBasisZero) {
  MeshShape quad = Quad();
  // Equal coordinates on every vertex give no mapping to derive a tangent from.
  for (auto& uv : quad.uv) uv = {0.5f, 0.5f};
  ProbeEffect* effect = Probe(NewMesh(quad), {0, 1, 3, 5, 6, 7, 8});
  ASSERT_TRUE(effect->Created());
  const std::vector<float> v = effect->VertexFloats();
  for (uint32_t vertex = 0; vertex < 4; ++vertex) {
    const Basis basis = BasisOf(v, vertex);
    for (float f : {basis.t.x, basis.t.y, basis.t.z, basis.b.x, basis.b.y, basis.b.z, basis.n.x, basis.n.y, basis.n.z})
      EXPECT_FALSE(std::isnan(f));
    EXPECT_EQ(D3DXVec3Length(&basis.t), 0.0f);
    EXPECT_EQ(D3DXVec3Length(&basis.b), 0.0f);
  }
}

TEST_F(EffectBaseTest, TheErrorTextTellsSuccessOrTheAssemblersMessage) {
  ProbeEffect* effect = Probe(nullptr);
  // The text before any assembly has succeeded.
  EXPECT_STREQ(effect->GetErrorText(), "No vertex shader compiled or error creating vertex shader");
  ASSERT_TRUE(effect->CreateVertexShader(0, kPositionProgram, nullptr));
  EXPECT_STREQ(effect->GetErrorText(), "Succes");
  EXPECT_NE(effect->GetVertexShader(0), 0u);
  // Slot 10 and slot -1 read back as 0.
  EXPECT_EQ(effect->GetVertexShader(10), 0u);
  EXPECT_EQ(effect->GetVertexShader(-1), 0u);
  EXPECT_EQ(Calls("CreateVertexShader").size(), 1u);

  engine.ClearMessages();
  EXPECT_FALSE(effect->CreateVertexShader(1, "vs.1.1\nbogus r0, v0\n", nullptr));
  const std::string text = effect->GetErrorText();
  // The bogus instruction is on the text's second line, hence "(2): error".
  EXPECT_NE(text.find("(2): error"), std::string::npos) << text;
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error asseble : " + text);
  // The slot created before keeps its shader.
  EXPECT_NE(effect->GetVertexShader(0), 0u);

  // The checks before assembly, each with its message.
  struct Case {
    int slot;
    const char* text;
    bool declaration;
    const char* message;
  };
  const Case cases[] = {
      {10, kPositionProgram, true, "Error invalid shadernr"},
      {0, nullptr, true, "shaderCode==NULL"},
      {0, kPositionProgram, false, "Error in shader description"},
  };
  for (const Case& c : cases) {
    engine.ClearMessages();
    // An empty declaration yields the description error; the others keep a valid one so only their
    // own check fails.
    effect->declaration = c.declaration ? PositionDeclaration() : std::vector<DWORD>{};
    EXPECT_FALSE(effect->CreateVertexShader(c.slot, c.text, nullptr)) << c.message;
    EXPECT_EQ(Errors(), std::vector<std::string>{c.message});
  }
}

TEST_F(EffectBaseTest, PixelShadersNeedVertexShaderSupport) {
  const char* pixel = "ps.1.1\ntex t0\nmov r0, t0\n";
  ProbeEffect* effect = Probe(nullptr);
  ASSERT_TRUE(effect->CreatePixelShader(0, pixel));
  EXPECT_NE(effect->GetPixelShader(0), 0u);
  EXPECT_STREQ(effect->GetErrorText(), "Succes");
  EXPECT_FALSE(effect->CreatePixelShader(10, pixel));
  engine.ClearMessages();
  EXPECT_FALSE(effect->CreatePixelShader(1, nullptr));
  // A missing text gives two messages: the slot, then the cause.
  EXPECT_EQ(Errors(), (std::vector<std::string>{"shadeNr : 1", "No pixel shader code found"}));
  engine.ClearMessages();
  EXPECT_FALSE(effect->CreatePixelShader(1, "ps.1.1\nnonsense\n"));
  ASSERT_EQ(Errors().size(), 2u);
  // An assembly failure reports the assembler's text first, then the general message.
  EXPECT_EQ(Errors()[0].rfind("D3DXAssembleShader : (2): error", 0), 0u) << Errors()[0];
  EXPECT_EQ(Errors()[1], "Error compiling pixel shader code");
}

TEST_F(EffectBaseTest, WithoutVertexShadersNoPixelShaderIsCreated) {
  WithoutVertexShaders();
  ProbeEffect* effect = Probe(nullptr);
  // The call log is cleared so only calls made by the create below are seen.
  ZelvoD3D8ClearLog(D3D());
  EXPECT_FALSE(effect->CreatePixelShader(0, "ps.1.1\ntex t0\nmov r0, t0\n"));
  EXPECT_EQ(effect->GetPixelShader(0), 0u);
  EXPECT_TRUE(Calls("CreatePixelShader").empty());
}

TEST_F(EffectBaseTest, ReleaseDeletesTheShadersAndBuffers) {
  ProbeEffect* effect = Probe(NewMesh(Quad()));
  ASSERT_TRUE(effect->CreateVertexShader(3, kPositionProgram, nullptr));
  ASSERT_TRUE(effect->CreatePixelShader(2, "ps.1.1\nmov r0, v0\n"));
  ZelvoD3D8ClearLog(D3D());
  effect->InvalidateDeviceObjects();
  // Invalidation deletes exactly the one vertex shader and one pixel shader created, and drops the
  // vertex buffer.
  EXPECT_EQ(Calls("DeleteVertexShader").size(), 1u);
  EXPECT_EQ(Calls("DeletePixelShader").size(), 1u);
  EXPECT_EQ(effect->GetVertexShader(3), 0u);
  EXPECT_EQ(effect->Vertices(), nullptr);
  EXPECT_FALSE(effect->Created());
  // The last assembly stays until everything is released.
  ASSERT_TRUE(effect->CreateVertexShader(3, kPositionProgram, nullptr));
  effect->ReleaseAll();
  // ReleaseAll also clears the last assembly's text, back to the text shown before any assembly.
  EXPECT_STREQ(effect->GetErrorText(), "No vertex shader compiled or error creating vertex shader");
  EXPECT_EQ(effect->GetVertexShader(3), 0u);
}

TEST_F(EffectBaseTest, ADeviceResetAfterADrawSucceedsAndTheEffectIsBuiltAgain) {
  ProbeEffect* effect = Probe(NewMesh(Quad()));
  ASSERT_EQ(effect->renders, 1);
  // The draw left the effect's buffers bound; the reset needs them gone.
  ASSERT_TRUE(engine.Device()->ResetDevice());
  EXPECT_GE(effect->invalidations, 1);
  IDirect3DVertexBuffer8* bound = nullptr;
  UINT stride = 0;
  ASSERT_EQ(D3D()->GetStreamSource(0, &bound, &stride), D3D_OK);
  // Stream 0 was emptied before the reset; the effect was invalidated at least once on the way.
  EXPECT_EQ(bound, nullptr);
  Draw(surface);
  EXPECT_EQ(effect->creates, 2);
  // The next draw builds again, a second create and a second render.
  EXPECT_EQ(effect->renders, 2);
}

TEST_F(EffectBaseTest, AnEffectOutlivesItsDeviceChannelSafely) {
  ProbeEffect* effect = Probe(NewMesh(Quad()));
  ASSERT_TRUE(effect->Created());
  engine.DeleteDevice();
  // Deleting the device leaves the effect unbuilt; the calls below must then run without a device
  // channel.
  EXPECT_FALSE(effect->Created());
  // Neither a draw nor a release reaches the deleted device channel.
  surface->DoShaderEffect();
  surface->InvalidateDeviceObjects();
  surface->Release();
  EXPECT_EQ(surface->Effect(), nullptr);
}

TEST_F(EffectBaseTest, ProgramTextsAreFoundInAnyLetterCase) {
  ProbeEffect* effect = Probe(nullptr);
  bool found = false;
  const std::string stored = ProgramText("BLINREFLCTP.TXT", &found);
  ASSERT_TRUE(found);
  for (const char* name : {"BLINREFLCTP.TXT", "blinreflctp.txt", "BlinReflctP.Txt"}) {
    const char* text = effect->LoadEffectResource(name);
    ASSERT_NE(text, nullptr) << name;
    EXPECT_EQ(std::string(text), stored) << name;
    // Each load makes the loaded text the effect's current shader text.
    EXPECT_EQ(effect->GetShaderText(), effect->ProgramTextNow());
  }
  // An unknown name and a null name both give null.
  EXPECT_EQ(effect->LoadEffectResource("NOSUCH.TXT"), nullptr);
  EXPECT_EQ(effect->LoadEffectResource(nullptr), nullptr);
  // The text loaded last is what a vertex shader without a text assembles.
  const std::string loaded = effect->LoadEffectResource("BLINREFLCTP.TXT");
  EXPECT_EQ(loaded, effect->GetShaderText());
}

TEST_F(EffectBaseTest, ACreateThatFailsEveryFrameSaysSoOncePerCause) {
  ProbeEffect* effect = Probe(NewMesh(Quad()));
  effect->vertexText = "vs.1.1\nbogus r0, v0\n";
  surface->InvalidateDeviceObjects();
  engine.ClearMessages();
  for (int frame = 0; frame < 3; ++frame) Draw(surface);
  // Probe's build plus three failing frames; the message is given only on the first of them.
  EXPECT_EQ(effect->creates, 4);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("Error asseble : ", 0), 0u);
  // Another cause is said, once.
  effect->vertexText = "vs.1.1\nmov oPos, v0\nother r0\n";
  Draw(surface);
  Draw(surface);
  ASSERT_EQ(Errors().size(), 2u);
  // The new failure is on the third line of its text.
  EXPECT_NE(Errors()[1].find("(3): error"), std::string::npos) << Errors()[1];
  // Success, then the first cause again: said again.
  effect->vertexText = kPositionProgram;
  Draw(surface);
  EXPECT_TRUE(effect->Created());
  effect->vertexText = "vs.1.1\nbogus r0, v0\n";
  surface->InvalidateDeviceObjects();
  Draw(surface);
  // A successful build clears the remembered cause, so the old failure is reported again.
  EXPECT_EQ(Errors().size(), 3u) << ::testing::PrintToString(Errors());
}

TEST_F(EffectBaseTest, ASingularWorldMatrixGivesTheIdentityAndIsSaidOnce) {
  ProbeEffect* effect = Probe(nullptr);
  // The second row is zero, so the matrix has no inverse.
  D3DXMATRIX singular(1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), inverse, identity;
  D3DXMatrixIdentity(&identity);
  engine.ClearMessages();
  for (int i = 0; i < 3; ++i) {
    // The 9s show that a failed inversion overwrites the output with the identity.
    inverse = D3DXMATRIX(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    EXPECT_FALSE(effect->Invert(singular, inverse));
    EXPECT_EQ(inverse, identity);
  }
  EXPECT_EQ(Errors().size(), 1u);
  D3DXMATRIX scale(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 0, 0, 0, 1);
  EXPECT_TRUE(effect->Invert(scale, inverse));
  EXPECT_FLOAT_EQ(inverse._22, 0.25f);
  // The successful inversion in between lets the singular case be reported again.
  EXPECT_FALSE(effect->Invert(singular, inverse));
  EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(EffectBaseTest, ShaderInfoParametersAreReadByTypeWithDefaults) {
  ProbeEffect* effect = Probe(nullptr);
  EXPECT_EQ(effect->Value(0, 0.5f), 0.5f);
  EXPECT_EQ(effect->Vector(0, {0.9f, 0.9f, 0.9f}), D3DXVECTOR3(0.9f, 0.9f, 0.9f));
  AddValue(surface, 2);
  AddVector(surface, {1, 2, 3});
  // Values and vectors are counted apart: the vector between the two values does not shift their
  // indices, so Value(1) is 3 and Vector(0) is (1, 2, 3).
  AddValue(surface, 3);
  EXPECT_EQ(effect->Value(0, 0.5f), 2.0f);
  EXPECT_EQ(effect->Value(1, 0.5f), 3.0f);
  // An index past the parameters of that type gives the default passed in.
  EXPECT_EQ(effect->Value(2, 0.5f), 0.5f);
  EXPECT_EQ(effect->Vector(0, {}), D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(effect->Vector(1, {7, 7, 7}), D3DXVECTOR3(7, 7, 7));
}

}  // namespace
