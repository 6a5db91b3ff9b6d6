// The demo channel module, "FAD7A08D-59D4-425F-BB2C-F08CC58B0771.dll".
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DemoChannel.h"
#include "Vrc_Export.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_StringChannel.h"
#include "Vrc_VectorChannel.h"

namespace {

ChannelType TypeOf(const GUID& id) {
  ChannelType type;
  type.typeGuid = id;
  type.baseTypeGuid = id;
  return type;
}

using vrc_links::IsOfType;

class Vrc_DemoChannel : public Nvk_Channel {
 public:
  Vrc_DemoChannel() {
    SetChildCreationCount(kDemoLinkCount);
    const ChannelType value = TypeOf(kValueChannelType), vector = TypeOf(kVectorChannelType);
    AddLink(kDemoFrameLink, "Frame", value, true, true);
    AddLink(kDemoValuesLink, "Values", value, false);
    AddLink(kDemoColourLink, "Colour", vector, true);
    AddLink(kDemoCaptionLink, "Caption", TypeOf(kStringChannelType), true);
    AddLink(kDemoTurnsLink, "Turns", vector, false);
    AddLink(kDemoSceneTurnLink, "Scene Turn", vector, true);
    AddLink(kDemoYawLink, "Yaw", value, false);
    AddLink(kDemoPitchLink, "Pitch", value, false);
    AddLink(kDemoDragLink, "Drag", value, true);
    AddLink(kDemoDragXLink, "Drag X", value, true);
    AddLink(kDemoPicksLink, "Picks", value, false);
    AddLink(kDemoHighlightsLink, "Highlights", TypeOf(kMaterialChannelType), false);
  }

  ~Vrc_DemoChannel() override {
    if (frames > 0 && engine != nullptr)
      engine->info(kDemoFramesRunText, static_cast<int>(std::min<long long>(frames, INT_MAX)));
  }

  // The value, vector and text channels are other modules' classes, reached through their
  // virtual table only.
  void CallChannel() override {
    if (!CheckRenderCount()) return;
    ++frames;
    const int values = GetChildLinkPositionCount(kDemoValuesLink);
    if (frames == 1 && engine != nullptr) engine->info(kDemoFirstFrameText, values);
    if (Nvk_Channel* frame = GetChildFromLinkPosition(kDemoFrameLink, 0); frame != nullptr && IsOfType(frame, kValueChannelType)) {
      frame->CallChannel();
      static_cast<Vrc_FloatChannel*>(frame)->SetFloat(static_cast<float>(frames));
    }
    if (Nvk_Channel* colour = GetChildFromLinkPosition(kDemoColourLink, 0);
        colour != nullptr && IsOfType(colour, kVectorChannelType)) {
      const DemoColour c = DemoColourOfFrame(frames);
      static_cast<Vrc_VectorChannel*>(colour)->SetVector(D3DXVECTOR3(c.red, c.green, c.blue));
    }
    if (Nvk_Channel* caption = GetChildFromLinkPosition(kDemoCaptionLink, 0);
        caption != nullptr && IsOfType(caption, kStringChannelType))
      static_cast<Vrc_StringChannel*>(caption)->SetString(DemoCaptionOfFrame(frames).c_str());
    for (int i = 0; i < values; ++i)
      if (Nvk_Channel* value = GetChildFromLinkPosition(kDemoValuesLink, i)) value->CallChannel();
    const int turns = GetChildLinkPositionCount(kDemoTurnsLink);
    for (int i = 0; i < turns; ++i)
      if (Nvk_Channel* turn = GetChildFromLinkPosition(kDemoTurnsLink, i); turn != nullptr && IsOfType(turn, kVectorChannelType)) {
        const DemoTurn r = DemoTurnOfFrame(frames, i);
        static_cast<Vrc_VectorChannel*>(turn)->SetVector(D3DXVECTOR3(r.yaw, r.pitch, r.roll));
      }
    TurnByTheUser();
    Highlight();
  }

 private:
  // A single link (request link `link`) or, with `single` false, a list.
  void AddLink(int link, const char* name, const ChannelType& type, bool single, bool createDefault = false) {
    ChildCreation creation;
    creation.acceptedType = type;
    if (single) creation.requestLink = link;
    creation.createDefaultChild = createDefault;
    std::strcpy(creation.linkName, name);
    SetChildCreateType(creation, link);
  }

  // The value of entry `position` of a link; 0 when it holds no value channel.
  float ValueOf(int link, int position) {
    Nvk_Channel* channel = GetChildFromLinkPosition(link, position);
    if (channel == nullptr || !IsOfType(channel, kValueChannelType)) return 0;
    return static_cast<Vrc_FloatChannel*>(channel)->GetFloat();
  }

  float SumOf(int link) {
    float sum = 0;
    for (int i = 0, n = GetChildLinkPositionCount(link); i < n; ++i) sum += ValueOf(link, i);
    return sum;
  }

  // The mouse's movement is read first: every reading of the input device
  // after it in the same frame finds no movement left.
  void TurnByTheUser() {
    const float dragX = ValueOf(kDemoDragXLink, 0);
    const bool dragging = ValueOf(kDemoDragLink, 0) != 0;
    float yaw = SumOf(kDemoYawLink), pitch = SumOf(kDemoPitchLink);
    if (dragging) yaw += dragX * kDemoDragTurn;
    if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
    constexpr float kTurn = 6.28318531f;
    userYaw = std::remainder(userYaw + yaw, kTurn);
    userPitch = std::remainder(userPitch + pitch, kTurn);
    Nvk_Channel* scene = GetChildFromLinkPosition(kDemoSceneTurnLink, 0);
    if (scene != nullptr && IsOfType(scene, kVectorChannelType))
      static_cast<Vrc_VectorChannel*>(scene)->SetVector(D3DXVECTOR3(userYaw, userPitch, 0));
  }

  void Highlight() {
    const int materials = GetChildLinkPositionCount(kDemoHighlightsLink);
    for (int i = 0; i < materials; ++i) {
      Nvk_Channel* material = GetChildFromLinkPosition(kDemoHighlightsLink, i);
      if (material == nullptr || !IsOfType(material, kMaterialChannelType)) continue;
      const bool picked = i < GetChildLinkPositionCount(kDemoPicksLink) && ValueOf(kDemoPicksLink, i) != 0;
      static_cast<Vrc_DX8_MaterialChannel*>(material)->SetMaterialValue(kDemoEmissiveValue,
                                                                        picked ? kDemoHighlightLevel : 0.0f);
    }
  }

  long long frames = 0;
  float userYaw = 0, userPitch = 0;
};

}  // namespace

ZELVO_CHANNEL_MODULE(Vrc_DemoChannel, "Demo Frame Counter", kDemoChannelType, kDemoChannelType)
