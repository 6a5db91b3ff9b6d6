// The input-device stand-in: SDL keys as DirectInput key codes, SDL hats as
// point-of-view values, and a headless reading at rest until a script is fed.
#include <gtest/gtest.h>

#include <SDL.h>

#include "sdl_input.h"

TEST(DirectInputStandIn, SdlKeysGiveTheirDirectInputKeyCodes) {
  const struct {
    int scancode, code;
  } cases[] = {
      {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02},   {SDL_SCANCODE_0, 0x0B},      {SDL_SCANCODE_Q, 0x10},
      {SDL_SCANCODE_A, 0x1E},      {SDL_SCANCODE_Z, 0x2C},   {SDL_SCANCODE_SPACE, 0x39},  {SDL_SCANCODE_F1, 0x3B},
      {SDL_SCANCODE_F12, 0x58},    {SDL_SCANCODE_KP_0, 0x52}, {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_UP, 0xC8},
      {SDL_SCANCODE_LEFT, 0xCB},   {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_RCTRL, 0x9D},
      {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_MUTE, -1},  {SDL_SCANCODE_UNKNOWN, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(sdl_input::KeyCode(c.scancode), c.code) << SDL_GetScancodeName(
      static_cast<SDL_Scancode>(c.scancode));
}

TEST(DirectInputStandIn, SdlHatsGivePointOfViewValues) {
  const struct {
    uint8_t hat;
    uint32_t pov;
  } cases[] = {{SDL_HAT_CENTERED, 0xFFFFFFFFu}, {SDL_HAT_UP, 0},        {SDL_HAT_RIGHTUP, 4500},
               {SDL_HAT_RIGHT, 9000},           {SDL_HAT_DOWN, 18000},  {SDL_HAT_LEFT, 27000},
               {SDL_HAT_LEFTUP, 31500}};
  for (const auto& c : cases) EXPECT_EQ(sdl_input::PovOfHat(c.hat), c.pov) << int{c.hat};
}
