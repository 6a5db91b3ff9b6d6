/*
 * Membrane drawing: the MEMBRANE.TXT vertex program and the buffers are created in one step.
 * Render draws over the mesh after setting the view constants, with no Shader Info input.
 */
#include "MembraneEffect.h"

bool MembraneEffect::Create() { return CreateProgramAndBuffers("MEMBRANE.TXT"); }

void MembraneEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  // A missing device, or view constants that cannot be set, skip the draw and leave c20 untouched.
  if (d3d == nullptr || !SetViewConstants(0)) return;
  // The program adds c20.x to its look-up; nothing else writes it here.
  SetConstant(20, 0, 0, 0, 0);
  d3d->SetVertexShader(GetVertexShader(0));
  DrawMeshUnbound();
}

DWORD* MembraneEffect::GetDeclaration() {
  static DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(3, D3DVSDT_FLOAT3),
                                D3DVSD_REG(7, D3DVSDT_FLOAT1), D3DVSD_END()};
  return declaration;
}

bool MembraneEffect::UsesVertexComponent(int kind) {
  return kind == kVertexPosition || kind == kVertexNormal || kind == kVertexU;
}

const char* MembraneEffect::GetDescription() {
  return "Creates a membrane effect.\n\nIt needs the following children:\n1) DX8 ObjectData - Object data to use\n2) "
         "DX8 Texture - Gradient map for the membrane\n\nThis effect does not use the shader info channel.";
}
