// The texture channel module, "EC151005-89A7-58AD-F3C8-2DC8A5A03EB9.dll".
#include <cstring>
#include <new>

#include "FilePathFind.h"
#include "NvkChunkReader.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_Chunks.h"
#include "Vrc_DX8_Texture.h"

namespace {

ChannelType channelType;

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
  return true;
}

bool Vrc_DX8_Texture::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  std::string name;
  if (reader.Text("TXFN", name, MAX_PATH) != NvkChunkRead::Copied || name.empty()) return true;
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
}

bool Vrc_DX8_Texture::SetTextureFile(const char* file) {
  file_ = file ? file : "";
  return Load(file_);
}

const char* Vrc_DX8_Texture::GetTextureFile() { return file_.c_str(); }

bool Vrc_DX8_Texture::Load(const std::string& path) {
  InvalidateDeviceObjects();
  image_ = {};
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
VRC_UNCHECKED_CALL IDirect3DTexture8* Vrc_DX8_Texture::GetTexture() {
  if (texture_ != nullptr || image_.pixels.empty() || directGraphics_ == nullptr) return texture_;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr) return nullptr;
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(device->CreateTexture(image_.width, image_.height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) {
    texture->Release();
    return nullptr;
  }
  const size_t row = size_t(image_.width) * 4;
  for (uint32_t y = 0; y < image_.height; ++y)
    std::memcpy(static_cast<uint8_t*>(locked.pBits) + size_t(locked.Pitch) * y, image_.pixels.data() + row * y, row);
  texture->UnlockRect(0);
  texture_ = texture;
  return texture_;
}

VRC_UNCHECKED_CALL void Vrc_DX8_Texture::SetTexture(int stage) {
  if (directGraphics_ == nullptr || stage < 0) return;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr) return;
  device->SetTexture(static_cast<DWORD>(stage), GetTexture());
}

D3DSURFACE_DESC Vrc_DX8_Texture::GetTextureDescription(int level) {
  D3DSURFACE_DESC description{};
  IDirect3DTexture8* texture = GetTexture();
  if (texture != nullptr && level >= 0 && static_cast<DWORD>(level) < texture->GetLevelCount())
    texture->GetLevelDesc(static_cast<UINT>(level), &description);
  return description;
}

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Texture Channel");
  channelType.typeGuid = kTextureChannelType;
  channelType.baseTypeGuid = kTextureChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_DX8_Texture; }
