/*
 * Implements IDirect3DSurface8 for three kinds of surface. A texture level takes its pixels,
 * references and OpenGL texture from its LevelContainer. An implicit back buffer or auto depth
 * stencil sends its references to the device. Any other surface counts its own references in
 * refs_. A system-memory image keeps its pixels in bits_, and a default-pool surface keeps them in
 * an OpenGL texture or renderbuffer. LockRect hands out CPU pixels when there are any; otherwise
 * it reads a colour surface back from OpenGL into lockCopy_, which UnlockRect writes back unless
 * the lock was read-only.
 */
#include "surface.h"

#include "device.h"
#include "format.h"
#include "layer_limits.h"
#include "texture.h"

namespace zelvo::d3d8 {

Surface::Surface(LevelContainer* container, UINT level, const D3DSURFACE_DESC& desc)
    : device_(container->device()), container_(container), level_(level), desc_(desc) {}

Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, bool implicit)
    : device_(device), implicit_(implicit), desc_(desc) {
  // Only a surface that is not implicit gets a ResourceCore, so the private-data calls fail on the
  // back buffer and auto depth stencil.
  if (!implicit) core_.emplace(device, desc.Pool, desc.Usage);
  if (desc.Pool == D3DPOOL_SYSTEMMEM) {
    const FormatInfo* f = FindFormat(desc.Format);
    // Tightly packed and zeroed (width times height times bytes per pixel), which matches what
    // Pitch returns for a surface of its own.
    bits_.assign(size_t(desc.Width) * desc.Height * f->bytesPerPixel, 0);
  }
}

Surface::~Surface() { ReleaseGlStorage(); }

Surface* Surface::Create(Device* device, SurfaceKind kind, UINT w, UINT h, D3DFORMAT format, HRESULT* result) {
  // The device's own surfaces take the back-buffer size limit and count their references on the
  // device, so `own` is also passed below as the implicit flag.
  const bool own = kind == SurfaceKind::kBackBuffer || kind == SurfaceKind::kAutoDepthStencil;
  const bool depth = kind == SurfaceKind::kAutoDepthStencil || kind == SurfaceKind::kDepthStencil;
  const UINT side = own ? kMaxBackBufferSide : kMaxTextureSide;
  const FormatInfo* f = FindFormat(format);
  *result = D3DERR_INVALIDCALL;
  // A depth kind needs a depth format and every other kind a colour format; a zero or oversized
  // side also fails here with D3DERR_INVALIDCALL.
  if (w == 0 || h == 0 || w > side || h > side || !f || (depth ? !f->depth : !f->color)) return nullptr;
  DWORD usage = 0;
  D3DPOOL pool = D3DPOOL_DEFAULT;
  if (kind == SurfaceKind::kImage)
    pool = D3DPOOL_SYSTEMMEM;
  else
    usage = depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
  // The OpenGL objects below need the renderer's context current; if it cannot be made current,
  // the call fails with D3DERR_INVALIDCALL.
  if (pool == D3DPOOL_DEFAULT && !device->renderer()->MakeCurrent()) return nullptr;
  // The size field is w*h*bpp: 640 by 480 at 4 bytes per pixel gives 1228800.
  std::unique_ptr<Surface> s(new Surface(
      device, D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, w * h * f->bytesPerPixel, D3DMULTISAMPLE_NONE, w, h},
      own));
  // On failure the unique_ptr deletes the half-made surface.
  if (pool == D3DPOOL_DEFAULT && !s->CreateGlStorage()) {
    *result = D3DERR_OUTOFVIDEOMEMORY;
    return nullptr;
  }
  *result = D3D_OK;
  return s.release();
}

bool Surface::CreateGlStorage() {
  GlRenderer* r = device_->renderer();
  if (IsDepth())
    glRenderbuffer_ = r->CreateDepthBuffer(desc_.Width, desc_.Height);
  else
    glTexture_ = r->CreateColorTexture(desc_.Width, desc_.Height);
  // IsDepth picks which of the two names is made, so either one being nonzero means the storage
  // exists.
  return glTexture_ || glRenderbuffer_;
}

void Surface::ReleaseGlStorage() {
  GlRenderer* r = device_->renderer();
  if (!r) return;
  if (glTexture_) r->DeleteTexture(glTexture_);
  if (glRenderbuffer_) r->DeleteRenderbuffer(glRenderbuffer_);
  // Zeroing the names makes a second call do nothing.
  glTexture_ = glRenderbuffer_ = 0;
}

bool Surface::IsDepth() const {
  const FormatInfo* f = FindFormat(desc_.Format);
  return f && f->depth;
}

unsigned Surface::glTexture() const {
  // A level of a texture that is not a render target reports no OpenGL texture, so LockRect uses
  // its CPU pixels; for a render target, PrepareGl returns the name without uploading.
  if (container_) return container_->renderTarget() ? container_->PrepareGl() : 0;
  return glTexture_;
}

