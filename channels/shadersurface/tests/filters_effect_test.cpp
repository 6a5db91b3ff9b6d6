// The filter, radial-blur, fur and toon effects drawn headless through the
// shader surface: the pictures they make, the device state they leave, and a
// device loss in the middle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ShaderTestRig.h"

namespace {

using shader_test::Bmp;
using shader_test::MeshShape;

constexpr int kSide = 64;  // source texture and viewport, in pixels

int Luma(uint32_t c) { return (int((c >> 16) & 255) + int((c >> 8) & 255) + int(c & 255)) / 3; }

// A sphere of radius 1 around the origin: rings x segments, normals outwards.
MeshShape Sphere(int rings = 16, int segments = 24) {
  MeshShape s;
  for (int r = 0; r <= rings; ++r) {
    const float theta = 3.14159265f * float(r) / float(rings);
    for (int k = 0; k <= segments; ++k) {
      const float phi = 2 * 3.14159265f * float(k) / float(segments);
      const D3DXVECTOR3 p(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      s.positions.push_back(p);
      s.normals.push_back(p);
      s.uv.push_back({float(k) / float(segments), float(r) / float(rings)});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segments; ++k) {
      const auto a = uint16_t(r * (segments + 1) + k), b = uint16_t(a + segments + 1);
      s.indices.insert(s.indices.end(), {a, b, uint16_t(a + 1), uint16_t(a + 1), b, uint16_t(b + 1)});
    }
  return s;
}

class FilterEffectTest : public shader_test::ShaderRig {
 protected:
  // A surface with the effect over a quad that covers a kSide x kSide viewport
  // texel for texel, and the source texture.
  Vrc_DX8_PixelShaderSurface* FlatSurface(int effect, const std::string& bmp) {
    Vrc_DX8_PixelShaderSurface* surface = NewSurface(effect);
    EXPECT_GE(surface->SetChild(NewMesh(shader_test::Quad()), 0, 0), 0);
    AddTexture(surface, bmp);
    surface->SetWorldMatrix(FlatWorld());
    return surface;
  }
  // Halfway into the depth range, inside the view's frustum.
  static D3DXMATRIX FlatWorld() {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 0.5f);
    return world;
  }
  // The quad through identity transforms onto the viewport, moved by half a
  // pixel so that each pixel samples its texel's centre; unlit, the texture alone.
  void FlatView() {
    Vrc_DX8_DirectGraphicsChannel* graphics = engine.Device();
    graphics->SetViewPort(D3DVIEWPORT8{0, 0, kSide, kSide, 0.0f, 1.0f});
    D3DXMATRIX identity, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&projection, -1.0f / kSide, 1.0f / kSide, 0.0f);
    const D3DXMATRIX world = FlatWorld();
    D3D()->SetTransform(D3DTS_WORLD, &world);
    D3D()->SetTransform(D3DTS_VIEW, &identity);
    graphics->SetProjectionMatrix(projection);
    graphics->CalcFrustumPlanes();
    D3D()->SetRenderState(D3DRS_LIGHTING, FALSE);
    D3D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3D()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    D3D()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    D3D()->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    D3D()->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  }
  // The viewport's pixels after one draw.
  std::vector<uint32_t> DrawFlat(Vrc_DX8_PixelShaderSurface* surface) {
    FlatView();
    Draw(surface, true);
    std::vector<uint32_t> view;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) view.push_back(Pixel(x, y) & 0xFFFFFF);
    return view;
  }
  // A sphere placed at z = 5 in front of the camera on the origin.
  Vrc_DX8_PixelShaderSurface* SphereSurface(int effect) {
    Vrc_DX8_PixelShaderSurface* surface = NewSurface(effect);
    EXPECT_GE(surface->SetChild(NewMesh(Sphere()), 0, 0), 0);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 5);
    surface->SetWorldMatrix(world);
    return surface;
  }
  void SphereView() {
    LookAlongZ();
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, 5);
    D3D()->SetTransform(D3DTS_WORLD, &world);
    D3D()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  // The pixel where a point of the sphere's own space lands (after Draw with
  // read-back): the sphere's world matrix moves it.
  uint32_t PixelOnSphere(const D3DXVECTOR3& point) {
    D3DXVECTOR3 world;
    D3DXVec3TransformCoord(&world, &point, &SphereWorld());
    return PixelAt(world);
  }
  static const D3DXMATRIX& SphereWorld() {
    static const D3DXMATRIX world = [] {
      D3DXMATRIX m;
      D3DXMatrixTranslation(&m, 0, 0, 5);
      return m;
    }();
    return world;
  }
  uint32_t At(const std::vector<uint32_t>& view, int x, int y) { return view[size_t(y * kSide + x)]; }
  // The darkest pixel within four pixels of (x, y) along (dx, dy): the sample
  // pattern of the edge passes is not centred, so an edge line lies a few
  // pixels to one side of the boundary.
  int Darkest(const std::vector<uint32_t>& view, int x, int y, int dx, int dy) {
    int darkest = 255;
    for (int k = -4; k <= 4; ++k) darkest = std::min(darkest, Luma(At(view, x + k * dx, y + k * dy)));
    return darkest;
  }
};

