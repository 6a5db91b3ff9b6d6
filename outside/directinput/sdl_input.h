// The input-device stand-in's reading of SDL's keyboard, mouse and joystick
// state, in DirectInput's terms.
#pragma once

#include <cstdint>

#include "Vrc_DX8_DirectInputChannel.h"

namespace sdl_input {

// DirectInput key code of an SDL scancode; -1 for a key DirectInput has no code for.
VRC_API int KeyCode(int scancode);
// A point-of-view value (hundredths of a degree clockwise from north,
// 0xFFFFFFFF centred) of an SDL hat position.
VRC_API uint32_t PovOfHat(uint8_t hat);

// Keyboard, mouse buttons, movement since the last call, cursor and the wheel
// turned since the last call (120 a notch) into input; the extra keys stay 0.
void ReadKeyboardAndMouse(DirectInput& input);
// Joystick index's state; false when it is not attached. Joysticks may come
// and go between calls.
bool ReadJoystick(int index, DIJOYSTATE& state);
// Stops watching the wheel and closes the joysticks.
void Release();

}  // namespace sdl_input
