// What the filter and radial-blur effects share: the full-screen quad, its
// projection onto a render target, the stage set-up of their passes and the
// render target of the frame kept aside while they draw.
#pragma once

#include <functional>
#include <string>

#include "d3d8.h"
#include "d3dx8math.h"

namespace blitpass {

inline constexpr UINT kQuadStride = 20;              // float x, y, z, u, v
inline constexpr UINT kQuadBytes = 4 * kQuadStride;  // a triangle fan of two triangles

using Report = std::function<void(const std::string&)>;

// The quad's four vertices for a width x height target: corners (-1, -1) to
// (1, 1) with texture coordinates (0, 1) to (1, 0), moved by half a texel.
// Direct3D samples each pixel at its top-left corner; the half texel puts the
// sample on the texel's centre, so that a pass without offsets copies its
// input texel for texel instead of blending it with its neighbours.
void QuadVertices(UINT width, UINT height, float (&vertices)[4][5]);

// A dynamic write-only vertex buffer holding the quad; the failure is
// reported ("Error CreateVertexBuffer", "Error Lock") and returned.
HRESULT CreateQuad(IDirect3DDevice8* d3d, UINT width, UINT height, IDirect3DVertexBuffer8** quad, const Report& report);

// A width x height X8R8G8B8 render-target texture and its level 0; on failure
// ("Error creating render target", "Error GetSurfaceLevel") both stay NULL.
HRESULT CreateTarget(IDirect3DDevice8* d3d, UINT width, UINT height, IDirect3DTexture8** texture,
                     IDirect3DSurface8** level, const Report& report);

// Scaling(2, 2, 1) . LookAtLH((0, 0, -5), 0, (0, 1, 0)) . OrthoLH(4, 4, 0.2, 20):
// the quad's corners on the corners of the target (to be transposed into c0-c3).
D3DXMATRIX QuadProjection();

// Stages 0 to 3 linear, clamped, no colour operation but stage 0's
// SELECTARG1 (a pixel shader replaces them; they keep the fixed path sane).
void SetPassStages(IDirect3DDevice8* d3d);

// Level 0 size of a texture; false without one.
bool TextureSize(IDirect3DTexture8* texture, UINT& width, UINT& height);

// The render target, depth-stencil surface and viewport of the frame, taken on
// construction and set again (and released) by Restore or the destructor.
// Setting a render target resets the viewport to the whole target, so the
// viewport is put back after it.
class SavedTarget {
 public:
  explicit SavedTarget(IDirect3DDevice8* d3d);
  ~SavedTarget();
  SavedTarget(const SavedTarget&) = delete;
  SavedTarget& operator=(const SavedTarget&) = delete;
  HRESULT Restore();

 private:
  IDirect3DDevice8* d3d_;
  IDirect3DSurface8* target_ = nullptr;
  IDirect3DSurface8* depth_ = nullptr;
  D3DVIEWPORT8 viewport_{};
  bool haveViewport_ = false;
};

template <typename T>
void Release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace blitpass
