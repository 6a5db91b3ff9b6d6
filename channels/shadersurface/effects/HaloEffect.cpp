/*
 * Halo drawing: one vertex program from the HALO.TXT resource runs over the mesh, with the colour
 * in c16 and the distance in c15.x.
 */
#include "HaloEffect.h"

bool HaloEffect::Create() {
  // A missing text goes on to CreateVertexShader, which reports it.
  const char* text = LoadEffectResource("HALO.TXT");
  if (!CreateVertexShader(0, text, nullptr)) {
    Error("no compile");
    return false;
  }
  return BuildBuffers();
}

void HaloEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  // Nothing is drawn if the device is missing or the view constants cannot be set.
  if (d3d == nullptr || !SetViewConstants(1)) return;
  const D3DXVECTOR3 color = ShaderInfoVector(0, D3DXVECTOR3(0.9f, 0.9f, 0.9f));
  SetConstant(16, color.x, color.y, color.z, 0);
  // Shader Info value 0, 0.5 when unset, is the halo distance; c15's other components are zero.
  SetConstant(15, ShaderInfoValue(0, 0.5f), 0, 0, 0);
  d3d->SetVertexShader(GetVertexShader(0));
  DrawMeshUnbound();
}

DWORD* HaloEffect::GetDeclaration() {
  static DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                D3DVSD_END()};
  return declaration;
}

bool HaloEffect::UsesVertexComponent(int kind) { return kind == kVertexPosition || kind == kVertexNormal; }

const char* HaloEffect::GetDescription() {
  return "Shader needs to have linked:\n1) DX8 ObjectData - Object data to use\n\nThis shader needs the following "
         "channels linked to the Shader Info channel:\n\n1) Value - Halo effect distance\n2) Value Vector - "
         "Color\n\nYou are able to use textures";
}
