// A mesh drawn through the device channel lands where its world transform
// puts it; a mesh outside the camera's frustum is not drawn at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "MeshTestEngine.h"

using device_test::Calls;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlack = 0xFF000000;

class PixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    ASSERT_NE(D3D(), nullptr);
    engine.LookAlongZ();
    engine.DrawUnlitDiffuse();
    Vrc_DX8_DirectGraphicsChannel* device = engine.Device();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }

  // A red square of side 2 around the origin, in the z = 0 plane.
  Vrc_DX8_ObjectDataChannel* Square(const D3DXMATRIX& world) {
    Vrc_DX8_ObjectDataChannel* mesh = engine.NewMesh();
    mesh->SetVertexCount(4);
    const VertPos corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    for (int i = 0; i < 4; ++i) {
      mesh->SetVertexPosition(corners[i], i);
      mesh->SetVertexColor(VertColor{kRed}, i);
    }
    mesh->SetVertexPositionUse(true);
    mesh->SetVertexColorUse(true);
    uint16_t indexes[6] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndexCount(6);
    mesh->SetIndexes(indexes);
    mesh->SetWorldMatrix(world);
    return mesh;
  }

  // Draws the mesh with its world matrix as the device's world transform.
  void Draw(Vrc_DX8_ObjectDataChannel* mesh) {
    const D3DXMATRIX world = mesh->GetWorldMatrix();
    D3D()->SetTransform(D3DTS_WORLD, &world);
    mesh->CallChannel();
  }

  std::vector<uint32_t> pixels;
  UINT width = 0, height = 0;
  uint32_t At(const D3DXVECTOR3& screen) { return pixels[size_t(screen.y) * width + size_t(screen.x)]; }

  mesh_test::MeshTestEngine engine;
};

TEST_F(PixelTest, TheMeshIsDrawnWhereItsTransformPutsIt) {
  D3DXMATRIX right, outside;
  D3DXMatrixTranslation(&right, 3, 0, 10);
  D3DXMatrixTranslation(&outside, -60, 0, 10);
  Vrc_DX8_ObjectDataChannel* shown = Square(right);
  Vrc_DX8_ObjectDataChannel* hidden = Square(outside);
  ZelvoD3D8ClearLog(D3D());
  D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1, 0);
  D3D()->BeginScene();
  engine.NextFrame();
  Draw(shown);
  Draw(hidden);
  D3D()->EndScene();
  // One draw: the square outside the frustum made no draw call.
  EXPECT_EQ(Calls(D3D(), "DrawIndexedPrimitive"), std::vector<std::string>{"4,0,4,0,2"});
  ASSERT_TRUE(ZelvoD3D8ReadBack(D3D(), pixels, width, height));
  ASSERT_GT(width * height, 0u);

  // The world transform is still the hidden square's; the shown one's centre
  // and corners on the screen, with the device channel's own projection.
  D3D()->SetTransform(D3DTS_WORLD, &right);
  const D3DXVECTOR3 centre = engine.Device()->GetScreenCoordsFromVector(D3DXVECTOR3(0, 0, 0));
  const D3DXVECTOR3 low = engine.Device()->GetScreenCoordsFromVector(D3DXVECTOR3(-1, -1, 0));
  const D3DXVECTOR3 high = engine.Device()->GetScreenCoordsFromVector(D3DXVECTOR3(1, 1, 0));
  ASSERT_GT(centre.x, width / 2.0f);  // right of the middle, as x = 3 is
  ASSERT_LT(centre.x, float(width));
  EXPECT_EQ(At(centre), kRed);
  // Just inside and just outside the corners (screen y grows downwards).
  EXPECT_EQ(At(D3DXVECTOR3(low.x + 2, low.y - 2, 0)), kRed);
  EXPECT_EQ(At(D3DXVECTOR3(high.x - 2, high.y + 2, 0)), kRed);
  EXPECT_EQ(At(D3DXVECTOR3(low.x - 3, low.y + 3, 0)), kBlack);
  EXPECT_EQ(At(D3DXVECTOR3(high.x + 3, high.y - 3, 0)), kBlack);
  // The middle of the screen, left of the square, is empty.
  EXPECT_EQ(At(D3DXVECTOR3(width / 2.0f, height / 2.0f, 0)), kBlack);
  size_t red = 0;
  for (uint32_t p : pixels) red += p == kRed;
  const float area = (high.x - low.x) * (low.y - high.y);
  EXPECT_NEAR(float(red), area, area * 0.1f);
  delete shown;
  delete hidden;
}

}  // namespace
