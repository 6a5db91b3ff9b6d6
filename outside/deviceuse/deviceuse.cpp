// The device-use base module, "FDBCD104-40E4-9169-23E6-B913D7EA1E07.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "Vrc_DX8_D3DDeviceUse.h"

Vrc_DX8_D3DDeviceUse::Vrc_DX8_D3DDeviceUse() : directGraphics_(nullptr), deviceSlot_(-1) {
  SetChannelName("DX8 D3DDeviceUse");
  directGraphics_ = FindDeviceChannel(engine);
  if (directGraphics_ == nullptr) {
    if (engine != nullptr) engine->error("Couldn't initialize Direct Graphics !");
    return;
  }
  deviceSlot_ = directGraphics_->SetChild(this, -1, -1);
}

Vrc_DX8_D3DDeviceUse::~Vrc_DX8_D3DDeviceUse() {
  if (directGraphics_ == nullptr || deviceSlot_ < 0) return;
  // The stored slot is checked: should the device's list have been changed
  // under it, the channel's own entry is found and emptied, no other.
  if (directGraphics_->GetChild(deviceSlot_) != this) {
    deviceSlot_ = -1;
    for (int slot = 0; slot < directGraphics_->GetChildCount(); ++slot)
      if (directGraphics_->GetChild(slot) == this) deviceSlot_ = slot;
  }
  if (deviceSlot_ >= 0) directGraphics_->RemoveChild(deviceSlot_);
}

void Vrc_DX8_D3DDeviceUse::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kDirectGraphicsType, list); }

void Vrc_DX8_D3DDeviceUse::InvalidateDeviceObjects() {}

void Vrc_DX8_D3DDeviceUse::InvalidateDirectGraphics() {
  directGraphics_ = nullptr;
  deviceSlot_ = -1;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_D3DDeviceUse, "DX8 D3DDeviceUse", kD3DDeviceUseType, kD3DDeviceUseType)
