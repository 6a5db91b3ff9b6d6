// Channels of chosen types for the channel tests, made for one engine as a
// module's InitDLL would make them.
#pragma once

#include <cstdio>
#include <string>

#include "ChannelInternal.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"

inline GUID TestGuid(uint32_t n) { return GUID{0x7E570000u + n, 0x1234, 0x4567, {0x89, 0xAB, 0, 0, 0, 0, 0, 0}}; }

class TypedChannel : public Nvk_Channel {
 public:
  ChannelType GetChannelType() override { return recordType; }
  void CallChannel() override {
    ++calls;
    if (CheckRenderCount()) ++passes;
  }
  Nvk_Channel* GetChannelFromChannel(Nvk_Channel*, ChildInfo*) override { return customAnswer; }
  bool Guard() { return CheckRenderCount(); }
  bool GuardFast() { return CheckRenderCountFast(); }
  // Through its address: the engine's exported definition, which modules
  // built against earlier headers call (called by name it is answered inline).
  bool GuardExported() {
    static bool (Nvk_Channel::*volatile const check)() = &TypedChannel::CheckRenderCount;
    return (this->*check)();
  }
  // Exposes the base class's declaration calls.
  void DeclareLink(int index, GUID accepted, int requestLink, const char* name = "", bool makeDefault = false,
                   GUID defaultType = NVK_NULL_GUID) {
    ChildCreation creation;
    creation.acceptedType.typeGuid = accepted;
    creation.acceptedType.baseTypeGuid = accepted;
    creation.requestLink = requestLink;
    creation.createDefaultChild = makeDefault;
    std::snprintf(creation.linkName, sizeof creation.linkName, "%s", name);
    creation.defaultChildType = defaultType;
    SetChildCreateType(creation, index);
  }

  ChannelType recordType;
  Nvk_Channel* customAnswer = nullptr;
  int calls = 0;
  int passes = 0;
};

// A fresh channel of type (type, base) with a name, bound to engine.
inline TypedChannel* MakeChannel(EngineInterface* engine, const char* name, GUID type, GUID base) {
  EngineInterface* previous = globalEngine;
  globalEngine = engine;
  auto* channel = new TypedChannel;
  globalEngine = previous;
  channel->recordType.typeGuid = type;
  channel->recordType.baseTypeGuid = base;
  if (name) channel->SetChannelName(name);
  return channel;
}

inline TypedChannel* MakeChannel(EngineInterface* engine, const char* name, GUID type) {
  return MakeChannel(engine, name, type, type);
}

// The slots of a channel: "link.position:child" per slot, "H" marking a
// numbered head and "L" a list head, "-" an empty slot, "~" a missing record.
inline std::string Layout(Nvk_Channel* channel) {
  std::string out;
  for (int slot = 0; slot < channel->GetChildCount(); ++slot) {
    if (!out.empty()) out += " ";
    ChildInfo* record = channelInternal.GetChildInfo(channel, slot);
    if (!record) {
      out += "~";
      continue;
    }
    if (record->slotIndex != slot) out += "!";  // a stale slot index
    if (record->head) out += record->isList ? "L" : "H";
    out += std::to_string(record->creationIndex) + "." + std::to_string(record->position) + ":";
    const char* name = record->child ? record->child->GetChannelName() : nullptr;
    out += record->child ? (name ? name : "?") : "-";
  }
  return out;
}
