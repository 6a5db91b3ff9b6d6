// Frames drawn through the layer on Mesa's software renderer, read back and
// compared with values computed here from Direct3D's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "test_device.h"

namespace {

// Vertex format for screen-space positions with a diffuse colour; RhwVertex must keep its fields
// in this order, since each draw passes sizeof(RhwVertex) as the stride.
constexpr DWORD kRhwColor = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;
// Layout of kRhwColor: x and y in pixels, z the depth, rhw (1 in every draw here), then the packed
// ARGB colour.
struct RhwVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
};
// Layout of D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: the RhwVertex fields followed by one
// two-component texture coordinate.
struct RhwTexVertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
// Layout of D3DFVF_XYZ | D3DFVF_NORMAL, the format LightRig sets: model-space position, then
// normal.
struct LitVertex {
  float x, y, z, nx, ny, nz;
};
// Layout of D3DFVF_XYZ | D3DFVF_TEX1, used by the texture-transform test.
struct TexVertex {
  float x, y, z, u, v;
};

// Checks only the red, green and blue channels as Red, Green and Blue give them, each within
// tolerance, so alpha never affects the result; what labels every failure so that looped cases can
// be told apart.
void ExpectNear(uint32_t got, int r, int g, int b, int tolerance, const char* what) {
  EXPECT_NEAR(Red(got), r, tolerance) << what;
  EXPECT_NEAR(Green(got), g, tolerance) << what;
  EXPECT_NEAR(Blue(got), b, tolerance) << what;
}

// An axis-aligned pre-transformed quad as a triangle strip.
void DrawRhwQuad(IDirect3DDevice8* d, float x1, float y1, float x2, float y2, float z, D3DCOLOR c) {
  // The vertices run top-left, top-right, bottom-left, bottom-right, so the strip's two triangles
  // share a diagonal and cover the rectangle from (x1, y1) to (x2, y2). The vertex format is set
  // on every call, so callers may change it in between. A failed ASSERT here ends only this
  // helper, not the calling test.
  RhwVertex v[4] = {{x1, y1, z, 1, c}, {x2, y1, z, 1, c}, {x1, y2, z, 1, c}, {x2, y2, z, 1, c}};
  d->SetVertexShader(kRhwColor);
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwVertex)), D3D_OK);
}

// The texel of a 1 x 1 texture.
void WriteTexel(IDirect3DTexture8* tex, uint32_t texel) {
  // Locks all of level 0 and copies four bytes to its start. The pitch is never needed because
  // there is only one texel, so the texture must be 1 x 1 in a 32-bit format.
  D3DLOCKED_RECT r;
  ASSERT_EQ(tex->LockRect(0, &r, nullptr, 0), D3D_OK);
  std::memcpy(r.pBits, &texel, 4);
  tex->UnlockRect(0);
}

// Which pixel centres Direct3D's top-left rule gives a triangle.
std::vector<bool> Coverage(const float (*p)[2], UINT w, UINT h) {
  // One flag per pixel, row-major and indexed y * w + x like the frame. Pixel centres are taken at
  // integer coordinates, so pixel (x, y) is tested at exactly (x, y); p must hold three points.
  std::vector<bool> in(size_t(w) * h);
  // Twice the signed area; its sign is the winding on screen, with y pointing down. For
  // {{1,1},{9,1},{1,9}} it is 8 * 8 - 0 * 0 = 64.
  double area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[1][1] - p[0][1]) * (p[2][0] - p[0][0]);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      bool inside = true;
      for (int e = 0; e < 3 && inside; ++e) {
        const float* a = p[e];
        const float* b = p[(e + 1) % 3];
        // E > 0 inside; (A, B) points inward.
        double A = -(b[1] - a[1]), B = b[0] - a[0];
        // Flipping for a negative area makes the inward side positive whichever way the triangle
        // winds, so both windings give the same coverage.
        if (area < 0) A = -A, B = -B;
        // Edge function at the pixel centre: zero exactly on the edge line.
        double E = A * (x - a[0]) + B * (y - a[1]);
        // An edge is top-left when its inward normal points right (a left edge) or, for a
        // horizontal edge, points down (a top edge, as y grows downward). In the 64-area example,
        // (1,1)-(9,1) has A = 0, B = 8, a top edge; (1,9)-(1,1) has A = 8, a left edge;
        // (9,1)-(1,9) has A = B = -8 and is neither.
        bool topLeft = A > 0 || (A == 0 && B > 0);
        // Centres on a top or left edge count as inside and centres on any other edge do not. In
        // the example, (3, 1) lies on the top edge and is covered, while (5, 5), with E = -8 * (5
        // - 9) - 8 * (5 - 1) = 0 on the sloped edge, is not.
        inside = E > 0 || (E == 0 && topLeft);
      }
      in[size_t(y) * w + x] = inside;
    }
  return in;
}

TEST(D3D8Pixels, ClearFillsTheViewportOrItsRectangles) {
  TestDevice t(32, 16);
  // With no rectangles the clear fills the whole 32 x 16 viewport, so every pixel must match.
  ASSERT_EQ(t.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), D3D_OK);
  for (uint32_t p : t.Frame()) ASSERT_EQ(p, 0xFF336699u);
  // D3DRECT is x1, y1, x2, y2, and the cases show that the right and bottom bounds are excluded:
  // (7, 5) turns red, (8, 5) and (5, 6) keep the first clear, and (3, 2) lies left of the
  // rectangle.
  D3DRECT r{4, 2, 8, 6};
  ASSERT_EQ(t.device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  struct {
    UINT x, y;
    uint32_t expected;
  } cases[] = {{4, 2, 0xFFFF0000u}, {7, 5, 0xFFFF0000u}, {8, 5, 0xFF336699u}, {3, 2, 0xFF336699u}, {5, 6, 0xFF336699u}};
  auto f = t.Frame();
  // The frame is row-major, with 32 pixels to a row.
  for (const auto& c : cases) EXPECT_EQ(f[c.y * 32 + c.x], c.expected) << c.x << "," << c.y;
}

TEST(D3D8Pixels, PretransformedTrianglesFollowTheTopLeftRule) {
  TestDevice t(48, 48);
  IDirect3DDevice8* d = t.device;
  // Culling is off, so each triangle draws whichever way it winds.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetVertexShader(kRhwColor);
  // Edges through pixel centres: horizontal, vertical and sloped ones.
  const float triangles[][3][2] = {
      {{1, 1}, {9, 1}, {1, 9}},
      {{20, 5}, {40, 15}, {25, 30}},
      {{30, 30}, {30, 46}, {14, 38}},
      {{3.5f, 20.25f}, {14.75f, 22}, {6, 40.5f}},
  };
  for (const auto& tri : triangles) {
    // Cleared to black every time, so the white pixels are exactly those the triangle covered.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    RhwVertex v[3];
    // White at depth 0.5 with rhw 1, so the coverage depends only on x and y.
    for (int i = 0; i < 3; ++i) v[i] = {tri[i][0], tri[i][1], 0.5f, 1.0f, 0xFFFFFFFFu};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(RhwVertex)), D3D_OK);
    auto frame = t.Frame();
    // The expected coverage comes from the same corners the draw used.
    auto expected = Coverage(tri, 48, 48);
    int wrong = 0;
    for (size_t i = 0; i < frame.size(); ++i)
      if ((frame[i] == 0xFFFFFFFFu) != expected[i]) {
        // Every mismatch counts toward wrong, but only the first four are reported by position;
        // the triangle is identified by its first x coordinate.
        if (++wrong < 5) ADD_FAILURE() << "pixel " << i % 48 << "," << i / 48 << " of triangle " << tri[0][0];
      }
    EXPECT_EQ(wrong, 0);
  }
}

