// The surface base module, "80C69CBB-DD62-75F4-DA19-B760DB7F8C61.dll".
#include <array>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "ObjectDataType.h"
#include "Vrc_Chunks.h"
#include "Vrc_DX8_SurfaceChannel.h"

namespace {

// Stages run from 0 to kStages - 1. Out of range, each per-stage getter below returns 0 and each
// setter does nothing.
bool ValidStage(int stage) { return stage >= 0 && stage < Vrc_DX8_SurfaceChannel::kStages; }

// The value of a stage, 0 for a stage out of range.
uint32_t StageValue(const uint32_t (&values)[Vrc_DX8_SurfaceChannel::kStages], int stage) {
  return ValidStage(stage) ? values[stage] : 0;
}

void SetStageValue(uint32_t (&values)[Vrc_DX8_SurfaceChannel::kStages], uint32_t value, int stage) {
  if (ValidStage(stage)) values[stage] = value;
}

}  // namespace

// Defaults: opaque, visible, depth tested and written, blending by source alpha, no z bias, and
// alpha rejection off with a reference value of 8.
Vrc_DX8_SurfaceChannel::Vrc_DX8_SurfaceChannel()
    : transparent_(false),
      visible_(true),
      checkDepth_(true),
      writeDepth_(true),
      sourceBlend_(D3DBLEND_SRCALPHA),
      destBlend_(D3DBLEND_INVSRCALPHA),
      zBias_(0),
      alphaReject_(false),
      alphaRejectValue_(8) {
  SetChannelName("DX8 Surface");
  // Direct3D's own stage defaults: stage 0 modulates the texture with the
  // diffuse colour, later stages are off.
  for (int stage = 0; stage < kStages; ++stage) {
    colorOp_[stage] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    alphaOp_[stage] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    colorArg1_[stage] = D3DTA_TEXTURE;
    colorArg2_[stage] = D3DTA_CURRENT;
    alphaArg1_[stage] = D3DTA_TEXTURE;
    alphaArg2_[stage] = D3DTA_CURRENT;
    // Stage n reads texture coordinate set n.
    coordIndex_[stage] = static_cast<uint32_t>(stage);
    textureWrap_[stage] = 0;
    tilingMode_[stage] = D3DTADDRESS_WRAP;
  }
  // The world matrix starts as the identity.
  worldMatrix_ = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

  // One child link, numbered 0, accepts object data. GetObjectData reads its first position, and
  // the standard surface adds its own links to this one.
  SetChildCreationCount(1);
  ChildCreation objectData;
  std::strcpy(objectData.acceptedType.name, "Object Data Channel");
  objectData.acceptedType.typeGuid = kObjectDataType;
  objectData.requestLink = 0;
  std::strcpy(objectData.linkName, "ObjectData");
  SetChildCreateType(objectData, 0);
}

Vrc_DX8_SurfaceChannel::~Vrc_DX8_SurfaceChannel() = default;

// After the base record come six chunks in a fixed order: SFFL flags, SFBL blend factors, SFST
// stage block, SFZB bias, SFWM matrix and SFAR alpha rejection.
bool Vrc_DX8_SurfaceChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  // Each flag becomes one byte, 0 or 1, in the order transparent, visible, depth test, depth
  // write.
  const uint8_t flags[4] = {transparent_, visible_, checkDepth_, writeDepth_};
  vrc_chunks::Write(saver, "SFFL", flags, sizeof flags);
  const uint32_t blend[2] = {sourceBlend_, destBlend_};
  vrc_chunks::Write(saver, "SFBL", blend, sizeof blend);
  // The stage block is nine rows of kStages values, in the row order set by StageArrays.
  // Reordering that list changes the file layout and would read existing records into the wrong
  // settings.
  uint32_t stages[9][kStages];
  for (int i = 0; i < 9; ++i) std::memcpy(stages[i], StageArrays()[i], sizeof stages[i]);
  vrc_chunks::Write(saver, "SFST", stages, sizeof stages);
  vrc_chunks::Write(saver, "SFZB", &zBias_, sizeof zBias_);
  vrc_chunks::Write(saver, "SFWM", &worldMatrix_.m[0][0], sizeof(D3DMATRIX));
  // One flag byte is followed by the four bytes of the reference value in host order. On a
  // little-endian host, rejection on at value 8 is written as 01 08 00 00 00.
  uint8_t reject[5] = {alphaReject_};
  std::memcpy(reject + 1, &alphaRejectValue_, 4);
  vrc_chunks::Write(saver, "SFAR", reject, sizeof reject);
  return true;
}

