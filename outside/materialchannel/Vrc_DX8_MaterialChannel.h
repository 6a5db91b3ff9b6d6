// The material channel ("DX8 Material"): one Direct3D material. SetMaterial
// (and CallChannel) applies it to the engine's device; GetMaterialValue reads
// one of its values by number:
//   0-2 diffuse red, green, blue     3-5 ambient red, green, blue
//   6-8 specular red, green, blue    9 specular power
//   10 emissive level (emissive = level x diffuse)
//   11 opacity (the alpha of the diffuse, ambient and specular colours)
// Other numbers read 0. Its record: the channel record, then "MTRV" (twelve
// floats in that order), optional when read; one of another size is skipped.
#pragma once

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {E7B19448-70D2-1401-98D3-209AF33B6492}
inline constexpr GUID kMaterialChannelType = {0xE7B19448, 0x70D2, 0x1401,
                                              {0x98, 0xD3, 0x20, 0x9A, 0xF3, 0x3B, 0x64, 0x92}};

class VRC_API Vrc_DX8_MaterialChannel : public Nvk_Channel {
 public:
  static constexpr int kValueCount = 12;

  Vrc_DX8_MaterialChannel();
  ~Vrc_DX8_MaterialChannel() override;

  // Applies the material.
  void CallChannel() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void DoDependencyInit(Nvk_List* list) override;

  // The material on the device; nothing without one.
  virtual void SetMaterial();
  virtual float GetMaterialValue(int number);
  // Another number sets nothing.
  virtual void SetMaterialValue(int number, float value);

 protected:
  float values[kValueCount];  // white, opaque, no specular or emissive light
};
