// Finding the engine's device channel, for the modules that draw.
#pragma once

#include "EngineInterface.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_Links.h"

// The engine's one device channel (a unique channel); null without an engine
// or when the unique channel of its type is none (vrc_links::IsOfType).
inline Vrc_DX8_DirectGraphicsChannel* FindDeviceChannel(EngineInterface* engine) {
  if (engine == nullptr) return nullptr;
  return vrc_links::ChannelAs<Vrc_DX8_DirectGraphicsChannel>(engine->GetUniqueChannel(kDirectGraphicsType, nullptr),
                                                             kDirectGraphicsType);
}
