/*
 * Sets up and draws the reflective bump. Create assembles the vertex program and pixel program and
 * builds the buffers. Render computes view-dependent vertex constants from the device channel's
 * matrices and adds the bump scale. It binds the bump texture to stage 0 and the cube texture to
 * stage 3, and clears stages 1 and 2. It then draws through DrawMeshUnbound and clears stage 3
 * again afterwards.
 */
#include "ReflectiveBumpEffect.h"

#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"

bool ReflectiveBumpEffect::Create() {
  // Missing texts go on to the Create calls, which report them. Every load
  // lands in programText: the pixel text is kept aside first.
  secondText.SetString(LoadEffectResource("BUMPPIXEL.TXT"));
  const char* vertexText = LoadEffectResource("BUMPEFFECT.TXT");
  if (!CreateVertexShader(0, vertexText, nullptr)) return false;
  if (!CreatePixelShader(0, secondText.GetString())) return false;
  return BuildBuffers();
}

// Read on every call without clamping: a negative or zero value passes straight to c13.w, and
// anything other than a value child gives 0.25.
float ReflectiveBumpEffect::BumpScale() {
  Nvk_Channel* info = ShaderInfo();
  Nvk_Channel* value = info != nullptr ? info->GetChildFast(0) : nullptr;
  if (value == nullptr || !vrc_links::IsOfType(value, kValueChannelType)) return 0.25f;
  return static_cast<Vrc_FloatChannel*>(value)->GetFloat();
}

void ReflectiveBumpEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  const D3DXMATRIX world = device->GetWorldMatrix();
  const D3DXMATRIX view = device->GetCameraMatrix();
  const D3DXMATRIX projection = device->GetProjectionMatrix();
  D3DXMATRIX inverseView, worldView, worldViewTransposed, all;
  D3DXMatrixInverse(&inverseView, nullptr, &view);
  D3DXMatrixMultiply(&worldView, &world, &view);
  D3DXMatrixTranspose(&worldViewTransposed, &worldView);
  D3DXMatrixMultiply(&all, &worldView, &projection);
  // Under D3DX's row-vector convention, the third row of the inverse view matrix is the camera's
  // forward axis in world space. Normalised, it becomes c12.
  D3DXVECTOR3 direction(inverseView._31, inverseView._32, inverseView._33);
  D3DXVec3Normalize(&direction, &direction);

  // c0 and c1 hold the constants 0 and 1 for the vertex program.
  SetConstant(0, 0, 0, 0, 0);
  SetConstant(1, 1, 1, 1, 1);
  SetConstant(12, direction.x, direction.y, direction.z, 0);
  // c2 to c5 take the transposed world * view * projection. Three rows of the world matrix follow
  // from c6, and three rows of the transposed world * view from c9, which are its first three
  // columns.
  SetTransposed(2, all);
  SetRows(6, world, 3);
  SetRows(9, worldViewTransposed, 3);
  SetConstant(13, 0, 0, 0, BumpScale());

  if (Vrc_DX8_Texture* bump = TextureChild(0)) bump->SetTexture(0);
  // Stages 1 and 2 are cleared so the pixel program samples nothing left there by an earlier
  // effect.
  d3d->SetTexture(1, nullptr);
  d3d->SetTexture(2, nullptr);
  if (Vrc_DX8_Texture* cube = TextureChild(1)) cube->SetTexture(3);
  // The pixel program's alpha; opaque.
  const float alpha[4] = {1, 1, 1, 1};
  // Pixel constant c7 is the alpha (1, 1, 1, 1).
  d3d->SetPixelShaderConstant(7, alpha, 1);

  d3d->SetPixelShader(GetPixelShader(0));
  d3d->SetVertexShader(GetVertexShader(0));
  DrawMeshUnbound();
  d3d->SetPixelShader(0);
  // Stage 3 lies beyond the surface's own stages, whose restore leaves it
  // alone: a cube left there would hold the device past its release.
  d3d->SetTexture(3, nullptr);
}

DWORD* ReflectiveBumpEffect::GetDeclaration() {
  // Vertex elements are read in the order listed, so register 4's float3 comes after the
  // tangent-frame registers 5 and 6 within each vertex.
  static DWORD declaration[] = {D3DVSD_STREAM(0),
                                D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                D3DVSD_REG(2, D3DVSDT_FLOAT3),
                                D3DVSD_REG(3, D3DVSDT_FLOAT2),
                                D3DVSD_REG(5, D3DVSDT_FLOAT3),
                                D3DVSD_REG(6, D3DVSDT_FLOAT3),
                                D3DVSD_REG(4, D3DVSDT_FLOAT3),
                                D3DVSD_END()};
  return declaration;
}

bool ReflectiveBumpEffect::UsesPixelShader() { return true; }

// Accepts exactly the components of the tangent layout that the declaration above describes.
bool ReflectiveBumpEffect::UsesVertexComponent(int kind) {
  return InTangentLayout(kind);
}

const char* ReflectiveBumpEffect::GetDescription() {
  return "Bumpmapping (Reflective)\nThis channel is able to create a bumpmap\non the linked object using "
         "textures.\n\nIt needs the following children:\n1) DX8 ObjectData - Surface Mesh\n2) DX8 Material - Can be "
         "left out\n3) DX8 Texture - Bump Texture\n4) DX8 Texture - Color Texture\n5) Shader Info - Parameters for "
         "the shader\n\nThe Surface Info channel needs the\nfollowing channels linked:\n\n1) Value - Bump scale\n";
}
