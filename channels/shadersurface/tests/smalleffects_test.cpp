// The small effects (reflective bump 0, membrane 1, halo 3, dynamic hair 10,
// displacement 11) over the rig: their layouts and declarations, the
// constants each sets for its program with and without Shader Info, the
// surface settings dynamic hair makes, and displacement's vertex scalar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ShaderTestRig.h"

namespace shader_test {
namespace {

// Checks the small effects as the shader surface drives them on the Direct3D layer. The checks
// cover which vertex components each effect asks for, its declaration and stream stride, whether
// it needs a pixel shader, the constants it uploads before a draw with and without Shader Info
// values, the surface settings dynamic hair forces, and the per-vertex scalar displacement reads
// from a texture. Drawn builds a surface of one effect over the quad at z = 5 and gives the device
// the same world matrix. Each test then calls Draw and reads registers back from the device
// through VertexConstant or PixelConstant.
class SmallEffectsTest : public ShaderRig {
 protected:
  // A surface of the effect over the quad, five units in front of the camera.
  Vrc_DX8_PixelShaderSurface* Drawn(int effect) {
    Vrc_DX8_PixelShaderSurface* surface = NewSurface(effect);
    // SetChild returns 0 when the mesh is accepted at link 0, position 0.
    EXPECT_EQ(surface->SetChild(NewMesh(Quad()), 0, 0), 0);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 5);
    surface->SetWorldMatrix(world);
    D3D()->SetTransform(D3DTS_WORLD, &world);
    return surface;
  }
  Vec4 VertexConstant(int reg) {
    Vec4 value{};
    // Reads one four-float register. The value stays zero if the device has nothing to give.
    D3D()->GetVertexShaderConstant(DWORD(reg), value.data(), 1);
    return value;
  }
  Vec4 PixelConstant(int reg) {
    Vec4 value{};
    D3D()->GetPixelShaderConstant(DWORD(reg), value.data(), 1);
    return value;
  }
};

TEST_F(SmallEffectsTest, LayoutsDeclarationsAndPixelShaderUse) {
  struct Case {
    int index;
    std::vector<int> components;
    // The stride is four bytes per float the components take. Effect 0 takes 3+3+3+2+3+3+3 = 20
    // floats, which is 80 bytes. Effect 1 takes 3+3+1 = 7 floats, which is 28 bytes.
    uint32_t stride;
    std::vector<DWORD> declaration;
    bool pixelShader;
  };
  const auto reg = [](int r, DWORD type) { return DWORD(D3DVSD_REG(r, type)); };
  // The declaration follows the order of the data in the stream, not register order. For effect 0,
  // register 4 comes after 5 and 6, and that order is part of what is checked.
  const Case cases[] = {
      {0, {0, 1, 3, 5, 6, 7, 8}, 80,
       {D3DVSD_STREAM(0), reg(0, D3DVSDT_FLOAT3), reg(1, D3DVSDT_FLOAT3), reg(2, D3DVSDT_FLOAT3),
        reg(3, D3DVSDT_FLOAT2), reg(5, D3DVSDT_FLOAT3), reg(6, D3DVSDT_FLOAT3), reg(4, D3DVSDT_FLOAT3), D3DVSD_END()},
       true},
      {1, {0, 1, 4}, 28,
       {D3DVSD_STREAM(0), reg(0, D3DVSDT_FLOAT3), reg(3, D3DVSDT_FLOAT3), reg(7, D3DVSDT_FLOAT1), D3DVSD_END()},
       false},
      {3, {0, 1}, 24, {D3DVSD_STREAM(0), reg(0, D3DVSDT_FLOAT3), reg(1, D3DVSDT_FLOAT3), D3DVSD_END()}, false},
      {10, {0, 1, 5}, 32,
       {D3DVSD_STREAM(0), reg(0, D3DVSDT_FLOAT3), reg(3, D3DVSDT_FLOAT3), reg(7, D3DVSDT_FLOAT2), D3DVSD_END()},
       false},
      {11, {0, 1, 5, 11}, 40,
       {D3DVSD_STREAM(0), reg(0, D3DVSDT_FLOAT3), reg(1, D3DVSDT_FLOAT3), reg(2, D3DVSDT_FLOAT2),
        reg(3, D3DVSDT_FLOAT2), D3DVSD_END()},
       false},
  };
  LookAlongZ();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    Vrc_DX8_PixelShaderSurface* surface = Drawn(c.index);
    ShaderEffect* effect = surface->Effect();
    ASSERT_NE(effect, nullptr);
    std::vector<int> used;
    // The kinds are collected in ascending order, so each expected component list is written in
    // ascending order.
    for (int kind = 0; kind < kVertexKindCount; ++kind)
      if (effect->UsesVertexComponent(kind)) used.push_back(kind);
    EXPECT_EQ(used, c.components);
    Draw(surface);
    const std::vector<std::string> streams = Calls("SetStreamSource");
    ASSERT_FALSE(streams.empty());
    // The first SetStreamSource call must bind stream 0 with the effect's stride.
    EXPECT_EQ(streams.front(), "0,ptr," + std::to_string(c.stride));
    const DWORD* declaration = effect->GetDeclaration();
    // Only the leading tokens, up to and including D3DVSD_END, are compared.
    EXPECT_EQ(std::vector<DWORD>(declaration, declaration + c.declaration.size()), c.declaration);
    EXPECT_EQ(effect->UsesPixelShader(), c.pixelShader);
    EXPECT_NE(effect->GetDescription(), nullptr);
  }
  EXPECT_STREQ(NewSurface(10)->GetShaderDesctiption(), "Dynamic Hair (unfinished)");
}

