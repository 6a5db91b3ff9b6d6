/*
 * Fur rendering. Create compiles the plain or skinned fur vertex program and builds the buffers.
 * Render loads the shared shading constants, may draw the surface once, then redraws the mesh once
 * per shell with alpha blending. Each shell's offset and alpha go in c15, and its bend along the
 * hair direction goes in c16.
 */
#include "FurEffect.h"

#include "ShadingConstants.h"
#include "Vrc_DX8_PixelShaderSurface.h"

namespace {

// Position is in v0, normal in v1 and texture coordinates in v2. The skinned form below moves the
// coordinates to v4 and adds two four-float inputs in v2 and v3.
DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                        D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};
DWORD kSkinnedDeclaration[] = {D3DVSD_STREAM(0),         D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                               D3DVSD_REG(4, D3DVSDT_FLOAT2), D3DVSD_REG(2, D3DVSDT_FLOAT4), D3DVSD_REG(3, D3DVSDT_FLOAT4),
                               D3DVSD_END()};

const char kDescription[] =
    "Children that need to be linked to this channel:\n1) DX8 ObjectData - Object data to use\n2) DX8 Texture - Used as "
    "fur needs alpha channel\n3) Shader Info - Parameters for the shader\n\nChannels that need to be linked to the Shader "
    "Info child:\n1) Value - Fur Levels (0..20)\n2) Value - Fur Length (0..1)\n3) Value - Draw original surface (1 = "
    "yes)\n4) Value Vector - Light direction\n5) Value Vector - Hair direction";

}  // namespace

FurEffect::~FurEffect() = default;

void FurEffect::SetCommonConstants(const D3DXVECTOR3& light) {
  D3DXMATRIX inverse;
  const D3DXMATRIX world = device->GetWorldMatrix();
  InvertWorld(world, inverse);
  SetShadingConstants(Direct3DDevice(), world, inverse, device->GetCameraMatrix(), device->GetProjectionMatrix(),
                      CameraPosition(), light, IsSkinnedSource());
}

bool FurEffect::Create() {
  // A missing program text skips compilation instead of failing; only a failed compile stops
  // Create.
  if (const char* text = LoadEffectResource(IsSkinnedSource() ? "FUREFFECTSKIN.TXT" : "FUREFFECT.TXT")) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  return BuildBuffers();
}

void FurEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || surface == nullptr || device == nullptr) return;
  // Shader Info vector 0 is the light direction, (0, 0, -1) when unset.
  SetCommonConstants(ShaderInfoVector(0, D3DXVECTOR3(0, 0, -1)));
  SetConstant(15, 0, 0, 0, 0);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Lighting is already off here, so this early return turns it back on.
  if (IsSkinnedSource() && !SetBoneMatrices()) {
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    return;
  }
  // Value 2 at 1 or more, the default, draws the unshifted surface under the shells.
  const float baseSurface = ShaderInfoValue(2, 1.0f);
  const D3DXVECTOR3 hair = ShaderInfoVector(1, D3DXVECTOR3(0, 0, 0));
  d3d->SetVertexShader(vertexShaders[0]);
  if (baseSurface >= 1.0f) DrawMesh();
  const int levels = LevelCount(ShaderInfoValue(0, 8.0f));
  const float length = ShaderInfoValue(1, 0.005f);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // With the defaults of 8 levels and length 0.005, shell 1 sits 0.005 out with alpha 0.9 and no
  // bend. Shell 8 sits 0.04 out with alpha 0.9 - 7 x 0.1 = 0.2 and bend 0.875.
  for (int i = 1; i <= levels; ++i) {
    const Shell shell = ShellAt(i, levels, length);
    SetConstant(15, shell.offset, shell.alpha, 0, 0);
    SetConstant(16, shell.bend * hair.x, shell.bend * hair.y, shell.bend * hair.z, 0);
    DrawMesh();
  }
  // Lighting is on at exit whatever it was before, and alpha blending is left on.
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
}

DWORD* FurEffect::GetDeclaration() { return kDeclaration; }
bool FurEffect::UsesVertexComponent(int kind) {
  return kind == kVertexPosition || kind == kVertexNormal || kind == kVertexUV;
}
DWORD* FurEffect::GetSkinnedDeclaration() { return kSkinnedDeclaration; }
bool FurEffect::HasSkinnedVersion() { return true; }
const char* FurEffect::GetDescription() { return kDescription; }
