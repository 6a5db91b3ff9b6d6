// The shader surface channel on the Direct3D layer's call log: its stage
// set-up (only what differs from the device, seven textures at most), the
// material, the neutral restore, the capability test, the effect index and
// its "PISE" chunk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelInternal.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "ProbeEffect.h"
#include "ShaderTestRig.h"

using namespace shader_test;
using device_test::Bytes;
using device_test::Chunk;
using device_test::Floats;
using device_test::Join;
using device_test::Text;
using device_test::U32;

namespace {

// Checks the shader surface channel against the Direct3D layer's call log and device state.
// SurfaceTest builds ProbeSurface objects that carry a ProbeEffect, which counts renders,
// invalidations and creates and can run a hook during its render. Before splits the log at the
// first draw into the set-up and the restore. Has and Args look for a call with exact arguments,
// and Stage and Render read device state back. Save and Load run a channel through an in-memory
// saver and loader, and SurfaceRecord builds the bytes a fresh surface named "S" must produce, so
// records can be compared byte for byte.
class SurfaceTest : public ShaderRig {
 protected:
  ProbeSurface* NewProbeSurface() {
    // The surface is created under the shader surface module and recorded in owned, along with the
    // rig's other channels.
    auto* surface = engine.CreateAs(kShaderSurfaceModule, [] { return new ProbeSurface; });
    owned.push_back(surface);
    return surface;
  }
  // A probe surface over the quad, with a probe effect at index 5.
  ProbeSurface* Drawable(ProbeEffect*& effect, bool pixel = false) {
    ProbeSurface* surface = NewProbeSurface();
    EXPECT_EQ(surface->SetChild(NewMesh(Quad()), 0, 0), 0);
    // From here on, the surface decides the effect's lifetime. Changing to another index destroys
    // it, as the deaths count shows.
    effect = new ProbeEffect;
    effect->pixel = pixel;
    surface->Adopt(effect, 5);
    LookAlongZ();
    PlaceInView(surface);
    return surface;
  }
  // The log's entries up to the first draw (the set-up) and after it (the restore).
  std::vector<ZelvoD3D8Call> Before(bool before) {
    std::vector<ZelvoD3D8Call> part;
    bool drawn = false;
    for (const ZelvoD3D8Call& call : Log()) {
      // rfind starting at position 0 tests for a prefix.
      if (call.method.rfind("Draw", 0) == 0) {
        drawn = true;
        continue;
      }
      if (drawn != before) part.push_back(call);
    }
    return part;
  }
  static bool Has(const std::vector<ZelvoD3D8Call>& calls, const std::string& method, const std::string& args) {
    for (const ZelvoD3D8Call& call : calls)
      if (call.method == method && call.args == args) return true;
    return false;
  }
  static std::string Args(std::initializer_list<long long> values) {
    std::string out;
    // Joins values with commas, the form the log uses for arguments: {1, 2, 3} becomes "1,2,3".
    for (long long v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
  }
  DWORD Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type) {
    DWORD value = 0;
    D3D()->GetTextureStageState(stage, type, &value);
    return value;
  }
  DWORD Render(D3DRENDERSTATETYPE state) {
    DWORD value = 0;
    D3D()->GetRenderState(state, &value);
    return value;
  }
  Bytes Save(Nvk_Channel* channel) {
    NvkFileSaver saver(&engine);
    saver.OpenMemory();
    EXPECT_TRUE(channel->SaveChannel(saver));
    // The buffer is copied out before CloseMemory.
    Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
    saver.CloseMemory();
    return written;
  }
  bool Load(Nvk_Channel* channel, const Bytes& record) {
    Nvk_ChannelGroup group(&engine);
    // The record is copied into a char vector, the buffer type SetBuffer takes.
    std::vector<char> bytes(record.begin(), record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    return channel->LoadChannel(loader, &group);
  }
};

// The record of a fresh shader surface named "S": the channel record with its
// four link records (none linked), the surface's chunks at their defaults,
// then its own.
Bytes SurfaceRecord(const Bytes& own) {
  // 9 arrays × 8 stages make 72 values. Array 6, the coordinate index, holds the stage's own
  // number, so stage 3 uses coordinate set 3. The other arrays take first for stage 0 and later
  // for stages 1 to 7.
  Bytes stages;
  for (int array = 0; array < 9; ++array)
    for (uint32_t stage = 0; stage < 8; ++stage) {
      // alpha op, colour arg 1, colour arg 2, alpha arg 1, alpha arg 2, colour op,
      // coordinate index, wrap, tiling.
      const uint32_t first[9] = {D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT,
                                 D3DTOP_MODULATE,   0,             0,             D3DTADDRESS_WRAP};
      const uint32_t later[9] = {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_CURRENT,
                                 D3DTOP_DISABLE, 0,             0,             D3DTADDRESS_WRAP};
      const Bytes v = U32(array == 6 ? stage : stage == 0 ? first[array] : later[array]);
      stages.insert(stages.end(), v.begin(), v.end());
    }
  Bytes links;
  for (uint32_t link = 0; link < 4; ++link)
    links = Join({links, Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(link))});
  // own goes last, so each test supplies only the surface's own chunk.
  return Join({Chunk("CHIC", {0}), Chunk("CHNA", Text("S")), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(4)), links,
               Chunk("SFFL", {0, 1, 1, 1}),
               Chunk("SFBL", Join({U32(D3DBLEND_SRCALPHA), U32(D3DBLEND_INVSRCALPHA)})), Chunk("SFST", stages),
               Chunk("SFZB", U32(0)), Chunk("SFWM", Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})),
               Chunk("SFAR", {0, 8, 0, 0, 0}), own});
}

