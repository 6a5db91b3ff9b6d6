/*
 * Keeps a 2D texture as a chain of levels, each with a Surface that locks the level's pixels and
 * counts its references on the texture. An ordinary texture holds CPU copies of its levels.
 * PrepareGl uploads all of them to one OpenGL texture whenever dirty_ is set, which MarkDirty and
 * AddDirtyRect do after writes. A render-target texture has no CPU copies: the constructor makes
 * its OpenGL storage, and its pixels reach the CPU only through the surfaces' read-back locks.
 */
#include "texture.h"

#include "gl_api.h"

#include <algorithm>

#include "device.h"
#include "format.h"
#include "surface.h"

namespace zelvo::d3d8 {

// Uploads one level to the texture bound at `target`. Formats for which NeedsFloatUpload holds are
// first widened to four floats per texel, so a 4 by 4 level becomes 64 floats.
void UploadTexels(unsigned target, int level, D3DFORMAT format, UINT w, UINT h, const uint8_t* bits) {
  const FormatInfo* f = FindFormat(format);
  const void* pixels = bits;
  std::vector<float> converted;
  if (NeedsFloatUpload(format)) {
    converted.resize(size_t(w) * h * 4);
    ToFloatTexels(format, bits, size_t(w) * h, converted.data());
    pixels = converted.data();
  }
  glTexImage2D(target, level, GLint(f->glInternal), GLsizei(w), GLsizei(h), 0, f->glFormat, f->glType, pixels);
}

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : core_(device, pool, usage), format_(format) {
  // Zero levels asks for the whole chain down to 1 by 1.
  UINT full = 1;
  // Counts levels until both sides reach 1: 256 by 64 halves eight times, giving 9 levels.
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  // Zero, or more levels than the full chain has, gives the full chain.
  if (levels == 0 || levels > full) levels = full;
  const UINT bpp = FindFormat(format)->bytesPerPixel;
  levels_.resize(levels);
  for (UINT i = 0; i < levels; ++i) {
    Level& l = levels_[i];
    // Each side halves per level but stays at least 1, and the pitch is tightly packed.
    l.width = std::max(1u, width >> i);
    l.height = std::max(1u, height >> i);
    l.pitch = l.width * bpp;
    // Render-target levels keep no CPU pixels.
    if (!renderTarget()) l.bits.assign(size_t(l.pitch) * l.height, 0);
    l.surface = std::make_unique<Surface>(
        this, i,
        D3DSURFACE_DESC{format, D3DRTYPE_SURFACE, usage, pool, l.pitch * l.height, D3DMULTISAMPLE_NONE, l.width,
                        l.height});
  }
  if (renderTarget()) {
    // The pixels live in OpenGL from the start.
    glGenTextures(1, &glName_);
    glBindTexture(GL_TEXTURE_2D, glName_);
    for (UINT i = 0; i < levels; ++i)
      glTexImage2D(GL_TEXTURE_2D, GLint(i), GL_RGBA8, GLsizei(levels_[i].width), GLsizei(levels_[i].height), 0,
                   GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    // Caps sampling at the levels made, so a chain shorter than the full one still counts as
    // complete in OpenGL.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels - 1));
    device->renderer()->Invalidate();
    // There is nothing on the CPU to upload, so the texture starts clean.
    dirty_ = false;
  }
}

Texture::~Texture() {
  if (glName_) device()->renderer()->DeleteTexture(glName_);
}

DWORD Texture::SetLOD(DWORD lod) {
  DWORD old = lod_;
  // Only a managed texture changes its LOD, clamped to the last level (with 9 levels, 20 becomes
  // 8); the previous value is returned either way.
  if (core_.pool() == D3DPOOL_MANAGED) lod_ = std::min<DWORD>(lod, DWORD(levels_.size()) - 1);
  return old;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (!desc || level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level].surface->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  // The level counts its references on the texture.
  levels_[level].surface->AddRef();
  *surface = levels_[level].surface.get();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (!locked || level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level].surface->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  if (level >= levels_.size()) return D3DERR_INVALIDCALL;
  return levels_[level].surface->UnlockRect();
}

HRESULT Texture::AddDirtyRect(const RECT*) {
  // The rect is ignored: the whole texture is marked, and PrepareGl re-uploads every level.
  MarkDirty();
  return D3D_OK;
}

unsigned Texture::PrepareGl() {
  // A render target's pixels are OpenGL's alone: nothing to upload.
  if (renderTarget() || (!dirty_ && glName_)) return glName_;
  // A clean texture that has a name returned above; otherwise the name is made on first use and
  // every level is uploaded, not just the changed ones.
  if (!glName_) glGenTextures(1, &glName_);
  glBindTexture(GL_TEXTURE_2D, glName_);
  for (size_t i = 0; i < levels_.size(); ++i)
    UploadTexels(GL_TEXTURE_2D, int(i), format_, levels_[i].width, levels_[i].height, levels_[i].bits.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(levels_.size() - 1));
  dirty_ = false;
  return glName_;
}

}  // namespace zelvo::d3d8
