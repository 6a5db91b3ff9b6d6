// The device-use base module, "FDBCD104-40E4-9169-23E6-B913D7EA1E07.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "ChannelInternal.h"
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

// The device's entries are compared as linked (ChannelInternal), never
// through GetChild, which would resolve this channel, once a group file has
// made it a public call or a parameter placeholder, to another one (or read a
// channel that is gone) and leave the entry behind.
Vrc_DX8_D3DDeviceUse::~Vrc_DX8_D3DDeviceUse() {
  if (directGraphics_ == nullptr) return;
  // The stored slot is checked: should the device's list have been changed
  // under it, the channel's own entries are found and emptied, no other.
  if (deviceSlot_ >= 0 && channelInternal.GetInternalChild(directGraphics_, deviceSlot_) == this) {
    directGraphics_->RemoveChild(deviceSlot_);
    return;
  }
  for (int slot = 0; slot < directGraphics_->GetChildCount(); ++slot)
    if (channelInternal.GetInternalChild(directGraphics_, slot) == this) directGraphics_->RemoveChild(slot);
}

void Vrc_DX8_D3DDeviceUse::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kDirectGraphicsType, list); }

void Vrc_DX8_D3DDeviceUse::InvalidateDeviceObjects() {}

void Vrc_DX8_D3DDeviceUse::InvalidateDirectGraphics() {
  directGraphics_ = nullptr;
  deviceSlot_ = -1;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_D3DDeviceUse, "DX8 D3DDeviceUse", kD3DDeviceUseType, kD3DDeviceUseType)
