#include "d3dx8tex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace {

constexpr UINT kDefaultSize = 256;

bool IsDxt(D3DFORMAT f) {
  return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

UINT RoundUpToPowerOfTwo(UINT value) {
  UINT power = 1;
  while (power < value && power < 0x80000000u) power <<= 1;
  return power;
}

// The formats tried, best first, when the requested one is not available.
constexpr D3DFORMAT kWithAlpha[] = {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A1R5G5B5};
constexpr D3DFORMAT kOpaque[] = {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A8R8G8B8};
constexpr D3DFORMAT kLuminance[] = {D3DFMT_A8L8, D3DFMT_L8, D3DFMT_A8R8G8B8};
constexpr D3DFORMAT kBump[] = {D3DFMT_Q8W8V8U8, D3DFMT_V8U8, D3DFMT_X8L8V8U8, D3DFMT_L6V5U5, D3DFMT_V16U16};

std::span<const D3DFORMAT> Alternatives(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A1R5G5B5: case D3DFMT_A4R4G4B4: case D3DFMT_A8R3G3B2: case D3DFMT_A8:
      return kWithAlpha;
    case D3DFMT_X8R8G8B8: case D3DFMT_R8G8B8: case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_X4R4G4B4:
    case D3DFMT_R3G3B2:
      return kOpaque;
    case D3DFMT_L8: case D3DFMT_A8L8: case D3DFMT_A4L4:
      return kLuminance;
    case D3DFMT_V8U8: case D3DFMT_L6V5U5: case D3DFMT_X8L8V8U8: case D3DFMT_Q8W8V8U8: case D3DFMT_V16U16:
    case D3DFMT_W11V11U10:
      return kBump;
    default:
      return {};
  }
}

HRESULT ChooseFormat(IDirect3DDevice8* device, DWORD usage, D3DFORMAT& format) {
  IDirect3D8* d3d = nullptr;
  D3DDEVICE_CREATION_PARAMETERS creation{};
  D3DDISPLAYMODE mode{};
  if (FAILED(device->GetCreationParameters(&creation)) || FAILED(device->GetDisplayMode(&mode)) ||
      FAILED(device->GetDirect3D(&d3d)))
    return D3DERR_INVALIDCALL;
  auto available = [&](D3DFORMAT candidate) {
    return SUCCEEDED(d3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format, usage,
                                            D3DRTYPE_TEXTURE, candidate));
  };
  HRESULT result = D3D_OK;
  if (!available(format)) {
    result = D3DERR_NOTAVAILABLE;
    for (D3DFORMAT candidate : Alternatives(format))
      if (available(candidate)) {
        format = candidate;
        result = D3D_OK;
        break;
      }
  }
  d3d->Release();
  return result;
}

}  // namespace

HRESULT D3DXCheckTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* width, UINT* height, UINT* mipLevels,
                                     DWORD usage, D3DFORMAT* format, D3DPOOL pool) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps{};
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;

  D3DFORMAT chosen = format != nullptr ? *format : D3DFMT_UNKNOWN;
  if (chosen == D3DFMT_UNKNOWN || static_cast<UINT>(chosen) == D3DX_DEFAULT) chosen = D3DFMT_A8R8G8B8;
  HRESULT result = ChooseFormat(device, usage, chosen);
  if (FAILED(result)) return result;

  auto size = [](const UINT* given) {
    if (given == nullptr || *given == D3DX_DEFAULT) return kDefaultSize;
    return std::max(*given, 1u);
  };
  UINT w = size(width), h = size(height);
  UINT levels = mipLevels != nullptr ? *mipLevels : 0;
  // Conditional non-power-of-two support covers textures without mipmaps only.
  const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) &&
                    (!(caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || levels != 1);
  if (pow2) w = RoundUpToPowerOfTwo(w), h = RoundUpToPowerOfTwo(h);
  if (caps.MaxTextureWidth != 0) w = std::min(w, static_cast<UINT>(caps.MaxTextureWidth));
  if (caps.MaxTextureHeight != 0) h = std::min(h, static_cast<UINT>(caps.MaxTextureHeight));
  if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) w = h = std::max(w, h);
  if (IsDxt(chosen)) w = (w + 3) & ~3u, h = (h + 3) & ~3u;

  UINT chain = 1;
  for (UINT s = std::max(w, h); s > 1; s >>= 1) ++chain;
  if (levels == 0 || levels == D3DX_DEFAULT || levels > chain) levels = chain;
  if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)) levels = 1;

  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (mipLevels != nullptr) *mipLevels = levels;
  if (format != nullptr) *format = chosen;
  return D3D_OK;
}

HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE8 device, UINT width, UINT height, UINT mipLevels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE8* texture) {
  if (texture == nullptr) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  HRESULT result = D3DXCheckTextureRequirements(device, &width, &height, &mipLevels, usage, &format, pool);
  if (FAILED(result)) return result;
  return device->CreateTexture(width, height, mipLevels, usage, format, pool, texture);
}