std::string Checkerboard() {
  return Bmp(kSide, kSide, [](int x, int y) { return ((x / 16 + y / 16) % 2) ? 0xFFFFFFu : 0x000000u; });
}

// Hashed colours: every texel differs from its neighbours.
std::string Noise() {
  return Bmp(kSide, kSide, [](int x, int y) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
    h = (h ^ (h >> 13)) * 0x5bd1e995u;
    return (h ^ (h >> 15)) & 0xFFFFFFu;
  });
}

TEST_F(FilterEffectTest, EdgeDetectedCheckerboardIsDarkOnItsEdgesAndWhiteInside) {
  const std::vector<uint32_t> view = DrawFlat(FlatSurface(8, Checkerboard()));
  ASSERT_EQ(view.size(), size_t(kSide * kSide));
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx) {
      const int cx = sx * 16 + 8, cy = sy * 16 + 8;  // inside a square, black or white
      for (int k = -2; k <= 2; ++k) {
        EXPECT_GT(Luma(At(view, cx + k, cy - k)), 230) << "inside the square at " << cx + k << "," << cy - k;
      }
      if (sx > 0) {
        EXPECT_LT(Darkest(view, sx * 16, cy, 1, 0), 60) << "on the vertical edge at " << sx * 16;
      }
      if (sy > 0) {
        EXPECT_LT(Darkest(view, cx, sy * 16, 0, 1), 60) << "on the horizontal edge at " << sy * 16;
      }
    }
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// "Blurryness" 0: no offsets, the source comes through all three passes;
// without Shader Info (set 4) and beyond the table (100) the same blur.
TEST_F(FilterEffectTest, BlurZeroPassesTheSourceThroughAndBlurrynessIsClamped) {
  std::vector<uint32_t> source;
  {
    Vrc_DX8_PixelShaderSurface* surface = FlatSurface(7, Noise());
    AddValue(surface, 0.0f);
    source = DrawFlat(surface);
  }
  int off = 0;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u;
      h = (h ^ (h >> 13)) * 0x5bd1e995u;
      const uint32_t want = (h ^ (h >> 15)) & 0xFFFFFFu, got = At(source, x, y);
      off += std::abs(Luma(want) - Luma(got)) > 1 || (want >> 16) != (got >> 16);
    }
  EXPECT_EQ(off, 0) << "pixels that differ from the source";

  auto blurred = [&](float blurryness) {
    Vrc_DX8_PixelShaderSurface* surface = FlatSurface(7, Noise());
    if (!std::isnan(blurryness)) AddValue(surface, blurryness);
    return DrawFlat(surface);
  };
  const std::vector<uint32_t> fallback = blurred(std::nanf("")), four = blurred(4.0f), beyond = blurred(100.0f);
  EXPECT_EQ(fallback, four);
  EXPECT_EQ(beyond, four);
  EXPECT_NE(four, source);
}

TEST_F(FilterEffectTest, SharpenAndEdgeDetectIgnoreTheShaderInfo) {
  for (int effect : {8, 9}) {
    const std::vector<uint32_t> plain = DrawFlat(FlatSurface(effect, Noise()));
    Vrc_DX8_PixelShaderSurface* surface = FlatSurface(effect, Noise());
    AddValue(surface, 0.0f);
    EXPECT_EQ(DrawFlat(surface), plain) << "effect " << effect;
  }
}

