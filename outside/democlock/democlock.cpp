// The demo clock module, "72A2EAAD-361D-4BC4-9B87-1C8451926FE2.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_DemoClock.h"

Vrc_DemoClock::Vrc_DemoClock() { SetChannelName("Demo Clock"); }
Vrc_DemoClock::~Vrc_DemoClock() = default;

float Vrc_DemoClock::GetFloat() {
  if (CheckRenderCount()) SetFloat(float(double(frames_++) * kDemoClockStep));
  return value;
}

// A value to every link and effect that reads values.
ZELVO_CHANNEL_MODULE(Vrc_DemoClock, "Demo Clock", kDemoClockType, kValueChannelType)
