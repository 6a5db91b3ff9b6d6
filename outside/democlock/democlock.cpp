// The demo clock module, "72A2EAAD-361D-4BC4-9B87-1C8451926FE2.dll".
#include <cstring>
#include <new>

#include "Vrc_DemoClock.h"

namespace {

ChannelType channelType;

}  // namespace

Vrc_DemoClock::Vrc_DemoClock() { SetChannelName("Demo Clock"); }
Vrc_DemoClock::~Vrc_DemoClock() = default;

float Vrc_DemoClock::GetFloat() {
  if (CheckRenderCount()) SetFloat(float(double(frames_++) * kDemoClockStep));
  return value;
}

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Demo Clock");
  channelType.typeGuid = kDemoClockType;
  // A value to every link and effect that reads values.
  channelType.baseTypeGuid = kValueChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_DemoClock; }