// Chunks are read one by one and each is optional. A flags, blend, stage or rejection chunk that
// does not read leaves those members unchanged, because it is first read into a local.
bool Vrc_DX8_SurfaceChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  if (uint8_t flags[4]; vrc_chunks::Read(loader, "SFFL", flags, sizeof flags)) {
    transparent_ = flags[0] != 0;
    visible_ = flags[1] != 0;
    checkDepth_ = flags[2] != 0;
    writeDepth_ = flags[3] != 0;
  }
  if (uint32_t blend[2]; vrc_chunks::Read(loader, "SFBL", blend, sizeof blend)) {
    sourceBlend_ = blend[0];
    destBlend_ = blend[1];
  }
  // The stage rows are copied back only when the whole block reads, so old and new stage settings
  // are never mixed.
  if (uint32_t stages[9][kStages]; vrc_chunks::Read(loader, "SFST", stages, sizeof stages))
    for (int i = 0; i < 9; ++i) std::memcpy(StageArrays()[i], stages[i], sizeof stages[i]);
  vrc_chunks::Read(loader, "SFZB", &zBias_, sizeof zBias_);
  vrc_chunks::Read(loader, "SFWM", &worldMatrix_.m[0][0], sizeof(D3DMATRIX));
  if (uint8_t reject[5]; vrc_chunks::Read(loader, "SFAR", reject, sizeof reject)) {
    alphaReject_ = reject[0] != 0;
    std::memcpy(&alphaRejectValue_, reject + 1, 4);
  }
  return true;
}

// This fixed order of the nine per-stage arrays is used both when saving and when loading SFST.
std::array<uint32_t*, 9> Vrc_DX8_SurfaceChannel::StageArrays() {
  return {alphaOp_, colorArg1_, colorArg2_, alphaArg1_, alphaArg2_, colorOp_, coordIndex_, textureWrap_, tilingMode_};
}

// Only opaque surfaces draw here; a transparent one draws only through DrawTransparentSurface, so
// each surface is drawn in just one of the two passes.
void Vrc_DX8_SurfaceChannel::DrawSurface() {
  if (!transparent_) DoDrawSurface();
}

// Draws nothing; a subclass supplies the drawing, as the standard surface does.
void Vrc_DX8_SurfaceChannel::DoDrawSurface() {}

// The device channel's module is loaded at run time, never linked.
void Vrc_DX8_SurfaceChannel::DrawTransparentSurface() {
  if (!transparent_ || directGraphics_ == nullptr) return;
  // Blending is switched on here and put back afterwards, so that the
  // opaque surfaces drawn later are not blended.
  DWORD blending = FALSE;
  DWORD alphaTest = FALSE;
  if (IDirect3DDevice8* device = directGraphics_->GetDirect3dDevice()) {
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blending);
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
  }
  directGraphics_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  directGraphics_->SetRenderState(D3DRS_SRCBLEND, sourceBlend_);
  directGraphics_->SetRenderState(D3DRS_DESTBLEND, destBlend_);
  // The alpha test is switched on only with rejection, using alphaRejectValue_ as D3DRS_ALPHAREF.
  if (alphaReject_) {
    directGraphics_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    directGraphics_->SetRenderState(D3DRS_ALPHAREF, alphaRejectValue_);
  }
  DoDrawSurface();
  if (directGraphics_ == nullptr) return;  // the device went away while drawing
  // The alpha test is restored only when this call changed it, and the blend factors are left as
  // set here.
  if (alphaReject_) directGraphics_->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
  directGraphics_->SetRenderState(D3DRS_ALPHABLENDENABLE, blending);
}

