/*
 * Helpers for the effects whose programs share one layout of view constants: the matrix product,
 * the constant upload, a draw that unbinds its buffers, and program creation.
 */
#include "ViewConstantsEffect.h"

D3DXMATRIX ViewConstantsEffect::WorldViewProjection() {
  D3DXMATRIX all;
  D3DXMatrixIdentity(&all);
  if (device == nullptr) return all;
  const D3DXMATRIX world = device->GetWorldMatrix();
  const D3DXMATRIX view = device->GetCameraMatrix();
  const D3DXMATRIX projection = device->GetProjectionMatrix();
  // Row-vector order: world first, then view, then projection.
  D3DXMatrixMultiply(&all, &world, &view);
  D3DXMatrixMultiply(&all, &all, &projection);
  return all;
}

bool ViewConstantsEffect::SetViewConstants(float cameraW) {
  // Every precondition is checked before anything is written, so a false return leaves the
  // constants untouched.
  if (surface == nullptr || device == nullptr || Direct3DDevice() == nullptr) return false;
  const D3DXMATRIX world = device->GetWorldMatrix();
  const D3DXMATRIX all = WorldViewProjection();
  D3DXMATRIX inverseWorld;
  InvertWorld(world, inverseWorld);
  const D3DXVECTOR3 camera = CameraPosition();
  // The caller picks c10's w, which each program reads for itself.
  SetConstant(10, camera.x, camera.y, camera.z, cameraW);
  SetTransposed(0, all);
  SetRows(5, inverseWorld, 4);
  SetConstant(9, 0, 0.5f, 1, -1);
  SetRows(11, world, 4);
  return true;
}

void ViewConstantsEffect::DrawMeshUnbound() {
  DrawMesh();
  if (IDirect3DDevice8* d3d = Direct3DDevice()) {
    // Clearing stream 0 and the indices keeps the device from referencing buffers after the effect
    // releases them.
    d3d->SetStreamSource(0, nullptr, 0);
    d3d->SetIndices(nullptr, 0);
  }
}

bool ViewConstantsEffect::CreateProgramAndBuffers(const char* name) {
  if (const char* text = LoadEffectResource(name)) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  return BuildBuffers();
}
