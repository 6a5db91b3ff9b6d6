// Frames presented as fast as the caller may, counted for one second: no more
// than the display refreshes (with a little slack), and not stalled either.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include <SDL.h>

#include "d3d8.h"

inline void ExpectPacedToTheRefreshRate(IDirect3DDevice8* device, SDL_Window* window) {
  SDL_DisplayMode mode{};
  int rate = SDL_GetWindowDisplayMode(window, &mode) == 0 ? mode.refresh_rate : 0;
  if (rate <= 0) rate = 60;  // the window layer's rate when the display does not say
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // the first frame sets the pace
  const auto start = std::chrono::steady_clock::now();
  int shown = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | unsigned(shown), 1.0f, 0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ++shown;
  }
  EXPECT_LE(shown, rate + 2) << "refresh rate " << rate;
  EXPECT_GE(shown, rate / 4) << "refresh rate " << rate;  // paced, not stalled
}
