// The motion channel module, "28FC117E-1E12-53B9-F33E-A3C9F6FFC4A2.dll".
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>

#include "ChannelModule.h"
#include "Vrc_DX8_MotionChannel.h"
#include "Vrc_Links.h"
#include "Vrc_VectorChannel.h"

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2;

// A zero vector stays zero instead of becoming NaN.
D3DXVECTOR3 Normalised(const D3DXVECTOR3& v) {
  const float length = D3DXVec3Length(&v);
  return length > 0.0f && std::isfinite(length) ? v / length : D3DXVECTOR3(0, 0, 0);
}

// Yaw and pitch that turn +z toward target from eye, +y kept up. Rounding can
// put a normalised component just past 1; the arguments are clamped so the
// angles never become NaN.
void LookAtAngles(const D3DXVECTOR3& eye, const D3DXVECTOR3& target, float& yaw, float& pitch) {
  const D3DXVECTOR3 d = Normalised(target - eye);
  const D3DXVECTOR3 h = Normalised(D3DXVECTOR3(d.x, 0, d.z));
  const float turn = std::acos(std::clamp(h.x, -1.0f, 1.0f));
  yaw = d.z >= 0 ? turn - kHalfPi : -turn - kHalfPi;
  pitch = d.y >= 0.999f ? kHalfPi : std::asin(std::clamp(d.y, -1.0f, 1.0f));
}

}  // namespace

Vrc_DX8_MotionChannel::Vrc_DX8_MotionChannel() {
  using vrc_links::Numbered;
  const GUID& vector = kVectorChannelType;
  SetChildCreationCount(5);
  SetChildCreateType(Numbered(kPositionLink, "Position Vector", "Value Vector", vector, true), kPositionLink);
  SetChildCreateType(Numbered(kRotationLink, "Rotation Vector", "Value Vector", vector, true), kRotationLink);
  SetChildCreateType(Numbered(kSizeLink, "Size Vector", "Value Vector", vector, true), kSizeLink);
  SetChildCreateType(Numbered(kLookAtLink, "Look At Matrix", "Matrix", kMatrixChannelType, false), kLookAtLink);
  SetChildCreateType(Numbered(kParentLink, "Parent Matrix", "Matrix", kMatrixChannelType, false), kParentLink);
  SetChannelName("DX8 Motion");
}

Vrc_DX8_MotionChannel::~Vrc_DX8_MotionChannel() = default;

void Vrc_DX8_MotionChannel::OneTimeInitialize() {
  Vrc_MatrixChannel::OneTimeInitialize();
  if (Vrc_VectorChannel* size = Vector(kSizeLink)) size->SetVector(D3DXVECTOR3(1, 1, 1));
  if (Vrc_VectorChannel* position = Vector(kPositionLink)) position->SetVector(D3DXVECTOR3(0, 0, 0));
  if (Vrc_VectorChannel* rotation = Vector(kRotationLink)) rotation->SetVector(D3DXVECTOR3(0, 0, 0));
}

void Vrc_DX8_MotionChannel::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kMatrixChannelType, list); }

D3DXMATRIX Vrc_DX8_MotionChannel::GetMatrix() {
  if (!CheckRenderCountFast()) return *matrix_;
  if (GetChildCountFast() < 3) {
    D3DXMatrixIdentity(matrix_);
    return *matrix_;
  }
  D3DXVECTOR3 position(0, 0, 0), rotation(0, 0, 0), size(1, 1, 1);
  if (Vrc_VectorChannel* child = Vector(kPositionLink)) position = child->GetVector();
  if (Vrc_VectorChannel* child = Vector(kRotationLink)) rotation = child->GetVector();
  if (Vrc_VectorChannel* child = Vector(kSizeLink)) size = child->GetVector();
  Vrc_MatrixChannel* lookAt = Matrix(kLookAtLink);
  Vrc_MatrixChannel* parentChannel = Matrix(kParentLink);
  D3DXMATRIX parent;
  if (parentChannel) parent = parentChannel->GetMatrix();

  float yaw = rotation.x, pitch = rotation.y;
  if (lookAt) {
    const D3DXMATRIX a = lookAt->GetMatrix();
    D3DXVECTOR3 target(a._41, a._42, a._43);
    // A singular parent has no space to compare in: the target stays as it is.
    if (D3DXMATRIX inverse; parentChannel && D3DXMatrixInverse(&inverse, nullptr, &parent))
      D3DXVec3TransformCoord(&target, &target, &inverse);
    LookAtAngles(position, target, yaw, pitch);
  }
  const float roll = rotation.z;

  D3DXMATRIX m, step;
  D3DXMatrixTranslation(&m, position.x, position.y, position.z);
  m = *D3DXMatrixRotationY(&step, -yaw) * m;
  m = *D3DXMatrixRotationX(&step, -pitch) * m;
  m = *D3DXMatrixRotationZ(&step, -roll) * m;
  m = *D3DXMatrixScaling(&step, size.x, size.y, size.z) * m;
  if (parentChannel) m = m * parent;
  if (beginMatrix) m = *beginMatrix * m;
  *matrix_ = m;
  return m;
}

Vrc_VectorChannel* Vrc_DX8_MotionChannel::GetPosition() { return Vector(kPositionLink); }
Vrc_VectorChannel* Vrc_DX8_MotionChannel::GetRotation() { return Vector(kRotationLink); }
Vrc_VectorChannel* Vrc_DX8_MotionChannel::GetScale() { return Vector(kSizeLink); }
Vrc_MatrixChannel* Vrc_DX8_MotionChannel::GetParent() { return Matrix(kParentLink); }
Vrc_MatrixChannel* Vrc_DX8_MotionChannel::GetLookAt() { return Matrix(kLookAtLink); }

void Vrc_DX8_MotionChannel::SetBeginMatrix(D3DXMATRIX matrix) {
  if (!beginMatrix) beginMatrix = std::make_unique<D3DXMATRIX>();
  *beginMatrix = matrix;
}

Vrc_VectorChannel* Vrc_DX8_MotionChannel::Vector(int link) {
  Nvk_Channel* child = GetChildFromLinkPosition(link, 0);
  return vrc_links::IsOfType(child, kVectorChannelType) ? static_cast<Vrc_VectorChannel*>(child) : nullptr;
}

Vrc_MatrixChannel* Vrc_DX8_MotionChannel::Matrix(int link) {
  Nvk_Channel* child = GetChildFromLinkPosition(link, 0);
  return vrc_links::IsOfType(child, kMatrixChannelType) ? static_cast<Vrc_MatrixChannel*>(child) : nullptr;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_MotionChannel, "DX8 Motion", kMotionChannelType, kMatrixChannelType)