struct LightRig {
  // Each LightRig makes its own 32 x 32 device, so no light or state carries over from one rig to
  // the next.
  TestDevice t{32, 32};
  LightRig() {
    IDirect3DDevice8* d = t.device;
    // Only the diffuse reflectance is white. Ambient, specular and emissive stay zero from the
    // value-initialisation, so the lights alone decide the colour.
    D3DMATERIAL8 m{};
    m.Diffuse = {1, 1, 1, 1};
    d->SetMaterial(&m);
    d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
    // Cleared to black (colour 0) with depth 1.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  }
  void DrawQuad() {
    // Facing the viewer (normal towards -z); view and projection identity.
    LitVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    t.device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // Lighting is computed per vertex, so when all four corners get the same colour the whole quad
    // has that colour and any pixel may be sampled.
    ASSERT_EQ(t.device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
  }
};

TEST(D3D8Pixels, DirectionalLightGivesLambert) {
  LightRig rig;
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {0.8f, 0.6f, 0.4f, 1.0f};
  // A unit vector: 0.6^2 + 0.8^2 = 1, so normalising it leaves the expected N.L of 0.8 unchanged.
  l.Direction = {0.0f, -0.6f, 0.8f};
  l.Range = 1000.0f;
  rig.t.device->SetLight(0, &l);
  rig.t.device->LightEnable(0, TRUE);
  rig.DrawQuad();
  // N.L with L the reversed direction: (0, 0, -1) . (0, 0.6, -0.8) = 0.8.
  const float lambert = 0.8f;
  // Expected channels: 0.8 * 0.8 * 255 = 163.2, rounded to 163; 0.6 * 0.8 * 255 = 122.4, rounded
  // to 122; 0.4 * 0.8 * 255 = 81.6, rounded to 82. With one normal and one direction every pixel
  // has the same colour, so three points on the diagonal are enough.
  for (UINT p : {3u, 16u, 28u})
    ExpectNear(rig.t.Pixel(p, p), int(std::lround(0.8f * lambert * 255)), int(std::lround(0.6f * lambert * 255)),
               int(std::lround(0.4f * lambert * 255)), 2, "directional");
}

TEST(D3D8Pixels, PointLightAttenuatesWithDistance) {
  LightRig rig;
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_POINT;
  l.Diffuse = {1, 1, 1, 1};
  // The light sits in front of the quad's plane (z 0.5), so the vector from a corner (+-1, +-1,
  // 0.5) to the light is (-+1, -+1, -1.5), against the normal (0, 0, -1).
  l.Position = {0, 0, -1};
  l.Range = 1000.0f;
  l.Attenuation0 = 0.0f;
  // Attenuation 1 / (A0 + A1 d + A2 d^2) reduces to 1 / d with A0 = 0, A1 = 1 and A2 left at zero.
  l.Attenuation1 = 1.0f;
  rig.t.device->SetLight(0, &l);
  rig.t.device->LightEnable(0, TRUE);
  rig.DrawQuad();
  // Lit at the vertices: every corner is sqrt(1 + 1 + 1.5^2) away; Lambert
  // 1.5 / d, attenuation 1 / (0 + 1 d).
  const double dist = std::sqrt(4.25);
  // (1.5 / d) / d = 1.5 / 4.25 = 0.3529 of white; 255 * 0.3529 = 90.0, so 90 in each channel.
  const int expected = int(std::lround(255 * (1.5 / dist) / dist));
  // Pixels on the other diagonal: (2, 29), (16, 15) and (29, 2).
  for (UINT p : {2u, 16u, 29u}) ExpectNear(rig.t.Pixel(p, 31 - p), expected, expected, expected, 2, "point");
}

TEST(D3D8Pixels, SpotConeAndRangeFollowDirect3D) {
  // Every corner of the quad is d = sqrt(4.25) from a light at (0, 0, -1),
  // at cos(angle) = 1.5 / d from the axis +z.
  const double d = std::sqrt(4.25), rho = 1.5 / d;
  // d is about 2.0616, and rho = 1.5 / d is about 0.7276, an angle of about 43.3 degrees from the
  // axis.
  const double deg = 3.14159265358979 / 180.0;
  // Theta and Phi are the full inner and outer cone angles, so rho is compared with cos(Theta / 2)
  // and cos(Phi / 2): for 60 and 100 degrees these are 0.8660 and 0.6428. Between them the spot
  // factor is ((0.7276 - 0.6428) / (0.8660 - 0.6428))^Falloff = 0.380 for Falloff 1. Multiplied by
  // the Lambert term rho this gives 0.2765 of white, 70; squared it gives 0.1444 * 0.7276 = 0.105,
  // 27.
  struct Case {
    const char* name;
    D3DLIGHTTYPE type;
    float theta, phi, falloff, range;
    double expected;  // fraction of full white
  } cases[] = {
      {"between the cones", D3DLIGHT_SPOT, float(60 * deg), float(100 * deg), 1.0f, 100.0f,
       rho * (rho - std::cos(50 * deg)) / (std::cos(30 * deg) - std::cos(50 * deg))},
      {"fall-off power 2", D3DLIGHT_SPOT, float(60 * deg), float(100 * deg), 2.0f, 100.0f,
       rho * std::pow((rho - std::cos(50 * deg)) / (std::cos(30 * deg) - std::cos(50 * deg)), 2.0)},
      {"inside the inner cone", D3DLIGHT_SPOT, float(100 * deg), float(120 * deg), 1.0f, 100.0f, rho},
      {"outside the outer cone", D3DLIGHT_SPOT, float(40 * deg), float(80 * deg), 1.0f, 100.0f, 0.0},
      {"point within range", D3DLIGHT_POINT, 0, 0, 0, 2.1f, rho},
      {"point out of range", D3DLIGHT_POINT, 0, 0, 0, 2.0f, 0.0},
  };
  for (const auto& c : cases) {
    LightRig rig;
    D3DLIGHT8 l{};
    l.Type = c.type;
    l.Diffuse = {1, 1, 1, 1};
    l.Position = {0, 0, -1};
    l.Direction = {0, 0, 1};
    // Range is compared with each corner's distance of about 2.0616, so 2.1 leaves the point light
    // on and 2.0 cuts it off at all four corners, leaving black.
    l.Range = c.range;
    // Attenuation0 = 1 with the other two terms at zero keeps the attenuation at 1, so the
    // expected values hold only the cone and Lambert terms. Inside the inner cone that is rho, 255
    // * 0.7276 = 186; an outer cone of 80 degrees (cos 40 = 0.766 > rho) gives black.
    l.Attenuation0 = 1.0f;
    l.Theta = c.theta;
    l.Phi = c.phi;
    l.Falloff = c.falloff;
    // Light index 3 rather than 0; each case has a new rig, so no light enabled by an earlier case
    // stays on.
    rig.t.device->SetLight(3, &l);
    rig.t.device->LightEnable(3, TRUE);
    rig.DrawQuad();
    const int e = int(std::lround(255 * c.expected));
    // The centre pixel is enough because the four corners share one colour.
    ExpectNear(rig.t.Pixel(16, 16), e, e, e, 2, c.name);
  }
}

// One fog setting, with the fraction of the object's colour left at view depth 10; the remaining 1
// - factor is the fog colour.
struct FogCase {
  D3DFOGMODE mode;
  // true selects table (pixel) fog and false vertex fog; the test sets the other mode to none.
  bool table;
  float start, end, density;
  double factor;  // of the object's colour at depth 10
};

TEST(D3D8Pixels, FogAtAKnownDepth) {
  // At depth 10: linear (15 - 10) / (15 - 5) = 0.5 and (40 - 10) / (40 - 0) = 0.75; exp e^-(0.1 *
  // 10) = e^-1; exp2 e^-(0.05 * 10)^2 = e^-0.25.
  const FogCase cases[] = {
      {D3DFOG_LINEAR, true, 5.0f, 15.0f, 0.0f, 0.5},
      {D3DFOG_LINEAR, false, 0.0f, 40.0f, 0.0f, 0.75},
      {D3DFOG_EXP, true, 0.0f, 0.0f, 0.1f, std::exp(-1.0)},
      {D3DFOG_EXP2, true, 0.0f, 0.0f, 0.05f, std::exp(-0.25)},
  };
  TestDevice t(32, 32);
  IDirect3DDevice8* d = t.device;
  // Perspective, near 1, far 100, 90 degrees: w is the view depth.
  D3DMATRIX proj{};
  proj._11 = proj._22 = 1.0f;
  // z' = z * 100/99 - 100/99 with w = z maps view depth 1 to 0 and depth 100 to 100, that is z'/w
  // = 1; _11 = _22 = 1 leave x and y unscaled.
  proj._33 = 100.0f / 99.0f;
  proj._34 = 1.0f;
  proj._43 = -100.0f / 99.0f;
  d->SetTransform(D3DTS_PROJECTION, &proj);
  // Lighting is off and the vertex format has no colour, so the object colour is Direct3D's
  // default white.
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGENABLE, TRUE);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  d->SetVertexShader(D3DFVF_XYZ);
  for (const auto& c : cases) {
    // Exactly one of table and vertex fog is on in each case, because both states are overwritten
    // here every time.
    d->SetRenderState(D3DRS_FOGTABLEMODE, c.table ? c.mode : D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, c.table ? D3DFOG_NONE : c.mode);
    // Fog start, end and density are float states passed as their bits through F2DW. Each case
    // sets all three, including those its mode ignores.
    d->SetRenderState(D3DRS_FOGSTART, F2DW(c.start));
    d->SetRenderState(D3DRS_FOGEND, F2DW(c.end));
    d->SetRenderState(D3DRS_FOGDENSITY, F2DW(c.density));
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // At depth 10 the corners at +-20 project to x/w and y/w of +-2, so the quad covers the whole
    // viewport; the stride of 12 is three floats per vertex.
    float v[4][3] = {{-20, 20, 10}, {20, 20, 10}, {-20, -20, 10}, {20, -20, 10}};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, 12), D3D_OK);
    // White fogged towards blue.
    int white = int(std::lround(255 * c.factor));
    // Fog gives factor * white + (1 - factor) * blue: red and green are 255 * factor and blue
    // stays 255. For 0.5 that is 127.5, rounded to 128.
    ExpectNear(t.Pixel(16, 16), white, white, 255, 2, "fog");
  }
}

