// The value channel module, "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll".
#include <cstring>
#include <new>

#include "Vrc_FloatChannel.h"

namespace {

ChannelType channelType;

}  // namespace

Vrc_FloatChannel::Vrc_FloatChannel() = default;
Vrc_FloatChannel::~Vrc_FloatChannel() = default;

float Vrc_FloatChannel::GetFloat() { return value; }
float Vrc_FloatChannel::GetOldFloat() { return oldValue; }

void Vrc_FloatChannel::SetFloat(float newValue) {
  oldValue = value;
  value = newValue;
}

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Value");
  channelType.typeGuid = kValueChannelType;
  channelType.baseTypeGuid = kValueChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_FloatChannel; }
