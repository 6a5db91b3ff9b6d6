// The matrix channel module, "679587E2-76C8-85C2-5843-9695EA884D3D.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_Chunks.h"
#include "Vrc_MatrixChannel.h"

// The matrix is allocated in the initializer, so matrix_ is never null, even in the body.
Vrc_MatrixChannel::Vrc_MatrixChannel() : matrix_(new D3DXMATRIX) {
  D3DXMatrixIdentity(matrix_);
  SetChannelName("Matrix");
}

// The channel owns the matrix; the deleted copy operations keep two channels from deleting the
// same one.
Vrc_MatrixChannel::~Vrc_MatrixChannel() { delete matrix_; }

// The virtual GetMatrix is called and its result dropped, so a derived class that computes its
// matrix in GetMatrix is brought up to date.
void Vrc_MatrixChannel::CallChannel() { GetMatrix(); }

bool Vrc_MatrixChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  vrc_chunks::Write(saver, "MATV", static_cast<const float*>(*matrix_), sizeof(D3DXMATRIX));
  return true;
}

bool Vrc_MatrixChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  // The chunk is read into a temporary, so matrix_ is left unchanged when "MATV" is absent.
  if (float m[16]; vrc_chunks::Read(loader, "MATV", m, sizeof m)) *matrix_ = D3DXMATRIX(m);
  return true;
}

D3DXMATRIX Vrc_MatrixChannel::GetMatrix() { return *matrix_; }
void Vrc_MatrixChannel::SetMatrix(D3DXMATRIX matrix) { *matrix_ = matrix; }

ZELVO_CHANNEL_MODULE(Vrc_MatrixChannel, "Matrix", kMatrixChannelType, kMatrixChannelType)
