// The material channel module, "E7B19448-70D2-1401-98D3-209AF33B6492.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "Vrc_Chunks.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_MaterialChannel.h"

namespace {

// The defaults follow the value numbering: white diffuse and ambient, black specular, power 0,
// emissive level 0 and opacity 1.
constexpr float kDefaults[Vrc_DX8_MaterialChannel::kValueCount] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1};

}  // namespace

Vrc_DX8_MaterialChannel::Vrc_DX8_MaterialChannel() {
  SetChannelName("DX8 Material");
  // Both arrays hold kValueCount floats, so the copy covers every value.
  std::memcpy(values, kDefaults, sizeof values);
}

Vrc_DX8_MaterialChannel::~Vrc_DX8_MaterialChannel() = default;

void Vrc_DX8_MaterialChannel::CallChannel() { SetMaterial(); }

bool Vrc_DX8_MaterialChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  // The chunk follows the base record, and LoadChannel reads them in the same order.
  vrc_chunks::Write(saver, "MTRV", values, sizeof values);
  return true;
}

bool Vrc_DX8_MaterialChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  // The result of Read is ignored, so the load succeeds whether or not "MTRV" is present.
  vrc_chunks::Read(loader, "MTRV", values, sizeof values);
  return true;
}

void Vrc_DX8_MaterialChannel::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kDirectGraphicsType, list); }

// The device channel's module is loaded at run time, never linked.
void Vrc_DX8_MaterialChannel::SetMaterial() {
  // The device channel is looked up on every call, and the method does nothing while it or its
  // device is missing.
  Vrc_DX8_DirectGraphicsChannel* graphics = FindDeviceChannel(engine);
  if (graphics == nullptr) return;
  IDirect3DDevice8* device = graphics->GetDirect3dDevice();
  if (device == nullptr) return;
  // One opacity becomes the alpha of the diffuse, ambient and specular colours.
  const float alpha = values[11];
  const float emissive = values[10];
  D3DMATERIAL8 material{};
  material.Diffuse = {values[0], values[1], values[2], alpha};
  material.Ambient = {values[3], values[4], values[5], alpha};
  material.Specular = {values[6], values[7], values[8], alpha};
  // The emissive colour is the diffuse colour scaled by the level. Example: diffuse (1, 0.5, 0)
  // with level 0.2 gives emissive (0.2, 0.1, 0), with alpha 0.
  material.Emissive = {values[0] * emissive, values[1] * emissive, values[2] * emissive, 0};
  material.Power = values[9];
  device->SetMaterial(&material);
}

float Vrc_DX8_MaterialChannel::GetMaterialValue(int number) {
  // Numbers such as -1 or 12 read 0 instead of reading past the array.
  return number >= 0 && number < kValueCount ? values[number] : 0.0f;
}

void Vrc_DX8_MaterialChannel::SetMaterialValue(int number, float value) {
  if (number >= 0 && number < kValueCount) values[number] = value;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_MaterialChannel, "DX8 Material", kMaterialChannelType, kMaterialChannelType)
