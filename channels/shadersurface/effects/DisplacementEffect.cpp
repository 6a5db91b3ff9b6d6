/*
 * Draws a mesh with the displacement-map vertex program and answers per-vertex scalar queries from
 * a texture. Render loads the camera position and the transposed world-view-projection into
 * constants before drawing. The declaration and UsesVertexComponent agree on four inputs:
 * position, normal and two coordinate sets. GetVertexScalar takes the vertex's second coordinate
 * set, wraps it into [0, 1) and reads the blue byte of one texel of the surface's linked texture,
 * going through a thumbnail when that texture is not A8R8G8B8.
 */
#include "DisplacementEffect.h"

#include <algorithm>
#include <cmath>

#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"

namespace {

// A coordinate wrapped into [0, 1).
float Wrap(float c) {
  // fmod keeps the sign of c, so -0.25 stays -0.25 here and becomes 0.75 on the next line.
  float wrapped = std::fmod(c, 1.0f);
  if (wrapped < 0) wrapped += 1.0f;
  return wrapped < 1.0f ? wrapped : 0.0f;  // -tiny + 1 rounds to 1
}

// The blue byte / 256 of texel (u, v) of an A8R8G8B8 texture; 0 for any other.
float BlueAt(IDirect3DTexture8* texture, float u, float v) {
  D3DSURFACE_DESC description{};
  if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &description)) || description.Format != D3DFMT_A8R8G8B8 ||
      description.Width == 0 || description.Height == 0)
    return 0.0f;
  // The product is truncated and clamped to the last column: with width 256, u 0.5 reads x 128 and
  // u 0.9999 reads x 255.
  const auto x = std::min(static_cast<LONG>(float(description.Width) * u), LONG(description.Width) - 1);
  const auto y = std::min(static_cast<LONG>(float(description.Height) * v), LONG(description.Height) - 1);
  const RECT texel{x, y, x + 1, y + 1};
  D3DLOCKED_RECT locked{};
  if (FAILED(texture->LockRect(0, &locked, &texel, D3DLOCK_READONLY))) return 0.0f;
  // Only the one texel is locked; an A8R8G8B8 texel starts in memory with its blue byte, so a byte
  // of 255 reads as 0.996.
  const float blue = float(*static_cast<const uint8_t*>(locked.pBits)) / 256.0f;
  texture->UnlockRect(0);
  return blue;
}

}  // namespace

bool DisplacementEffect::Create() { return CreateProgramAndBuffers("DISPLACEMENTMAP.TXT"); }

void DisplacementEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || surface == nullptr || device == nullptr) return;
  const D3DXVECTOR3 camera = CameraPosition();
  SetConstant(12, camera.x, camera.y, camera.z, 0);
  SetTransposed(0, WorldViewProjection());
  // c18 carries the constants 0, 0.5, 1 and 2 for the vertex program.
  SetConstant(18, 0, 0.5f, 1, 2);
  d3d->SetVertexShader(GetVertexShader(0));
  DrawMeshUnbound();
}

DWORD* DisplacementEffect::GetDeclaration() {
  static DWORD declaration[] = {D3DVSD_STREAM(0),
                                D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                D3DVSD_REG(2, D3DVSDT_FLOAT2),
                                D3DVSD_REG(3, D3DVSDT_FLOAT2),
                                D3DVSD_END()};
  return declaration;
}

bool DisplacementEffect::UsesVertexComponent(int kind) {
  return kind == kVertexPosition || kind == kVertexNormal || kind == kVertexUV || kind == kVertexUV2;
}

float DisplacementEffect::GetVertexScalar(int vertex) {
  auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(MeshChild());
  // A negative or out-of-range vertex, or a missing mesh or surface, gives 0.
  if (mesh == nullptr || surface == nullptr || vertex < 0 || uint32_t(vertex) >= mesh->GetVertexCount()) return 0.0f;
  const VertTUV uv = mesh->GetVertexTUV2(static_cast<unsigned long>(vertex));
  auto* texture = static_cast<Vrc_DX8_Texture*>(surface->GetChildFromLinkGuid(kTextureChannelType, 2));
  if (texture == nullptr) return 0.0f;
  if (texture->GetTextureDescription(0).Format == D3DFMT_A8R8G8B8) return BlueAt(texture->GetTexture(), Wrap(uv.u), Wrap(uv.v));
  // Another format: its A8R8G8B8 thumbnail is read instead.
  IDirect3DTexture8* thumbnail = texture->CreateTumbNailTexture(texture->GetDesiredWidth(), texture->GetDesiredHeight());
  const float blue = BlueAt(thumbnail, Wrap(uv.u), Wrap(uv.v));
  if (thumbnail != nullptr) thumbnail->Release();
  return blue;
}

const char* DisplacementEffect::GetDescription() {
  return "The channel itself needs the following channels linked:\n\n1) DX8 ObjectData - Object data to use\n2) DX8 "
         "Material - Material settings\n3) DX8 Texture - Color Map\n4) DX8 Texture - Environment Map\n\nIn this "
         "template the environment map is also used as the color map.\nThis vertex shader does not need the Shader "
         "Info channel.";
}
