/*
 * Runs a chain of full-screen pixel-shader passes over a source texture and puts the last result
 * on the mesh. Create builds the shaders for the mode, then the buffers, then the per-pass render
 * targets sized to the source, with the frame's target saved around that step.
 * InvalidateDeviceObjects and the destructor release the targets, quad and state block. Each
 * Render captures the device state, draws the passes into the targets with each pass reading the
 * previous output, restores target and state, and streams the mesh with the last target on stage
 * 0.
 */
#include "FilterBlitEffect.h"

#include <cmath>

#include "BlitPasses.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_Links.h"

namespace {

DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT2), D3DVSD_END()};

// This array is indexed by the mode itself, as kDescriptions is, so both follow the mode order
// from kBlur to kEdgeDetect.
const char* const kPixelPrograms[] = {"BlurBlit.qzp", "SharpenBlit.qzp", "LuminanceBlit.qzp"};

const char* const kDescriptions[] = {
    "Blur Pixel Shader\n\nThis channel is able to blur the texture that is linked:\n\nIt needs the following children:\n1) "
    "DX8 ObjectData - Object data to use\n2) DX8 Material - Material settings for texture\n3) DX8 Texture - Source "
    "texture\n4) Shader Info - Parameters for the shader\n\nThe Surface Info channel needs the following channels "
    "linked:\n\n1) Value - Blurryness (0 - 4)",
    "This shader will sharpen the source texture.\n\nThis channel needs the following channels linked:\n\n1) DX8 "
    "ObjectData - Object data to use\n2) DX8 Material - Material settings for texture\n3) DX8 Texture - Texture to "
    "sharpen\n\nThe Shader Info channel is not used",
    "This shader uses a convolution filter to achieve a edge detect effect.\n\nThis channel needs the following "
    "channels linked:\n\n1) DX8 ObjectData - Object data to use\n2) DX8 Material - Material settings for texture\n3) DX8 "
    "Texture - Source texture to blur\n\nThe Shader Info channel is not used",
};

// Guards each lookup by mode; a mode outside the range gets no pixel program 0 and a null
// description.
bool KnownMode(int32_t mode) { return mode >= FilterBlitEffect::kBlur && mode <= FilterBlitEffect::kEdgeDetect; }

}  // namespace

FilterBlitEffect::FilterBlitEffect(int32_t filterMode)
    : targets{}, targetSurfaces{}, quadBuffer(nullptr), stateBlock(0), mode(filterMode) {}

FilterBlitEffect::~FilterBlitEffect() { ReleaseTargets(); }

void FilterBlitEffect::ReleaseTargets() {
  // The device is asked only for a state block: after a device loss there is
  // none, and the device channel may be gone by the time the effect is.
  if (stateBlock != 0) {
    if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->DeleteStateBlock(stateBlock);
  }
  stateBlock = 0;
  blitpass::Release(quadBuffer);
  for (int i = 0; i < kPasses; ++i) {
    blitpass::Release(targetSurfaces[i]);
    blitpass::Release(targets[i]);
  }
}

void FilterBlitEffect::SetTexelOffsets(int width, int height) {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  // The offsets depend on the source's size, so they are written every frame before the passes.
  const auto offsets = TexelOffsets(width, height);
  d3d->SetVertexShaderConstant(kFirstOffsetRegister, offsets.data(), DWORD(offsets.size()));
}

HRESULT FilterBlitEffect::ApplySavedStates() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  // Without a state block there is nothing to apply, and 0 is returned.
  if (stateBlock == 0 || d3d == nullptr) return 0;
  return d3d->ApplyStateBlock(stateBlock);
}

HRESULT FilterBlitEffect::CreateRenderTargets() {
  // Earlier targets and the quad are released first, so a second call does not leak them.
  blitpass::Release(quadBuffer);
  for (int i = 0; i < kPasses; ++i) {
    blitpass::Release(targetSurfaces[i]);
    blitpass::Release(targets[i]);
  }
  IDirect3DDevice8* d3d = Direct3DDevice();
  Vrc_DX8_Texture* source = TextureChild(0);
  UINT width = 0, height = 0;
  if (d3d == nullptr || source == nullptr || !blitpass::TextureSize(source->GetTexture(), width, height)) {
    Error("Error creating render target");
    return E_FAIL;
  }
  const blitpass::Report report = [this](const std::string& text) { Error(text); };
  for (int i = 0; i < kPasses; ++i) {
    // Every pass target has the source's size; after a failure, the targets already made stay
    // until ReleaseTargets.
    if (FAILED(blitpass::CreateTarget(d3d, width, height, &targets[i], &targetSurfaces[i], report))) return E_FAIL;
  }
  return blitpass::CreateQuad(d3d, width, height, &quadBuffer, report);
}