// Two stages, each with a colour operation and two arguments, and the expected colour per channel
// in 0..1.
struct StageCase {
  const char* name;
  DWORD op0, arg01, arg02;
  DWORD op1, arg11, arg12;
  double r, g, b;
};

TEST(D3D8Pixels, TextureStagesCombineInCascade) {
  // Texels, diffuse colour and the expected results, per channel in 0..1.
  const double t0[3] = {128 / 255.0, 64 / 255.0, 1.0};
  const double t1[3] = {32 / 255.0, 192 / 255.0, 96 / 255.0};
  const double dc[3] = {1.0, 128 / 255.0, 64 / 255.0};
  auto mod = [](double a, double b) { return a * b; };
  // ADD saturates at 1.
  auto add = [](double a, double b) { return std::min(1.0, a + b); };
  // DOTPRODUCT3 maps each argument channel from 0..1 to -1..1 (2x - 1), so the sum of products is
  // 4 times the sum of (a - 0.5)(b - 0.5), repeated in every channel. With these colours it is 4 *
  // (-0.1873 + 0.0005 + 0.0308) = -0.624.
  double dot = 4 * ((t1[0] - 0.5) * (dc[0] - 0.5) + (t1[1] - 0.5) * (dc[1] - 0.5) + (t1[2] - 0.5) * (dc[2] - 0.5));
  // Clamped to 0..1, so the dot3 case expects black.
  dot = std::clamp(dot, 0.0, 1.0);
  // For example, in modulate, add the red channel is 128/255 * 1 + 32/255 = 160/255. In the last
  // case COMPLEMENT gives 1 - t0 and the texture factor's colour is zero, so ADD leaves 1 - t0:
  // red 127/255.
  const StageCase cases[] = {
      {"modulate, select", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
       D3DTA_CURRENT, t1[0], t1[1], t1[2]},
      {"modulate, add", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT,
       add(mod(t0[0], dc[0]), t1[0]), add(mod(t0[1], dc[1]), t1[1]), add(mod(t0[2], dc[2]), t1[2])},
      {"modulate, modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
       D3DTA_CURRENT, t0[0] * dc[0] * t1[0], t0[1] * dc[1] * t1[1], t0[2] * dc[2] * t1[2]},
      {"select diffuse, dot3", D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_CURRENT, D3DTOP_DOTPRODUCT3, D3DTA_TEXTURE,
       D3DTA_CURRENT, dot, dot, dot},
      {"modulate, disabled", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DTA_TEXTURE,
       D3DTA_CURRENT, t0[0] * dc[0], t0[1] * dc[1], t0[2] * dc[2]},
      {"select texture inverted, add", D3DTOP_SELECTARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE,
       D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT, add(1 - t0[0], 0.0), add(1 - t0[1], 0.0), add(1 - t0[2], 0.0)},
  };
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  // Each texture is 2 x 2 with every texel the same colour, so neither filtering nor the exact
  // coordinate changes what a pixel samples; rows are lr.Pitch bytes apart.
  auto makeTexture = [&](const double* c) {
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] =
            D3DCOLOR_ARGB(255, int(std::lround(c[0] * 255)), int(std::lround(c[1] * 255)), int(std::lround(c[2] * 255)));
    tex->UnlockRect(0);
    return tex;
  };
  IDirect3DTexture8* tex0 = makeTexture(t0);
  IDirect3DTexture8* tex1 = makeTexture(t1);
  d->SetTexture(0, tex0);
  d->SetTexture(1, tex1);
  // Stage 1 reads coordinate set 0, because the vertices carry only one set (D3DFVF_TEX1).
  d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
  // Alpha 255 with zero colour, so TFACTOR adds nothing to the colour in the last case.
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
  // Diffuse 255, 128, 64 is dc above.
  const D3DCOLOR diffuse = D3DCOLOR_ARGB(255, 255, 128, 64);
  // Every case sets all six stage states, so no case inherits another case's operations.
  for (const auto& c : cases) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.op0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, c.arg01);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, c.arg02);
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.op1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg11);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, c.arg12);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    RhwTexVertex v[4] = {{0, 0, 0.5f, 1, diffuse, 0, 0},
                         {16, 0, 0.5f, 1, diffuse, 1, 0},
                         {0, 16, 0.5f, 1, diffuse, 0, 1},
                         {16, 16, 0.5f, 1, diffuse, 1, 1}};
    d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
    // Within 3 per channel at the centre pixel.
    ExpectNear(t.Pixel(8, 8), int(std::lround(c.r * 255)), int(std::lround(c.g * 255)), int(std::lround(c.b * 255)), 3,
               c.name);
  }
  // Unbound before release, so each Release must bring the count to zero: the device may hold no
  // reference to a texture it no longer uses.
  d->SetTexture(0, nullptr);
  d->SetTexture(1, nullptr);
  EXPECT_EQ(tex0->Release(), 0u);
  EXPECT_EQ(tex1->Release(), 0u);
}

