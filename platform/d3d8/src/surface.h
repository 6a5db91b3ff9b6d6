// IDirect3DSurface8: a level of a texture, the device's back buffer and depth
// buffer, or a surface of its own (image surface, render target, depth
// stencil). Levels and the device's own surfaces count their references on
// their container, as Direct3D 8 does.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "resource.h"
#include "texture_changes.h"

namespace zelvo::d3d8 {

class Texture;

// What holds the pixels of a texture's surfaces: a texture, or a cube texture
// whose surfaces are numbered face by face.
class LevelContainer {
 public:
  virtual ~LevelContainer() = default;
  virtual Device* device() const = 0;
  virtual ULONG ContainerAddRef() = 0;
  virtual ULONG ContainerRelease() = 0;
  // The container as the interface GetContainer hands out.
  virtual IDirect3DBaseTexture8* ContainerInterface() = 0;
  virtual bool renderTarget() const = 0;
  virtual unsigned PrepareGl() = 0;
  virtual uint8_t* LevelBits(UINT sub) = 0;
  virtual UINT LevelPitch(UINT sub) const = 0;
  virtual void MarkDirty() = 0;
  // Where a sub-resource lies in the OpenGL texture: the cube face (-1: a
  // 2D texture) and the mip level.
  virtual int GlFace(UINT sub) const { (void)sub; return -1; }
  virtual UINT GlLevel(UINT sub) const { return sub; }
};

// The surfaces a device makes apart from texture levels.
enum class SurfaceKind {
  kBackBuffer,      // the device's own, counted on the device
  kAutoDepthStencil,  // the device's own, counted on the device
  kRenderTarget,
  kDepthStencil,
  kImage,  // system memory, for CopyRects and GetFrontBuffer
};

class Surface final : public IDirect3DSurface8 {
 public:
  // A surface of `kind` with its OpenGL storage where it needs one; NULL with
  // `*result` set for a size or format the kind does not take.
  static Surface* Create(Device* device, SurfaceKind kind, UINT width, UINT height, D3DFORMAT format,
                         HRESULT* result);

  // A level of a texture: the pixels live in the texture.
  Surface(LevelContainer* container, UINT level, const D3DSURFACE_DESC& desc);
  ~Surface();

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice8** device) override;
  HRESULT SetPrivateData(REFGUID g, const void* p, DWORD s, DWORD f) override;
  HRESULT GetPrivateData(REFGUID g, void* p, DWORD* s) override;
  HRESULT FreePrivateData(REFGUID g) override;
  HRESULT GetContainer(REFIID riid, void** container) override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  const D3DSURFACE_DESC& desc() const { return desc_; }
  UINT level() const { return level_; }
  // The cube face (-1 for none) and mip level of the OpenGL texture.
  int glFace() const { return container_ ? container_->GlFace(level_) : -1; }
  UINT glLevel() const { return container_ ? container_->GlLevel(level_) : level_; }
  bool implicit() const { return implicit_; }
  bool IsDepth() const;
  // The OpenGL objects that hold a render target's or depth buffer's pixels.
  unsigned glTexture() const;
  unsigned glRenderbuffer() const { return glRenderbuffer_; }
  // CPU pixels of levels and image surfaces; NULL for OpenGL-held surfaces.
  uint8_t* Bits();
  UINT Pitch() const;
  // Creates the OpenGL storage of a render target or depth surface.
  bool CreateGlStorage();
  void ReleaseGlStorage();

 private:
  Surface(Device* device, const D3DSURFACE_DESC& desc, bool implicit);

  Device* device_;
  LevelContainer* container_ = nullptr;
  UINT level_ = 0;
  bool implicit_ = false;
  std::atomic<ULONG> refs_{1};
  std::optional<ResourceCore> core_;  // only for a surface of its own
  D3DSURFACE_DESC desc_{};
  std::vector<uint8_t> bits_;        // image surfaces
  unsigned glTexture_ = 0;           // colour render targets and the back buffer
  unsigned glRenderbuffer_ = 0;      // depth stencil surfaces
  std::vector<uint8_t> lockCopy_;    // pixels of a locked OpenGL surface
  bool locked_ = false;
  DWORD lockFlags_ = 0;
};

}  // namespace zelvo::d3d8
