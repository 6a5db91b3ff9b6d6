// A device on an offscreen back buffer for the layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "d3d8.h"
#include "d3d8_ext.h"

struct TestDevice {
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  D3DPRESENT_PARAMETERS pp{};

  // `behavior`: the vertex processing flags of CreateDevice.
  explicit TestDevice(UINT width = 64, UINT height = 64, D3DFORMAT depth = D3DFMT_D24S8,
                      DWORD behavior = D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  ~TestDevice();

  // The back buffer as 0xAARRGGBB, top row first.
  std::vector<uint32_t> Frame();
  uint32_t Pixel(UINT x, UINT y);
};

// Channels of a 0xAARRGGBB colour.
inline int Red(uint32_t c) { return int((c >> 16) & 255); }
inline int Green(uint32_t c) { return int((c >> 8) & 255); }
inline int Blue(uint32_t c) { return int(c & 255); }
inline int Alpha(uint32_t c) { return int(c >> 24); }

D3DMATRIX Identity();
DWORD F2DW(float f);
