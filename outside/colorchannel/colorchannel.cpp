// The colour channel module, "F80DAE7D-3576-4AA8-8324-53EE776525F3.dll".
#include <cmath>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_Chunks.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_Links.h"
#include "Vrc_VectorChannel.h"

namespace {

// Component 0..1 to 8 bits by truncation; out of range and NaN clamped.
uint32_t Component(float value) {
  if (!(value > 0)) return 0;
  if (value >= 1) return 255;
  return static_cast<uint32_t>(value * 255);
}

}  // namespace

Vrc_ColorChannel::Vrc_ColorChannel() : color(0xFF000000u) {
  SetChannelName("Colour");
  SetChildCreationCount(1);
  ChildCreation vector;
  std::strcpy(vector.acceptedType.name, "Value Vector");
  vector.acceptedType.typeGuid = kVectorChannelType;
  vector.requestLink = 0;
  std::strcpy(vector.linkName, "Colour");
  SetChildCreateType(vector, 0);
}

Vrc_ColorChannel::~Vrc_ColorChannel() = default;

void Vrc_ColorChannel::CallChannel() {
  if (Nvk_Channel* vector = GetChildFromLinkPosition(0, 0)) vector->CallChannel();
}

bool Vrc_ColorChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  vrc_chunks::Write(saver, "COLV", &color, sizeof color);
  return true;
}

bool Vrc_ColorChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  vrc_chunks::Read(loader, "COLV", &color, sizeof color);
  return true;
}

// The vector channel's module is loaded at run time, never linked.
uint32_t Vrc_ColorChannel::GetColor() {
  Nvk_Channel* child = GetChildFromLinkPosition(0, 0);
  if (!vrc_links::IsOfType(child, kVectorChannelType)) return color;
  const D3DXVECTOR3 v = static_cast<Vrc_VectorChannel*>(child)->GetVector();
  return (color & 0xFF000000u) | Component(v.x) << 16 | Component(v.y) << 8 | Component(v.z);
}

void Vrc_ColorChannel::SetColor(uint32_t argb) { color = argb; }

ZELVO_CHANNEL_MODULE(Vrc_ColorChannel, "Colour", kColorChannelType, kColorChannelType)