// Draws with nothing set between them still see what a clear or a texture
// write changed: a clear writes every channel and the depth whatever the
// masks say, and the draws after it keep to the masks; texels written into
// the bound texture show in the next draw.
TEST(D3D8Pixels, DrawsAfterAClearOrATextureWriteSeeTheirStates) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  // Apart from the first call, fill rewrites the texel of a texture that is already bound, with no
  // SetTexture after it.
  auto fill = [tex](uint32_t texel) { WriteTexel(tex, texel); };
  fill(0xFFFF0000u);
  d->SetTexture(0, tex);
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  // A full-screen quad with a white diffuse; Direct3D's default stage 0 MODULATE of texture and
  // diffuse gives the texel's own colour.
  auto draw = [d](float z) {
    RhwTexVertex v[4] = {{0, 0, z, 1, 0xFFFFFFFFu, 0, 0},
                         {16, 0, z, 1, 0xFFFFFFFFu, 1, 0},
                         {0, 16, z, 1, 0xFFFFFFFFu, 0, 1},
                         {16, 16, z, 1, 0xFFFFFFFFu, 1, 1}};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
  };
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  draw(0.5f);
  EXPECT_EQ(t.Pixel(8, 8), 0xFFFF0000u);
  // Between two identical draws only the texel changes, and it changes only through the lock.
  fill(0xFF00FF00u);
  draw(0.5f);
  EXPECT_EQ(t.Pixel(8, 8), 0xFF00FF00u) << "the texel written after the last draw";
  // Blue and alpha only, no depth writes: a draw after the clear leaves the
  // clear's red, green and depth.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  // The output of this draw is overwritten by the clear; the draw leaves the masks in force for
  // that clear.
  draw(0.5f);
  // Red 0x80, green 0x40, blue 0x20. The mask is still blue and alpha only, yet the clear must
  // write all four channels.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF804020u, 1.0f, 0);
  EXPECT_EQ(t.Pixel(8, 8), 0xFF804020u) << "the clear writes every channel";
  fill(0xFFFFFFFFu);
  // A white texel through the blue and alpha mask: blue becomes 0xFF while red and green keep 0x80
  // and 0x40, giving 0xFF8040FF.
  draw(0.5f);
  EXPECT_EQ(t.Pixel(8, 8), 0xFF8040FFu) << "the draw after the clear keeps to the colour mask";
  // 0xF enables all four channels again.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // ZWRITEENABLE is still FALSE, so the depth is still the clear's 1.0 and a draw at 0.7 passes
  // LESS. A depth of 0.5 left by the earlier draws would hide it.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  fill(0xFF0000FFu);
  draw(0.7f);
  EXPECT_EQ(t.Pixel(8, 8), 0xFF0000FFu) << "the draw at 0.5 wrote no depth";
  d->SetTexture(0, nullptr);
  EXPECT_EQ(tex->Release(), 0u);
}

