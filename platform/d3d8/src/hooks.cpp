// The test and tool hooks of d3d8_ext.h that reach a device.
#include "d3d8_ext.h"
#include "device.h"

using zelvo::d3d8::Device;

void ZelvoD3D8EnableLog(IDirect3DDevice8* device, bool on) {
  if (device) static_cast<Device*>(device)->log().Enable(on);
}

const std::vector<ZelvoD3D8Call>& ZelvoD3D8GetLog(IDirect3DDevice8* device) {
  static const std::vector<ZelvoD3D8Call> empty;
  return device ? static_cast<Device*>(device)->log().entries() : empty;
}

void ZelvoD3D8ClearLog(IDirect3DDevice8* device) {
  if (device) static_cast<Device*>(device)->log().Clear();
}

void ZelvoD3D8LoseDevice(IDirect3DDevice8* device) {
  if (device) static_cast<Device*>(device)->Lose();
}

unsigned ZelvoD3D8DefaultPoolCount(IDirect3DDevice8* device) {
  return device ? static_cast<Device*>(device)->defaultPoolCount() : 0;
}

void ZelvoD3D8ShaderDrawCounts(IDirect3DDevice8* device, unsigned& hardware, unsigned& software) {
  hardware = software = 0;
  if (device) static_cast<Device*>(device)->ShaderDrawCounts(hardware, software);
}

void ZelvoD3D8UseGlLighting(IDirect3DDevice8* device, bool on) {
  if (device) static_cast<Device*>(device)->renderer()->AllowGpuLighting(on);
}

void ZelvoD3D8LitDrawCounts(IDirect3DDevice8* device, unsigned& gl, unsigned& cpu) {
  gl = cpu = 0;
  if (device) static_cast<Device*>(device)->renderer()->LitDrawCounts(gl, cpu);
}

bool ZelvoD3D8ReadBack(IDirect3DDevice8* device, std::vector<uint32_t>& pixels, UINT& width, UINT& height) {
  return device && static_cast<Device*>(device)->ReadTarget(pixels, width, height);
}

unsigned ZelvoD3D8BackBufferReadBacks(IDirect3DDevice8* device) {
  return device ? static_cast<Device*>(device)->backBufferReadBacks() : 0;
}
