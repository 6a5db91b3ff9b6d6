// The input-device module, "C11A9DA7-DA64-E359-B45A-D31DCF92047D.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_DX8_DirectInputChannel.h"
#include "sdl_input.h"
#include "winuser_ext.h"

namespace {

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
    : reading(std::make_unique<DirectInput>()) {
  SetChannelName("DX8 DirectInput");
}

Vrc_DX8_DirectInputChannel::~Vrc_DX8_DirectInputChannel() {
  if (readsSdl) sdl_input::Release();
}

void Vrc_DX8_DirectInputChannel::CallChannel() {
  if (scriptedSource) {
    CopyOrClear(reading, scripted);
    for (int i = 0; i < kJoysticks; ++i) CopyOrClear(joysticks[i], scriptedJoysticks[i]);
    return;
  }
  if (!reading) reading = std::make_unique<DirectInput>();
  if (engine == nullptr || win32::SdlWindowOf(engine->GetWindowHandle()) == nullptr) {
    *reading = {};
    for (auto& joystick : joysticks) joystick.reset();
    return;
  }
  readsSdl = true;
  sdl_input::ReadKeyboardAndMouse(*reading);
  for (int i = 0; i < kJoysticks; ++i) {
    if (!joysticks[i]) joysticks[i] = std::make_unique<DIJOYSTATE>();
    if (!sdl_input::ReadJoystick(i, *joysticks[i])) joysticks[i].reset();
  }
}

DirectInput* Vrc_DX8_DirectInputChannel::GetUserInput() { return reading.get(); }

DIJOYSTATE* Vrc_DX8_DirectInputChannel::GetJoyStickState(int joystick) {
  return joystick >= 0 && joystick < kJoysticks ? joysticks[joystick].get() : nullptr;
}

void Vrc_DX8_DirectInputChannel::SetScriptedInput(const DirectInput* input) {
  scriptedSource = true;
  if (input == nullptr) {
    scripted.reset();
    return;
  }
  if (!scripted) scripted = std::make_unique<DirectInput>();
  *scripted = *input;
}

void Vrc_DX8_DirectInputChannel::SetScriptedJoystick(int joystick, const DIJOYSTATE* state) {
  if (joystick < 0 || joystick >= kJoysticks) return;
  scriptedSource = true;
  if (state == nullptr) {
    scriptedJoysticks[joystick].reset();
    return;
  }
  if (!scriptedJoysticks[joystick]) scriptedJoysticks[joystick] = std::make_unique<DIJOYSTATE>();
  *scriptedJoysticks[joystick] = *state;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_DirectInputChannel, "DX8 DirectInput",
                     kDirectInputChannelType, kDirectInputChannelType)
