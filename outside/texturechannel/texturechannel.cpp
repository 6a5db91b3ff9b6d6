// The texture channel module, "EC151005-89A7-58AD-F3C8-2DC8A5A03EB9.dll".
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FilePathFind.h"
#include "NvkChunkReader.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_Chunks.h"
#include "Vrc_DX8_Texture.h"

namespace {

// Bytes per texel of the formats the channel makes; 0 for any other.
uint32_t TexelSize(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
      return 2;
    default:
      return 0;
  }
}

// One texel of the image (blue, green, red, alpha) in format, little-endian.
void StoreTexel(D3DFORMAT format, const uint8_t* bgra, uint8_t* out) {
  const uint32_t b = bgra[0], g = bgra[1], r = bgra[2], a = bgra[3];
  uint32_t value = 0;
  switch (format) {
    case D3DFMT_X8R8G8B8:
      value = 0xFF000000u | r << 16 | g << 8 | b;
      break;
    case D3DFMT_R5G6B5:
      value = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
      break;
    case D3DFMT_A1R5G5B5:
      value = (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
      break;
    case D3DFMT_A4R4G4B4:
      value = (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
      break;
    default:
      value = a << 24 | r << 16 | g << 8 | b;
      break;
  }
  for (uint32_t i = 0; i < TexelSize(format); ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A width x height block of the image from (left, top) into a locked level.
void CopyBlock(const texture_image::Image& image, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
               D3DFORMAT format, const D3DLOCKED_RECT& locked) {
  const uint32_t size = TexelSize(format);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* from = image.pixels.data() + (size_t(top + y) * image.width + left) * 4;
    uint8_t* to = static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y;
    for (uint32_t x = 0; x < width; ++x) StoreTexel(format, from + size_t(x) * 4, to + size_t(x) * size);
  }
}

// "X:\..." or "\\server\...".
bool IsAbsolute(const std::string& path) {
  return (path.size() >= 2 && path[1] == ':') || path.rfind("\\\\", 0) == 0;
}

}  // namespace

Vrc_DX8_Texture::Vrc_DX8_Texture() { SetChannelName("Texture Channel"); }

Vrc_DX8_Texture::~Vrc_DX8_Texture() { InvalidateDeviceObjects(); }

bool Vrc_DX8_Texture::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  vrc_chunks::Write(saver, "TXFN", file_.c_str(), static_cast<uint32_t>(file_.size() + 1));
  if (format_ != D3DFMT_A8R8G8B8) {
    const uint32_t format = format_;
    vrc_chunks::Write(saver, "TXFM", &format, sizeof format);
  }
  if (cube_) {
    const uint32_t cube = 1;
    vrc_chunks::Write(saver, "TXCB", &cube, sizeof cube);
  }
  return true;
}

bool Vrc_DX8_Texture::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  std::string name;
  const bool named = reader.Text("TXFN", name, MAX_PATH) == NvkChunkRead::Copied && !name.empty();
  uint32_t format = D3DFMT_A8R8G8B8;
  if (vrc_chunks::Read(loader, "TXFM", &format, sizeof format) && !SetTextureFormat(static_cast<D3DFORMAT>(format))) {
    if (engine) engine->error(("Texture Channel: unknown texture format " + std::to_string(format)).c_str());
  }
  uint32_t cube = 0;
  if (vrc_chunks::Read(loader, "TXCB", &cube, sizeof cube)) SetCubeTexture(cube != 0);
  if (!named) return true;
  file_ = name;
  std::string path = name;
  const char* groupFile = group ? group->GetChannelGroupFileName() : nullptr;
  if (!IsAbsolute(name) && groupFile != nullptr && *groupFile != '\0') {
    FilePathFind find;
    find.SetSourcePath(groupFile);
    if (const char* complete = find.GetCompleteFilePath(name.c_str())) path = complete;
  }
  Load(path);
  return true;  // a missing image leaves the channel without a texture, not the group unloaded
}

void Vrc_DX8_Texture::InvalidateDeviceObjects() {
  if (texture_ != nullptr) texture_->Release();
  texture_ = nullptr;
  if (cubeTexture_ != nullptr) cubeTexture_->Release();
  cubeTexture_ = nullptr;
}

bool Vrc_DX8_Texture::SetTextureFile(const char* file) {
  file_ = file ? file : "";
  return Load(file_);
}

const char* Vrc_DX8_Texture::GetTextureFile() { return file_.c_str(); }

bool Vrc_DX8_Texture::Load(const std::string& path) {
  InvalidateDeviceObjects();
  image_ = {};
  crossReported_ = false;
  NvkFileLoader loader(engine);
  if (!loader.LoadFile(path.c_str())) {
    if (engine) engine->error(("Texture Channel: cannot read the image " + path).c_str());
    return false;
  }
  std::string error;
  texture_image::Image image;
  const auto* data = reinterpret_cast<const uint8_t*>(loader.GetBuffer());
  if (!texture_image::Decode(data, static_cast<size_t>(loader.GetBufferSize()), image, error)) {
    if (engine) engine->error(("Texture Channel: " + path + ": " + error).c_str());
    return false;
  }
  image_ = std::move(image);
  return true;
}

