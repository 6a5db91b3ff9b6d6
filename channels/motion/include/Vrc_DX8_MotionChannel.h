// The motion channel ("DX8 Motion"): a matrix channel whose matrix is
//   begin * Scale(size) * Rz(roll) * Rx(pitch) * Ry(yaw) * Translation(position) * parent
// in row-vector form, computed at most once per tree count. Yaw and pitch are
// the rotation's x and y, or turn the channel's +z toward a look-at target
// with +y kept up; roll is the rotation's z. Each rotation is D3DX's with the
// angle negated. The virtual operations' order is part of the module
// interface; the record is the matrix channel's.
#pragma once

#include <memory>

#include "MotionChannelType.h"
#include "Vrc_MatrixChannel.h"

class Vrc_VectorChannel;

class VRC_API Vrc_DX8_MotionChannel : public Vrc_MatrixChannel {
 public:
  enum Link { kPositionLink = 0, kRotationLink, kSizeLink, kLookAtLink, kParentLink };

  Vrc_DX8_MotionChannel();
  ~Vrc_DX8_MotionChannel() override;

  // Origin, unrotated, size 1 on the children that are there.
  void OneTimeInitialize() override;
  void DoDependencyInit(Nvk_List* list) override;

  D3DXMATRIX GetMatrix() override;
  virtual Vrc_VectorChannel* GetPosition();
  virtual Vrc_VectorChannel* GetRotation();
  virtual Vrc_VectorChannel* GetScale();
  virtual Vrc_MatrixChannel* GetParent();
  virtual Vrc_MatrixChannel* GetLookAt();
  // A matrix applied before everything else, from the next computation on.
  virtual void SetBeginMatrix(D3DXMATRIX matrix);

 private:
  Vrc_VectorChannel* Vector(int link);
  Vrc_MatrixChannel* Matrix(int link);

  std::unique_ptr<D3DXMATRIX> beginMatrix;  // NULL until set; not saved
};

