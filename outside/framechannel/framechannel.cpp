// The frame channel module, "FFA57F4F-489D-4911-995E-60198C36A168.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_Export.h"
#include "Vrc_FrameChannel.h"
#include "Vrc_Links.h"

namespace {

using vrc_links::IsOfType;

class Vrc_FrameChannel : public Nvk_Channel {
 public:
  Vrc_FrameChannel() {
    SetChannelName("Frame");
    SetChildCreationCount(2);
    ChildCreation colour;
    std::strcpy(colour.acceptedType.name, "Colour");
    colour.acceptedType.typeGuid = kColorChannelType;
    colour.requestLink = kFrameClearColourLink;
    std::strcpy(colour.linkName, "Clear Colour");
    SetChildCreateType(colour, kFrameClearColourLink);
    ChildCreation children;  // any type, a list
    std::strcpy(children.linkName, "Children");
    SetChildCreateType(children, kFrameChildrenLink);
  }

  void DoDependencyInit(Nvk_List* list) override {
    AddChannelGuidDepend(kDirectGraphicsType, list);
    AddChannelGuidDepend(kColorChannelType, list);
  }

  void CallChannel() override {
    if (!CheckRenderCount()) return;
    Vrc_DX8_DirectGraphicsChannel* graphics = Graphics();
    IDirect3DDevice8* device = graphics != nullptr ? graphics->GetDirect3dDevice() : nullptr;
    if (device != nullptr) {
      DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
      if (graphics->GetUseStencilBuffer()) flags |= D3DCLEAR_STENCIL;
      device->Clear(0, nullptr, flags, ClearColour(), 1.0f, 0);
      device->BeginScene();
    }
    const int count = GetChildLinkPositionCount(kFrameChildrenLink);
    for (int i = 0; i < count; ++i)
      if (Nvk_Channel* child = GetChildFromLinkPosition(kFrameChildrenLink, i)) child->CallChannel();
    // A child may have reset or lost the device meanwhile.
    device = graphics != nullptr ? graphics->GetDirect3dDevice() : nullptr;
    if (device == nullptr) return;
    device->EndScene();
    if (device->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) graphics->ResetDevice();
  }

 private:
  Vrc_DX8_DirectGraphicsChannel* Graphics() {
    if (graphics_ == nullptr) graphics_ = FindDeviceChannel(engine);
    return graphics_;
  }

  D3DCOLOR ClearColour() {
    Nvk_Channel* colour = GetChildFromLinkPosition(kFrameClearColourLink, 0);
    if (!IsOfType(colour, kColorChannelType)) return 0xFF000000u;
    colour->CallChannel();
    return static_cast<Vrc_ColorChannel*>(colour)->GetColor();
  }

  // The engine's unique device channel, which outlives every group channel.
  Vrc_DX8_DirectGraphicsChannel* graphics_ = nullptr;
};

}  // namespace

ZELVO_CHANNEL_MODULE(Vrc_FrameChannel, "Frame", kFrameChannelType, kFrameChannelType)
