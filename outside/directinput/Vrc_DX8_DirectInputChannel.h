// The input-device channel ("DX8 DirectInput"): a unique channel whose call
// refreshes one reading of keyboard, mouse and joysticks. Readers call
// CallChannel, then GetUserInput and GetJoyStickState; the order of the
// virtual operations is part of the module interface.
//
// The reading comes from the engine window's SDL keyboard, mouse and
// joysticks (hot-plugged ones included) when the window is an SDL window;
// once a host or a test feeds a scripted source (SetScriptedInput,
// SetScriptedJoystick) from that instead. Otherwise (headless, nothing fed)
// the reading is at rest: nothing pressed, no movement, no joystick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {C11A9DA7-DA64-E359-B45A-D31DCF92047D}
inline constexpr GUID kDirectInputChannelType = {0xC11A9DA7, 0xDA64, 0xE359,
                                                 {0xB4, 0x5A, 0xD3, 0x1D, 0xCF, 0x92, 0x04, 0x7D}};

// One reading of keyboard and mouse, at fixed offsets.
struct DirectInput {
  int32_t cursorX;         // screen coordinates
  int32_t cursorY;
  int32_t mouseX;          // movement since the last refresh
  int32_t mouseY;
  int32_t rawMouseX;
  int32_t rawMouseY;
  int32_t wheel;
  uint8_t mouseButtons[4];  // nonzero: down
  uint8_t extraKeys[3];     // nonzero: down
  uint8_t keys[256];        // by DirectInput key code; bit 7: down
};
static_assert(offsetof(DirectInput, wheel) == 24 && offsetof(DirectInput, mouseButtons) == 28 &&
                  offsetof(DirectInput, extraKeys) == 32 && offsetof(DirectInput, keys) == 35,
              "DirectInput keeps its offsets");

// DirectInput's joystick state (DIJOYSTATE), 80 bytes.
struct DIJOYSTATE {
  int32_t lX, lY, lZ;
  int32_t lRx, lRy, lRz;
  int32_t rglSlider[2];
  uint32_t rgdwPOV[4];  // hundredths of a degree; low word 0xFFFF: centred
  uint8_t rgbButtons[32];  // bit 7: down
};
static_assert(sizeof(DIJOYSTATE) == 80, "DIJOYSTATE is 80 bytes");

class VRC_API Vrc_DX8_DirectInputChannel : public Nvk_Channel {
 public:
  static constexpr int kJoysticks = 2;

  Vrc_DX8_DirectInputChannel();
  ~Vrc_DX8_DirectInputChannel() override;

  // Refreshes the reading from the source.
  void CallChannel() override;
  // The last reading; NULL when there is none.
  virtual DirectInput* GetUserInput();
  // The last state of joystick 0 or 1; NULL when it is not attached.
  virtual DIJOYSTATE* GetJoyStickState(int joystick);

  // The scripted source: the next refreshes read this record; NULL takes it
  // away (no reading at all).
  virtual void SetScriptedInput(const DirectInput* input);
  // Attaches (state) or detaches (NULL) joystick 0 or 1.
  virtual void SetScriptedJoystick(int joystick, const DIJOYSTATE* state);

 private:
  std::unique_ptr<DirectInput> reading;
  std::unique_ptr<DirectInput> scripted;
  std::unique_ptr<DIJOYSTATE> joysticks[kJoysticks];
  std::unique_ptr<DIJOYSTATE> scriptedJoysticks[kJoysticks];
  bool scriptedSource = false;  // fed at least once
  bool readsSdl = false;
};