void Vrc_DX8_SurfaceChannel::SetAlphaRejectValue(uint32_t value) { alphaRejectValue_ = value; }
uint32_t Vrc_DX8_SurfaceChannel::GetAlphaRejectValue() { return alphaRejectValue_; }
void Vrc_DX8_SurfaceChannel::SetAlphaRejectTest(bool on) { alphaReject_ = on; }
bool Vrc_DX8_SurfaceChannel::GetAlphaRejectTest() { return alphaReject_; }
void Vrc_DX8_SurfaceChannel::SetTransparentSurface(bool on) { transparent_ = on; }
bool Vrc_DX8_SurfaceChannel::GetTransparentSurface() { return transparent_; }
void Vrc_DX8_SurfaceChannel::SetVisible(bool on) { visible_ = on; }
bool Vrc_DX8_SurfaceChannel::GetVisible() { return visible_; }
void Vrc_DX8_SurfaceChannel::SetSourceBlend(uint32_t blend) { sourceBlend_ = blend; }
uint32_t Vrc_DX8_SurfaceChannel::GetSourceBlend() { return sourceBlend_; }
void Vrc_DX8_SurfaceChannel::SetDestBlend(uint32_t blend) { destBlend_ = blend; }
uint32_t Vrc_DX8_SurfaceChannel::GetDestBlend() { return destBlend_; }
uint32_t Vrc_DX8_SurfaceChannel::GetColorOp(int stage) { return StageValue(colorOp_, stage); }
void Vrc_DX8_SurfaceChannel::SetColorOp(uint32_t value, int stage) { SetStageValue(colorOp_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetAplhaOp(int stage) { return StageValue(alphaOp_, stage); }
void Vrc_DX8_SurfaceChannel::SetAplhaOp(uint32_t value, int stage) { SetStageValue(alphaOp_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetCoordIndex(int stage) { return StageValue(coordIndex_, stage); }
void Vrc_DX8_SurfaceChannel::SetCoordIndex(uint32_t value, int stage) { SetStageValue(coordIndex_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetTextureWrap(int stage) { return StageValue(textureWrap_, stage); }
void Vrc_DX8_SurfaceChannel::SetTextureWrap(uint32_t value, int stage) { SetStageValue(textureWrap_, value, stage); }
void Vrc_DX8_SurfaceChannel::SetWriteDepthBuffer(bool on) { writeDepth_ = on; }
bool Vrc_DX8_SurfaceChannel::GetWriteDepthBuffer() { return writeDepth_; }
void Vrc_DX8_SurfaceChannel::SetCheckDepthBuffer(bool on) { checkDepth_ = on; }
bool Vrc_DX8_SurfaceChannel::GetCheckDepthBuffer() { return checkDepth_; }
void Vrc_DX8_SurfaceChannel::SetTillingMode(uint32_t value, int stage) { SetStageValue(tilingMode_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetTillingMode(int stage) { return StageValue(tilingMode_, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetColorArg1(int stage) { return StageValue(colorArg1_, stage); }
void Vrc_DX8_SurfaceChannel::SetColorArg1(uint32_t value, int stage) { SetStageValue(colorArg1_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetColorArg2(int stage) { return StageValue(colorArg2_, stage); }
void Vrc_DX8_SurfaceChannel::SetColorArg2(uint32_t value, int stage) { SetStageValue(colorArg2_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetAlphaArg1(int stage) { return StageValue(alphaArg1_, stage); }
void Vrc_DX8_SurfaceChannel::SetAlphaArg1(uint32_t value, int stage) { SetStageValue(alphaArg1_, value, stage); }
uint32_t Vrc_DX8_SurfaceChannel::GetAlphaArg2(int stage) { return StageValue(alphaArg2_, stage); }
void Vrc_DX8_SurfaceChannel::SetAlphaArg2(uint32_t value, int stage) { SetStageValue(alphaArg2_, value, stage); }
int32_t Vrc_DX8_SurfaceChannel::GetZBias() { return zBias_; }
void Vrc_DX8_SurfaceChannel::SetZBias(int32_t bias) { zBias_ = bias; }
// Returns the first child on link 0, the object-data link set up in the constructor.
Nvk_Channel* Vrc_DX8_SurfaceChannel::GetObjectData() { return GetChildFromLinkPosition(0, 0); }
void Vrc_DX8_SurfaceChannel::SetWorldMatrix(D3DXMATRIX matrix) { worldMatrix_ = matrix; }
D3DXMATRIX Vrc_DX8_SurfaceChannel::GetWorldMatrix() { return worldMatrix_; }

// Registers the surface as its own base type; the standard surface module names this type as its
// base.
ZELVO_CHANNEL_MODULE(Vrc_DX8_SurfaceChannel, "DX8 Surface", kSurfaceType, kSurfaceType)
