#include "cube_texture.h"

#include "gl_api.h"

#include <algorithm>

#include "device.h"
#include "format.h"
#include "texture.h"

namespace zelvo::d3d8 {

CubeTexture::CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : core_(device, pool, usage), format_(format) {
  UINT full = 1;
  for (UINT e = edge; e > 1; e /= 2) ++full;
  levelCount_ = levels == 0 || levels > full ? full : levels;
  const UINT bpp = FindFormat(format)->bytesPerPixel;
  subs_.resize(size_t(6) * levelCount_);
  for (UINT f = 0; f < 6; ++f)
    for (UINT l = 0; l < levelCount_; ++l) {
      Sub& s = subs_[size_t(f) * levelCount_ + l];
      s.edge = std::max(1u, edge >> l);
      s.pitch = s.edge * bpp;
      if (!renderTarget()) s.bits.assign(size_t(s.pitch) * s.edge, 0);
      s.surface = std::make_unique<Surface>(
          this, f * levelCount_ + l,
          D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, s.pitch * s.edge, D3DMULTISAMPLE_NONE, s.edge, s.edge});
    }
  if (renderTarget()) {
    // The pixels live in OpenGL from the start.
    glGenTextures(1, &glName_);
    glBindTexture(GL_TEXTURE_CUBE_MAP, glName_);
    for (UINT f = 0; f < 6; ++f)
      for (UINT l = 0; l < levelCount_; ++l) {
        const GLsizei e = GLsizei(subs_[size_t(f) * levelCount_ + l].edge);
        glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, GLint(l), GL_RGBA8, e, e, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                     nullptr);
      }
    glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, GLint(levelCount_ - 1));
    device->renderer()->Invalidate();
    dirty_ = false;
  }
}

CubeTexture::~CubeTexture() {
  if (glName_) device()->renderer()->DeleteTexture(glName_);
}

CubeTexture::Sub* CubeTexture::Find(D3DCUBEMAP_FACES face, UINT level) {
  if (UINT(face) >= 6 || level >= levelCount_) return nullptr;
  return &subs_[size_t(face) * levelCount_ + level];
}

DWORD CubeTexture::SetLOD(DWORD lod) {
  DWORD old = lod_;
  if (core_.pool() == D3DPOOL_MANAGED) lod_ = std::min<DWORD>(lod, levelCount_ - 1);
  return old;
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  Sub* s = Find(D3DCUBEMAP_FACE_POSITIVE_X, level);
  if (!desc || !s) return D3DERR_INVALIDCALL;
  return s->surface->GetDesc(desc);
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  Sub* s = Find(face, level);
  if (!s) return D3DERR_INVALIDCALL;
  s->surface->AddRef();
  *surface = s->surface.get();
  return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags) {
  Sub* s = Find(face, level);
  if (!locked || !s) return D3DERR_INVALIDCALL;
  return s->surface->LockRect(locked, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  Sub* s = Find(face, level);
  if (!s) return D3DERR_INVALIDCALL;
  return s->surface->UnlockRect();
}

HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT*) {
  if (UINT(face) >= 6) return D3DERR_INVALIDCALL;
  MarkDirty();
  return D3D_OK;
}

unsigned CubeTexture::PrepareGl() {
  if (renderTarget() || (!dirty_ && glName_)) return glName_;
  if (!glName_) glGenTextures(1, &glName_);
  glBindTexture(GL_TEXTURE_CUBE_MAP, glName_);
  for (UINT f = 0; f < 6; ++f)
    for (UINT l = 0; l < levelCount_; ++l) {
      const Sub& s = subs_[size_t(f) * levelCount_ + l];
      UploadTexels(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, int(l), format_, s.edge, s.edge, s.bits.data());
    }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, GLint(levelCount_ - 1));
  dirty_ = false;
  return glName_;
}

}  // namespace zelvo::d3d8