HRESULT Surface::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Surface::AddRef() {
  if (container_) return container_->ContainerAddRef();
  if (implicit_) return device_->AddRef();
  return ++refs_;
}

// A level or implicit surface is never deleted here; only a surface of its own deletes itself,
// when its count reaches zero.
ULONG Surface::Release() {
  if (container_) return container_->ContainerRelease();
  if (implicit_) return device_->Release();
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice8** device) {
  if (!device) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *device = device_;
  return D3D_OK;
}

HRESULT Surface::SetPrivateData(REFGUID g, const void* p, DWORD s, DWORD f) {
  return core_ ? core_->SetPrivateData(g, p, s, f) : D3DERR_INVALIDCALL;
}
HRESULT Surface::GetPrivateData(REFGUID g, void* p, DWORD* s) {
  return core_ ? core_->GetPrivateData(g, p, s) : D3DERR_NOTFOUND;
}
HRESULT Surface::FreePrivateData(REFGUID g) { return core_ ? core_->FreePrivateData(g) : D3DERR_NOTFOUND; }

HRESULT Surface::GetContainer(REFIID, void** container) {
  if (!container) return D3DERR_INVALIDCALL;
  if (container_) {
    container_->ContainerAddRef();
    *container = container_->ContainerInterface();
  } else {
    device_->AddRef();
    *container = static_cast<IDirect3DDevice8*>(device_);
  }
  return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = desc_;
  return D3D_OK;
}

uint8_t* Surface::Bits() {
  // A render-target level has no CPU copy, which sends LockRect down the OpenGL read-back path.
  if (container_) return container_->renderTarget() ? nullptr : container_->LevelBits(level_);
  return bits_.empty() ? nullptr : bits_.data();
}

UINT Surface::Pitch() const {
  if (container_) return container_->LevelPitch(level_);
  return desc_.Width * FindFormat(desc_.Format)->bytesPerPixel;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  // A second lock before UnlockRect fails.
  if (!locked || locked_) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC d;
  GetDesc(&d);
  // Right and bottom are exclusive and an empty rect is refused: on a 64 by 64 surface {0,0,64,64}
  // passes and {10,0,10,5} fails.
  if (rect && (rect->left < 0 || rect->top < 0 || rect->right > LONG(d.Width) || rect->bottom > LONG(d.Height) ||
               rect->left >= rect->right || rect->top >= rect->bottom))
    return D3DERR_INVALIDCALL;
  const FormatInfo* f = FindFormat(d.Format);
  uint8_t* bits = Bits();
  UINT pitch = 0;
  if (bits) {
    pitch = Pitch();
  } else if (glTexture() && !IsDepth()) {
    // A render target's pixels (a render-target texture's level too) come
    // back from OpenGL for the lock.
    std::vector<uint32_t> argb(size_t(d.Width) * d.Height);
    // The whole surface is read back whatever the rect, as ARGB words, then encoded texel by texel
    // into the surface's format with a tight pitch.
    if (!device_->renderer()->ReadColor(glTexture(), int(glLevel()), d.Width, d.Height, argb.data(), glFace()))
      return D3DERR_INVALIDCALL;
    pitch = d.Width * f->bytesPerPixel;
    lockCopy_.assign(size_t(pitch) * d.Height, 0);
    for (size_t i = 0; i < argb.size(); ++i) EncodeTexel(d.Format, argb[i], &lockCopy_[i * f->bytesPerPixel]);
    bits = lockCopy_.data();
  } else {
    return D3DERR_INVALIDCALL;
  }
  // Moves to the rect's corner: top 3 and left 2, with pitch 256 and 4 bytes per pixel, give
  // 3*256+2*4 = 776 bytes.
  if (rect) bits += size_t(rect->top) * pitch + size_t(rect->left) * f->bytesPerPixel;
  locked->pBits = bits;
  locked->Pitch = INT(pitch);
  locked_ = true;
  lockFlags_ = flags;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (!lockCopy_.empty()) {
    // Unless the lock was read-only, the encoded copy is decoded back to ARGB and the whole
    // surface is written to OpenGL.
    if (!(lockFlags_ & D3DLOCK_READONLY)) {
      const FormatInfo* f = FindFormat(desc_.Format);
      std::vector<uint32_t> argb(size_t(desc_.Width) * desc_.Height);
      for (size_t i = 0; i < argb.size(); ++i) argb[i] = DecodeTexel(desc_.Format, &lockCopy_[i * f->bytesPerPixel]);
      device_->renderer()->WriteColor(glTexture(), int(glLevel()), desc_.Width, desc_.Height, argb.data(), glFace());
    }
    lockCopy_.clear();
  }
  // A written level tells its container, so a texture that is not a render target re-uploads its
  // levels on the next PrepareGl.
  if (container_ && !(lockFlags_ & D3DLOCK_READONLY)) container_->MarkDirty();
  return D3D_OK;
}

}  // namespace zelvo::d3d8