HRESULT D3DXCheckCubeTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* size, UINT* mipLevels, DWORD usage,
                                         D3DFORMAT* format, D3DPOOL pool) {
  if (device == nullptr) return D3DERR_INVALIDCALL;
  D3DCAPS8 caps{};
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
  UINT w = size != nullptr ? *size : D3DX_DEFAULT, h = w;
  UINT levels = mipLevels != nullptr ? *mipLevels : 0;
  const UINT asked = levels;
  HRESULT result = D3DXCheckTextureRequirements(device, &w, &h, &levels, usage, format, pool);
  if (FAILED(result)) return result;
  UINT edge = std::max(w, h);
  if (caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP_POW2) edge = RoundUpToPowerOfTwo(edge);
  if (caps.MaxTextureWidth != 0) edge = std::min(edge, static_cast<UINT>(caps.MaxTextureWidth));
  UINT chain = 1;
  for (UINT s = edge; s > 1; s >>= 1) ++chain;
  levels = asked == 0 || asked == D3DX_DEFAULT || asked > chain ? chain : asked;
  if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP)) levels = 1;
  if (size != nullptr) *size = edge;
  if (mipLevels != nullptr) *mipLevels = levels;
  return D3D_OK;
}

HRESULT D3DXCreateCubeTexture(LPDIRECT3DDEVICE8 device, UINT size, UINT mipLevels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, LPDIRECT3DCUBETEXTURE8* cubeTexture) {
  if (cubeTexture == nullptr) return D3DERR_INVALIDCALL;
  *cubeTexture = nullptr;
  HRESULT result = D3DXCheckCubeTextureRequirements(device, &size, &mipLevels, usage, &format, pool);
  if (FAILED(result)) return result;
  return device->CreateCubeTexture(size, mipLevels, usage, format, pool, cubeTexture);
}

namespace {

DWORD Unsigned(float value, DWORD max) {
  return static_cast<DWORD>(std::lround(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(max)));
}
DWORD Signed(float value) {
  return static_cast<DWORD>(static_cast<uint8_t>(static_cast<int8_t>(std::lround(std::clamp(value, -1.0f, 1.0f) * 127.0f))));
}

// One texel in the format's bytes; 0 for a format that cannot be filled.
UINT Encode(D3DFORMAT format, const D3DXVECTOR4& c, BYTE* texel) {
  DWORD bits = 0;
  UINT bytes = 2;
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      bits = (format == D3DFMT_X8R8G8B8 ? 0xFFu : Unsigned(c.w, 255)) << 24 | Unsigned(c.x, 255) << 16 |
             Unsigned(c.y, 255) << 8 | Unsigned(c.z, 255);
      bytes = 4;
      break;
    case D3DFMT_R5G6B5: bits = Unsigned(c.x, 31) << 11 | Unsigned(c.y, 63) << 5 | Unsigned(c.z, 31); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      bits = (format == D3DFMT_X1R5G5B5 ? 1u : Unsigned(c.w, 1)) << 15 | Unsigned(c.x, 31) << 10 |
             Unsigned(c.y, 31) << 5 | Unsigned(c.z, 31);
      break;
    case D3DFMT_A4R4G4B4:
      bits = Unsigned(c.w, 15) << 12 | Unsigned(c.x, 15) << 8 | Unsigned(c.y, 15) << 4 | Unsigned(c.z, 15);
      break;
    case D3DFMT_V8U8: bits = Signed(c.y) << 8 | Signed(c.x); break;
    case D3DFMT_Q8W8V8U8:
      bits = Signed(c.w) << 24 | Signed(c.z) << 16 | Signed(c.y) << 8 | Signed(c.x);
      bytes = 4;
      break;
    default: return 0;
  }
  std::memcpy(texel, &bits, bytes);  // little-endian, as the formats are laid out
  return bytes;
}

}  // namespace

HRESULT D3DXFillTexture(LPDIRECT3DTEXTURE8 texture, LPD3DXFILL2D function, LPVOID data) {
  if (texture == nullptr || function == nullptr) return D3DERR_INVALIDCALL;
  const DWORD levels = texture->GetLevelCount();
  for (DWORD level = 0; level < levels; ++level) {
    D3DSURFACE_DESC desc{};
    if (FAILED(texture->GetLevelDesc(level, &desc))) return D3DERR_INVALIDCALL;
    BYTE probe[4];
    if (Encode(desc.Format, D3DXVECTOR4(), probe) == 0) return D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(level, &locked, nullptr, 0))) return D3DERR_INVALIDCALL;
    const D3DXVECTOR2 texelSize(1.0f / static_cast<float>(desc.Width), 1.0f / static_cast<float>(desc.Height));
    for (UINT y = 0; y < desc.Height; ++y) {
      BYTE* row = static_cast<BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
      for (UINT x = 0; x < desc.Width; ++x) {
        const D3DXVECTOR2 coord((static_cast<float>(x) + 0.5f) * texelSize.x, (static_cast<float>(y) + 0.5f) * texelSize.y);
        D3DXVECTOR4 color;
        function(&color, &coord, &texelSize, data);
        row += Encode(desc.Format, color, row);
      }
    }
    texture->UnlockRect(level);
  }
  return D3D_OK;
}
