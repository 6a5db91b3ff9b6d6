// Effect 6: per-pixel Dot3 bump lighting with one directional light, on plain
// meshes and on the skinned-mesh sources. The vertex program moves the light
// and half-angle vectors into each vertex's texture space; the pixel program
// looks diffuse and specular light up in a lighting texture.
#pragma once

#include "ShaderEffect.h"

class Dot3BumpEffect : public ShaderEffect {
 public:
  bool Create() override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesPixelShader() override;
  HRESULT BuildTangentBasis(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices) override;
  bool UsesVertexComponent(int kind) override;
  DWORD* GetSkinnedDeclaration() override;
  bool HasSkinnedVersion() override;
  const char* GetDescription() override;

  // The basis of the 68-byte plain and the 100-byte skinned layout.
  virtual HRESULT BuildTangentBasisPlain(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices);
  virtual HRESULT BuildTangentBasisSkinned(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices);

 private:
  HRESULT BuildBasis(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices, size_t stride);
};
