// The demo channel module, "FAD7A08D-59D4-425F-BB2C-F08CC58B0771.dll".
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Vrc_DemoChannel.h"
#include "Vrc_Export.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_StringChannel.h"
#include "Vrc_VectorChannel.h"

namespace {

ChannelType channelType;

ChannelType ValueType() {
  ChannelType type;
  type.typeGuid = kValueChannelType;
  type.baseTypeGuid = kValueChannelType;
  return type;
}

bool IsOfType(Nvk_Channel* channel, const GUID& id) {
  const ChannelType type = channel->GetChannelType();
  return IsEqualGUID(type.typeGuid, id) || IsEqualGUID(type.baseTypeGuid, id);
}

class Vrc_DemoChannel : public Nvk_Channel {
 public:
  Vrc_DemoChannel() {
    SetChildCreationCount(5);
    ChildCreation frame;
    frame.acceptedType = ValueType();
    frame.requestLink = kDemoFrameLink;
    frame.createDefaultChild = true;
    std::strcpy(frame.linkName, "Frame");
    SetChildCreateType(frame, kDemoFrameLink);
    ChildCreation values;  // request link -1: a list
    values.acceptedType = ValueType();
    std::strcpy(values.linkName, "Values");
    SetChildCreateType(values, kDemoValuesLink);
    ChildCreation colour;
    colour.acceptedType.typeGuid = kVectorChannelType;
    colour.acceptedType.baseTypeGuid = kVectorChannelType;
    colour.requestLink = kDemoColourLink;
    std::strcpy(colour.linkName, "Colour");
    SetChildCreateType(colour, kDemoColourLink);
    ChildCreation caption;
    caption.acceptedType.typeGuid = kStringChannelType;
    caption.acceptedType.baseTypeGuid = kStringChannelType;
    caption.requestLink = kDemoCaptionLink;
    std::strcpy(caption.linkName, "Caption");
    SetChildCreateType(caption, kDemoCaptionLink);
    ChildCreation turns;  // a list
    turns.acceptedType = colour.acceptedType;
    std::strcpy(turns.linkName, "Turns");
    SetChildCreateType(turns, kDemoTurnsLink);
  }

  ~Vrc_DemoChannel() override {
    if (frames > 0 && engine != nullptr)
      engine->info(kDemoFramesRunText, static_cast<int>(std::min<long long>(frames, INT_MAX)));
  }

  // The value, vector and text channels are other modules' classes, reached through their
  // virtual table only.
  VRC_UNCHECKED_CALL void CallChannel() override {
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
  }

 private:
  long long frames = 0;
};

}  // namespace

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Demo Frame Counter");
  channelType.typeGuid = kDemoChannelType;
  channelType.baseTypeGuid = kDemoChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_DemoChannel; }
