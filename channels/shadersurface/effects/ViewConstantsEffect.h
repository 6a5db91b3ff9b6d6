// The constants that the membrane, halo and dynamic hair programs share:
// c0-c3 transpose(world * view * projection), c5-c8 inverse(world) as stored,
// c9 (0, 0.5, 1, -1), c10 the camera position, c11-c14 the world matrix as
// stored. A base of those effects (and of displacement and the reflective
// bump, which share the matrix product and the draw); it adds no members.
#pragma once

#include "ShaderEffect.h"

class ViewConstantsEffect : public ShaderEffect {
 protected:
  // world * view * projection of the device channel (identity without one).
  D3DXMATRIX WorldViewProjection();
  // DrawMesh, then stream 0 and the indices unbound: buffers left bound
  // would keep the device referenced after the effect has released them.
  void DrawMeshUnbound();
  // The vertex program of that name in slot 0 (a missing text is passed
  // over, its slot left empty), then BuildBuffers.
  bool CreateProgramAndBuffers(const char* name);
  // The constants above, c10's w given; false (nothing set) without the
  // surface, the device channel or the device.
  bool SetViewConstants(float cameraW);
};
