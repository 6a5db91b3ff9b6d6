// A vertex program drawn through the shader surface and a test-only effect:
// the quad in front of the camera covers the middle of the frame in the
// program's colour, the corners stay clear.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ProbeEffect.h"
#include "ShaderTestRig.h"

using namespace shader_test;

namespace {

class BasePicture : public ShaderRig {
 protected:
  void SetUp() override {
    if (const char* skip = std::getenv("ZELVO_SMOKE_SKIP")) GTEST_SKIP() << skip;
    ASSERT_NE(D3D(), nullptr);
  }
};

// Transforms by c0-c3 and colours with c4.
class TintEffect : public ProbeEffect {
 public:
  void Render() override {
    D3DXMATRIX wvp = device->GetWorldMatrix() * device->GetCameraMatrix() * device->GetProjectionMatrix();
    SetTransposed(0, wvp);
    SetConstant(4, 1, 0, 0, 1);
    ProbeEffect::Render();
  }
};

TEST_F(BasePicture, AVertexProgramDrawsTheQuadInItsColour) {
  auto* surface = engine.CreateAs(kShaderSurfaceModule, [] { return new ProbeSurface; });
  owned.push_back(surface);
  ASSERT_EQ(surface->SetChild(NewMesh(Quad()), 0, 0), 0);
  auto* effect = new TintEffect;
  effect->vertexText = "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, c4\n";
  surface->Adopt(effect, 5);
  LookAlongZ();
  PlaceInView(surface);
  engine.Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Draw(surface, true);
  ASSERT_EQ(effect->renders, 1);
  ASSERT_GT(width * height, 0u);
  EXPECT_EQ(PixelAt({0, 0, 5}), 0xFFFF0000u);
  EXPECT_EQ(PixelAt({0.8f, 0.8f, 5}), 0xFFFF0000u);
  EXPECT_EQ(PixelAt({1.2f, 0, 5}), 0xFF000000u);
  EXPECT_EQ(Pixel(1, 1), 0xFF000000u);
  EXPECT_EQ(Pixel(int(width) - 2, int(height) - 2), 0xFF000000u);
}

}  // namespace
