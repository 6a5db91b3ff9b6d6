// The render channel module, "6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16.dll".
#include <cstring>
#include <initializer_list>
#include <new>

#include "ChannelModule.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_Export.h"
#include "Vrc_Links.h"
#include "Vrc_RenderChannel.h"

namespace {

using vrc_links::IsOfType;

class Vrc_RenderChannel : public Nvk_Channel {
 public:
  Vrc_RenderChannel() {
    SetChannelName("Render");
    // The creation count is set before the three slots are filled, and each slot index matches its
    // link constant.
    SetChildCreationCount(3);
    // No link creates a default child; only a camera, a light or an object of the accepted type
    // can be linked on each.
    SetChildCreateType(vrc_links::Numbered(kRenderCameraLink, "Camera", "DX8 Camera", kCameraChannelType, false),
                       kRenderCameraLink);
    SetChildCreateType(vrc_links::Numbered(-1, "Lights", "DX8 Light", kLightChannelType, false), kRenderLightsLink);
    SetChildCreateType(vrc_links::Numbered(-1, "Objects", "DX8 3D Object", kObjectChannelType, false),
                       kRenderObjectsLink);
  }

  void DoDependencyInit(Nvk_List* list) override {
    AddChannelGuidDepend(kCameraChannelType, list);
    AddChannelGuidDepend(kLightChannelType, list);
    AddChannelGuidDepend(kObjectChannelType, list);
  }

  // The objects' module is loaded at run time, never linked.
  void CallChannel() override {
    // CheckRenderCount gates the whole frame; the tests expect a second call in the same frame to
    // draw nothing.
    if (!CheckRenderCount()) return;
    // An empty camera link, or a child of another type there, is skipped, and the lights and
    // objects are still drawn.
    if (Nvk_Channel* camera = GetChildFromLinkPosition(kRenderCameraLink, 0); IsOfType(camera, kCameraChannelType))
      camera->CallChannel();
    CallLights();
    const int objects = GetChildLinkPositionCount(kRenderObjectsLink);
    // The pass is the outer loop, so every object's opaque surfaces come before any transparent
    // ones: a opaque, b opaque, a transparent, b transparent.
    for (bool transparent : {false, true})
      for (int i = 0; i < objects; ++i) {
        Nvk_Channel* object = GetChildFromLinkPosition(kRenderObjectsLink, i);
        // The type is checked before the static_cast, so a child of another type is never drawn
        // through the object class.
        if (!IsOfType(object, kObjectChannelType)) continue;
        auto* placed = static_cast<Vrc_DX8_ObjectChannel*>(object);
        if (transparent)
          placed->DrawTransparentSurfaces();
        else
          placed->DrawSurfaces();
      }
    // The second round of light calls is what switches the lights off again.
    CallLights();
  }

 private:
  // A light toggles with each call: on before the objects, off after them.
  void CallLights() {
    // The link count is read anew on every call, so lights linked between frames are picked up.
    const int lights = GetChildLinkPositionCount(kRenderLightsLink);
    for (int i = 0; i < lights; ++i)
      if (Nvk_Channel* light = GetChildFromLinkPosition(kRenderLightsLink, i); IsOfType(light, kLightChannelType))
        light->CallChannel();
  }
};

}  // namespace

ZELVO_CHANNEL_MODULE(Vrc_RenderChannel, "Render", kRenderChannelType, kRenderChannelType)
