// IDirect3DTexture8: a mip chain kept in CPU memory and uploaded to OpenGL
// when a draw first uses it after a change. Render-target textures keep their
// pixels in OpenGL only.
#pragma once

#include <memory>
#include <vector>

#include "resource.h"
#include "surface.h"

namespace zelvo::d3d8 {

// Uploads one level's texels of `format` to the bound texture's `target`.
void UploadTexels(unsigned target, int level, D3DFORMAT format, UINT width, UINT height, const uint8_t* bits);

class Texture final : public IDirect3DTexture8, public LevelContainer {
 public:
  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  ZELVO_D3D8_REFCOUNT(Texture)
  ZELVO_D3D8_RESOURCE(D3DRTYPE_TEXTURE)
  DWORD SetLOD(DWORD lod) override;
  DWORD GetLOD() override { return lod_; }
  DWORD GetLevelCount() override { return DWORD(levels_.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface8** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;
  HRESULT AddDirtyRect(const RECT* rect) override;

  Device* device() const override { return core_.device(); }
  ULONG ContainerAddRef() override { return AddRef(); }
  ULONG ContainerRelease() override { return Release(); }
  IDirect3DBaseTexture8* ContainerInterface() override { return this; }
  D3DFORMAT format() const { return format_; }
  bool renderTarget() const override { return (core_.usage() & D3DUSAGE_RENDERTARGET) != 0; }
  uint8_t* LevelBits(UINT level) override { return levels_[level].bits.data(); }
  UINT LevelPitch(UINT level) const override { return levels_[level].pitch; }
  void MarkDirty() override {
    dirty_ = true;
    NoteTextureChange();
  }
  // Returns the OpenGL texture with the current pixels; an upload binds it
  // on the active unit. The device's context must be current.
  unsigned PrepareGl() override;
  // The OpenGL texture when it holds the current pixels; 0 when PrepareGl
  // has an upload to do.
  unsigned CurrentGlName() const { return renderTarget() || !dirty_ ? glName_ : 0; }

 private:
  ~Texture();
  struct Level {
    UINT width, height, pitch;
    std::vector<uint8_t> bits;
    std::unique_ptr<Surface> surface;
    bool locked = false;
  };

  std::atomic<ULONG> refs_{1};
  ResourceCore core_;
  D3DFORMAT format_;
  std::vector<Level> levels_;
  DWORD lod_ = 0;
  unsigned glName_ = 0;
  bool dirty_ = true;
};

}  // namespace zelvo::d3d8