TEST_F(SmallEffectsTest, HaloDistanceAndColourFromShaderInfoOrTheirDefaults) {
  LookAlongZ();
  Vrc_DX8_PixelShaderSurface* surface = Drawn(3);
  Draw(surface);
  // With no Shader Info, the halo distance defaults to 0.5 and the colour to 0.9 grey.
  EXPECT_EQ(VertexConstant(15), (Vec4{0.5f, 0, 0, 0}));
  EXPECT_EQ(VertexConstant(16), (Vec4{0.9f, 0.9f, 0.9f, 0}));
  // c10.w is 1, the w given to the camera position.
  EXPECT_EQ(VertexConstant(10)[3], 1.0f);
  EXPECT_FALSE(Calls("DrawIndexedPrimitive").empty());

  // The first value becomes the distance and the first vector becomes the colour's rgb. The
  // colour's w stays 0.
  AddValue(surface, 0.125f);
  AddVector(surface, D3DXVECTOR3(1, 0.5f, 0.25f));
  Draw(surface);
  EXPECT_EQ(VertexConstant(15), (Vec4{0.125f, 0, 0, 0}));
  EXPECT_EQ(VertexConstant(16), (Vec4{1, 0.5f, 0.25f, 0}));
}

TEST_F(SmallEffectsTest, ReflectiveBumpScaleFromShaderInfoSlotZeroAndAnOpaqueAlpha) {
  LookAlongZ();
  Vrc_DX8_PixelShaderSurface* surface = Drawn(0);
  // c7 is filled with 7s first, so an alpha of 1 afterwards can only come from the effect's own
  // write.
  const float garbage[4] = {7, 7, 7, 7};
  D3D()->SetPixelShaderConstant(7, garbage, 1);
  Draw(surface);
  // With no Shader Info value, the scale in c13.w is 0.25.
  EXPECT_EQ(VertexConstant(13), (Vec4{0, 0, 0, 0.25f}));
  EXPECT_EQ(VertexConstant(1), (Vec4{1, 1, 1, 1}));
  // The pixel program's alpha comes from c7, which the effect writes.
  EXPECT_EQ(PixelConstant(7)[3], 1.0f);
  EXPECT_FALSE(Calls("DrawIndexedPrimitive").empty());
  // The pixel shader is set for the draw and taken away after it.
  const std::vector<std::string> pixelShaders = Calls("SetPixelShader");
  // The first SetPixelShader call gives a nonzero handle, and the last one clears it to 0.
  ASSERT_GE(pixelShaders.size(), 2u);
  EXPECT_NE(pixelShaders.front(), "0");
  EXPECT_EQ(pixelShaders.back(), "0");

  // Value slot 0 replaces the default scale.
  AddValue(surface, 0.75f);
  Draw(surface);
  EXPECT_EQ(VertexConstant(13)[3], 0.75f);
}

