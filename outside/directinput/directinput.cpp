// The input-device module, "C11A9DA7-DA64-E359-B45A-D31DCF92047D.dll".
#include <cstring>
#include <new>

#include "Vrc_DX8_DirectInputChannel.h"

namespace {

ChannelType channelType;

template <typename T>
void CopyOrClear(std::unique_ptr<T>& to, const std::unique_ptr<T>& from) {
  if (!from) {
    to.reset();
    return;
  }
  if (!to) to = std::make_unique<T>();
  *to = *from;
}

}  // namespace

Vrc_DX8_DirectInputChannel::Vrc_DX8_DirectInputChannel()
    : reading(std::make_unique<DirectInput>()), scripted(std::make_unique<DirectInput>()) {
  SetChannelName("DX8 DirectInput");
}

Vrc_DX8_DirectInputChannel::~Vrc_DX8_DirectInputChannel() = default;

void Vrc_DX8_DirectInputChannel::CallChannel() {
  CopyOrClear(reading, scripted);
  for (int i = 0; i < kJoysticks; ++i) CopyOrClear(joysticks[i], scriptedJoysticks[i]);
}

DirectInput* Vrc_DX8_DirectInputChannel::GetUserInput() { return reading.get(); }

DIJOYSTATE* Vrc_DX8_DirectInputChannel::GetJoyStickState(int joystick) {
  return joystick >= 0 && joystick < kJoysticks ? joysticks[joystick].get() : nullptr;
}

void Vrc_DX8_DirectInputChannel::SetScriptedInput(const DirectInput* input) {
  if (input == nullptr) {
    scripted.reset();
    return;
  }
  if (!scripted) scripted = std::make_unique<DirectInput>();
  *scripted = *input;
}

void Vrc_DX8_DirectInputChannel::SetScriptedJoystick(int joystick, const DIJOYSTATE* state) {
  if (joystick < 0 || joystick >= kJoysticks) return;
  if (state == nullptr) {
    scriptedJoysticks[joystick].reset();
    return;
  }
  if (!scriptedJoysticks[joystick]) scriptedJoysticks[joystick] = std::make_unique<DIJOYSTATE>();
  *scriptedJoysticks[joystick] = *state;
}

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "DX8 DirectInput");
  channelType.typeGuid = kDirectInputChannelType;
  channelType.baseTypeGuid = kDirectInputChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_DX8_DirectInputChannel; }
