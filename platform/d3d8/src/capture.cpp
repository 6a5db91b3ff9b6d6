// Frames read back from OpenGL: the current render target for tests, the back
// buffer for presentation and GetFrontBuffer.
#include <cstring>

#include "device.h"
#include "format.h"
#include "surface.h"

namespace zelvo::d3d8 {

bool Device::ReadTarget(std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  if (!target_) return false;
  width = target_->desc().Width;
  height = target_->desc().Height;
  pixels.assign(size_t(width) * height, 0);
  if (!renderer_->ReadColor(target_->glTexture(), int(target_->glLevel()), width, height, pixels.data(),
                            target_->glFace()))
    return false;
  // Formats without alpha read as opaque.
  if (target_->desc().Format != D3DFMT_A8R8G8B8)
    for (auto& p : pixels) p |= 0xFF000000u;
  return true;
}

bool Device::ReadBackBuffer(std::vector<uint32_t>& pixels) {
  ++backBufferReadBacks_;
  pixels.assign(size_t(pp_.BackBufferWidth) * pp_.BackBufferHeight, 0);
  if (!renderer_->ReadColor(backBuffer_->glTexture(), 0, pp_.BackBufferWidth, pp_.BackBufferHeight, pixels.data()))
    return false;
  // The back buffer's formats have no alpha.
  for (auto& p : pixels) p |= 0xFF000000u;
  return true;
}

HRESULT Device::GetFrontBuffer(IDirect3DSurface8* dst) {
  // The last presented frame is the back buffer as it stands (it is not
  // discarded); the copy converts it to the surface's format.
  auto* d = static_cast<Surface*>(dst);
  if (!d || d->desc().Width != pp_.BackBufferWidth || d->desc().Height != pp_.BackBufferHeight || d->IsDepth())
    return D3DERR_INVALIDCALL;
  std::vector<uint32_t> pixels;
  if (!ReadBackBuffer(pixels)) return D3DERR_INVALIDCALL;
  D3DLOCKED_RECT lr;
  if (FAILED(d->LockRect(&lr, nullptr, 0))) return D3DERR_INVALIDCALL;
  const UINT bpp = FindFormat(d->desc().Format)->bytesPerPixel;
  for (UINT y = 0; y < pp_.BackBufferHeight; ++y)
    for (UINT x = 0; x < pp_.BackBufferWidth; ++x)
      EncodeTexel(d->desc().Format, pixels[size_t(y) * pp_.BackBufferWidth + x],
                  static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * bpp);
  d->UnlockRect();
  return D3D_OK;
}

}  // namespace zelvo::d3d8
