// The surface base: which pass draws when, the render states of the
// transparent pass, the per-stage accessors and the surface's chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DeviceTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_SurfaceChannel.h"

using namespace device_test;

namespace {

// A surface that records its draws and the blending states it draws with.
class RecordingSurface : public Vrc_DX8_SurfaceChannel {
 public:
  void DoDrawSurface() override {
    ++draws;
    if (IDirect3DDevice8* device = directGraphics_ ? directGraphics_->GetDirect3dDevice() : nullptr)
      for (D3DRENDERSTATETYPE state : kWatched) {
        DWORD value = 0;
        device->GetRenderState(state, &value);
        during.push_back(value);
      }
  }
  static constexpr D3DRENDERSTATETYPE kWatched[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SRCBLEND, D3DRS_DESTBLEND,
                                                    D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF};
  int draws = 0;
  std::vector<DWORD> during;
};

class SurfaceBaseTest : public ::testing::Test {
 protected:
  TestEngine engine;
  RecordingSurface* NewSurface() {
    return engine.CreateAs(kSurfaceModule, [] { return new RecordingSurface; });
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  std::vector<DWORD> States() {
    std::vector<DWORD> values;
    for (D3DRENDERSTATETYPE state : RecordingSurface::kWatched) {
      DWORD value = 0;
      D3D()->GetRenderState(state, &value);
      values.push_back(value);
    }
    return values;
  }
};

// The surface record of a fresh surface named "S", as the format gives it.
Bytes SurfaceRecord(const Bytes& flags, const Bytes& ownChunks) {
  return Join({Chunk("CHIC", {0}), Chunk("CHNA", Text("S")), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(1)),
               Chunk("CHLI", U32(0xFFFFFFFFu)), Chunk("CHUL", U32(0)), flags, ownChunks});
}

Bytes DefaultStages() {
  Bytes out;
  const uint32_t arrays[9][2] = {
      {D3DTOP_SELECTARG1, D3DTOP_DISABLE}, {D3DTA_TEXTURE, D3DTA_TEXTURE}, {D3DTA_CURRENT, D3DTA_CURRENT},
      {D3DTA_TEXTURE, D3DTA_TEXTURE},      {D3DTA_CURRENT, D3DTA_CURRENT}, {D3DTOP_MODULATE, D3DTOP_DISABLE},
      {0, 0},                              {0, 0},                         {D3DTADDRESS_WRAP, D3DTADDRESS_WRAP}};
  for (int a = 0; a < 9; ++a)
    for (int stage = 0; stage < 8; ++stage) {
      const uint32_t value = a == 6 ? static_cast<uint32_t>(stage) : arrays[a][stage == 0 ? 0 : 1];
      const Bytes v = U32(value);
      out.insert(out.end(), v.begin(), v.end());
    }
  return out;
}

}  // namespace

TEST_F(SurfaceBaseTest, EachPassDrawsItsOwnSurfaces) {
  struct Case {
    bool transparent;
    int opaqueDraws;       // after DrawSurface
    int transparentDraws;  // after DrawTransparentSurface
  };
  for (const Case c : {Case{false, 1, 0}, Case{true, 0, 1}}) {
    SCOPED_TRACE(c.transparent);
    RecordingSurface* surface = NewSurface();
    surface->SetTransparentSurface(c.transparent);
    surface->DrawSurface();
    EXPECT_EQ(surface->draws, c.opaqueDraws);
    surface->DrawTransparentSurface();
    EXPECT_EQ(surface->draws, c.opaqueDraws + c.transparentDraws);
    delete surface;
  }
}