// Draws in a row through the fixed-function pipeline, each in a cell of its
// own placed by the world matrix and after one change more (or none): each
// change shows in the draw after it. Most draws differ from the last only in
// the world matrix, the vertices they take or the texels, which is the run
// the layer sends least for; the frame is read once at the end, as a read
// back would make every draw after it start afresh.
TEST(D3D8Pixels, FixedFunctionDrawsInARowSeeEachChange) {
  // Fields in kFvf order: position, normal, diffuse, one coordinate set.
  struct Vertex {
    float x, y, z, nx, ny, nz;
    D3DCOLOR color;
    float u, v;
  };
  constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu,
                     kNone = 0xFF000000u;
  // Squares over all of clip space (the view and projection stay the
  // identity), their normals along +x: three in one buffer, one in another.
  auto square = [](D3DCOLOR c) {
    std::vector<Vertex> q;
    // Two triangles as a list of six vertices at z 0.5 with normal +x and coordinate (0.5, 0.5),
    // the centre of a 1 x 1 texture.
    for (const auto& [x, y] : {std::pair{-1.0f, 1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {-1.0f, -1.0f}, {1.0f, 1.0f},
                               {1.0f, -1.0f}})
      q.push_back({x, y, 0.5f, 1, 0, 0, c, 0.5f, 0.5f});
    return q;
  };
  // Vertices 0..5 are red, 6..11 green and 12..17 white.
  std::vector<Vertex> three = square(kRed);
  for (D3DCOLOR c : {kGreen, kWhite})
    for (const Vertex& v : square(c)) three.push_back(v);
  // The frame is 40 x 40 pixels.
  constexpr int kCells = 5, kCell = 8;  // cells of 8 x 8 pixels, 5 to a row
  TestDevice t(kCells * kCell, kCells * kCell);
  IDirect3DDevice8* d = t.device;
  // A managed buffer sized exactly for v, filled through a lock with offset 0 and size 0, which
  // locks the whole buffer.
  auto buffer = [d](const std::vector<Vertex>& v) {
    IDirect3DVertexBuffer8* vb = nullptr;
    BYTE* p = nullptr;
    EXPECT_EQ(d->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), 0, kFvf, D3DPOOL_MANAGED, &vb), D3D_OK);
    EXPECT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
    vb->Unlock();
    return vb;
  };
  IDirect3DVertexBuffer8* vb = buffer(three);
  IDirect3DVertexBuffer8* vb2 = buffer(square(kBlue));
  IDirect3DIndexBuffer8* ib = nullptr;
  // Twelve 16-bit indices holding 0..11, so index i names vertex i plus the base vertex index.
  ASSERT_EQ(d->CreateIndexBuffer(12 * 2, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  BYTE* p = nullptr;
  ASSERT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  for (uint16_t i = 0; i < 12; ++i) std::memcpy(p + 2 * i, &i, 2);
  ib->Unlock();
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  auto texel = [tex](uint32_t c) { WriteTexel(tex, c); };
  // Each draw goes to the next cell; `turned`: a quarter turn about z first,
  // which takes the normals along y.
  int cell = 0;
  auto place = [&](bool turned) {
    const float scale = 1.0f / kCells;
    D3DMATRIX m{};
    // Scale 1/5 shrinks the +-1 square to +-0.2, that is 8 of the 40 pixels, one cell. Turned, the
    // rows (0, s) and (-s, 0) send x to y and y to -x, so the normal (1, 0, 0) becomes (0, s, 0).
    m._11 = m._22 = turned ? 0.0f : scale;
    m._12 = turned ? scale : 0.0f;
    m._21 = -m._12;
    m._33 = m._44 = 1.0f;
    // The cell centre in clip space: column c goes to -1 + 0.2 * (2c + 1), so column 0 lands at
    // -0.8, pixel (-0.8 + 1) / 2 * 40 = 4, the middle of its 8 pixels. Rows go down from +1 in the
    // same way.
    m._41 = -1.0f + scale * float(2 * (cell % kCells) + 1);
    m._42 = 1.0f - scale * float(2 * (cell / kCells) + 1);
    // Each placement moves on to the next cell, so each draw has a cell of its own.
    ++cell;
    d->SetTransform(D3DTS_WORLD, &m);
  };
  auto draw = [&](UINT start, bool turned = false) {
    place(turned);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, start, 2), D3D_OK);
  };
  auto drawIndexed = [&](UINT startIndex) {
    place(false);
    // MinIndex 0 and 18 vertices span the whole buffer of three squares; two triangles start at
    // startIndex.
    ASSERT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 18, startIndex, 2), D3D_OK);
  };
  // Lit: the light shines along the normals; turned, the material's ambient
  // (a quarter of white) is left.
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  // The light shines along -x, against the +x normals, so N.L is 1 on unturned squares and 0 on
  // turned ones.
  light.Direction = {-1, 0, 0};
  D3DMATERIAL8 material{};
  // The diffuse reflectance comes from the vertex colour (Direct3D's default source) and the
  // ambient from this material. Red gives red 1 + 0.25, saturated, and green and blue 0.25 * 255 =
  // 64 (0x40), so 0xFFFF4040. White saturates to white, and a turned square keeps only 0x404040.
  material.Ambient = {0.25f, 0.25f, 0.25f, 1};
  constexpr uint32_t kLitRed = 0xFFFF4040u, kAmbient = 0xFF404040u;
  struct Step {
    const char* what;
    std::function<void()> run;
    uint32_t expected;
  };
  // The lambdas run later, one after another, in the loop below, and each relies on the states the
  // earlier ones left. COLORWRITEENABLE 9 is red and alpha only, so the blue square leaves its
  // cell black. With base vertex 6, start index 6 reaches vertices 12..17 (white), while the
  // non-indexed draw after it must still take vertices 6..11.
  const Step steps[] = {
      {"the first draw", [&] { draw(0); }, kRed},
      {"the world moved", [&] { draw(0); }, kRed},
      {"other vertices of the buffer", [&] { draw(6); }, kGreen},
      {"back to the first ones", [&] { draw(0); }, kRed},
      {"another buffer", [&] { d->SetStreamSource(0, vb2, sizeof(Vertex)), draw(0); }, kBlue},
      {"red written only", [&] { d->SetRenderState(D3DRS_COLORWRITEENABLE, 9), draw(0); }, kNone},
      {"every channel again", [&] { d->SetRenderState(D3DRS_COLORWRITEENABLE, 15), draw(0); }, kBlue},
      {"indexed", [&] { d->SetStreamSource(0, vb, sizeof(Vertex)), drawIndexed(0); }, kRed},
      {"indexed from another index", [&] { drawIndexed(6); }, kGreen},
      {"indexed from another base vertex", [&] { d->SetIndices(ib, 6), drawIndexed(6); }, kWhite},
      {"not indexed", [&] { draw(6); }, kGreen},
      {"a texture", [&] { texel(kRed), d->SetTexture(0, tex), draw(12); }, kRed},
      {"its texel rewritten", [&] { texel(kGreen), draw(12); }, kGreen},
      {"no texture", [&] { d->SetTexture(0, nullptr), draw(12); }, kWhite},
      {"lit",
       [&] {
         // Lighting is turned on only here; the white ambient render state times the material
         // ambient of 0.25 gives the quarter of white.
         d->SetRenderState(D3DRS_LIGHTING, TRUE), d->SetRenderState(D3DRS_AMBIENT, kWhite);
         d->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
         d->SetMaterial(&material), d->SetLight(0, &light), d->LightEnable(0, TRUE), draw(0);
       },
       kLitRed},
      {"lit, turned", [&] { draw(0, true); }, kAmbient},
      {"lit, turned back", [&] { draw(0); }, kLitRed},
      {"lit, other vertices", [&] { draw(12); }, kWhite},
  };
  // These states are set before any step runs, and the frame is cleared only once, so every cell
  // starts black.
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetVertexShader(kFvf);
  d->SetStreamSource(0, vb, sizeof(Vertex));
  d->SetIndices(ib, 0);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNone, 1.0f, 0);
  std::vector<int> cells;  // each step's cell
  for (const Step& step : steps) {
    step.run();
    // place has already moved cell on, so the cell of this step is cell - 1.
    cells.push_back(cell - 1);
  }
  const std::vector<uint32_t> f = t.Frame();
  ASSERT_EQ(f.size(), size_t(kCells * kCell * kCells * kCell));
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(steps[i].what);
    // The centre pixel of the cell: row cell / 5 * 8 + 4 and column cell % 5 * 8 + 4, in a row of
    // 40 pixels.
    const uint32_t got = f[size_t(cells[i] / kCells * kCell + kCell / 2) * kCells * kCell +
                           size_t(cells[i] % kCells * kCell + kCell / 2)];
    // Blue, green and red within 1 each; alpha is not compared.
    for (int shift : {0, 8, 16}) EXPECT_NEAR(int(got >> shift & 255), int(steps[i].expected >> shift & 255), 1);
  }
  // Stream and indices are unbound first, and the texture was unbound in the no texture step, so
  // each Release must bring its count to zero.
  d->SetStreamSource(0, nullptr, 0);
  d->SetIndices(nullptr, 0);
  EXPECT_EQ(tex->Release(), 0u);
  EXPECT_EQ(ib->Release(), 0u);
  EXPECT_EQ(vb2->Release(), 0u);
  EXPECT_EQ(vb->Release(), 0u);
}

TEST(D3D8Pixels, AlphaBlendingAndAlphaTest) {
  TestDevice t(32, 16);
  IDirect3DDevice8* d = t.device;
  // Stage 0 takes both colour and alpha from the diffuse, so no texture enters the result.
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  DrawRhwQuad(d, 0, 0, 16, 16, 0.5f, D3DCOLOR_ARGB(64, 255, 0, 0));
  // Source alpha 64/255 = 0.251: red 255 * 0.251 = 64, and blue from the clear 255 * 0.749 = 191.
  ExpectNear(t.Pixel(8, 8), int(std::lround(255 * 64 / 255.0)), 0, int(std::lround(255 * (1 - 64 / 255.0))), 2,
             "blend");
  // Alpha test: only alpha >= 128 passes.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
  // At 127 the first quad fails and keeps the blue clear; at 128 the second passes and, with
  // blending off, overwrites it with green.
  d->SetRenderState(D3DRS_ALPHAREF, 128);
  d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  DrawRhwQuad(d, 16, 0, 24, 16, 0.5f, D3DCOLOR_ARGB(127, 0, 255, 0));
  DrawRhwQuad(d, 24, 0, 32, 16, 0.5f, D3DCOLOR_ARGB(128, 0, 255, 0));
  EXPECT_EQ(t.Pixel(20, 8), 0xFF0000FFu);
  EXPECT_EQ(t.Pixel(28, 8), 0xFF00FF00u);
}

TEST(D3D8Pixels, DepthTestAndWrite) {
  // Each depth format gets its own device.
  for (D3DFORMAT depth : {D3DFMT_D24S8, D3DFMT_D16}) {
    SCOPED_TRACE(depth);
    TestDevice t(16, 16, depth);
    IDirect3DDevice8* d = t.device;
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    DrawRhwQuad(d, 0, 0, 16, 16, 0.5f, 0xFFFF0000u);  // red at 0.5
    DrawRhwQuad(d, 0, 0, 8, 16, 0.7f, 0xFF00FF00u);   // behind: hidden
    EXPECT_EQ(t.Pixel(4, 4), 0xFFFF0000u);
    // With depth writes off, the blue quad at 0.3 passes against 0.5 but the stored depth stays
    // 0.5. Had 0.3 been written, the yellow quad at 0.4 would fail.
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    DrawRhwQuad(d, 8, 0, 16, 16, 0.3f, 0xFF0000FFu);  // in front, depth kept at 0.5
    EXPECT_EQ(t.Pixel(12, 4), 0xFF0000FFu);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    DrawRhwQuad(d, 8, 8, 16, 16, 0.4f, 0xFFFFFF00u);  // passes against 0.5
    EXPECT_EQ(t.Pixel(12, 12), 0xFFFFFF00u);
    DrawRhwQuad(d, 8, 8, 16, 16, 0.45f, 0xFF00FFFFu);  // fails against the 0.4 written
    EXPECT_EQ(t.Pixel(12, 12), 0xFFFFFF00u);
    // With the depth test off, even the quad at 0.9, behind everything drawn so far, shows.
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    DrawRhwQuad(d, 0, 0, 4, 4, 0.9f, 0xFFFFFFFFu);
    EXPECT_EQ(t.Pixel(1, 1), 0xFFFFFFFFu);
  }
}

