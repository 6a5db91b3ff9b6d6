// The light manager module, "4F7AB307-997D-7F53-23D3-6CFBE9B0EF0D.dll".
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_Light.h"
#include "Vrc_DX8_LightInstanceChannel.h"
#include "Vrc_Links.h"

// The device channel is looked up once, here; while graphics_ is null, Device() returns null, so
// EnableLight and DisableLight only update slots_ and the light's ID.
Vrc_DX8_Light::Vrc_DX8_Light() : graphics_(nullptr) {
  SetChannelName("DX8 Light Manager");
  graphics_ = FindDeviceChannel(engine);
}

Vrc_DX8_Light::~Vrc_DX8_Light() = default;

void Vrc_DX8_Light::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kDirectGraphicsType, list); }

void Vrc_DX8_Light::EnableLight(Vrc_DX8_LightInstanceChannel* light) {
  if (light == nullptr) return;
  // The search order decides the index: the light's own slot first, so a light enabled twice keeps
  // its index; then the lowest free slot; then a new slot at the end. Example: with slots {L1,
  // null, L3}, a new L4 takes index 1, and a later L5 is appended at index 3.
  auto slot = std::find(slots_.begin(), slots_.end(), light);
  if (slot == slots_.end()) slot = std::find(slots_.begin(), slots_.end(), nullptr);
  if (slot == slots_.end()) slot = slots_.insert(slots_.end(), nullptr);
  *slot = light;
  const DWORD index = static_cast<DWORD>(slot - slots_.begin());
  light->SetLightID(static_cast<int>(index));
  const D3DLIGHT8 record = light->GetLightInfo();
  // Without a device, the light still keeps its slot and ID, but no device light is set.
  if (IDirect3DDevice8* device = Device()) {
    device->SetLight(index, &record);
    device->LightEnable(index, TRUE);
  }
}

void Vrc_DX8_Light::DisableLight(Vrc_DX8_LightInstanceChannel* light) {
  const auto slot = std::find(slots_.begin(), slots_.end(), light);
  // The null test must come before any write: find(nullptr) would match a free slot.
  if (light == nullptr || slot == slots_.end()) return;
  *slot = nullptr;
  // The slot is cleared, not erased, so the other lights keep their indexes.
  if (IDirect3DDevice8* device = Device()) device->LightEnable(static_cast<DWORD>(slot - slots_.begin()), FALSE);
}

int Vrc_DX8_Light::GetEnabledLightCount() {
  // Freed slots stay in the vector, so the size alone would overcount. Example: {L1, null, L3}
  // gives 3 - 1 = 2.
  return static_cast<int>(slots_.size() - static_cast<size_t>(std::count(slots_.begin(), slots_.end(), nullptr)));
}

IDirect3DDevice8* Vrc_DX8_Light::Device() {
  return graphics_ ? graphics_->GetDirect3dDevice() : nullptr;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_Light, "DX8 Light Manager", kLightManagerType, kLightManagerType)
