// The shader surface module, "ED19FFE8-ED18-D8B2-D5C3-4B0CB8274121.dll".
#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "ShaderEffect.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_Links.h"

namespace {

// The record starts as 1, 25, 1, 0; GetType fills in the rest.

// A link whose accepted type has the base type "any".
ChildCreation Link(int link, const char* name, const char* typeName, const GUID& type, bool defaultChild) {
  // The link number, names, type and default flag go to vrc_links::Numbered unchanged; only the
  // accepted type's base type is then widened to any type.
  ChildCreation creation = vrc_links::Numbered(link, name, typeName, type, defaultChild);
  creation.acceptedType.baseTypeGuid = NVK_ANY_TYPE_GUID;
  return creation;
}

}  // namespace

// effectIndex -1 with a null effectObject is the no-effect state that Release also restores, and
// capsTested false makes the first DoDrawSurface query the device.
Vrc_DX8_PixelShaderSurface::Vrc_DX8_PixelShaderSurface()
    : effectIndex(-1), vsSupported(false), effectObject(nullptr), capsTested(false) {
  SetChannelName("DX8 ShaderSurface");
  SetChildCreationCount(3);
  SetChildCreateType(Link(0, "ObjectData", "Object Data Channel", kObjectDataType, false), 0);
  SetChildCreateType(Link(kShaderSurfaceMaterialLink, "DX8 Material", "DX8 Material", kMaterialChannelType, false),
                     1);
  SetChildCreateType(Link(-1, "Textures", "Texture Channel", kTextureChannelType, false),
                     kShaderSurfaceTexturesLink);
  SetChildCreateType(Link(kShaderSurfaceInfoLink, "Shader Info", "DX8 ShaderInfo", kPixelShaderInfoType, true), 3);
}

Vrc_DX8_PixelShaderSurface::~Vrc_DX8_PixelShaderSurface() { Release(); }

bool Vrc_DX8_PixelShaderSurface::SaveChannel(NvkFileSaver& saver) {
  if (!Vrc_DX8_SurfaceChannel::SaveChannel(saver)) return false;
  // Copied to a fixed 32-bit value so the stored block is 4 bytes whatever the width of int.
  const int32_t index = effectIndex;
  saver.SaveTag("PISE");
  // The size is written before the data so LoadChannel can check it before using the block.
  saver.SaveBlockSize(sizeof index);
  saver.SaveDataToFile(&index, sizeof index);
  return true;
}

bool Vrc_DX8_PixelShaderSurface::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  // The base's chunks come before the PISE block on save, so they must be read first; a missing
  // PISE block still counts as a successful load.
  if (!Vrc_DX8_SurfaceChannel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  std::vector<char> data;
  // A chunk of another size than 4 is passed over and the effect stays.
  if (reader.Block("PISE", data, sizeof(int32_t)) == NvkChunkRead::Copied && data.size() == sizeof(int32_t)) {
    int32_t index = 0;
    std::memcpy(&index, data.data(), sizeof index);
    // Goes through SetShaderEffect, so loading the index that is already set keeps the existing
    // effect object.
    SetShaderEffect(index);
  }
  return true;
}

void Vrc_DX8_PixelShaderSurface::InvalidateDeviceObjects() {
  if (effectObject != nullptr) effectObject->InvalidateDeviceObjects();
  // Clearing this makes the next DoDrawSurface test the device's caps again.
  capsTested = false;
}

void Vrc_DX8_PixelShaderSurface::InvalidateDirectGraphics() {
  Vrc_DX8_SurfaceChannel::InvalidateDirectGraphics();
  if (effectObject != nullptr) effectObject->SetDevice(nullptr);
}

void Vrc_DX8_PixelShaderSurface::Release() {
  // Also run by the destructor; resetting effectIndex lets a later SetShaderEffect of any index,
  // including the old one, create a new effect.
  delete effectObject;
  effectObject = nullptr;
  effectIndex = -1;
}

void Vrc_DX8_PixelShaderSurface::DoShaderEffect() {
  if (effectObject != nullptr) effectObject->DoEffect();
}

// False until TestCapabilities has run, which first happens on the first DoDrawSurface.
bool Vrc_DX8_PixelShaderSurface::GetVertexShaderSupport() { return vsSupported; }

void Vrc_DX8_PixelShaderSurface::SetShaderEffect(int index) {
  // The same index returns here even when the earlier creation gave no object, so no second
  // attempt is made.
  if (index == effectIndex) return;
  Release();
  // The index is kept even if creation then fails, so GetShaderEffect reports it while there is no
  // effect object.
  effectIndex = index;
  effectObject = CreateShaderEffect(index);
  if (effectObject == nullptr) return;
  // The effect gets the engine, device and owning surface before any draw, the same wiring
  // ProbeSurface::Adopt repeats.
  effectObject->engine = engine;
  effectObject->SetDevice(directGraphics_);
  effectObject->SetSurface(this);
}

int Vrc_DX8_PixelShaderSurface::GetShaderEffect() { return effectIndex; }

void Vrc_DX8_PixelShaderSurface::SetDebugMode(bool on) {
  // With no effect the setting is not stored, and GetDebugMode then reports false.
  if (effectObject != nullptr) effectObject->SetDebugMode(on);
}

bool Vrc_DX8_PixelShaderSurface::GetDebugMode() { return effectObject != nullptr && effectObject->GetDebugMode(); }

char* Vrc_DX8_PixelShaderSurface::GetShaderErrorCode() {
  return effectObject != nullptr ? effectObject->GetErrorText() : nullptr;
}