TEST(D3D8Pixels, CullingFollowsTheWinding) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetVertexShader(kRhwColor);
  // Clockwise on screen (y down), and the same triangle counter-clockwise.
  const RhwVertex cw[3] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {16, 0, 0.5f, 1, 0xFFFFFFFFu}, {0, 16, 0.5f, 1, 0xFFFFFFFFu}};
  // Swapping the last two vertices reverses the winding.
  const RhwVertex ccw[3] = {cw[0], cw[2], cw[1]};
  // Direct3D's CCW mode culls counter-clockwise triangles and CW culls clockwise ones, so each
  // mode keeps exactly one of the two windings.
  struct {
    D3DCULL cull;
    const RhwVertex* tri;
    bool drawn;
  } cases[] = {{D3DCULL_CCW, cw, true}, {D3DCULL_CCW, ccw, false}, {D3DCULL_CW, cw, false},
               {D3DCULL_CW, ccw, true}, {D3DCULL_NONE, cw, true},  {D3DCULL_NONE, ccw, true}};
  for (const auto& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    d->SetRenderState(D3DRS_CULLMODE, c.cull);
    d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.tri, sizeof(RhwVertex));
    // (3, 3) lies inside the triangle, which covers the top-left half of the 16 x 16 frame.
    EXPECT_EQ(t.Pixel(3, 3) == 0xFFFFFFFFu, c.drawn) << "cull " << c.cull;
  }
  // Transformed geometry: the same rule on the screen-space winding.
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // No colour in the vertex format, with lighting off, gives white.
  d->SetVertexShader(D3DFVF_XYZ);
  const float world[3][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}};  // clockwise on screen
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, world, 12);
  EXPECT_EQ(t.Pixel(3, 3), 0xFFFFFFFFu);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, world, 12);
  EXPECT_EQ(t.Pixel(3, 3), 0xFF000000u);
}

TEST(D3D8Pixels, TextureTransformWithTwoCoordinates) {
  TestDevice t(32, 32);
  IDirect3DDevice8* d = t.device;
  IDirect3DTexture8* tex = nullptr;
  ASSERT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  // Top row red and green, bottom row blue and white.
  const uint32_t texels[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels[y], 8);
  tex->UnlockRect(0);
  d->SetTexture(0, tex);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetVertexShader(D3DFVF_XYZ | D3DFVF_TEX1);
  // The coordinates run from 0 to 1 across the screen, so pixel (8, 8) samples about (0.25, 0.25),
  // in the top-left texel.
  const TexVertex quad[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
  struct {
    const char* name;
    DWORD flags;
    float m31, m32;
    uint32_t topLeft, topRight, bottomLeft;
  } cases[] = {
      {"untransformed", D3DTTFF_DISABLE, 0.5f, 0.0f, texels[0][0], texels[0][1], texels[1][0]},
      // (u, v, 1, 0) times the matrix: the third row translates.
      {"shift u", D3DTTFF_COUNT2, 0.5f, 0.0f, texels[0][1], texels[0][0], texels[1][1]},
      {"shift v", D3DTTFF_COUNT2, 0.0f, 0.5f, texels[1][0], texels[1][1], texels[0][0]},
  };
  // With COUNT2, u becomes u + _31 and v becomes v + _32. Shifting u by 0.5 moves 0.25 to 0.75,
  // the right texel, and moves 0.75 to 1.25, which wraps to 0.25, the left texel.
  for (const auto& c : cases) {
    D3DMATRIX m = Identity();
    m._31 = c.m31;
    m._32 = c.m32;
    d->SetTransform(D3DTS_TEXTURE0, &m);
    // The untransformed case also sets _31 to 0.5, so DISABLE must ignore the matrix.
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.flags);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexVertex)), D3D_OK);
    auto f = t.Frame();
    // The sample pixels sit at a quarter and at three quarters of the 32-pixel width and height.
    EXPECT_EQ(f[8 * 32 + 8], c.topLeft) << c.name;
    EXPECT_EQ(f[8 * 32 + 24], c.topRight) << c.name;
    EXPECT_EQ(f[24 * 32 + 8], c.bottomLeft) << c.name;
  }
  d->SetTexture(0, nullptr);
  EXPECT_EQ(tex->Release(), 0u);
}

}  // namespace

namespace {

TEST(D3D8Pixels, TextureFormatsUploadTheirTexels) {
  // In A4R4G4B4 0xF24A each 4-bit channel n reads as n * 17 (2 to 0x22, 4 to 0x44, A to 0xAA).
  // R5G6B5 0xF800 is red 31 of 31, and A1R5G5B5 0x83E0 is alpha 1 and green 31 of 31. The top byte
  // of X8R8G8B8 is stored as zero and must not matter.
  struct Case {
    D3DFORMAT format;
    uint32_t argb;      // written through EncodeTexel-free raw values below
    uint32_t raw;       // the texel as stored
    UINT bytes;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 0xFF204080u, 0xFF204080u, 4},
      {D3DFMT_X8R8G8B8, 0xFF204080u, 0x00204080u, 4},
      {D3DFMT_A4R4G4B4, 0xFF2244AAu, 0xF24Au, 2},
      {D3DFMT_R5G6B5, 0xFFFF0000u, 0xF800u, 2},
      {D3DFMT_A1R5G5B5, 0xFF00FF00u, 0x83E0u, 2},
  };
  TestDevice t(8, 8);
  IDirect3DDevice8* d = t.device;
  // Stage 0 selects the texture alone, so the white diffuse plays no part.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  for (const auto& c : cases) {
    IDirect3DTexture8* tex = nullptr;
    ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DSURFACE_DESC desc{};
    tex->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, c.format);
    // 16 texels of 4 x 4.
    EXPECT_EQ(desc.Size, 16 * c.bytes);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(tex->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // The pitch must be exactly four texels with no padding, which is what lets the loop below
    // write the 16 texels back to back.
    EXPECT_EQ(lr.Pitch, INT(4 * c.bytes));
    for (int i = 0; i < 16; ++i) std::memcpy(static_cast<uint8_t*>(lr.pBits) + i * c.bytes, &c.raw, c.bytes);
    tex->UnlockRect(0);
    d->SetTexture(0, tex);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    RhwTexVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                         {8, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                         {0, 8, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                         {8, 8, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
    d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
    // Within 1 per channel, allowing for rounding when a narrow channel widens to 8 bits.
    ExpectNear(t.Pixel(4, 4), Red(c.argb), Green(c.argb), Blue(c.argb), 1, "format");
    d->SetTexture(0, nullptr);
    EXPECT_EQ(tex->Release(), 0u);
  }
}

}  // namespace

namespace {

// A 2 x 2 X8R8G8B8 texture with texels[y][x] at row y and column x; the caller owns the returned
// reference.
IDirect3DTexture8* Checker(IDirect3DDevice8* d, const uint32_t (&texels)[2][2]) {
  IDirect3DTexture8* tex = nullptr;
  EXPECT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  D3DLOCKED_RECT lr;
  tex->LockRect(0, &lr, nullptr, 0);
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, texels[y], 8);
  tex->UnlockRect(0);
  return tex;
}

TEST(D3D8Pixels, CameraSpacePositionGeneratesCoordinates) {
  TestDevice t(32, 32);
  IDirect3DDevice8* d = t.device;
  const uint32_t texels[2][2] = {{0xFFFF0000u, 0xFF00FF00u}, {0xFF0000FFu, 0xFFFFFFFFu}};
  IDirect3DTexture8* tex = Checker(d, texels);
  d->SetTexture(0, tex);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Stage 0 takes its coordinates from the vertex position in camera space, not from coordinates
  // in the vertex.
  d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
  // (x, y, z, 1) to u = x/2 + 1/2, v = -y/2 + 1/2.
  D3DMATRIX m{};
  m._11 = 0.5f;
  m._22 = -0.5f;
  m._41 = 0.5f;
  m._42 = 0.5f;
  m._44 = 1.0f;
  d->SetTransform(D3DTS_TEXTURE0, &m);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  d->SetVertexShader(D3DFVF_XYZ);
  const float quad[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  // The stride of 12 is three floats per vertex.
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 12), D3D_OK);
  auto f = t.Frame();
  // Pixel (8, 8) is at clip x = -0.5 and y = 0.5, giving u = v = 0.25, the top-left texel. The
  // other three pixels land at 0.75 on one axis or on both.
  EXPECT_EQ(f[8 * 32 + 8], texels[0][0]);
  EXPECT_EQ(f[8 * 32 + 24], texels[0][1]);
  EXPECT_EQ(f[24 * 32 + 8], texels[1][0]);
  EXPECT_EQ(f[24 * 32 + 24], texels[1][1]);
  d->SetTexture(0, nullptr);
  EXPECT_EQ(tex->Release(), 0u);
}

