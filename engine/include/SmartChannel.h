// A channel reference that never hands out a deleted channel: every read goes
// back through the engine's group table and checks that the same channel
// still sits in its slot.
#pragma once

#include <cstdint>

#include "TessaryExport.h"
#include "windows.h"

class EngineInterface;
class Nvk_Channel;

class TESSARY_API SmartChannel {
 public:
  SmartChannel();  // engine := globalEngine
  explicit SmartChannel(EngineInterface* engine);
  virtual ~SmartChannel();

  // False for NULL and for a channel outside any group (it never validates).
  virtual bool SetChannel(Nvk_Channel* channel);
  // The channel while it still sits in its slot, else NULL.
  virtual Nvk_Channel* GetInternalChannel();
  // That channel resolved by its interface type, else NULL.
  virtual Nvk_Channel* GetChannel();

  // Whether a channel was set at all (cheap; says nothing about its validity).
  bool HoldsChannel() const { return channel != nullptr; }

 private:
  GUID groupGuid;
  int32_t groupIndex;
  int32_t channelIndex;
  Nvk_Channel* channel;  // never dereferenced before it is re-validated
  EngineInterface* engine;
  uint32_t generation;  // of the channel object when it was set
};
