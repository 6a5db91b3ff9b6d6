#include "SmartChannel.h"

#include "ChannelInternal.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"

SmartChannel::SmartChannel() : SmartChannel(globalEngine) {}

SmartChannel::SmartChannel(EngineInterface* engine)
    : groupGuid(NVK_NULL_GUID), groupIndex(-1), channelIndex(-1), channel(nullptr), engine(engine), generation(0) {}

SmartChannel::~SmartChannel() { channel = nullptr; }

bool SmartChannel::SetChannel(Nvk_Channel* newChannel) {
  channel = nullptr;
  groupIndex = -1;
  if (!newChannel) return false;
  channel = newChannel;
  generation = newChannel->generation;
  Nvk_ChannelGroup* group = newChannel->GetChannelGroup();
  if (!group) return false;
  groupGuid = group->GetUniqueGroupGuid();
  groupIndex = group->GetGroupIndex();
  channelIndex = newChannel->GetChannelIDIndexNr();
  return true;
}

Nvk_Channel* SmartChannel::GetInternalChannel() {
  if (!channel) return nullptr;
  if (!engine) engine = globalEngine;
  if (!engine) return nullptr;
  Nvk_ChannelGroup* group = engine->GetChannelGroup(groupIndex);
  if (!group || !(group->GetUniqueGroupGuid() == groupGuid)) return nullptr;
  Nvk_Channel* current = group->GetChannel(channelIndex);
  // The same address in the slot may be a new object that took a freed one's
  // place: only the object that was set counts.
  if (!current || current != channel || current->generation != generation) return nullptr;
  return current;
}

Nvk_Channel* SmartChannel::GetChannel() {
  Nvk_Channel* current = GetInternalChannel();
  if (!current) return nullptr;
  switch (current->GetChannelInterfaceType()) {
    case VRC_NORMAL:
    case VRC_PUBLIC:
      return current;
    case VRC_CUSTOMCHANNELGET:
    case VRC_CUSTOMCHANNELGET_PUBLIC:
      return current->GetChannelFromChannel(nullptr, nullptr);
    case VRC_PUBLICCALL:
      return channelInternal.GetPublicChannelForPublicCall(current);
    default:
      return nullptr;
  }
}