TEST_F(SurfaceTest, TheTypeRecordAndLinksAreThoseOfTheModule) {
  Vrc_DX8_PixelShaderSurface* surface = NewSurface();
  ASSERT_NE(surface, nullptr);
  const ChannelType type = surface->GetChannelType();
  EXPECT_STREQ(type.name, "DX8 ShaderSurface");
  EXPECT_TRUE(IsEqualGUID(type.typeGuid, kShaderSurfaceType));
  EXPECT_TRUE(IsEqualGUID(type.baseTypeGuid, kSurfaceType));
  EXPECT_EQ(type.version, 1);
  EXPECT_EQ(type.interfaceVersion, 25);
  EXPECT_EQ(type.subVersion, 1);
  EXPECT_EQ(type.flags, 0);
  // A new surface has no effect index (-1), no effect, and no description or error text.
  EXPECT_EQ(surface->GetShaderEffect(), -1);
  EXPECT_EQ(surface->Effect(), nullptr);
  EXPECT_EQ(surface->GetShaderErrorCode(), nullptr);
  EXPECT_EQ(surface->GetShaderDesctiption(), nullptr);
  EXPECT_FALSE(surface->GetDebugMode());
  // The Shader Info is linked on link 3; a material on link 1.
  auto* info = Info(surface);
  EXPECT_EQ(surface->GetChildFromLinkPosition(kShaderSurfaceInfoLink, 0), info);
  SetMaterial(surface);
  EXPECT_NE(surface->GetChildFromLinkPosition(kShaderSurfaceMaterialLink, 0), nullptr);
}

TEST_F(SurfaceTest, TheLinksAreDeclaredWithTheirTypesAndNames) {
  Vrc_DX8_PixelShaderSurface* surface = NewSurface();
  struct Link {
    int requestLink;
    const char* name;
    const char* typeName;
    GUID type;
    bool defaultChild;
  };
  const Link links[] = {
      {0, "ObjectData", "Object Data Channel", kObjectDataType, false},
      {1, "DX8 Material", "DX8 Material", kMaterialChannelType, false},
      {-1, "Textures", "Texture Channel", kTextureChannelType, false},
      {3, "Shader Info", "DX8 ShaderInfo", kPixelShaderInfoType, true},
  };
  // There are exactly four creation entries, in link order. Textures accept any link (-1), and
  // only Shader Info creates a default child.
  ASSERT_EQ(channelInternal.GetChildCreationCount(surface), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const ChildCreation* c = channelInternal.GetChildCreateType(surface, i);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->requestLink, links[i].requestLink);
    EXPECT_STREQ(c->linkName, links[i].name);
    EXPECT_STREQ(c->acceptedType.name, links[i].typeName);
    EXPECT_TRUE(IsEqualGUID(c->acceptedType.typeGuid, links[i].type));
    EXPECT_TRUE(IsEqualGUID(c->acceptedType.baseTypeGuid, NVK_ANY_TYPE_GUID));
    EXPECT_EQ(c->acceptedType.version, 1);
    EXPECT_EQ(c->acceptedType.interfaceVersion, 25);
    EXPECT_EQ(c->acceptedType.subVersion, 1);
    EXPECT_EQ(c->createDefaultChild, links[i].defaultChild);
  }
}

