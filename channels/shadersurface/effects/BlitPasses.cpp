/*
 * Builds what a full-screen filter pass needs: a quad vertex buffer whose texture coordinates are
 * shifted by half a texel, a render-target texture with its level-0 surface, the projection that
 * maps the quad onto that target, and a neutral stage set-up. SavedTarget brackets the passes. It
 * is constructed before they switch render targets, and Restore or its destructor puts back the
 * frame's target, depth surface and viewport. Each creation helper reports a failure through the
 * caller's Report callback and leaves its out-pointers null.
 */
#include "BlitPasses.h"

#include <cstring>

namespace blitpass {

void QuadVertices(UINT width, UINT height, float (&vertices)[4][5]) {
  // A zero size gives no shift rather than a division by zero; for a 256-wide target du is 0.5 /
  // 256 = 0.00195.
  const float du = width > 0 ? 0.5f / float(width) : 0.0f;
  const float dv = height > 0 ? 0.5f / float(height) : 0.0f;
  const float corners[4][5] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 3; ++k) vertices[i][k] = corners[i][k];
    // Only u and v move; x, y and z are copied as they are, so vertex 1 of a 256 x 256 target
    // becomes (1, -1, 0, 1.00195, 1.00195).
    vertices[i][3] = corners[i][3] + du;
    vertices[i][4] = corners[i][4] + dv;
  }
}

HRESULT CreateQuad(IDirect3DDevice8* d3d, UINT width, UINT height, IDirect3DVertexBuffer8** quad, const Report& report) {
  HRESULT hr = d3d->CreateVertexBuffer(kQuadBytes, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, quad);
  if (FAILED(hr) || *quad == nullptr) {
    *quad = nullptr;
    report("Error CreateVertexBuffer");
    // A success code that comes with a null buffer still counts as a failure and is returned as
    // E_FAIL.
    return FAILED(hr) ? hr : E_FAIL;
  }
  BYTE* data = nullptr;
  hr = (*quad)->Lock(0, kQuadBytes, &data, 0);
  if (FAILED(hr) || data == nullptr) {
    report("Error Lock");
    Release(*quad);
    return FAILED(hr) ? hr : E_FAIL;
  }
  float vertices[4][5];
  QuadVertices(width, height, vertices);
  std::memcpy(data, vertices, kQuadBytes);
  (*quad)->Unlock();
  return D3D_OK;
}

HRESULT CreateTarget(IDirect3DDevice8* d3d, UINT width, UINT height, IDirect3DTexture8** texture,
                     IDirect3DSurface8** level, const Report& report) {
  if (FAILED(d3d->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, texture)) ||
      *texture == nullptr) {
    *texture = nullptr;
    report("Error creating render target");
    return E_FAIL;
  }
  if (FAILED((*texture)->GetSurfaceLevel(0, level)) || *level == nullptr) {
    *level = nullptr;
    Release(*texture);
    report("Error GetSurfaceLevel");
    return E_FAIL;
  }
  return D3D_OK;
}

D3DXMATRIX QuadProjection() {
  const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX scale, view, ortho, product, result;
  D3DXMatrixScaling(&scale, 2, 2, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixOrthoLH(&ortho, 4, 4, 0.2f, 20);
  D3DXMatrixMultiply(&product, &scale, &view);
  D3DXMatrixMultiply(&result, &product, &ortho);
  return result;
}

void SetPassStages(IDirect3DDevice8* d3d) {
  for (DWORD stage = 0; stage < 4; ++stage) {
    d3d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d3d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d3d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d3d->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    d3d->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    d3d->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    d3d->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d3d->SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  // The loop disables every stage; after it, only stage 0 passes its texture through.
  d3d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

bool TextureSize(IDirect3DTexture8* texture, UINT& width, UINT& height) {
  D3DSURFACE_DESC desc{};
  if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc))) return false;
  width = desc.Width;
  height = desc.Height;
  return true;
}

SavedTarget::SavedTarget(IDirect3DDevice8* d3d) : d3d_(d3d) {
  if (FAILED(d3d_->GetRenderTarget(&target_))) target_ = nullptr;
  if (FAILED(d3d_->GetDepthStencilSurface(&depth_))) depth_ = nullptr;
  haveViewport_ = SUCCEEDED(d3d_->GetViewport(&viewport_));
}

// Restore releases and nulls both surfaces, so after an explicit Restore this second call has
// nothing to do.
SavedTarget::~SavedTarget() { Restore(); }

HRESULT SavedTarget::Restore() {
  // Without a saved target nothing is set, but a depth surface that was taken is still released.
  if (target_ == nullptr) {
    Release(depth_);
    return D3D_OK;
  }
  const HRESULT hr = d3d_->SetRenderTarget(target_, depth_);
  // The viewport is put back only if it was read successfully at construction.
  if (SUCCEEDED(hr) && haveViewport_) d3d_->SetViewport(&viewport_);
  Release(target_);
  Release(depth_);
  return hr;
}

}  // namespace blitpass
