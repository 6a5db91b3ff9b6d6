// The tick-count channel module, "DD365D55-F88E-7738-C366-21121DAD2A4F.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_TickCountChannel.h"
#include "windows.h"

Vrc_TickCountChannel::Vrc_TickCountChannel() : lastCall_(GetTickCount()) { SetChannelName("TickCount"); }
Vrc_TickCountChannel::~Vrc_TickCountChannel() = default;

float Vrc_TickCountChannel::GetFloat() {
  if (!CheckRenderCount()) return step_;
  const DWORD now = GetTickCount();
  // Unsigned difference: a wrap of the millisecond clock still gives the step.
  step_ = started_ ? float(now - lastTick_) / 1000.0f : 0.0f;
  started_ = true;
  lastTick_ = now;
  return step_;
}

DWORD Vrc_TickCountChannel::GetTimePassedInMSecondsPS() {
  const DWORD now = GetTickCount();
  const DWORD passed = now - lastCall_;  // unsigned: survives the clock's wrap
  lastCall_ = now;
  return passed;
}

ZELVO_CHANNEL_MODULE(Vrc_TickCountChannel, "TickCount", kTickCountChannelType, kTickCountChannelType)
