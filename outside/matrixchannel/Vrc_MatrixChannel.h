// The matrix channel ("Matrix"): holds one matrix, the identity at first.
// Channels that compute a matrix derive from it and write their result through
// matrix_; callers use GetMatrix and SetMatrix only. Its record: the channel
// record, then "MATV" (16 floats, row by row), optional when read.
#pragma once

#include "Nvk_Channel.h"
#include "Vrc_Export.h"
#include "d3dx8math.h"

// {679587E2-76C8-85C2-5843-9695EA884D3D}
inline constexpr GUID kMatrixChannelType = {0x679587E2, 0x76C8, 0x85C2,
                                            {0x58, 0x43, 0x96, 0x95, 0xEA, 0x88, 0x4D, 0x3D}};

class VRC_API Vrc_MatrixChannel : public Nvk_Channel {
 public:
  Vrc_MatrixChannel();
  ~Vrc_MatrixChannel() override;
  Vrc_MatrixChannel(const Vrc_MatrixChannel&) = delete;
  Vrc_MatrixChannel& operator=(const Vrc_MatrixChannel&) = delete;

  // Brings the matrix up to date (GetMatrix).
  void CallChannel() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;

  virtual D3DXMATRIX GetMatrix();
  virtual void SetMatrix(D3DXMATRIX matrix);

 protected:
  D3DXMATRIX* matrix_;  // the current matrix, owned; never NULL
};
