/*
 * Sets up and draws the Dot3 bump effect, and fills in the tangent-basis part of its vertex
 * buffers. Create picks the plain or skinned vertex program by the source, then loads the pixel
 * program, then builds the buffers. Render loads the transform, eye, light and bump-scale
 * constants, binds the base, normal and lighting textures to stages 0, 1 and 3, and draws.
 * BuildTangentBasis copies the vertex and index buffers into memory, lets dot3::BuildBasis fill in
 * tangent, binormal, normal and basis normal, and writes the vertices back; the stride must match
 * the source's declaration.
 */
#include "Dot3BumpEffect.h"

#include <cstring>
#include <vector>

#include "Dot3Basis.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"

namespace {

// The stream order fixes the byte layout: position, normal, coordinates, tangent, binormal and
// basis normal take 12 + 12 + 8 + 12 + 12 + 12 = 68 bytes, which is the plain stride, and they
// match the float offsets in Dot3Basis.h.
DWORD plainDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),  // position
    D3DVSD_REG(1, D3DVSDT_FLOAT3),  // normal
    D3DVSD_REG(3, D3DVSDT_FLOAT2),  // texture coordinates
    D3DVSD_REG(5, D3DVSDT_FLOAT3),  // tangent
    D3DVSD_REG(6, D3DVSDT_FLOAT3),  // binormal
    D3DVSD_REG(4, D3DVSDT_FLOAT3),  // basis normal
    D3DVSD_END(),
};

// The same six entries plus two float4s come to 68 + 16 + 16 = 100 bytes, which is the skinned
// stride.
DWORD skinnedDeclaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),  // position
    D3DVSD_REG(1, D3DVSDT_FLOAT3),  // normal
    D3DVSD_REG(2, D3DVSDT_FLOAT2),  // texture coordinates
    D3DVSD_REG(4, D3DVSDT_FLOAT3),  // tangent
    D3DVSD_REG(5, D3DVSDT_FLOAT3),  // binormal
    D3DVSD_REG(3, D3DVSDT_FLOAT3),  // basis normal
    D3DVSD_REG(6, D3DVSDT_FLOAT4),  // blend weights
    D3DVSD_REG(7, D3DVSDT_FLOAT4),  // bone registers
    D3DVSD_END(),
};

}  // namespace

bool Dot3BumpEffect::Create() {
  const char* vertexProgram = IsSkinnedSource() ? "dot3_directionalSkin.qzv" : "dot3_directional.qzv";
  // A resource that does not load skips its shader without failing Create; only a failed
  // CreateVertexShader or CreatePixelShader returns false.
  if (const char* text = LoadEffectResource(vertexProgram)) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  if (const char* text = LoadEffectResource("ps_dot3.qzp")) {
    if (!CreatePixelShader(0, text)) return false;
  }
  return BuildBuffers();
}

void Dot3BumpEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  const bool skinned = IsSkinnedSource();
  const D3DXMATRIX world = device->GetWorldMatrix();
  const D3DXMATRIX view = device->GetCameraMatrix();
  const D3DXMATRIX projection = device->GetProjectionMatrix();
  const D3DXVECTOR3 eye = CameraPosition();

  SetConstant(1, 1.0f, 1.0f, 1.0f, 1.0f);
  SetConstant(18, 0.5f, 0.5f, 0.5f, 0.5f);
  SetConstant(8, eye.x, eye.y, eye.z, 0.0f);
  D3DXMATRIX viewProjection, transform;
  D3DXMatrixMultiply(&viewProjection, &view, &projection);
  // Bone matrices place a skinned source's vertices; the world matrix is left out.
  if (skinned)
    transform = viewProjection;
  else
    D3DXMatrixMultiply(&transform, &world, &viewProjection);
  SetTransposed(2, transform);
  SetTransposed(13, world);
  // The bump scale goes into c7.w, with 0.25 used when the Shader Info child supplies none.
  SetConstant(7, 0.0f, 0.0f, 0.0f, ShaderInfoValue(0, 0.25f));
  const D3DXVECTOR3 light = ShaderInfoVector(0, D3DXVECTOR3(0.0f, 0.0f, -1.0f));
  D3DXVECTOR4 direction(light.x, light.y, light.z, 0.0f);
  // With w at 0 the 4-vector normalisation scales only x, y and z: a light at (0, 0, -2) becomes
  // (0, 0, -1, 0).
  D3DXVec4Normalize(&direction, &direction);
  SetConstant(6, direction.x, direction.y, direction.z, direction.w);

  if (Vrc_DX8_Texture* base = TextureChild(0)) base->SetTexture(0);
  if (Vrc_DX8_Texture* normals = TextureChild(1)) normals->SetTexture(1);
  // Stage 2 is left empty; the third texture child goes to stage 3.
  d3d->SetTexture(2, nullptr);
  if (Vrc_DX8_Texture* lighting = TextureChild(2)) lighting->SetTexture(3);

  d3d->SetPixelShader(GetPixelShader(0));
  d3d->SetVertexShader(GetVertexShader(0));
  // The base and normal maps tile, the two upper stages clamp, and no stage uses D3DRS_WRAP
  // coordinate wrapping.
  for (uint32_t stage = 0; stage < 2; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetRenderState(D3DRS_WRAP0 + stage, 0);
  }
  for (uint32_t stage = 2; stage < 4; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(stage, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP);
    device->SetRenderState(D3DRS_WRAP0 + stage, 0);
  }
  // A skinned source is drawn only when its bone matrices could be set.
  if (!skinned || SetBoneMatrices()) DrawMesh();
  d3d->SetPixelShader(0);
  // The surface unbinds only the stages of its own textures; a texture left on
  // stage 3, like a buffer left bound, would keep the device alive after
  // everything else let it go.
  d3d->SetTexture(3, nullptr);
  d3d->SetStreamSource(0, nullptr, 0);
  d3d->SetIndices(nullptr, 0);
}

