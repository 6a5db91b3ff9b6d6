/*
 * Writes, in one call per frame, the vertex constants that the fur and toon programs share, taking
 * every matrix and vector from the caller.
 */
#include "ShadingConstants.h"

void SetShadingConstants(IDirect3DDevice8* d3d, const D3DXMATRIX& world, const D3DXMATRIX& inverseWorld,
                         const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& camera,
                         const D3DXVECTOR3& light, bool skinned) {
  D3DXVECTOR3 direction;
  D3DXVec3Normalize(&direction, &light);
  const float c4[4] = {direction.x, direction.y, direction.z, 0.0f};
  const float c9[4] = {0.0f, 0.5f, 1.0f, -1.0f};
  const float c10[4] = {camera.x, camera.y, camera.z, 0.0f};
  D3DXMATRIX viewProjection, all, transposed;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  D3DXMatrixMultiply(&all, &world, &viewProjection);
  // Only c0 to c3 are transposed; inverseWorld at c5 and world at c11 go in as stored, four
  // registers each.
  D3DXMatrixTranspose(&transposed, skinned ? &viewProjection : &all);
  d3d->SetVertexShaderConstant(0, &transposed, 4);
  // c4 is the light direction normalised, with w 0. c10 is the camera position, with w 0.
  d3d->SetVertexShaderConstant(4, c4, 1);
  d3d->SetVertexShaderConstant(5, &inverseWorld, 4);
  d3d->SetVertexShaderConstant(9, c9, 1);
  d3d->SetVertexShaderConstant(10, c10, 1);
  d3d->SetVertexShaderConstant(11, &world, 4);
}
