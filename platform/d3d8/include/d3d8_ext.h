// Hooks of the Direct3D 8 layer for tests, tools and the window layer:
// the per-device call log, caps and failure injection, frame read-back and
// the presentation seam. Not part of Direct3D.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3d8.h"

struct ZelvoD3D8Call {
  std::string method;  // "SetRenderState", "DrawIndexedPrimitive", ...
  std::string args;    // the key arguments, comma separated, numbers in decimal
  std::vector<uint8_t> vertices;  // DrawPrimitive: the stream-0 bytes of the vertices it drew
};

// The call log: off by default, on for every new device when ZELVO_D3D8_LOG=1.
D3DAPI void ZelvoD3D8EnableLog(IDirect3DDevice8* device, bool on);
D3DAPI const std::vector<ZelvoD3D8Call>& ZelvoD3D8GetLog(IDirect3DDevice8* device);
D3DAPI void ZelvoD3D8ClearLog(IDirect3DDevice8* device);

// Caps answered by GetDeviceCaps of the interface and of new devices; NULL
// restores the layer's own.
D3DAPI void ZelvoD3D8SetCaps(const D3DCAPS8* caps);
// The next CreateDevice (or Reset) fails with this result, once.
D3DAPI void ZelvoD3D8FailNextCreateDevice(HRESULT result);
D3DAPI void ZelvoD3D8FailNextReset(HRESULT result);
// The device becomes lost as if the display had been taken away: Present
// answers D3DERR_DEVICELOST and TestCooperativeLevel D3DERR_DEVICENOTRESET
// until a successful Reset.
D3DAPI void ZelvoD3D8LoseDevice(IDirect3DDevice8* device);
// Live resources of the default pool, which keep Reset from succeeding.
D3DAPI unsigned ZelvoD3D8DefaultPoolCount(IDirect3DDevice8* device);
// Draws through a vertex shader so far: processed in OpenGL (hardware) and on
// the layer's interpreter (software).
D3DAPI void ZelvoD3D8ShaderDrawCounts(IDirect3DDevice8* device, unsigned& hardware, unsigned& software);
// Fixed-function lighting in OpenGL by a generated lighting program where
// one covers the states (the default), or always on the layer's CPU path;
// and the lit draws so far each way.
D3DAPI void ZelvoD3D8UseGlLighting(IDirect3DDevice8* device, bool on);
D3DAPI void ZelvoD3D8LitDrawCounts(IDirect3DDevice8* device, unsigned& gl, unsigned& cpu);

// The current render target read back, top row first, as 0xAARRGGBB.
D3DAPI bool ZelvoD3D8ReadBack(IDirect3DDevice8* device, std::vector<uint32_t>& pixels, UINT& width,
                              UINT& height);
// How often the device has read its back buffer back from OpenGL: frames
// shown in a window it draws into are not read back.
D3DAPI unsigned ZelvoD3D8BackBufferReadBacks(IDirect3DDevice8* device);
// The window surfaces the layer holds: one for each top-level window that
// devices draw into, destroyed together with its window.
D3DAPI unsigned ZelvoD3D8WindowSurfaceCount();
// Why the last device could not be made for want of OpenGL (no EGL library,
// no driver); empty when none failed or one was made since. With C linkage,
// for hosts that look it up by name (GetProcAddress of "ZelvoD3D8DeviceFailure").
extern "C" D3DAPI const char* ZelvoD3D8DeviceFailure();
// Writes 0xAARRGGBB pixels (top row first) to a PNG file, through a
// temporary file beside it: the file is whole or left as it was.
D3DAPI bool ZelvoD3D8WritePng(const char* path, const uint32_t* pixels, UINT width, UINT height);

// Presentation through pixels: a registered function gets every presented
// frame (0xAARRGGBB, top row first) read back, instead of the window.
typedef void (*ZelvoD3D8PresentHook)(HWND window, const uint32_t* pixels, UINT width, UINT height,
                                     void* user);
D3DAPI void ZelvoD3D8SetPresentHook(ZelvoD3D8PresentHook hook, void* user);