// The device channel's module is loaded at run time, never linked.
IDirect3DTexture8* Vrc_DX8_Texture::GetTexture() {
  if (cube_ || texture_ != nullptr || image_.pixels.empty() || directGraphics_ == nullptr) return texture_;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr) return nullptr;
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(device->CreateTexture(image_.width, image_.height, 1, 0, format_, D3DPOOL_MANAGED, &texture)))
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  CopyBlock(image_, 0, 0, image_.width, image_.height, format_, locked);
  texture->UnlockRect(0);
  texture_ = texture;
  return texture_;
}

uint32_t Vrc_DX8_Texture::CrossFace() {
  const uint32_t face = image_.width / 4;
  if (face > 0 && image_.width == face * 4 && image_.height == face * 3) return face;
  if (!crossReported_ && !image_.pixels.empty() && engine)
    engine->error(("Texture Channel: " + file_ + ": a cube texture needs a cross image 4 x 3 faces large, not " +
                   std::to_string(image_.width) + " x " + std::to_string(image_.height))
                      .c_str());
  crossReported_ = true;
  return 0;
}

IDirect3DCubeTexture8* Vrc_DX8_Texture::GetCubeTexture() {
  if (!cube_ || cubeTexture_ != nullptr || image_.pixels.empty() || directGraphics_ == nullptr) return cubeTexture_;
  const uint32_t face = CrossFace();
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (face == 0 || device == nullptr) return nullptr;
  IDirect3DCubeTexture8* texture = nullptr;
  if (FAILED(device->CreateCubeTexture(face, 1, 0, format_, D3DPOOL_MANAGED, &texture))) return nullptr;
  // Column and row of each face in the cross, in D3DCUBEMAP_FACES order.
  constexpr uint32_t kPlaces[6][2] = {{2, 1}, {0, 1}, {1, 0}, {1, 2}, {1, 1}, {3, 1}};
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT locked{};
    if (FAILED(texture->LockRect(static_cast<D3DCUBEMAP_FACES>(f), 0, &locked, nullptr, 0))) {
      texture->Release();
      return nullptr;
    }
    CopyBlock(image_, kPlaces[f][0] * face, kPlaces[f][1] * face, face, face, format_, locked);
    texture->UnlockRect(static_cast<D3DCUBEMAP_FACES>(f), 0);
  }
  cubeTexture_ = texture;
  return cubeTexture_;
}

void Vrc_DX8_Texture::SetTexture(int stage) {
  if (directGraphics_ == nullptr || stage < 0) return;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr) return;
  IDirect3DBaseTexture8* texture = nullptr;
  if (cube_)
    texture = GetCubeTexture();
  else
    texture = GetTexture();
  device->SetTexture(static_cast<DWORD>(stage), texture);
}

D3DSURFACE_DESC Vrc_DX8_Texture::GetTextureDescription(int level) {
  D3DSURFACE_DESC description{};
  if (level < 0) return description;
  if (cube_) {
    IDirect3DCubeTexture8* texture = GetCubeTexture();
    if (texture != nullptr && static_cast<DWORD>(level) < texture->GetLevelCount())
      texture->GetLevelDesc(static_cast<UINT>(level), &description);
    return description;
  }
  IDirect3DTexture8* texture = GetTexture();
  if (texture != nullptr && static_cast<DWORD>(level) < texture->GetLevelCount())
    texture->GetLevelDesc(static_cast<UINT>(level), &description);
  return description;
}

IDirect3DTexture8* Vrc_DX8_Texture::CreateTumbNailTexture(int width, int height) {
  if (image_.pixels.empty() || directGraphics_ == nullptr || width < 1 || height < 1 ||
      width > int(texture_image::kMaxSide) || height > int(texture_image::kMaxSide))
    return nullptr;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr) return nullptr;
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(device->CreateTexture(UINT(width), UINT(height), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  for (uint32_t y = 0; y < uint32_t(height); ++y) {
    const uint32_t sy = uint32_t(uint64_t(y) * image_.height / uint32_t(height));
    auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y;
    for (uint32_t x = 0; x < uint32_t(width); ++x) {
      const uint32_t sx = uint32_t(uint64_t(x) * image_.width / uint32_t(width));
      std::memcpy(row + size_t(x) * 4, image_.pixels.data() + (size_t(sy) * image_.width + sx) * 4, 4);
    }
  }
  texture->UnlockRect(0);
  return texture;
}

int Vrc_DX8_Texture::GetDesiredWidth() { return static_cast<int>(image_.width); }

int Vrc_DX8_Texture::GetDesiredHeight() { return static_cast<int>(image_.height); }

bool Vrc_DX8_Texture::SetTextureFormat(D3DFORMAT format) {
  if (TexelSize(format) == 0) return false;
  if (format != format_) InvalidateDeviceObjects();
  format_ = format;
  return true;
}

D3DFORMAT Vrc_DX8_Texture::GetTextureFormat() { return format_; }

void Vrc_DX8_Texture::SetCubeTexture(bool cube) {
  if (cube != cube_) InvalidateDeviceObjects();
  cube_ = cube;
}

bool Vrc_DX8_Texture::IsCubeTexture() { return cube_; }

ZELVO_CHANNEL_MODULE(Vrc_DX8_Texture, "Texture Channel", kTextureChannelType, kTextureChannelType)
