// Pictures of the small effects drawn headless: each draws its mesh with its
// program, and what its program promises shows in the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ShaderTestRig.h"
#include "SmallEffectMeshes.h"

namespace shader_test {
namespace {

uint32_t Grey(uint32_t pixel) { return ((pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF)) / 3; }

class SmallEffectsPictureTest : public ShaderRig {
 protected:
  void SetUp() override {
    ASSERT_NE(D3D(), nullptr);
    LookAlongZ();
  }
  Vrc_DX8_PixelShaderSurface* Surface(int effect, const MeshShape& mesh) {
    Vrc_DX8_PixelShaderSurface* surface = NewSurface(effect);
    EXPECT_EQ(surface->SetChild(NewMesh(mesh), 0, 0), 0);
    return surface;
  }
};

const D3DXVECTOR3 kCentre(0, 0, 5);

// Additive, weighted by 1 - alpha: where the halo's n.e falls to 0 (its rim)
// it adds its whole colour, where it faces the eye nothing.
TEST_F(SmallEffectsPictureTest, HaloRimIsBrighterThanItsCentre) {
  // Moved by the world matrix, so that the program's world position counts.
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 0.5f, 0, 5);
  D3D()->SetTransform(D3DTS_WORLD, &world);
  Vrc_DX8_PixelShaderSurface* surface = Surface(3, Sphere(D3DXVECTOR3(0, 0, 0), 1));
  surface->SetWorldMatrix(world);
  surface->SetTransparentSurface(true);
  surface->SetSourceBlend(D3DBLEND_INVSRCALPHA);
  surface->SetDestBlend(D3DBLEND_ONE);
  Draw(surface, true);
  // Points of the object's space, moved by the world matrix. The halo
  // reaches 1.5 (radius 1, distance 0.5); its rim just inside that.
  const auto at = [&](D3DXVECTOR3 p) {
    D3DXVec3TransformCoord(&p, &p, &world);
    return Grey(PixelAt(p));
  };
  const uint32_t centre = at(D3DXVECTOR3(0, 0, 0));
  const uint32_t rim = at(D3DXVECTOR3(1.4f, 0, 0));
  const uint32_t outside = at(D3DXVECTOR3(1.7f, 0, 0));
  EXPECT_GT(rim, centre + 60) << "rim " << rim << ", centre " << centre;
  EXPECT_GT(rim, 90u);
  EXPECT_EQ(outside, 0u);
}

// The gradient (black at u = 0, white at u = 1) looked up by e.n: bright
// where the sphere faces the eye, dark at its rim. Dynamic hair runs the same
// program; its wrapped coordinates make e.n = 1 (the very centre) wrap round
// to black, so both are compared inside the centre, at e.n of about 0.8.
TEST_F(SmallEffectsPictureTest, MembraneAndDynamicHairLookUpTheGradientByTheAngle) {
  for (int index : {1, 10}) {
    SCOPED_TRACE(index);
    Vrc_DX8_PixelShaderSurface* surface = Surface(index, Sphere(kCentre, 1));
    AddTexture(surface, Bmp(16, 1, [](int x, int) { return uint32_t(x * 17) * 0x010101u; }));
    surface->SetTillingMode(D3DTADDRESS_CLAMP, 0);
    Draw(surface, true);
    Draw(surface, true);  // dynamic hair draws transparent from its second frame
    const uint32_t inner = Grey(PixelAt(kCentre + D3DXVECTOR3(0.6f, 0, 0)));
    const uint32_t rim = Grey(PixelAt(kCentre + D3DXVECTOR3(0.97f, 0, 0)));
    EXPECT_GT(inner, 170u);
    EXPECT_LT(rim, inner - 80) << "rim " << rim << ", inner " << inner;
    surface->SetVisible(false);
  }
}

// The Fresnel term (1 - e.n)^2 as the diffuse colour over a white colour
// map: dark where the sphere faces the eye, bright at its rim.
TEST_F(SmallEffectsPictureTest, DisplacementFresnelTermBrightensTheRim) {
  MeshShape sphere = Sphere(kCentre, 1);
  sphere.uv2 = sphere.uv;
  Vrc_DX8_PixelShaderSurface* surface = Surface(11, sphere);
  AddTexture(surface, Bmp(2, 2, [](int, int) { return 0xFFFFFFu; }));
  Draw(surface, true);
  const uint32_t centre = Grey(PixelAt(kCentre));
  const uint32_t rim = Grey(PixelAt(kCentre + D3DXVECTOR3(0.98f, 0, 0)));
  EXPECT_LT(centre, 10u);
  EXPECT_GT(rim, centre + 60) << "rim " << rim << ", centre " << centre;
}

// A mirror quad facing the eye: the eye vector reflected about the bump
// map's normal picks the cube face it points at, worked out here from the
// rows the vertex program carries.
TEST_F(SmallEffectsPictureTest, ReflectiveBumpPicksTheCubeFaceItsReflectionPointsAt) {
  // The cross of one-colour faces: +X red, -X green, +Y blue, -Y yellow, +Z white, -Z magenta.
  const uint32_t faces[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFFFFFF, 0xFF00FF};
  const auto cross = Bmp(16, 12, [&](int x, int y) -> uint32_t {
    const int column = x / 4, row = y / 4;
    if (row == 1) return faces[column == 0 ? 1 : column == 1 ? 4 : column == 2 ? 0 : 5];
    if (column != 1) return 0;
    return row == 0 ? faces[2] : faces[3];
  });
  struct Case {
    const char* name;
    D3DXVECTOR3 normal;  // tangent space: x along u, y along v, z out of the map
    float scale;
  };
  const Case cases[] = {
      {"flat", {0, 0, 1}, 0.25f},
      {"tilted along u", {0.95f, 0, 0.31f}, 1},
      {"tilted against u", {-0.95f, 0, 0.31f}, 1},
      {"tilted along v", {0, 0.95f, 0.31f}, 1},
  };
  MeshShape quad = Quad();
  for (auto& p : quad.positions) p.z = kCentre.z;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vrc_DX8_PixelShaderSurface* surface = Surface(0, quad);
    const auto encode = [](float n) { return uint32_t(std::lround((n * 0.5f + 0.5f) * 255)); };
    const uint32_t texel = encode(c.normal.x) << 16 | encode(c.normal.y) << 8 | encode(c.normal.z);
    AddTexture(surface, Bmp(4, 4, [&](int, int) { return texel; }));
    AddTexture(surface, cross)->SetCubeTexture(true);
    AddValue(surface, c.scale);
    Draw(surface, true);

    // The rows: S along u (+x), T along v (-y), N = S x T; world and view are
    // identities, the viewing direction (0, 0, 1). S and T scaled.
    const D3DXVECTOR3 s(c.scale, 0, 0), t(0, -c.scale, 0), n(0, 0, -1);
    D3DXVECTOR3 normal = s * c.normal.x + t * c.normal.y + n * c.normal.z;
    const D3DXVECTOR3 eye = D3DXVECTOR3(0, 0, 1) - kCentre;  // at the quad's centre
    const D3DXVECTOR3 r = normal * (2 * D3DXVec3Dot(&normal, &eye) / D3DXVec3Dot(&normal, &normal)) - eye;
    int face = 0;
    const float a[3] = {std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)};
    const int axis = a[0] >= a[1] && a[0] >= a[2] ? 0 : a[1] >= a[2] ? 1 : 2;
    face = 2 * axis + ((&r.x)[axis] < 0 ? 1 : 0);
    EXPECT_EQ(PixelAt(kCentre) & 0xFFFFFF, faces[face]) << "face " << face;
    surface->SetVisible(false);
  }
}

}  // namespace
}  // namespace shader_test
