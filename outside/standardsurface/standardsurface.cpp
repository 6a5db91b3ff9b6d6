// The standard surface module, "3B1C5E27-9A4D-4F61-8E2B-7D15C0A9F342.dll".
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_StandardSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_Links.h"

namespace {

using vrc_links::IsOfType;

}  // namespace

// Adds two child link types to the base surface's object-data link. One is a material link
// numbered kStandardSurfaceMaterialLink that accepts material channels. The other is a Textures
// link given -1 that accepts texture channels. DoDrawSurface reads both links through these same
// constants and types.
Vrc_DX8_StandardSurface::Vrc_DX8_StandardSurface() {
  SetChannelName("DX8 Standard Surface");
  SetChildCreateType(vrc_links::Numbered(kStandardSurfaceMaterialLink, "DX8 Material", "DX8 Material",
                                         kMaterialChannelType, false),
                     kStandardSurfaceMaterialLink);
  SetChildCreateType(vrc_links::Numbered(-1, "Textures", "Texture Channel", kTextureChannelType, false),
                     kStandardSurfaceTexturesLink);
}

Vrc_DX8_StandardSurface::~Vrc_DX8_StandardSurface() = default;

// The device, mesh, material and texture channels come from modules loaded
// at run time.
void Vrc_DX8_StandardSurface::DoDrawSurface() {
  // Nothing is drawn and no device state is touched while there is no device channel or the
  // surface is hidden.
  if (directGraphics_ == nullptr || !visible_) return;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  Nvk_Channel* meshChild = GetObjectData();
  // Without an object-data child at link 0, the draw ends before any stage is set; this is how a
  // surface with its mesh removed draws nothing.
  if (device == nullptr || !IsOfType(meshChild, kObjectDataType)) return;
  auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(meshChild);
  Vrc_DX8_DirectGraphicsChannel* graphics = directGraphics_;

  // There is one stage per texture-type child, at most kMaxTextures, and the same count bounds
  // both restore loops at the end.
  const int textures = std::min(GetChildTypeCount(kTextureChannelType), kMaxTextures);
  graphics->SetRenderState(D3DRS_ZBIAS, static_cast<uint32_t>(zBias_));
  for (int stage = 0; stage < textures; ++stage) {
    // The stage-th child is looked up by the texture type, so stage order follows the order of the
    // texture children.
    Nvk_Channel* texture = GetChildFromLinkGuid(kTextureChannelType, stage);
    const auto s = static_cast<uint32_t>(stage);
    graphics->SetTextureStageState(s, D3DTSS_COLOROP, colorOp_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_ALPHAOP, alphaOp_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_COLORARG1, colorArg1_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_COLORARG2, colorArg2_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_ALPHAARG1, alphaArg1_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_ALPHAARG2, alphaArg2_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, coordIndex_[stage]);
    // The wrap render states are consecutive, so stage s uses D3DRS_WRAP0 + s; U and V addressing
    // below both take the one tiling mode.
    graphics->SetRenderState(D3DRS_WRAP0 + s, textureWrap_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_ADDRESSU, tilingMode_[stage]);
    graphics->SetTextureStageState(s, D3DTSS_ADDRESSV, tilingMode_[stage]);
    // A child that is no texture leaves its stage unbound instead of keeping whatever an earlier
    // draw bound there.
    if (IsOfType(texture, kTextureChannelType))
      static_cast<Vrc_DX8_Texture*>(texture)->SetTexture(stage);
    else
      device->SetTexture(s, nullptr);
  }
  // The stage after the last texture is disabled so the cascade stops there; with two textures,
  // stage 2 is switched off.
  if (textures > 0) {
    graphics->SetTextureStageState(static_cast<uint32_t>(textures), D3DTSS_COLOROP, D3DTOP_DISABLE);
  } else {
    // Without a texture stage 0 passes the lit diffuse colour on.
    graphics->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    graphics->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    graphics->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    graphics->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    graphics->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }

  // A child of another type at the material link is still run through CallChannel.
  Nvk_Channel* material = GetChildFromLinkPosition(kStandardSurfaceMaterialLink, 0);
  if (IsOfType(material, kMaterialChannelType))
    static_cast<Vrc_DX8_MaterialChannel*>(material)->SetMaterial();
  else if (material != nullptr)
    material->CallChannel();

  mesh->SetWorldMatrix(worldMatrix_);
  // The mesh channel issues the draw; the test sees DrawIndexedPrimitive only after the stage,
  // texture and material calls above.
  mesh->CallChannel();

  // The device is read again after the mesh has run; without it, the stages are left as set for
  // this draw.
  if (directGraphics_ == nullptr || (device = directGraphics_->GetDirect3dDevice()) == nullptr) return;
  // Unbinding covers stage 0 even with no textures, so a textureless draw still clears stage 0.
  for (int stage = 0; stage < std::max(textures, 1); ++stage) {
    const auto s = static_cast<uint32_t>(stage);
    device->SetTexture(s, nullptr);
    graphics->SetRenderState(D3DRS_WRAP0 + s, 0);
    graphics->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, 0);
  }
  // Stage 0 goes back to modulating the diffuse colour with its texture, and each later stage up
  // to the texture count is disabled; with one texture, stage 1 ends disabled, as the test checks.
  for (int stage = 0; stage <= textures; ++stage) {
    const auto s = static_cast<uint32_t>(stage);
    graphics->SetTextureStageState(s, D3DTSS_COLOROP, stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    graphics->SetTextureStageState(s, D3DTSS_COLORARG1, stage == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
    graphics->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    graphics->SetTextureStageState(s, D3DTSS_ALPHAOP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE);
    graphics->SetTextureStageState(s, D3DTSS_ALPHAARG1, stage == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
  }
}

// Registers the class with kSurfaceType as its base, which the module test reads back through the
// exported GetType.
ZELVO_CHANNEL_MODULE(Vrc_DX8_StandardSurface, "DX8 Standard Surface", kStandardSurfaceType, kSurfaceType)
