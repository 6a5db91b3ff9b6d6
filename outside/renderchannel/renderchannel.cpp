// The render channel module, "6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16.dll".
#include <cstring>
#include <initializer_list>
#include <new>

#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_Export.h"
#include "Vrc_Links.h"
#include "Vrc_RenderChannel.h"

namespace {

ChannelType channelType;

using vrc_links::HasBaseType;

class Vrc_RenderChannel : public Nvk_Channel {
 public:
  Vrc_RenderChannel() {
    SetChannelName("Render");
    SetChildCreationCount(3);
    SetChildCreateType(vrc_links::Numbered(kRenderCameraLink, "Camera", "DX8 Camera", kRenderCameraType, false),
                       kRenderCameraLink);
    SetChildCreateType(vrc_links::Numbered(-1, "Lights", "DX8 Light", kRenderLightType, false), kRenderLightsLink);
    SetChildCreateType(vrc_links::Numbered(-1, "Objects", "DX8 3D Object", kObjectChannelType, false),
                       kRenderObjectsLink);
  }

  void DoDependencyInit(Nvk_List* list) override {
    AddChannelGuidDepend(kRenderCameraType, list);
    AddChannelGuidDepend(kRenderLightType, list);
    AddChannelGuidDepend(kObjectChannelType, list);
  }

  // The objects' module is loaded at run time, never linked.
  void CallChannel() override {
    if (!CheckRenderCount()) return;
    if (Nvk_Channel* camera = GetChildFromLinkPosition(kRenderCameraLink, 0); HasBaseType(camera, kRenderCameraType))
      camera->CallChannel();
    CallLights();
    const int objects = GetChildLinkPositionCount(kRenderObjectsLink);
    for (bool transparent : {false, true})
      for (int i = 0; i < objects; ++i) {
        Nvk_Channel* object = GetChildFromLinkPosition(kRenderObjectsLink, i);
        if (!HasBaseType(object, kObjectChannelType)) continue;
        auto* placed = static_cast<Vrc_DX8_ObjectChannel*>(object);
        if (transparent)
          placed->DrawTransparentSurfaces();
        else
          placed->DrawSurfaces();
      }
    CallLights();
  }

 private:
  // A light toggles with each call: on before the objects, off after them.
  void CallLights() {
    const int lights = GetChildLinkPositionCount(kRenderLightsLink);
    for (int i = 0; i < lights; ++i)
      if (Nvk_Channel* light = GetChildFromLinkPosition(kRenderLightsLink, i); HasBaseType(light, kRenderLightType))
        light->CallChannel();
  }
};

}  // namespace

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Render");
  channelType.typeGuid = kRenderChannelType;
  channelType.baseTypeGuid = kRenderChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_RenderChannel; }