// The state block is captured on every draw: a state changed between two
// frames is what the second frame leaves behind.
TEST_F(FilterEffectTest, EachFrameRestoresItsOwnState) {
  for (int effect : {7, 12}) {
    Vrc_DX8_PixelShaderSurface* surface = FlatSurface(effect, Noise());
    for (DWORD factor : {0x11223344u, 0x55667788u}) {
      D3D()->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
      D3D()->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
      DrawFlat(surface);
      DWORD value = 0, blending = TRUE;
      D3D()->GetRenderState(D3DRS_TEXTUREFACTOR, &value);
      D3D()->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
      EXPECT_EQ(value, factor) << "effect " << effect;
      EXPECT_EQ(blending, DWORD(FALSE)) << "effect " << effect;
    }
  }
}

// A dot right of the centre smears outwards, away from the centre, fading.
TEST_F(FilterEffectTest, RadialBlurOfADotSpreadsOutwardsFromTheCentre) {
  const std::string dot = Bmp(kSide, kSide, [](int x, int y) {
    return std::abs(x - 40) <= 1 && std::abs(y - 32) <= 1 ? 0xFFFFFFu : 0x000000u;
  });
  Vrc_DX8_PixelShaderSurface* surface = FlatSurface(12, dot);
  AddVector(surface, D3DXVECTOR3(0.5f, 0.5f, 0));  // the centre
  AddVector(surface, D3DXVECTOR3(0.05f, 0.05f, 0.05f));  // the colour: 64 passes add up
  const std::vector<uint32_t> view = DrawFlat(surface);
  EXPECT_GT(Luma(At(view, 40, 32)), 200) << "the dot";
  EXPECT_GT(Luma(At(view, 40, 32)), Luma(At(view, 44, 32))) << "fading outwards";
  EXPECT_GT(Luma(At(view, 44, 32)), Luma(At(view, 48, 32))) << "fading outwards";
  EXPECT_GT(Luma(At(view, 48, 32)), 0) << "the streak reaches out";
  EXPECT_EQ(Luma(At(view, 35, 32)), 0) << "nothing towards the centre";
  EXPECT_EQ(Luma(At(view, 40, 20)), 0) << "nothing beside it";

  // No passes: the target is only cleared to black.
  Vrc_DX8_PixelShaderSurface* none = FlatSurface(12, dot);
  AddValue(none, 0.0f);
  const std::vector<uint32_t> black = DrawFlat(none);
  EXPECT_TRUE(std::all_of(black.begin(), black.end(), [](uint32_t c) { return c == 0; }));
}

// A device loss between frames: every target is let go before the reset
// (which needs the default pool empty) and made again for the next frame,
// which draws what the first one drew.
TEST_F(FilterEffectTest, DeviceLossMidRunLosesNoTargetAndDrawsAgain) {
  for (int effect : {7, 8, 12}) {
    Vrc_DX8_PixelShaderSurface* surface = FlatSurface(effect, Noise());
    const std::vector<uint32_t> before = DrawFlat(surface);
    ZelvoD3D8LoseDevice(D3D());
    EXPECT_TRUE(engine.Device()->ResetDevice()) << "effect " << effect;
    const std::vector<uint32_t> after = DrawFlat(surface);
    EXPECT_EQ(after, before) << "effect " << effect;
    surface->Release();
  }
}