TEST(D3D8Pixels, RenderTargetTextureKeepsTheTopRowOnTop) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  IDirect3DTexture8* target = nullptr;
  // A 16 x 16 render-target texture, the size of the back buffer, so the same depth surface fits
  // both.
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* depth = nullptr;
  // level, back and depth each come with a reference, which the end of the test releases.
  target->GetSurfaceLevel(0, &level);
  d->GetRenderTarget(&back);
  d->GetDepthStencilSurface(&depth);
  // Red top half, green bottom half into the texture.
  ASSERT_EQ(d->SetRenderTarget(level, depth), D3D_OK);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0);
  // The top eight rows turn red over the green clear.
  DrawRhwQuad(d, 0, 0, 16, 8, 0.5f, 0xFFFF0000u);
  // Then the texture on the back buffer.
  ASSERT_EQ(d->SetRenderTarget(back, depth), D3D_OK);
  d->SetTexture(0, target);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  // v = 0 at the top of the screen samples the texture's first row, so red must appear at the top.
  RhwTexVertex v[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu, 0, 0},
                       {16, 0, 0.5f, 1, 0xFFFFFFFFu, 1, 0},
                       {0, 16, 0.5f, 1, 0xFFFFFFFFu, 0, 1},
                       {16, 16, 0.5f, 1, 0xFFFFFFFFu, 1, 1}};
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(RhwTexVertex)), D3D_OK);
  EXPECT_EQ(t.Pixel(8, 3), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel(8, 12), 0xFF00FF00u);
  d->SetTexture(0, nullptr);
  level->Release();
  back->Release();
  depth->Release();
  // level held the last surface reference. With it released first, the texture's count must reach
  // zero.
  EXPECT_EQ(target->Release(), 0u);
}

}  // namespace

namespace {

TEST(D3D8Pixels, StencilMasksLaterDrawing) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // The stencil is cleared to 0 along with colour and depth.
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  // Mark the left half with 1 without drawing colour.
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  d->SetRenderState(D3DRS_STENCILREF, 1);
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  // With no colour channel enabled, this draw changes only the stencil and the depth.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  // This quad leaves depth 0.5 on the left half, so the next draw uses 0.4 to pass the default
  // LESSEQUAL test there.
  DrawRhwQuad(d, 0, 0, 8, 16, 0.5f, 0xFFFFFFFFu);
  // Draw the whole frame where the stencil holds 1.
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  DrawRhwQuad(d, 0, 0, 16, 16, 0.4f, 0xFF00FF00u);
  EXPECT_EQ(t.Pixel(4, 8), 0xFF00FF00u);
  // On the right half the stencil's 0 fails EQUAL 1, leaving the black clear.
  EXPECT_EQ(t.Pixel(12, 8), 0xFF000000u);
}

}  // namespace

namespace {

TEST(D3D8Pixels, ZBiasAndFillMode) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  // Under LESS, a second quad at the same depth fails unless something moves its depth.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  struct {
    DWORD bias;
    uint32_t expected;
  } cases[] = {{0, 0xFFFF0000u}, {1, 0xFF00FF00u}};
  for (const auto& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    // Reset for the red quad, because the previous case left the bias at 1.
    d->SetRenderState(D3DRS_ZBIAS, 0);
    DrawRhwQuad(d, 0, 0, 16, 16, 0.5f, 0xFFFF0000u);
    // The same depth passes LESS only when pulled nearer by the bias.
    d->SetRenderState(D3DRS_ZBIAS, c.bias);
    DrawRhwQuad(d, 0, 0, 16, 16, 0.5f, 0xFF00FF00u);
    // Bias 0: green fails against the equal depth and red stays. Bias 1: green wins.
    EXPECT_EQ(t.Pixel(8, 8), c.expected) << "bias " << c.bias;
  }
  d->SetRenderState(D3DRS_ZBIAS, 0);
  // Back to LESSEQUAL for the wireframe draw.
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  d->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  // Only the outline of the rectangle from (2, 2) to (13, 13) is drawn.
  DrawRhwQuad(d, 2, 2, 13, 13, 0.5f, 0xFFFFFFFFu);
  EXPECT_EQ(t.Pixel(8, 5), 0xFF000000u);  // inside: not filled
  EXPECT_EQ(t.Pixel(8, 2), 0xFFFFFFFFu);  // on the top edge
}

}  // namespace

namespace {

// An operation that reads the texture of a stage without one acts as
// SELECTARG1 of CURRENT, the colour and the alpha operation each on its own.
TEST(D3D8Pixels, StageWithoutTextureHandsOnTheCurrentColour) {
  struct Case {
    const char* name;
    DWORD colorOp0, colorArg01, alphaOp0, alphaArg01;
    DWORD colorOp1, alphaOp1;  // stage 1 reads TEXTURE and CURRENT
    uint32_t expected;         // over a blue background, blended by source alpha
  };
  // Red with alpha 128. Blended by source alpha over the blue clear it gives red 255 * 128/255 =
  // 128 and blue 255 * 127/255 = 127.
  const D3DCOLOR diffuse = D3DCOLOR_ARGB(128, 255, 0, 0);
  // Opaque green: alpha 255 where it supplies alpha, green 255 where it supplies colour.
  const D3DCOLOR factor = D3DCOLOR_ARGB(255, 0, 255, 0);
  // Each expected colour is red from the diffuse or green from the factor, at alpha 128 from the
  // diffuse or 255 from the factor, then blended. For example, the factor's green at alpha 128
  // gives (0, 128, 127).
  const Case cases[] = {
      // Direct3D's defaults: MODULATE of TEXTURE and DIFFUSE, SELECTARG1 of TEXTURE.
      {"default states", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_DISABLE,
       D3DTOP_DISABLE, D3DCOLOR_ARGB(255, 128, 0, 127)},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTOP_DISABLE,
       D3DCOLOR_ARGB(255, 128, 0, 127)},
      // Colour from the factor, alpha still the diffuse alpha.
      {"alpha alone reads the texture", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
       D3DTOP_DISABLE, D3DTOP_DISABLE, D3DCOLOR_ARGB(255, 0, 128, 127)},
      // Colour reads the texture, alpha comes from the factor (opaque).
      {"colour alone reads the texture", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_TFACTOR,
       D3DTOP_DISABLE, D3DTOP_DISABLE, D3DCOLOR_ARGB(255, 255, 0, 0)},
      // A later stage without a texture keeps what stage 0 made.
      {"second stage", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTOP_ADD, D3DTOP_ADD,
       D3DCOLOR_ARGB(255, 0, 128, 127)},
  };
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  // Blending makes the alpha result show in the colour read back.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
  for (const auto& c : cases) {
    // Every state of both stages is set in each case, so nothing carries over from one case to the
    // next.
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp0);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg01);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp0);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, c.alphaArg01);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.colorOp1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, c.alphaOp1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF0000FFu, 1.0f, 0);
    DrawRhwQuad(d, 0, 0, 16, 16, 0.5f, diffuse);
    ExpectNear(t.Pixel(8, 8), Red(c.expected), Green(c.expected), Blue(c.expected), 2, c.name);
  }
}

}  // namespace