TEST_F(SmallEffectsTest, MembraneAndDynamicHairClearTheOffsetTheirProgramReads) {
  LookAlongZ();
  for (int index : {1, 10}) {
    SCOPED_TRACE(index);
    Vrc_DX8_PixelShaderSurface* surface = Drawn(index);
    const float garbage[4] = {7, 7, 7, 7};
    // c20 is filled with 7s before the draw, so reading zeros shows that the effect cleared it.
    D3D()->SetVertexShaderConstant(20, garbage, 1);
    Draw(surface);
    EXPECT_EQ(VertexConstant(20), (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(VertexConstant(9), (Vec4{0, 0.5f, 1, -1}));
    EXPECT_FALSE(Calls("DrawIndexedPrimitive").empty());
  }
}

TEST_F(SmallEffectsTest, DynamicHairMakesItsSurfaceTransparentWithSourceAlphaBlending) {
  LookAlongZ();
  Vrc_DX8_PixelShaderSurface* surface = Drawn(10);
  // Each setting here is the opposite of what dynamic hair forces. For example, the source blend
  // ONE must become SRCALPHA, and a Z bias of 3 must become 0.
  surface->SetTransparentSurface(false);
  surface->SetSourceBlend(D3DBLEND_ONE);
  surface->SetTillingMode(D3DTADDRESS_CLAMP, 1);
  surface->SetAplhaOp(D3DTOP_MODULATE, 0);
  surface->SetZBias(3);
  Draw(surface);
  EXPECT_TRUE(surface->GetTransparentSurface());
  EXPECT_EQ(surface->GetSourceBlend(), uint32_t(D3DBLEND_SRCALPHA));
  EXPECT_EQ(surface->GetDestBlend(), uint32_t(D3DBLEND_INVSRCALPHA));
  EXPECT_EQ(surface->GetCoordIndex(1), 1u);
  EXPECT_EQ(surface->GetTillingMode(1), uint32_t(D3DTADDRESS_WRAP));
  EXPECT_EQ(surface->GetColorOp(0), uint32_t(D3DTOP_MODULATE));
  EXPECT_EQ(surface->GetColorArg2(0), uint32_t(D3DTA_DIFFUSE));
  EXPECT_EQ(surface->GetAplhaOp(0), uint32_t(D3DTOP_DISABLE));
  EXPECT_EQ(surface->GetZBias(), 0);
  EXPECT_TRUE(surface->GetWriteDepthBuffer());
  EXPECT_TRUE(surface->GetCheckDepthBuffer());
  // The next frame draws it as a transparent surface, blended.
  Draw(surface);
  EXPECT_FALSE(Calls("DrawIndexedPrimitive").empty());
}

TEST_F(SmallEffectsTest, DisplacementVertexScalarIsTheBlueOfTheThirdTextureAtTheSecondSet) {
  Vrc_DX8_PixelShaderSurface* surface = NewSurface(11);
  MeshShape mesh = Quad();
  // Wrapped into [0, 1): 0.75, 0.5; 0.25, 0; 0.5, 0.75; 0, 0.
  mesh.uv2 = {{-0.25f, 1.5f}, {2.25f, 0}, {0.5f, -0.25f}, {-3, 1}};
  ASSERT_EQ(surface->SetChild(NewMesh(mesh), 0, 0), 0);
  ShaderEffect* effect = surface->Effect();
  EXPECT_EQ(effect->GetVertexScalar(0), 0.0f);  // no third texture yet
  // Two black 1×1 textures fill the first and second slots, so the 4×4 image is the third.
  AddTexture(surface, Bmp(1, 1, [](int, int) { return 0x000000u; }));
  AddTexture(surface, Bmp(1, 1, [](int, int) { return 0x000000u; }));
  // Blue = 16 x + 64 y + 1 on a 4 x 4 image.
  Vrc_DX8_Texture* third = AddTexture(surface, Bmp(4, 4, [](int x, int y) { return uint32_t(16 * x + 64 * y + 1); }));
  // A texel is the wrapped coordinate times 4, truncated. Vertex 0 at (0.75, 0.5) gives (3, 2),
  // and vertex 2 at (0.5, 0.75) gives (2, 3).
  const int texels[4][2] = {{3, 2}, {1, 0}, {2, 3}, {0, 0}};
  const auto want = [&](int vertex) {
    // The blue byte is divided by 256. Texel (3, 2) has blue 48 + 128 + 1 = 177, so the scalar is
    // 177/256.
    return float(16 * texels[vertex][0] + 64 * texels[vertex][1] + 1) / 256.0f;
  };
  struct Format {
    const char* name;
    D3DFORMAT format;
  };
  // R5G6B5 loses the low bits: its thumbnail, made from the image, is read instead.
  for (const Format& f : {Format{"A8R8G8B8", D3DFMT_A8R8G8B8}, Format{"R5G6B5", D3DFMT_R5G6B5}}) {
    SCOPED_TRACE(f.name);
    // The same texture is switched between formats, and the scalar must stay exact in both.
    ASSERT_TRUE(third->SetTextureFormat(f.format));
    for (int vertex = 0; vertex < 4; ++vertex) EXPECT_EQ(effect->GetVertexScalar(vertex), want(vertex)) << vertex;
  }
  // Indices past the quad's four vertices, or below zero, give 0.
  EXPECT_EQ(effect->GetVertexScalar(4), 0.0f);
  EXPECT_EQ(effect->GetVertexScalar(-1), 0.0f);
}

}  // namespace
}  // namespace shader_test
