/*
 * Reuses the membrane's program under its own vertex layout and, once it is created, rewrites the
 * surface's blend, depth, tiling and stage-0 colour settings.
 */
#include "DynamicHairEffect.h"

#include "Vrc_DX8_PixelShaderSurface.h"

bool DynamicHairEffect::Create() {
  if (!CreateProgramAndBuffers("MEMBRANE.TXT")) return false;
  // Without a surface the program stays built and Create still succeeds; the settings are skipped.
  if (surface == nullptr) return true;
  // The surface's own settings, kept after the effect (a deliberate, lasting change).
  surface->SetTransparentSurface(true);
  // Source alpha over inverse source alpha: a texel with alpha 0.25 keeps 75% of what lies behind
  // it.
  surface->SetSourceBlend(D3DBLEND_SRCALPHA);
  surface->SetDestBlend(D3DBLEND_INVSRCALPHA);
  surface->SetCoordIndex(0, 0);
  surface->SetCoordIndex(1, 1);
  surface->SetTextureWrap(0, 0);
  surface->SetTextureWrap(0, 1);
  surface->SetWriteDepthBuffer(true);
  surface->SetCheckDepthBuffer(true);
  surface->SetTillingMode(D3DTADDRESS_WRAP, 0);
  surface->SetTillingMode(D3DTADDRESS_WRAP, 1);
  surface->SetColorArg1(D3DTA_TEXTURE, 0);
  surface->SetColorOp(D3DTOP_MODULATE, 0);
  surface->SetColorArg2(D3DTA_DIFFUSE, 0);
  surface->SetAlphaArg1(D3DTA_TEXTURE, 0);
  surface->SetAplhaOp(D3DTOP_DISABLE, 0);
  surface->SetZBias(0);
  return true;
}

DWORD* DynamicHairEffect::GetDeclaration() {
  // Position, normal and one coordinate set go to v0, v3 and v7, which are the three kinds
  // UsesVertexComponent accepts, in that order.
  static DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(3, D3DVSDT_FLOAT3),
                                D3DVSD_REG(7, D3DVSDT_FLOAT2), D3DVSD_END()};
  return declaration;
}

bool DynamicHairEffect::UsesVertexComponent(int kind) {
  return kind == kVertexPosition || kind == kVertexNormal || kind == kVertexUV;
}

const char* DynamicHairEffect::GetDescription() { return "Dynamic Hair (unfinished)"; }
