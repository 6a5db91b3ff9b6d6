// Primitives drawn through the device channel: a sphere covers the disc its
// radius and place give on the screen, a line through vector channels lights
// the pixels along it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "PrimitiveTestEngine.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

class PrimitivePixels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    ASSERT_NE(D3D(), nullptr);
    engine.LookAlongZ();
    engine.DrawUnlitDiffuse();  // every drawn pixel is the default diffuse white
    D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1, 0);
    D3D()->BeginScene();
    engine.NextFrame();
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }

  void ReadBack() {
    D3D()->EndScene();
    ASSERT_TRUE(ZelvoD3D8ReadBack(D3D(), pixels, width, height));
    ASSERT_GT(width * height, 0u);
    // Screen coordinates of world positions from here on.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3D()->SetTransform(D3DTS_WORLD, &identity);
  }
  D3DXVECTOR3 Screen(const D3DXVECTOR3& world) { return engine.Device()->GetScreenCoordsFromVector(world); }
  uint32_t At(const D3DXVECTOR3& screen) { return pixels[size_t(screen.y) * width + size_t(screen.x)]; }

  primitive_test::PrimitiveTestEngine engine;
  std::vector<uint32_t> pixels;
  UINT width = 0, height = 0;
};

TEST_F(PrimitivePixels, ASphereCoversItsDisc) {
  Vrc_DX8_Primitive* sphere = engine.NewPrimitive(kPrimitiveSphere);
  engine.LinkComplexity(sphere, 16);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, -2, 0, 10);
  D3D()->SetTransform(D3DTS_WORLD, &world);
  sphere->CallChannel();
  ReadBack();
  const D3DXVECTOR3 centre = Screen({-2, 0, 10});
  EXPECT_EQ(At(centre), kWhite);
  // The radius 1 seen at distance 10 along the screen's x: a little inside
  // is covered, a little outside is not.
  const float radius = Screen({-1, 0, 10}).x - centre.x;
  ASSERT_GT(radius, 4.0f);
  for (const float f : {0.8f, -0.8f}) {
    EXPECT_EQ(At({centre.x + f * radius, centre.y, 0}), kWhite) << f;
    EXPECT_EQ(At({centre.x, centre.y + f * radius, 0}), kWhite) << f;
  }
  for (const float f : {1.2f, -1.2f}) {
    EXPECT_EQ(At({centre.x + f * radius, centre.y, 0}), kBlack) << f;
    EXPECT_EQ(At({centre.x, centre.y + f * radius, 0}), kBlack) << f;
  }
  size_t covered = 0;
  for (uint32_t p : pixels) covered += p == kWhite;
  const double disc = 3.14159265 * radius * radius;
  EXPECT_NEAR(double(covered), disc, disc * 0.1);
}

TEST_F(PrimitivePixels, ALineRunsThroughItsVectors) {
  Vrc_DX8_Primitive* line = engine.NewPrimitive(kPrimitiveLine);
  const D3DXVECTOR3 points[3] = {{-3, -2, 10}, {0, 2, 10}, {3, -2, 10}};
  for (const D3DXVECTOR3& p : points) engine.AddVector(line, p);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  D3D()->SetTransform(D3DTS_WORLD, &identity);
  line->CallChannel();
  ReadBack();
  // Along each of the two lines a pixel of every few is lit, nearby; between
  // them, under the apex, nothing.
  for (int segment = 0; segment < 2; ++segment) {
    const D3DXVECTOR3 a = Screen(points[segment]), b = Screen(points[segment + 1]);
    for (float t : {0.25f, 0.5f, 0.75f}) {
      const D3DXVECTOR3 p = a + t * (b - a);
      bool lit = false;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) lit |= At({p.x + float(dx), p.y + float(dy), 0}) == kWhite;
      EXPECT_TRUE(lit) << "segment " << segment << " at " << t;
    }
  }
  EXPECT_EQ(At(Screen({0, -1, 10})), kBlack);
}

}  // namespace