DWORD* Dot3BumpEffect::GetDeclaration() { return plainDeclaration; }
DWORD* Dot3BumpEffect::GetSkinnedDeclaration() { return skinnedDeclaration; }
bool Dot3BumpEffect::UsesPixelShader() { return true; }
bool Dot3BumpEffect::HasSkinnedVersion() { return true; }

bool Dot3BumpEffect::UsesVertexComponent(int kind) {
  // Its own basis layout has no zero block.
  return kind != kVertexZero3 && InTangentLayout(kind);
}

HRESULT Dot3BumpEffect::BuildTangentBasis(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices) {
  // The layout is chosen by the current source, so it has to be the same source the buffers were
  // built for.
  return IsSkinnedSource() ? BuildTangentBasisSkinned(vertices, indices) : BuildTangentBasisPlain(vertices, indices);
}

HRESULT Dot3BumpEffect::BuildTangentBasisPlain(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices) {
  return BuildBasis(vertices, indices, dot3::kPlainStride);
}

HRESULT Dot3BumpEffect::BuildTangentBasisSkinned(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices) {
  return BuildBasis(vertices, indices, dot3::kSkinnedStride);
}

HRESULT Dot3BumpEffect::BuildBasis(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices, size_t stride) {
  if (vertices == nullptr || indices == nullptr) return E_FAIL;
  D3DVERTEXBUFFER_DESC vertexDesc{};
  D3DINDEXBUFFER_DESC indexDesc{};
  HRESULT hr = vertices->GetDesc(&vertexDesc);
  if (FAILED(hr)) return hr;
  hr = indices->GetDesc(&indexDesc);
  if (FAILED(hr)) return hr;
  size_t indexSize = 0;
  // Only 16- and 32-bit indices are read; any other format fails before anything is locked.
  if (indexDesc.Format == D3DFMT_INDEX16)
    indexSize = 2;
  else if (indexDesc.Format == D3DFMT_INDEX32)
    indexSize = 4;
  else
    return E_FAIL;
  if (vertexDesc.Size == 0 || indexDesc.Size == 0) return E_FAIL;

  // Only whole vertices are worked on; a partial one at the end stays as it is.
  std::vector<uint8_t> data(vertexDesc.Size / stride * stride);
  // A trailing partial index is dropped as well: 10 bytes of 32-bit indices give 2.
  std::vector<uint32_t> list(indexDesc.Size / indexSize);
  BYTE* bytes = nullptr;
  // Size 0 locks the whole buffer. The vertices are copied out and unlocked before the indices are
  // locked, so a failure at either lock leaves the vertex buffer unchanged.
  hr = vertices->Lock(0, 0, &bytes, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  std::memcpy(data.data(), bytes, data.size());
  vertices->Unlock();
  hr = indices->Lock(0, 0, &bytes, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  for (size_t i = 0; i < list.size(); ++i) {
    if (indexSize == 2) {
      uint16_t v;
      std::memcpy(&v, bytes + i * 2, 2);
      list[i] = v;
    } else {
      std::memcpy(&list[i], bytes + i * 4, 4);
    }
  }
  indices->Unlock();

  dot3::BuildBasis(data, stride, list);

  // This lock is writable; only data.size() bytes are written back, so a partial last vertex keeps
  // its original bytes.
  hr = vertices->Lock(0, 0, &bytes, 0);
  if (FAILED(hr)) return hr;
  std::memcpy(bytes, data.data(), data.size());
  vertices->Unlock();
  return 0;
}

const char* Dot3BumpEffect::GetDescription() {
  return "Children that need to be linked to this channel:\n1) DX8 ObjectData - Object data to use\n2) DX8 Material - "
         "Material settings for surface\n3) DX8 Texture - Normal texture for object\n4) DX8 Texture - Bumpmap texture "
         "for object\n5) DX8 Texture - Lighting texture (lightmaps on CD-ROM)\n6) Shader Info - Parameters for the "
         "shader\n\nChannels that need to be linked to the Shader Info child:\n1) Value - Bump scale (>0)\n2) Value "
         "Vector - Light position (for direction)";
}