const char* Vrc_DX8_PixelShaderSurface::GetShaderDesctiption() {
  return effectObject != nullptr ? effectObject->GetDescription() : nullptr;
}

void Vrc_DX8_PixelShaderSurface::TestCapabilities() {
  if (directGraphics_ == nullptr) {
    if (engine != nullptr) engine->error("Vrc_DX8_PixelShaderSurface : directGraphics_==NULL");
    vsSupported = false;
  } else {
    // Masking with 0xFF00 keeps the major version byte, so the test passes for vertex shader
    // version 1.0 and above.
    vsSupported = (directGraphics_->GetDeviceCaps().VertexShaderVersion & 0xFF00) >= 0x100;
    if (!vsSupported && engine != nullptr) engine->debug("This 3D device has no Pixel Shader support");
  }
  capsTested = true;
}

// The device, texture and material channels come from modules loaded at run time.
void Vrc_DX8_PixelShaderSurface::DoDrawSurface() {
  if (!capsTested) TestCapabilities();
  if (effectObject == nullptr || directGraphics_ == nullptr) return;
  IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice();
  if (device == nullptr || !GetVisible()) return;
  Vrc_DX8_DirectGraphicsChannel* graphics = directGraphics_;
  ShaderEffect* effect = effectObject;

  // Texture children past kMaxTextures are not bound.
  const int textures = std::min(GetChildTypeCount(kTextureChannelType), kMaxTextures);
  graphics->SetRenderState(D3DRS_ZBIAS, static_cast<uint32_t>(GetZBias()));

  // Only what differs from the device's current value is set.
  auto stageState = [&](uint32_t stage, D3DTEXTURESTAGESTATETYPE type, uint32_t value) {
    DWORD current = 0;
    if (device->GetTextureStageState(stage, type, &current) != D3D_OK || current != value)
      graphics->SetTextureStageState(stage, type, value);
  };
  auto renderState = [&](uint32_t state, uint32_t value) {
    DWORD current = 0;
    if (device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &current) != D3D_OK || current != value)
      graphics->SetRenderState(state, value);
  };

  const bool pixelShader = effect->UsesPixelShader();
  for (int i = 0; i < textures; ++i) {
    const auto stage = static_cast<uint32_t>(i);
    Nvk_Channel* texture = GetChildFromLinkGuid(kTextureChannelType, i);
    if (texture != nullptr) {
      // When the effect uses a pixel shader, that shader combines the colours, so the
      // fixed-function operations and arguments are left alone.
      if (!pixelShader) {
        stageState(stage, D3DTSS_COLOROP, GetColorOp(i));
        stageState(stage, D3DTSS_ALPHAOP, GetAplhaOp(i));
        stageState(stage, D3DTSS_COLORARG1, GetColorArg1(i));
        stageState(stage, D3DTSS_COLORARG2, GetColorArg2(i));
        stageState(stage, D3DTSS_ALPHAARG1, GetAlphaArg1(i));
        stageState(stage, D3DTSS_ALPHAARG2, GetAlphaArg2(i));
      }
      stageState(stage, D3DTSS_TEXCOORDINDEX, GetCoordIndex(i));
      // D3DRS_WRAP0 to D3DRS_WRAP7 are consecutive, so adding the stage selects that stage's wrap
      // state.
      renderState(D3DRS_WRAP0 + stage, GetTextureWrap(i));
      stageState(stage, D3DTSS_ADDRESSU, GetTillingMode(i));
      stageState(stage, D3DTSS_ADDRESSV, GetTillingMode(i));
      static_cast<Vrc_DX8_Texture*>(texture)->SetTexture(i);
    } else if (!pixelShader) {
      stageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
      device->SetTexture(stage, nullptr);
    }
  }
  if (!pixelShader) {
    // The stage after the last texture is disabled; with two textures that is stage 2. With none,
    // stage 0 modulates its current arguments and stage 1 ends the cascade.
    if (textures > 0) {
      stageState(static_cast<uint32_t>(textures), D3DTSS_COLOROP, D3DTOP_DISABLE);
    } else {
      stageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      stageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
  }

  Nvk_Channel* material = GetChildFromLinkPosition(kShaderSurfaceMaterialLink, 0);
  if (material != nullptr) {
    // A child on the material link that is not a DX8 material is simply called.
    if (vrc_links::IsOfType(material, kMaterialChannelType))
      static_cast<Vrc_DX8_MaterialChannel*>(material)->SetMaterial();
    else
      material->CallChannel();
  }

  // A pixel-shader effect is skipped on a device without vertex shader support.
  if (vsSupported || !pixelShader) DoShaderEffect();

  // The effect may have lost the device (a reset inside its draw).
  if (directGraphics_ == nullptr || (device = directGraphics_->GetDirect3dDevice()) == nullptr) return;
  // The states are restored unconditionally, leaving stage 0 as diffuse times texture and later
  // stages disabled for the next surface.
  for (int i = 0; i < textures; ++i) {
    const auto stage = static_cast<uint32_t>(i);
    device->SetTexture(stage, nullptr);
    graphics->SetRenderState(D3DRS_WRAP0 + stage, 0);
    graphics->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    if (!pixelShader) {
      graphics->SetTextureStageState(stage, D3DTSS_COLOROP, i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE);
      graphics->SetTextureStageState(stage, D3DTSS_COLORARG1, i == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
      graphics->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    }
  }
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_PixelShaderSurface, "DX8 ShaderSurface", kShaderSurfaceType, kSurfaceType)
