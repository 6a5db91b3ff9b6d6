// The value channel module, "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_FloatChannel.h"

Vrc_FloatChannel::Vrc_FloatChannel() = default;
Vrc_FloatChannel::~Vrc_FloatChannel() = default;

float Vrc_FloatChannel::GetFloat() { return value; }
float Vrc_FloatChannel::GetOldFloat() { return oldValue; }

void Vrc_FloatChannel::SetFloat(float newValue) {
  oldValue = value;
  value = newValue;
}

ZELVO_CHANNEL_MODULE(Vrc_FloatChannel, "Value", kValueChannelType, kValueChannelType)