TEST_F(FilterEffectTest, FurShellsReachBeyondTheSilhouette) {
  auto draw = [&](float levels) {
    Vrc_DX8_PixelShaderSurface* surface = SphereSurface(2);
    AddTexture(surface, Bmp(8, 8, [](int, int) { return 0xFFFFFFu; }));
    AddValue(surface, levels);
    AddValue(surface, 0.05f);               // length
    AddVector(surface, D3DXVECTOR3(1, 0, 0));  // light from the right
    SphereView();
    Draw(surface, true);
    // Positions on the sphere's own axes: the device's world matrix moves them.
    return std::pair(PixelOnSphere(D3DXVECTOR3(1.15f, 0, 0)), PixelOnSphere(D3DXVECTOR3(0.9f, 0, 0)));
  };
  const auto [bareOutside, bareInside] = draw(0.0f);
  const auto [furOutside, furInside] = draw(8.0f);
  EXPECT_GT(Luma(bareInside), 40) << "the lit side of the bare sphere";
  EXPECT_EQ(Luma(bareOutside), 0) << "beyond the bare silhouette";
  EXPECT_GT(Luma(furOutside), 40) << "shells beyond the silhouette";
  EXPECT_GT(Luma(furInside), 40) << "the surface under the shells";
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(FilterEffectTest, ToonMeshShowsTheShadingTexturesBands) {
  Vrc_DX8_PixelShaderSurface* surface = SphereSurface(4);
  // Three bands across u: red, green, blue; a white edge image.
  AddTexture(surface, Bmp(48, 4, [](int x, int) { return x < 16 ? 0xFF0000u : x < 32 ? 0x00FF00u : 0x0000FFu; }));
  AddTexture(surface, Bmp(8, 4, [](int, int) { return 0xFFFFFFu; }));
  AddVector(surface, D3DXVECTOR3(-1, 0, 0));  // lit from the left: n . l grows leftwards
  surface->SetColorOp(D3DTOP_SELECTARG1, 0);
  surface->SetColorArg1(D3DTA_TEXTURE, 0);
  SphereView();
  Draw(surface, true);
  auto band = [](uint32_t c) {
    const int r = int((c >> 16) & 255), g = int((c >> 8) & 255), b = int(c & 255);
    return r > 200 && g < 50 && b < 50 ? 0 : g > 200 && r < 50 && b < 50 ? 1 : b > 200 && r < 50 && g < 50 ? 2 : -1;
  };
  EXPECT_EQ(band(PixelOnSphere(D3DXVECTOR3(0.9f, 0, -0.4f))), 0) << "the unlit right side: the first band";
  EXPECT_EQ(band(PixelOnSphere(D3DXVECTOR3(-0.5f, 0, -0.85f))), 1) << "half lit: the middle band";
  EXPECT_EQ(band(PixelOnSphere(D3DXVECTOR3(-0.9f, 0, -0.4f))), 2) << "the lit left side: the last band";
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

// 25 bones fit the constant registers; with 26 fur and toon draw nothing that
// frame, and fur puts lighting back first.
TEST_F(FilterEffectTest, SkinnedSourcesDrawUpToTwentyFiveBones) {
  for (int effect : {2, 4}) {
    for (int bones : {25, 26}) {
      Vrc_DX8_PixelShaderSurface* surface = NewSurface(effect);
      Vrc_SkinnedMesh* skinned = NewSkinned(true, NewMesh(Sphere(4, 6)));
      skinned->SetBoneCount(bones);
      skinned->SetWeightsPerVertex(2);
      EXPECT_GE(surface->SetChild(skinned, 0, 0), 0);
      AddValue(surface, 2.0f);  // fur levels
      SphereView();
      Draw(surface);
      const size_t draws = Calls("DrawIndexedPrimitive").size();
      EXPECT_EQ(draws, bones == 25 ? (effect == 2 ? 3u : 1u) : 0u) << "effect " << effect << ", " << bones << " bones";
      DWORD lighting = FALSE;
      D3D()->GetRenderState(D3DRS_LIGHTING, &lighting);
      EXPECT_EQ(lighting, DWORD(TRUE)) << "effect " << effect << ", " << bones << " bones";
    }
  }
}

// The passes through the call log: each filter pass starts from an opaque red
// target, the radial blur's one black clear is followed by its passes.
TEST_F(FilterEffectTest, PassesAndTheirClears) {
  const std::string redClear = "0,1," + std::to_string(0xFFFF0000u) + ",1,0";
  const std::string blackClear = "0,1," + std::to_string(0xFF000000u) + ",1,0";
  auto count = [](const std::vector<std::string>& calls, const std::string& args) {
    return std::count(calls.begin(), calls.end(), args);
  };
  for (int effect : {7, 8, 9}) {
    DrawFlat(FlatSurface(effect, Noise()));
    EXPECT_EQ(count(Calls("Clear"), redClear), 3) << "effect " << effect;
    EXPECT_EQ(count(Calls("DrawPrimitive"), "6,0,2"), 3) << "effect " << effect;
  }
  struct Row {
    float passes;  // NaN: no Shader Info value
    long draws;
  };
  for (const Row& r : {Row{std::nanf(""), 64}, Row{2.9f, 2}, Row{0.0f, 0}, Row{-5.0f, 0}, Row{1e9f, 256}}) {
    Vrc_DX8_PixelShaderSurface* surface = FlatSurface(12, Noise());
    if (!std::isnan(r.passes)) AddValue(surface, r.passes);
    DrawFlat(surface);
    EXPECT_EQ(count(Calls("Clear"), blackClear), 1) << "passes " << r.passes;
    EXPECT_EQ(count(Calls("DrawPrimitive"), "6,0,2"), r.draws) << "passes " << r.passes;
  }
}

}  // namespace
