/*
 * Creates and draws toon shading. Create picks the skinned or plain vertex program according to
 * the source. Render sets the shared shading constants and a texture factor from the surface
 * colour. It then draws with point-sampled, clamped lookups on stages 0 and 1, and afterwards puts
 * those stages back to linear filtering.
 */
#include "ToonShadeEffect.h"

#include "ShadingConstants.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_Links.h"
#include "Vrc_VectorChannel.h"

namespace {

// Position and normal only, matching UsesVertexComponent.
DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3), D3DVSD_END()};
// The skinned program additionally reads two float4 elements in registers 2 and 3.
DWORD kSkinnedDeclaration[] = {D3DVSD_STREAM(0),         D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                               D3DVSD_REG(2, D3DVSDT_FLOAT4), D3DVSD_REG(3, D3DVSDT_FLOAT4), D3DVSD_END()};

const char kDescription[] =
    "This shader needs the following children.\n\n1) DX8 3D ObjectData - Mesh for the surface\n2) This effect does not "
    "need a material\n3) DX8 Texture - Shading Texture (Used to shade the surface)\n4) DX8 Texture - Edge Image (Used to "
    "draw edges)\n5) DX8 PixelShaderInfo - parameters for the surface\n\nYou need to link the following parameters to the "
    "Shading Info:\n\n1) Light position\n2) Surface color";

}  // namespace

ToonShadeEffect::~ToonShadeEffect() = default;

// Looks up the vector link 1 of the Shader Info, then checks its type before it is used as a
// colour.
bool ToonShadeEffect::HasSurfaceColour() {
  Nvk_Channel* info = ShaderInfo();
  Nvk_Channel* colour = info != nullptr ? info->GetChildFromLinkGuid(kVectorChannelType, 1) : nullptr;
  return colour != nullptr && vrc_links::IsOfType(colour, kVectorChannelType);
}

bool ToonShadeEffect::Create() {
  // The program is chosen once, here, from the source kind at Create time.
  if (const char* text = LoadEffectResource(IsSkinnedSource() ? "ToonShadeSkinned.qzv" : "TOONSHADE.TXT")) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  if (!BuildBuffers()) {
    Error("Error creating vertex buffer");
    return false;
  }
  return true;
}

void ToonShadeEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || surface == nullptr || device == nullptr) return;
  D3DXMATRIX inverse;
  const D3DXMATRIX world = device->GetWorldMatrix();
  InvertWorld(world, inverse);
  // The light comes from vector 0, with (1, 0, -1) when none is linked; SetShadingConstants
  // normalises it.
  SetShadingConstants(d3d, world, inverse, device->GetCameraMatrix(), device->GetProjectionMatrix(), CameraPosition(),
                      ShaderInfoVector(0, D3DXVECTOR3(1, 0, -1)), IsSkinnedSource());
  // For example, colour (1, 0.5, 0) gives bytes 254, 127 and 0, which is 0xFE7F00. Without a
  // colour link the factor is kDefaultFactor.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, HasSurfaceColour() ? TextureFactor(ShaderInfoVector(1, {})) : kDefaultFactor);

  // Clamping U and using point filters without mips on stage 0 keeps the ramp's bands hard and
  // stops lookups at the ends from wrapping. Stage 1 keeps linear mip filtering.
  device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
  device->SetTextureStageState(1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  device->SetTextureStageState(1, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);

  d3d->SetVertexShader(vertexShaders[0]);
  // A skinned source is drawn only when its bone matrices could be set; otherwise the frame draws
  // nothing.
  if (!IsSkinnedSource() || SetBoneMatrices()) DrawMesh();

  // Only the filters go back to linear; ADDRESSU stays clamped on both stages.
  device->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(1, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  device->SetTextureStageState(1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
}

DWORD* ToonShadeEffect::GetDeclaration() { return kDeclaration; }
bool ToonShadeEffect::UsesVertexComponent(int kind) { return kind == kVertexPosition || kind == kVertexNormal; }
DWORD* ToonShadeEffect::GetSkinnedDeclaration() { return kSkinnedDeclaration; }
bool ToonShadeEffect::HasSkinnedVersion() { return true; }
const char* ToonShadeEffect::GetDescription() { return kDescription; }
