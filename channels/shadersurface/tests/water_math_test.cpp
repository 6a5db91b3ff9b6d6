// A particle's path against one of the water mesh's triangles, and where the
// drop lands in the field.
#include <gtest/gtest.h>

#include "WaterMath.h"

namespace {

// The triangle (0,0,0) (1,0,0) (0,0,1) faces down (e1 x e2 = (0,-1,0) in the
// left-handed cross product), with u along x and v along z.
water::Triangle Floor() {
  water::Triangle t;
  t.v[0] = D3DXVECTOR3(0, 0, 0);
  t.v[1] = D3DXVECTOR3(1, 0, 0);
  t.v[2] = D3DXVECTOR3(0, 0, 1);
  t.uv[0] = D3DXVECTOR2(0, 0);
  t.uv[1] = D3DXVECTOR2(1, 0);
  t.uv[2] = D3DXVECTOR2(0, 1);
  return t;
}

TEST(WaterParticleHit, PathsAgainstATriangle) {
  const water::Triangle tri = Floor();
  const D3DXVECTOR3 n = water::Cross(tri.v[1] - tri.v[0], tri.v[2] - tri.v[0]);
  ASSERT_LT(n.y, 0.0f);
  struct Case {
    const char* what;
    D3DXVECTOR3 from, to;
    bool hit;
    float u, v;
  };
  // The front side is below (against the normal a particle moves up into it).
  const Case cases[] = {
      {"crossing from the front", {0.25f, -0.5f, 0.5f}, {0.25f, 0.5f, 0.5f}, true, 0.25f, 0.5f},
      {"reaching the plane exactly", {0.5f, -0.5f, 0.25f}, {0.5f, 0.0f, 0.25f}, true, 0.5f, 0.25f},
      {"short by less than the tolerance", {0.5f, -0.5f, 0.25f}, {0.5f, -0.0005f, 0.25f}, true, 0.5f, 0.25f},
      {"falling short", {0.5f, -0.5f, 0.25f}, {0.5f, -0.1f, 0.25f}, false, 0, 0},
      {"moving away from the face", {0.25f, 0.5f, 0.5f}, {0.25f, -0.5f, 0.5f}, false, 0, 0},
      {"on an edge", {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, true, 0.5f, 0.0f},
      {"on a corner", {0.0f, -0.5f, 0.0f}, {0.0f, 0.5f, 0.0f}, true, 0.0f, 0.0f},
      {"beside the triangle", {0.75f, -0.5f, 0.75f}, {0.75f, 0.5f, 0.75f}, false, 0, 0},
      {"parallel to the plane", {0.25f, -0.5f, 0.25f}, {0.5f, -0.5f, 0.25f}, false, 0, 0},
      {"standing still", {0.25f, 0.0f, 0.25f}, {0.25f, 0.0f, 0.25f}, false, 0, 0},
      {"slanting across", {0.0f, -1.0f, 0.0f}, {0.5f, 1.0f, 0.5f}, true, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    water::ParticleHit hit;
    EXPECT_EQ(water::ParticleCrossesTriangle(c.from, c.to, tri, hit), c.hit) << c.what;
    if (!c.hit) continue;
    EXPECT_NEAR(hit.u, c.u, 1e-5f) << c.what;
    EXPECT_NEAR(hit.v, c.v, 1e-5f) << c.what;
    EXPECT_NEAR(hit.point.y, 0.0f, 1e-6f) << c.what;
  }
}

// A drop's quad lands where its coordinates say: the transform takes the quad's
// centre to clip coordinates whose texture coordinates are (1 - x, y), which is
// why particle drops are added at (1 - u, v). The view turns towards the place
// rather than moving there, so the centre lands within about one texel of a
// 64-texel field near the edges, not exactly.
TEST(WaterParticleHit, DropTransformPlacesTheStamp) {
  struct Case {
    float x, y, divisor;
  };
  const Case cases[] = {{0.5f, 0.5f, 10.0f}, {0.25f, 0.75f, 10.0f}, {0.9f, 0.1f, 4.0f}};
  for (const Case& c : cases) {
    const D3DXMATRIX t = water::DropTransform(c.x, c.y, c.divisor);  // transposed
    auto clip = [&](float px, float py) {
      const float v[4] = {px, py, 0.0f, 1.0f};
      float out[4];
      for (int r = 0; r < 4; ++r) out[r] = t.m[r][0] * v[0] + t.m[r][1] * v[1] + t.m[r][2] * v[2] + t.m[r][3] * v[3];
      return D3DXVECTOR2(out[0] / out[3], out[1] / out[3]);
    };
    const D3DXVECTOR2 centre = clip(0, 0);
    EXPECT_NEAR((centre.x + 1) / 2, 1 - c.x, 0.02f);
    EXPECT_NEAR((1 - centre.y) / 2, c.y, 0.02f);
    const D3DXVECTOR2 corner = clip(1, 1);
    EXPECT_NEAR(std::fabs(corner.x - centre.x), 1.0f / c.divisor, 0.02f) << "a drop is 1 / divisor of the field wide";
  }
  // The full-target quad covers clip space exactly.
  const D3DXMATRIX full = water::FullTargetTransform();
  EXPECT_NEAR(full.m[0][0] * 1 + full.m[0][3], 1.0f, 1e-5f);
  EXPECT_NEAR(full.m[1][1] * 1 + full.m[1][3], 1.0f, 1e-5f);
}

}  // namespace
