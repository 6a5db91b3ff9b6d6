// IDirect3DCubeTexture8: six faces of a mip chain kept in CPU memory and
// uploaded to an OpenGL cube map when a draw first uses it after a change.
// Direct3D's faces and OpenGL's share their order (+x, -x, +y, -y, +z, -z)
// and their texel layout, so rows go up as they are stored.
#pragma once

#include <memory>
#include <vector>

#include "resource.h"
#include "surface.h"

namespace zelvo::d3d8 {

class CubeTexture final : public IDirect3DCubeTexture8, public LevelContainer {
 public:
  CubeTexture(Device* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  ZELVO_D3D8_REFCOUNT(CubeTexture)
  ZELVO_D3D8_RESOURCE(D3DRTYPE_CUBETEXTURE)
  DWORD SetLOD(DWORD lod) override;
  DWORD GetLOD() override { return lod_; }
  DWORD GetLevelCount() override { return levelCount_; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface8** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
  HRESULT AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* rect) override;

  Device* device() const override { return core_.device(); }
  ULONG ContainerAddRef() override { return AddRef(); }
  ULONG ContainerRelease() override { return Release(); }
  IDirect3DBaseTexture8* ContainerInterface() override { return this; }
  bool renderTarget() const override { return (core_.usage() & D3DUSAGE_RENDERTARGET) != 0; }
  uint8_t* LevelBits(UINT sub) override { return subs_[sub].bits.data(); }
  UINT LevelPitch(UINT sub) const override { return subs_[sub].pitch; }
  void MarkDirty() override {
    dirty_ = true;
    NoteTextureChange();
  }
  int GlFace(UINT sub) const override { return int(sub / levelCount_); }
  UINT GlLevel(UINT sub) const override { return sub % levelCount_; }
  // Render targets keep their pixels in OpenGL only.
  unsigned PrepareGl() override;
  // The OpenGL texture when it holds the current pixels; 0 when PrepareGl
  // has an upload to do.
  unsigned CurrentGlName() const { return renderTarget() || !dirty_ ? glName_ : 0; }

 private:
  ~CubeTexture();
  // Face f's level l is sub-resource f * levelCount_ + l.
  struct Sub {
    UINT edge, pitch;
    std::vector<uint8_t> bits;
    std::unique_ptr<Surface> surface;
  };
  Sub* Find(D3DCUBEMAP_FACES face, UINT level);

  std::atomic<ULONG> refs_{1};
  ResourceCore core_;
  D3DFORMAT format_;
  UINT levelCount_ = 0;
  std::vector<Sub> subs_;
  DWORD lod_ = 0;
  unsigned glName_ = 0;
  bool dirty_ = true;
};

}  // namespace zelvo::d3d8
