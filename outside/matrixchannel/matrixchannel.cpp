// The matrix channel module, "679587E2-76C8-85C2-5843-9695EA884D3D.dll".
#include <cstring>
#include <new>

#include "Vrc_Chunks.h"
#include "Vrc_MatrixChannel.h"

namespace {

ChannelType channelType;

}  // namespace

Vrc_MatrixChannel::Vrc_MatrixChannel() {
  SetChannelName("Matrix");
  D3DXMatrixIdentity(&matrix);
}
Vrc_MatrixChannel::~Vrc_MatrixChannel() = default;

bool Vrc_MatrixChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  vrc_chunks::Write(saver, "MATV", &matrix, sizeof matrix);
  return true;
}

bool Vrc_MatrixChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  if (D3DXMATRIX stored; vrc_chunks::Read(loader, "MATV", &stored, sizeof stored)) matrix = stored;
  return true;
}

D3DXMATRIX Vrc_MatrixChannel::GetMatrix() { return matrix; }
void Vrc_MatrixChannel::SetMatrix(D3DXMATRIX value) { matrix = value; }

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "Matrix");
  channelType.typeGuid = kMatrixChannelType;
  channelType.baseTypeGuid = kMatrixChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_MatrixChannel; }
