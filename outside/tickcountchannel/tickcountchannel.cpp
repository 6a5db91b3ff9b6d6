// The tick-count channel module, "DD365D55-F88E-7738-C366-21121DAD2A4F.dll".
#include <cstring>
#include <new>

#include "Vrc_TickCountChannel.h"
#include "windows.h"

namespace {

ChannelType channelType;

}  // namespace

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

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "TickCount");
  channelType.typeGuid = kTickCountChannelType;
  channelType.baseTypeGuid = kTickCountChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_TickCountChannel; }