TEST_F(SurfaceBaseTest, TheTransparentPassBlendsRejectsAndPutsTheStatesBack) {
  ASSERT_NE(D3D(), nullptr);
  const std::vector<DWORD> before = States();
  EXPECT_EQ(before, (std::vector<DWORD>{FALSE, D3DBLEND_ONE, D3DBLEND_ONE, FALSE, 8}));
  struct Case {
    bool reject;
    std::vector<DWORD> during;  // blending, source, destination, alpha test, reference
    std::vector<DWORD> after;
  };
  const Case cases[] = {
      {false, {TRUE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, FALSE, 8},
       {FALSE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, FALSE, 8}},
      {true, {TRUE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, TRUE, 0x80},
       {FALSE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR, FALSE, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reject);
    RecordingSurface* surface = NewSurface();
    surface->SetTransparentSurface(true);
    surface->SetSourceBlend(D3DBLEND_SRCCOLOR);
    surface->SetDestBlend(D3DBLEND_INVSRCCOLOR);
    surface->SetAlphaRejectTest(c.reject);
    surface->SetAlphaRejectValue(0x80);
    surface->DrawTransparentSurface();
    EXPECT_EQ(surface->during, c.during);
    EXPECT_EQ(States(), c.after);
    delete surface;
  }
  // The states went through the device channel's cache: the same pass again
  // calls the device only for the states it switches on and back.
  RecordingSurface* surface = NewSurface();
  surface->SetTransparentSurface(true);
  surface->SetSourceBlend(D3DBLEND_SRCCOLOR);
  surface->SetDestBlend(D3DBLEND_INVSRCCOLOR);
  ZelvoD3D8ClearLog(D3D());
  surface->DrawTransparentSurface();
  EXPECT_EQ(Calls(D3D(), "SetRenderState"), (std::vector<std::string>{"27,1", "27,0"}));
  delete surface;
}

TEST_F(SurfaceBaseTest, PerStageAccessorsKeepEightStagesAndIgnoreOthers) {
  RecordingSurface* surface = NewSurface();
  using Set = void (Vrc_DX8_SurfaceChannel::*)(uint32_t, int);
  using Get = uint32_t (Vrc_DX8_SurfaceChannel::*)(int);
  struct Accessor {
    const char* name;
    Set set;
    Get get;
  };
  const Accessor accessors[] = {
      {"ColorOp", &Vrc_DX8_SurfaceChannel::SetColorOp, &Vrc_DX8_SurfaceChannel::GetColorOp},
      {"AplhaOp", &Vrc_DX8_SurfaceChannel::SetAplhaOp, &Vrc_DX8_SurfaceChannel::GetAplhaOp},
      {"CoordIndex", &Vrc_DX8_SurfaceChannel::SetCoordIndex, &Vrc_DX8_SurfaceChannel::GetCoordIndex},
      {"TextureWrap", &Vrc_DX8_SurfaceChannel::SetTextureWrap, &Vrc_DX8_SurfaceChannel::GetTextureWrap},
      {"TillingMode", &Vrc_DX8_SurfaceChannel::SetTillingMode, &Vrc_DX8_SurfaceChannel::GetTillingMode},
      {"ColorArg1", &Vrc_DX8_SurfaceChannel::SetColorArg1, &Vrc_DX8_SurfaceChannel::GetColorArg1},
      {"ColorArg2", &Vrc_DX8_SurfaceChannel::SetColorArg2, &Vrc_DX8_SurfaceChannel::GetColorArg2},
      {"AlphaArg1", &Vrc_DX8_SurfaceChannel::SetAlphaArg1, &Vrc_DX8_SurfaceChannel::GetAlphaArg1},
      {"AlphaArg2", &Vrc_DX8_SurfaceChannel::SetAlphaArg2, &Vrc_DX8_SurfaceChannel::GetAlphaArg2},
  };
  for (const Accessor& a : accessors) {
    SCOPED_TRACE(a.name);
    for (int stage = 0; stage < 8; ++stage) (surface->*a.set)(100 + stage, stage);
    (surface->*a.set)(999, 8);
    (surface->*a.set)(999, -1);
    for (int stage = 0; stage < 8; ++stage) EXPECT_EQ((surface->*a.get)(stage), 100u + stage);
    EXPECT_EQ((surface->*a.get)(8), 0u);
    EXPECT_EQ((surface->*a.get)(-1), 0u);
  }
  delete surface;
}

TEST_F(SurfaceBaseTest, TheChunksAreWrittenAsTheFormatGivesThem) {
  RecordingSurface* surface = NewSurface();
  surface->SetChannelName("S");
  surface->SetTransparentSurface(true);
  surface->SetCheckDepthBuffer(false);
  surface->SetSourceBlend(D3DBLEND_ONE);
  surface->SetZBias(-3);
  D3DXMATRIX world(1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1);
  surface->SetWorldMatrix(world);
  surface->SetAlphaRejectTest(true);
  surface->SetAlphaRejectValue(0x40);
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  ASSERT_TRUE(surface->SaveChannel(saver));
  const Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  const Bytes expected = SurfaceRecord(
      Chunk("SFFL", {1, 1, 0, 1}),
      Join({Chunk("SFBL", Join({U32(D3DBLEND_ONE), U32(D3DBLEND_INVSRCALPHA)})), Chunk("SFST", DefaultStages()),
            Chunk("SFZB", U32(static_cast<uint32_t>(-3))),
            Chunk("SFWM", Floats({1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1})),
            Chunk("SFAR", {1, 0x40, 0, 0, 0})}));
  EXPECT_EQ(written, expected);
  delete surface;
}

TEST_F(SurfaceBaseTest, TheChunksAreReadFromBytesWrittenByHand) {
  Nvk_ChannelGroup group(&engine);
  struct Case {
    const char* name;
    Bytes record;
    bool transparent, visible, checkDepth, writeDepth;
    uint32_t sourceBlend, colorOp3;
    int32_t zBias;
    float world41;
    bool reject;
    uint32_t rejectValue;
  };
  Bytes stages = DefaultStages();
  stages[5 * 32 + 3 * 4] = D3DTOP_ADD;  // colour op of stage 3
  const Bytes all = Join({Chunk("SFBL", Join({U32(D3DBLEND_ZERO), U32(D3DBLEND_ONE)})), Chunk("SFST", stages),
                          Chunk("SFZB", U32(7)),
                          Chunk("SFWM", Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 0, 0, 1})),
                          Chunk("SFAR", {1, 0x20, 0, 0, 0})});
  const Case cases[] = {
      {"every chunk", SurfaceRecord(Chunk("SFFL", {1, 0, 0, 0}), all), true, false, false, false, D3DBLEND_ZERO,
       D3DTOP_ADD, 7, 9, true, 0x20},
      {"no chunk keeps the defaults", SurfaceRecord({}, {}), false, true, true, true, D3DBLEND_SRCALPHA,
       D3DTOP_DISABLE, 0, 0, false, 8},
      {"only the last chunk", SurfaceRecord({}, Chunk("SFAR", {1, 0x20, 0, 0, 0})), false, true, true, true,
       D3DBLEND_SRCALPHA, D3DTOP_DISABLE, 0, 0, true, 0x20},
      {"chunks of another size are passed over",
       SurfaceRecord(Chunk("SFFL", {1, 0, 0, 0, 0}),
                     Join({Chunk("SFBL", U32(D3DBLEND_ZERO)), Chunk("SFST", Bytes(1000, 0xFF)), Chunk("SFZB", U32(7)),
                           Chunk("SFWM", Bytes(65, 0)), Chunk("SFAR", {1, 0x20, 0, 0, 0})})),
       false, true, true, true, D3DBLEND_SRCALPHA, D3DTOP_DISABLE, 7, 0, true, 0x20},
      {"a chunk cut off by the end",
       SurfaceRecord(Chunk("SFFL", {1, 0, 0, 0}), Join({Chunk("SFZB", U32(7)), Bytes{'S', 'F', 'W', 'M', 64, 0, 0, 0, 1}})),
       true, false, false, false, D3DBLEND_SRCALPHA, D3DTOP_DISABLE, 7, 0, false, 8},
      {"a size past the end", SurfaceRecord({}, Bytes{'S', 'F', 'B', 'L', 0xFF, 0xFF, 0xFF, 0xFF}), false, true,
       true, true, D3DBLEND_SRCALPHA, D3DTOP_DISABLE, 0, 0, false, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSurface* surface = NewSurface();
    std::vector<char> bytes(c.record.begin(), c.record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    ASSERT_TRUE(surface->LoadChannel(loader, &group));
    EXPECT_STREQ(surface->GetChannelName(), "S");
    EXPECT_EQ(surface->GetTransparentSurface(), c.transparent);
    EXPECT_EQ(surface->GetVisible(), c.visible);
    EXPECT_EQ(surface->GetCheckDepthBuffer(), c.checkDepth);
    EXPECT_EQ(surface->GetWriteDepthBuffer(), c.writeDepth);
    EXPECT_EQ(surface->GetSourceBlend(), c.sourceBlend);
    EXPECT_EQ(surface->GetColorOp(3), c.colorOp3);
    EXPECT_EQ(surface->GetZBias(), c.zBias);
    EXPECT_FLOAT_EQ(surface->GetWorldMatrix()._41, c.world41);
    EXPECT_EQ(surface->GetAlphaRejectTest(), c.reject);
    EXPECT_EQ(surface->GetAlphaRejectValue(), c.rejectValue);
    EXPECT_EQ(surface->GetObjectData(), nullptr);
    delete surface;
  }
}

TEST_F(SurfaceBaseTest, ASurfaceWithoutADeviceDrawsNothingInTheTransparentPass) {
  struct NoDevice : TestEngine {
    Nvk_Channel* GetUniqueChannel(GUID, const char*) override { return nullptr; }
  } local;
  RecordingSurface* surface = local.CreateAs(kSurfaceModule, [] { return new RecordingSurface; });
  surface->SetTransparentSurface(true);
  surface->DrawTransparentSurface();
  EXPECT_EQ(surface->draws, 0);
  delete surface;
}
