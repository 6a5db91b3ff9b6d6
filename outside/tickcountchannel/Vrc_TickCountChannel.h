// The tick-count channel ("TickCount"): the time step of the current frame.
// GetFloat gives the seconds between the engine's previous tree count and
// this one, measured at the first call of a count and then held, so every
// caller of one frame sees the same step; 0 on the first frame.
// GetTimePassedInMSecondsPS gives the milliseconds since its own previous call
// (since the channel's creation on the first call), for private timers that
// are asked once per step.
#pragma once

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {DD365D55-F88E-7738-C366-21121DAD2A4F}
inline constexpr GUID kTickCountChannelType = {0xDD365D55, 0xF88E, 0x7738,
                                               {0xC3, 0x66, 0x21, 0x12, 0x1D, 0xAD, 0x2A, 0x4F}};

class VRC_API Vrc_TickCountChannel : public Nvk_Channel {
 public:
  Vrc_TickCountChannel();
  ~Vrc_TickCountChannel() override;

  virtual float GetFloat();
  virtual DWORD GetTimePassedInMSecondsPS();

 private:
  bool started_ = false;
  DWORD lastTick_ = 0;
  float step_ = 0.0f;
  DWORD lastCall_ = 0;
};
