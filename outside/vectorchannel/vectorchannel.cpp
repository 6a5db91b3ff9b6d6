// The vector channel module, "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_Chunks.h"
#include "Vrc_VectorChannel.h"

Vrc_VectorChannel::Vrc_VectorChannel() { SetChannelName("Value Vector"); }
Vrc_VectorChannel::~Vrc_VectorChannel() = default;

bool Vrc_VectorChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  const float xyz[3] = {vector.x, vector.y, vector.z};
  vrc_chunks::Write(saver, "VECV", xyz, sizeof xyz);
  return true;
}

bool Vrc_VectorChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  if (float xyz[3]; vrc_chunks::Read(loader, "VECV", xyz, sizeof xyz)) vector = D3DXVECTOR3(xyz[0], xyz[1], xyz[2]);
  return true;
}

D3DXVECTOR3 Vrc_VectorChannel::GetVector() { return vector; }
void Vrc_VectorChannel::SetVector(D3DXVECTOR3 value) { vector = value; }

ZELVO_CHANNEL_MODULE(Vrc_VectorChannel, "Value Vector", kVectorChannelType, kVectorChannelType)