TEST_F(SurfaceTest, StageStatesAreSetOnlyWhereTheDeviceHoldsAnotherValue) {
  ProbeEffect* effect = nullptr;
  ProbeSurface* surface = Drawable(effect);
  AddTexture(surface, Bmp(2, 2, [](int, int) { return 0xFF0000u; }));
  surface->SetColorOp(D3DTOP_ADD, 0);
  surface->SetTillingMode(D3DTADDRESS_CLAMP, 0);
  Vrc_DX8_DirectGraphicsChannel* graphics = engine.Device();
  // The device already holds the colour operation and the U address but the
  // device channel remembers other values: a call through the channel would
  // reach the device and the log.
  graphics->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
  D3D()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD);
  graphics->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_MIRROR);
  D3D()->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  // SetTillingMode on stage 0 covers V as well. V is changed only in the channel, so the device
  // still holds another value, and the set-up must set V to clamp.
  graphics->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);

  Draw(surface);
  const std::vector<ZelvoD3D8Call> setUp = Before(true);
  EXPECT_FALSE(Has(setUp, "SetTextureStageState", Args({0, D3DTSS_COLOROP, D3DTOP_ADD})));
  EXPECT_FALSE(Has(setUp, "SetTextureStageState", Args({0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP})));
  // What differed is set: the V address, and stage 1 turned off.
  EXPECT_TRUE(Has(setUp, "SetTextureStageState", Args({0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP})));
  EXPECT_EQ(effect->renders, 1);
  // There is one texture, so stage 1 is switched off.
  EXPECT_EQ(Stage(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
}

TEST_F(SurfaceTest, SevenTexturesAtMostAreBound) {
  ProbeEffect* effect = nullptr;
  ProbeSurface* surface = Drawable(effect);
  std::vector<IDirect3DTexture8*> textures;
  for (int i = 0; i < 8; ++i) textures.push_back(AddTexture(surface, Bmp(1, 1, [](int, int) { return 0u; }))->GetTexture());
  std::vector<IDirect3DBaseTexture8*> bound(8, nullptr);
  effect->onRender = [&] {
    for (DWORD stage = 0; stage < 8; ++stage) {
      // GetTexture adds a reference, so each bound texture is released right away to leave its
      // count unchanged.
      D3D()->GetTexture(stage, &bound[stage]);
      if (bound[stage] != nullptr) bound[stage]->Release();
    }
  };
  Draw(surface);
  ASSERT_EQ(effect->renders, 1);
  // Stages 0 to 6 hold the first seven textures in order, and the eighth texture is not bound.
  for (int stage = 0; stage < 7; ++stage) EXPECT_EQ(bound[size_t(stage)], textures[size_t(stage)]) << stage;
  EXPECT_EQ(bound[7], nullptr);
  // Stage 7 is the one after the last texture: off.
  EXPECT_EQ(Stage(7, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
}

TEST_F(SurfaceTest, AfterTheDrawTheStagesAreNeutral) {
  struct Case {
    bool pixel;
    int textures;
  };
  // The cases are a fixed-function effect with two textures, a pixel-shader effect with two
  // textures, and a fixed-function effect with none.
  for (const Case c : {Case{false, 2}, Case{true, 2}, Case{false, 0}}) {
    SCOPED_TRACE(std::to_string(c.pixel) + " " + std::to_string(c.textures));
    ProbeEffect* effect = nullptr;
    ProbeSurface* surface = Drawable(effect, c.pixel);
    for (int i = 0; i < c.textures; ++i) AddTexture(surface, Bmp(1, 1, [](int, int) { return 0u; }));
    // Every setting made on stages 0 and 1 must be undone after the draw.
    for (int stage = 0; stage < 2; ++stage) {
      surface->SetColorOp(D3DTOP_ADD, stage);
      surface->SetColorArg1(D3DTA_TFACTOR, stage);
      surface->SetColorArg2(D3DTA_SPECULAR, stage);
      surface->SetCoordIndex(1, stage);
      surface->SetTextureWrap(D3DWRAP_U, stage);
    }
    DWORD drawnOp0 = 0, drawnOp1 = 0;
    // The hook captures the colour operations in force while the effect renders.
    effect->onRender = [&] {
      drawnOp0 = Stage(0, D3DTSS_COLOROP);
      drawnOp1 = Stage(1, D3DTSS_COLOROP);
    };
    Draw(surface);
    ASSERT_EQ(effect->renders, 1);
    if (c.textures == 0) {
      // Without textures a fixed-function effect draws with stage 0
      // modulating and stage 1 off, and they stay so.
      EXPECT_EQ(drawnOp0, DWORD(D3DTOP_MODULATE));
      EXPECT_EQ(drawnOp1, DWORD(D3DTOP_DISABLE));
      EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
      EXPECT_EQ(Stage(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
      continue;
    }
    // During the draw, the fixed-function effect uses the surface's ADD, but the pixel-shader
    // effect leaves stage 0 at MODULATE.
    EXPECT_EQ(drawnOp0, DWORD(c.pixel ? D3DTOP_MODULATE : D3DTOP_ADD));
    for (DWORD stage = 0; stage < 2; ++stage) {
      IDirect3DBaseTexture8* texture = nullptr;
      D3D()->GetTexture(stage, &texture);
      EXPECT_EQ(texture, nullptr) << stage;
      // After the draw, the textures are unbound, wrapping is off and the coordinate index is back
      // to 0 on both stages.
      EXPECT_EQ(Render(static_cast<D3DRENDERSTATETYPE>(D3DRS_WRAP0 + stage)), 0u) << stage;
      EXPECT_EQ(Stage(stage, D3DTSS_TEXCOORDINDEX), 0u) << stage;
    }
    if (c.pixel) {
      // The stage operations were never the surface's to set.
      EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    } else {
      // These are the neutral fixed-function settings: stage 0 modulates diffuse by texture, and
      // stage 1 is off.
      EXPECT_EQ(Stage(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
      EXPECT_EQ(Stage(0, D3DTSS_COLORARG1), DWORD(D3DTA_DIFFUSE));
      EXPECT_EQ(Stage(0, D3DTSS_COLORARG2), DWORD(D3DTA_TEXTURE));
      EXPECT_EQ(Stage(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
      EXPECT_EQ(Stage(1, D3DTSS_COLORARG1), DWORD(D3DTA_CURRENT));
      EXPECT_EQ(Stage(1, D3DTSS_COLORARG2), DWORD(D3DTA_TEXTURE));
    }
    surface->SetVisible(false);
  }
}

TEST_F(SurfaceTest, TheMaterialIsAppliedBeforeTheEffectDraws) {
  ProbeEffect* effect = nullptr;
  ProbeSurface* surface = Drawable(effect);
  Vrc_DX8_MaterialChannel* material = SetMaterial(surface);
  // Material value slot 0 is the one read back as the diffuse red.
  material->SetMaterialValue(0, 0.25f);
  Draw(surface);
  D3DMATERIAL8 m{};
  D3D()->GetMaterial(&m);
  EXPECT_FLOAT_EQ(m.Diffuse.r, 0.25f);
  EXPECT_FALSE(Calls("SetMaterial").empty());
  bool before = false;
  // A SetMaterial call must appear in the set-up, before the first draw.
  for (const ZelvoD3D8Call& call : Before(true)) before |= call.method == "SetMaterial";
  EXPECT_TRUE(before);
}

TEST_F(SurfaceTest, TheCapabilitiesAreTestedOncePerDeviceLoss) {
  WithoutVertexShaders();
  ProbeEffect* pixelEffect = nullptr;
  ProbeSurface* pixelSurface = Drawable(pixelEffect, true);
  ProbeEffect* fixedEffect = nullptr;
  ProbeSurface* fixedSurface = Drawable(fixedEffect);
  const std::string noSupport = "This 3D device has no Pixel Shader support";
  auto count = [&] {
    int n = 0;
    // Counts how many times the no-support debug message has been given so far.
    for (const std::string& text : engine.Texts(NVK_MESSAGE_DEBUG)) n += text == noSupport;
    return n;
  };
  Draw(pixelSurface);
  Draw(pixelSurface);
  // Two draws give a single message, because the capability test runs once.
  EXPECT_EQ(count(), 1);
  EXPECT_FALSE(pixelSurface->GetVertexShaderSupport());
  // A pixel-shader effect does not draw without vertex shaders.
  EXPECT_EQ(pixelEffect->renders, 0);
  // Invalidating the device objects resets the test, so the next draw gives the message again.
  pixelSurface->InvalidateDeviceObjects();
  EXPECT_EQ(pixelEffect->invalidations, 1);
  Draw(pixelSurface);
  EXPECT_EQ(count(), 2);

  // A fixed-function effect draws with software vertex processing around it.
  bool software = false;
  // The hook records the software vertex processing state while the fixed-function effect renders.
  fixedEffect->onRender = [&] { software = Render(D3DRS_SOFTWAREVERTEXPROCESSING) != FALSE; };
  Draw(fixedSurface);
  EXPECT_EQ(fixedEffect->renders, 1);
  EXPECT_TRUE(software);
  EXPECT_EQ(Render(D3DRS_SOFTWAREVERTEXPROCESSING), DWORD(FALSE));
  // The fixed-function surface runs its own capability test once, which gives the third message.
  EXPECT_EQ(count(), 3);
}

TEST_F(SurfaceTest, WithoutADeviceChannelTheSurfaceSaysSoOnceAndDrawsNothing) {
  // withoutDevice is set only while the surface is created, so it never gets a device channel.
  engine.withoutDevice = true;
  ProbeSurface* surface = NewProbeSurface();
  engine.withoutDevice = false;
  auto* effect = new ProbeEffect;
  surface->Adopt(effect, 1);
  surface->DoDrawSurface();
  surface->DoDrawSurface();
  int said = 0;
  for (const std::string& text : Errors()) said += text == "Vrc_DX8_PixelShaderSurface : directGraphics_==NULL";
  // Two draw attempts give a single error, and the effect is never created.
  EXPECT_EQ(said, 1);
  EXPECT_EQ(effect->creates, 0);
}

TEST_F(SurfaceTest, SetShaderEffectKeepsTheSameIndexAndDropsTheEffectForAnother) {
  int deaths = 0;
  ProbeSurface* surface = NewProbeSurface();
  auto* effect = new ProbeEffect(&deaths);
  surface->Adopt(effect, 5);
  surface->SetDebugMode(true);
  EXPECT_TRUE(surface->GetDebugMode());
  EXPECT_STREQ(surface->GetShaderDesctiption(), "Probe effect");
  EXPECT_STREQ(surface->GetShaderErrorCode(), "No vertex shader compiled or error creating vertex shader");

  // Asking again for the current index keeps the adopted effect.
  surface->SetShaderEffect(5);
  EXPECT_EQ(surface->Effect(), effect);
  EXPECT_EQ(deaths, 0);

  // A different index destroys the effect and clears debug mode. Index 20 is kept even though no
  // effect exists for it.
  surface->SetShaderEffect(20);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(surface->GetShaderEffect(), 20);
  EXPECT_EQ(surface->Effect(), nullptr);
  EXPECT_FALSE(surface->GetDebugMode());
  // The effect's own parts are gone with it; drawing does nothing.
  surface->SetChild(NewMesh(Quad()), 0, 0);
  Draw(surface);
  EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());

  // Releasing the surface resets its index to -1.
  surface->Release();
  EXPECT_EQ(surface->GetShaderEffect(), -1);
}

TEST_F(SurfaceTest, EveryTableIndexGivesAnEffectWithItsHelpText) {
  Vrc_DX8_PixelShaderSurface* surface = NewSurface();
  std::string missing;
  for (int index = 0; index < Vrc_DX8_PixelShaderSurface::kEffectCount; ++index) {
    surface->SetShaderEffect(index);
    EXPECT_EQ(surface->GetShaderEffect(), index);
    // Missing indices are collected so that one failure lists them all.
    if (surface->Effect() == nullptr) {
      missing += " " + std::to_string(index);
      continue;
    }
    EXPECT_NE(surface->GetShaderDesctiption(), nullptr) << index;
    EXPECT_FALSE(surface->GetDebugMode()) << index;
  }
  // -1 clears the effect.
  surface->SetShaderEffect(-1);
  EXPECT_EQ(surface->Effect(), nullptr);
  EXPECT_EQ(missing, "") << "effects missing from the table";
}

TEST_F(SurfaceTest, ARecordIsWrittenAsTheFormatGivesItAndReadBack) {
  Vrc_DX8_PixelShaderSurface* surface = NewSurface();
  surface->SetChannelName("S");
  // A fresh surface writes its index -1 as four 0xFF bytes. Index 20 is written as 20, 0, 0, 0,
  // low byte first.
  EXPECT_EQ(Save(surface), SurfaceRecord(Chunk("PISE", {0xFF, 0xFF, 0xFF, 0xFF})));
  surface->SetShaderEffect(20);
  const Bytes stored = SurfaceRecord(Chunk("PISE", {20, 0, 0, 0}));
  EXPECT_EQ(Save(surface), stored);

  Vrc_DX8_PixelShaderSurface* loaded = NewSurface();
  ASSERT_TRUE(Load(loaded, stored));
  // Loading keeps index 20 without creating an effect, and saving the loaded surface reproduces
  // the same bytes.
  EXPECT_EQ(loaded->GetShaderEffect(), 20);
  EXPECT_EQ(loaded->Effect(), nullptr);
  EXPECT_EQ(Save(loaded), stored);
}

TEST_F(SurfaceTest, APiseChunkOfAnotherSizeOrNoneLeavesTheEffect) {
  struct Case {
    const char* name;
    Bytes own;
  };
  const Case cases[] = {
      {"no chunk", {}},
      {"eight bytes", Chunk("PISE", {3, 0, 0, 0, 0, 0, 0, 0})},
      {"two bytes", Chunk("PISE", {3, 0})},
      {"cut off", Bytes{'P', 'I', 'S', 'E', 4, 0, 0, 0, 3}},
      {"another tag", Chunk("PISX", {3, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vrc_DX8_PixelShaderSurface* surface = NewSurface();
    surface->SetShaderEffect(17);
    // Each record still loads, and the index set before loading stays at 17.
    EXPECT_TRUE(Load(surface, SurfaceRecord(c.own)));
    EXPECT_EQ(surface->GetShaderEffect(), 17);
  }
  // A record cut off anywhere: the chunk counts only when whole.
  const Bytes whole = SurfaceRecord(Chunk("PISE", {3, 0, 0, 0}));
  // No prefix of a whole record sets the index, even one that ends inside the PISE value.
  for (size_t size = 0; size < whole.size(); ++size) {
    Vrc_DX8_PixelShaderSurface* cut = NewSurface();
    Load(cut, Bytes(whole.begin(), whole.begin() + long(size)));
    ASSERT_EQ(cut->GetShaderEffect(), -1) << size;
    // Each cut surface is deleted here and its entry dropped from owned.
    delete cut;
    owned.pop_back();
  }
  // A surface record that does not load stops before "PISE".
  Vrc_DX8_PixelShaderSurface* surface = NewSurface();
  // A record with only CHIC before PISE fails to load, and the index stays -1.
  EXPECT_FALSE(Load(surface, Join({Chunk("CHIC", {0}), Chunk("PISE", {3, 0, 0, 0})})));
  EXPECT_EQ(surface->GetShaderEffect(), -1);
}

}  // namespace
