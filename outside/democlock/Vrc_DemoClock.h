// The demo clock ("Demo Clock"): a value channel whose value is the time of
// the frame in seconds, counted in frames of 1/60 s from its first use (0 on
// the first frame), so a frame's picture does not depend on the machine's
// speed. It animates the demo's ocean through the Shader Info's time value.
#pragma once

#include "Vrc_FloatChannel.h"

// {72A2EAAD-361D-4BC4-9B87-1C8451926FE2}
inline constexpr GUID kDemoClockType = {0x72A2EAAD, 0x361D, 0x4BC4,
                                        {0x9B, 0x87, 0x1C, 0x84, 0x51, 0x92, 0x6F, 0xE2}};
inline constexpr float kDemoClockStep = 1.0f / 60.0f;

class VRC_API Vrc_DemoClock : public Vrc_FloatChannel {
 public:
  Vrc_DemoClock();
  ~Vrc_DemoClock() override;

  // The frame's time: advanced once per tree count, held within one.
  float GetFloat() override;

 private:
  long long frames_ = 0;
};