namespace {

// Steps of indexed draws from one vertex buffer of three triangles (red at
// the top left, green at the top right, blue at the bottom left; vertices
// 0..8) and one index buffer, rewritten between some of the draws.
struct IndexedStep {
  const char* what;
  std::vector<uint32_t> write;  // indices written before the draw...
  UINT writeAt = 0;             // ...from this index on, with a lock of just them
  // base is the base vertex index given to SetIndices. start, minIndex and numVertices go to
  // DrawIndexedPrimitive as they are, including values that do not match the indices.
  UINT base = 0, start = 0, minIndex = 0, numVertices = 3;
  // The HRESULT the draw must return; a refused draw must leave the black clear.
  HRESULT result = D3D_OK;
  std::array<D3DCOLOR, 3> seen{};  // at the three triangles
};

}  // namespace

TEST(D3D8Pixels, IndexedDrawsSeeRewrittenIndicesAndRefuseIndicesPastTheVertices) {
  constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kNone = 0xFF000000u;
  // The steps share one index buffer and run in order, so each sees what earlier steps wrote. Step
  // 2 redraws step 1's 0, 1, 2. Step 5 turns 6, 7, 8 into 6, 9, 8, and 9 is one past the last of
  // the nine vertices; step 6 restores 7. With base 3, indices 0..2 reach vertices 3..5 (green),
  // but 6..8 reach 9..11, past the buffer.
  const std::vector<IndexedStep> steps = {
      {"first triangle", {0, 1, 2, 3, 4, 5}, 0, 0, 0, 0, 3, D3D_OK, {kRed, kNone, kNone}},
      {"the same range, MinIndex and NumVertices wrong", {}, 0, 0, 0, 5, 1, D3D_OK, {kRed, kNone, kNone}},
      {"another start in the same buffer", {}, 0, 0, 3, 3, 3, D3D_OK, {kNone, kGreen, kNone}},
      {"first range rewritten", {6, 7, 8}, 0, 0, 0, 6, 3, D3D_OK, {kNone, kNone, kBlue}},
      {"one index rewritten past the vertices", {9}, 1, 0, 0, 6, 3, D3DERR_INVALIDCALL, {kNone, kNone, kNone}},
      {"rewritten back; NumVertices far past the buffer", {7}, 1, 0, 0, 0, 100000, D3D_OK, {kNone, kNone, kBlue}},
      {"base vertex index", {0, 1, 2}, 0, 3, 0, 0, 3, D3D_OK, {kNone, kGreen, kNone}},
      {"base vertex index takes an index past the vertices", {6, 7, 8}, 0, 3, 0, 0, 3, D3DERR_INVALIDCALL,
       {kNone, kNone, kNone}},
      {"an index of 16 bits wrapped by a 32-bit one", {65536 + 6, 7, 8}, 0, 0, 0, 6, 3, D3DERR_INVALIDCALL,
       {kNone, kNone, kNone}},
  };
  // Each index size gets a new device and new buffers.
  for (const D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
    SCOPED_TRACE(format == D3DFMT_INDEX16 ? "16-bit indices" : "32-bit indices");
    TestDevice t(64, 64);
    IDirect3DDevice8* d = t.device;
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetVertexShader(kRhwColor);
    // Vertices 0..2 form a red triangle spanning 4..28 in x and y, 3..5 a green one to its right
    // and 6..8 a blue one below. Pixels (8, 8), (40, 8) and (8, 40) each lie inside one of them.
    const RhwVertex v[9] = {{4, 4, 0.5f, 1, kRed},     {28, 4, 0.5f, 1, kRed},     {4, 28, 0.5f, 1, kRed},
                            {36, 4, 0.5f, 1, kGreen},  {60, 4, 0.5f, 1, kGreen},   {36, 28, 0.5f, 1, kGreen},
                            {4, 36, 0.5f, 1, kBlue},   {28, 36, 0.5f, 1, kBlue},   {4, 60, 0.5f, 1, kBlue}};
    IDirect3DVertexBuffer8* vb = nullptr;
    ASSERT_EQ(d->CreateVertexBuffer(sizeof v, 0, kRhwColor, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, v, sizeof v);
    vb->Unlock();
    const UINT isize = format == D3DFMT_INDEX16 ? 2 : 4;
    IDirect3DIndexBuffer8* ib = nullptr;
    // Six indices, room for two triangles.
    ASSERT_EQ(d->CreateIndexBuffer(6 * isize, 0, format, D3DPOOL_MANAGED, &ib), D3D_OK);
    d->SetStreamSource(0, vb, sizeof(RhwVertex));
    for (const IndexedStep& step : steps) {
      // A wrapped index means nothing for 16-bit indices.
      if (format == D3DFMT_INDEX16 && !step.write.empty() && step.write[0] > 0xFFFF) continue;
      SCOPED_TRACE(step.what);
      if (!step.write.empty()) {
        // Only the indices being written are locked, starting at byte writeAt * isize, so the rest
        // of the buffer keeps what earlier steps put there.
        ASSERT_EQ(ib->Lock(step.writeAt * isize, UINT(step.write.size()) * isize, &p, 0), D3D_OK);
        for (size_t i = 0; i < step.write.size(); ++i) {
          // For 16-bit indices only the low 16 bits are stored; for 32-bit indices the value is
          // stored as given.
          const uint16_t small = uint16_t(step.write[i]);
          std::memcpy(p + i * isize, isize == 2 ? static_cast<const void*>(&small) : &step.write[i], isize);
        }
        ib->Unlock();
      }
      // Set again in every step, so the base vertex index is always the step's own.
      d->SetIndices(ib, step.base);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kNone, 1.0f, 0);
      // One triangle, starting at index start.
      EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, step.minIndex, step.numVertices, step.start, 1),
                step.result);
      EXPECT_EQ(t.Pixel(8, 8), step.seen[0]);
      EXPECT_EQ(t.Pixel(40, 8), step.seen[1]);
      EXPECT_EQ(t.Pixel(8, 40), step.seen[2]);
    }
    // Unbound before release, so both counts must reach zero.
    d->SetStreamSource(0, nullptr, 0);
    d->SetIndices(nullptr, 0);
    EXPECT_EQ(vb->Release(), 0u);
    EXPECT_EQ(ib->Release(), 0u);
  }
}