bool FilterBlitEffect::Create() {
  if (const char* text = LoadEffectResource("FilterBlit.qzv")) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  if (KnownMode(mode)) {
    if (const char* text = LoadEffectResource(kPixelPrograms[mode])) {
      if (!CreatePixelShader(0, text)) return false;
    }
  }
  // Edge detection also loads pixel programs 1 and 2 for its later passes, which PassProgram
  // picks.
  if (mode == kEdgeDetect) {
    if (const char* text = LoadEffectResource("LuminanceDiagEdgeBlit.qzp")) {
      if (!CreatePixelShader(1, text)) return false;
    }
    if (const char* text = LoadEffectResource("LuminanceSensitiveDiagEdgeBlit.qzp")) {
      if (!CreatePixelShader(2, text)) return false;
    }
  }
  if (!BuildBuffers()) return false;
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return false;
  blitpass::SavedTarget saved(d3d);
  // A failure to make the targets is reported but does not fail Create; Render then skips the
  // passes because targetsMade is false.
  if (CreateRenderTargets() != 0) Error("Error Initializing Texture Shader");
  if (FAILED(saved.Restore())) Error("SetRenderTarget failed");
  return true;
}

void FilterBlitEffect::InvalidateDeviceObjects() {
  ShaderEffect::InvalidateDeviceObjects();
  ReleaseTargets();
}

void FilterBlitEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || device == nullptr) return;
  // The state block is made once, on the first frame after creation or after ReleaseTargets has
  // zeroed it.
  if (stateBlock == 0 && FAILED(d3d->CreateStateBlock(D3DSBT_ALL, &stateBlock))) stateBlock = 0;
  // Every frame: the restore puts back this frame's state, not the first one's.
  if (stateBlock != 0) d3d->CaptureStateBlock(stateBlock);
  // The device's viewport is read before any pass target changes it, so it can be set again for
  // the mesh.
  const D3DVIEWPORT8 viewport = device->GetViewPort();
  blitpass::SavedTarget saved(d3d);

  SetTransposed(0, blitpass::QuadProjection());
  Vrc_DX8_Texture* source = TextureChild(0);
  IDirect3DTexture8* sourceTexture = source != nullptr ? source->GetTexture() : nullptr;
  UINT width = 0, height = 0;
  if (blitpass::TextureSize(sourceTexture, width, height)) {
    SetTexelOffsets(int(width), int(height));
    source->SetTexture(0);
  } else {
    sourceTexture = nullptr;
  }
  blitpass::SetPassStages(d3d);
  d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  d3d->SetRenderState(D3DRS_ZENABLE, FALSE);
  // c4.x holds the offset set; only blur reads Shader Info value 0, with 4 as its default, and the
  // other modes pass 1.
  SetConstant(4, OffsetSet(mode, mode == kBlur ? ShaderInfoValue(0, 4.0f) : 1.0f), 0, 0, 0);
  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d3d->SetPixelShader(pixelShaders[0]);
  d3d->SetVertexShader(vertexShaders[0]);
  d3d->SetStreamSource(0, quadBuffer, blitpass::kQuadStride);

  const bool targetsMade = quadBuffer != nullptr && targetSurfaces[0] && targetSurfaces[1] && targetSurfaces[2];
  if (sourceTexture != nullptr && targetsMade) {
    for (int pass = 0; pass < kPasses; ++pass) {
      d3d->SetRenderTarget(targetSurfaces[pass], nullptr);
      d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
      // Pass 0 reads the source and each later pass reads the previous target: pass 1 reads
      // targets[0], pass 2 reads targets[1].
      IDirect3DBaseTexture8* input = pass == 0 ? static_cast<IDirect3DBaseTexture8*>(sourceTexture) : targets[pass - 1];
      // All four stages get the same input, so every stage's coordinates sample the one texture.
      for (DWORD stage = 0; stage < 4; ++stage) d3d->SetTexture(stage, input);
      d3d->SetPixelShader(pixelShaders[PassProgram(mode, pass)]);
      d3d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    }
  }
  // The stages are emptied before the restore so that no pass target stays bound as a texture.
  for (DWORD stage = 0; stage < 4; ++stage) d3d->SetTexture(stage, nullptr);
  saved.Restore();
  ApplySavedStates();
  d3d->SetPixelShader(0);

  Nvk_Channel* mesh = MeshChild();
  if (mesh != nullptr && vrc_links::IsOfType(mesh, kObjectDataType)) {
    // targets[2] holds the third pass's output and stays on stage 0 for the mesh's streamed data.
    d3d->SetTexture(0, targets[2]);
    for (DWORD stage = 1; stage < 4; ++stage) d3d->SetTexture(stage, nullptr);
    device->SetViewPort(viewport);
    static_cast<Vrc_DX8_ObjectDataChannel*>(mesh)->StreamVertexData();
  }
}

DWORD* FilterBlitEffect::GetDeclaration() { return kDeclaration; }
bool FilterBlitEffect::UsesPixelShader() { return true; }
bool FilterBlitEffect::UsesVertexComponent(int kind) { return kind == kVertexPosition || kind == kVertexUV; }
// An unknown mode has no description and gives nullptr.
const char* FilterBlitEffect::GetDescription() { return KnownMode(mode) ? kDescriptions[mode] : nullptr; }
