// The mouse picking channel ("DX8 DetectMouseCollision"): a value channel
// that is 1.0 while the cursor lies over a front face of the linked 3D
// object and 0.0 otherwise; it can also name the surface hit nearest to the
// eye. The virtual operations' order is part of the module interface. It
// saves and loads the value channel's record only.
#pragma once

#include <cstdint>

#include "Vrc_DX8_DirectInputChannel.h"
#include "Vrc_FloatChannel.h"
#include "d3dx8math.h"

class Vrc_DX8_DirectGraphicsChannel;

// {9B5F3154-D8E1-E818-7930-7D8CF15ABEE2}
inline constexpr GUID kDetectMouseCollisionType = {0x9B5F3154, 0xD8E1, 0xE818,
                                                   {0x79, 0x30, 0x7D, 0x8C, 0xF1, 0x5A, 0xBE, 0xE2}};

// The nearest hit, in the picked object's own space.
struct CollisionResult {
  D3DXVECTOR3 point;
  D3DXVECTOR3 normal;  // (v1 - v0) x (v2 - v0), not normalised
  int32_t surface;
  float distance;  // squared distance from the eye
};
static_assert(sizeof(CollisionResult) == 32);

class VRC_API Vrc_DX8_DetectMouseCollision : public Vrc_FloatChannel {
 public:
  Vrc_DX8_DetectMouseCollision();
  ~Vrc_DX8_DetectMouseCollision() override;

  void DoDependencyInit(Nvk_List* list) override;

  // 1.0 when the cursor is over a front face, searched once per tree count.
  float GetFloat() override;
  // Searches every surface; in first-hit mode (nearest false) stops at the
  // first surface hit.
  virtual void CalculateCollision(bool nearest);
  virtual void CalculateCollisionSurface(int surface, bool nearest);
  // The surface hit nearest to the eye, searched on every call; -1 for none.
  virtual int GetSelectedSurface();
  // The last nearest search's hit; valid as long as the channel.
  virtual CollisionResult* Result();

 private:
  Vrc_DX8_DirectInputChannel* input;
  Vrc_DX8_DirectGraphicsChannel* device;
  CollisionResult result;
  bool hit;
};
