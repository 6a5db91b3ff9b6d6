/*
 * Builds and draws a radial blur. Create assembles the vertex and pixel programs and the vertex
 * buffers, then makes a render target the size of texture child 0 along with a full-screen quad.
 * Render reads the Shader Info parameters and captures the device state. It then clears the target
 * to opaque black and adds PassCount weighted quad draws into it. Finally it restores the earlier
 * render target and the captured state, and streams the linked object with the blurred target on
 * stage 0. ReleaseTarget drops the target, quad and state block; CreateRenderTarget rebuilds the
 * first two, and Render recreates the state block when it next runs.
 */
#include "RadialBlurEffect.h"

#include "BlitPasses.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_Links.h"

namespace {

// Stream 0 holds a float3 position in register 0 and a float2 texture coordinate in register 1,
// the two components that UsesVertexComponent accepts.
DWORD kDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT2), D3DVSD_END()};

const char kDescription[] =
    "A radial blur effect on the source texture.\n\nThis channel needs the following channels linked:\n\n1) DX8 "
    "ObjectData - Object data to use\n2) DX8 Material - Material settings for texture\n3) DX8 Texture - Source texture "
    "to blur\n\nThe Shader Info channel can have the following channels linked:\n\n1) Value Vector - Blur Direction\n2) "
    "Value Vector - Effect Color\n3) Value - Passes to render (>0)\n4) Value - Alpha intensity (>0)\n5) Value - Pass "
    "offset (0-1)";

}  // namespace

// A state block of 0 means none exists yet; Render creates it the first time it runs.
RadialBlurEffect::RadialBlurEffect() : target(nullptr), targetSurface(nullptr), quadBuffer(nullptr), stateBlock(0) {}

RadialBlurEffect::~RadialBlurEffect() { ReleaseTarget(); }

// The state block is deleted only while the device can be reached, but the handle is zeroed either
// way so that Render asks for a new one.
void RadialBlurEffect::ReleaseTarget() {
  // The device is asked only for a state block (see FilterBlitEffect).
  if (stateBlock != 0) {
    if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->DeleteStateBlock(stateBlock);
  }
  stateBlock = 0;
  // Released in the reverse order of CreateRenderTarget: the quad, then the surface, then the
  // texture.
  blitpass::Release(quadBuffer);
  blitpass::Release(targetSurface);
  blitpass::Release(target);
}

// Each read passes its Parameters default as the fallback. Values and vectors are indexed
// separately: values 0 to 2 are passes, alpha intensity and pass offset, and vectors 0 and 1 are
// centre and colour.
RadialBlurEffect::Parameters RadialBlurEffect::ReadParameters() {
  Parameters p;
  p.passes = ShaderInfoValue(0, p.passes);
  p.alphaIntensity = ShaderInfoValue(1, p.alphaIntensity);
  p.passOffset = ShaderInfoValue(2, p.passOffset);
  p.centre = ShaderInfoVector(0, p.centre);
  p.colour = ShaderInfoVector(1, p.colour);
  return p;
}

// Having no captured block or no device counts as success (0), because there is nothing to put
// back.
HRESULT RadialBlurEffect::ApplySavedStates() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (stateBlock == 0 || d3d == nullptr) return 0;
  return d3d->ApplyStateBlock(stateBlock);
}

// The old objects are released first, so calling this again replaces them instead of overwriting
// live pointers. The target takes its size from texture child 0.
HRESULT RadialBlurEffect::CreateRenderTarget() {
  blitpass::Release(quadBuffer);
  blitpass::Release(targetSurface);
  blitpass::Release(target);
  IDirect3DDevice8* d3d = Direct3DDevice();
  Vrc_DX8_Texture* source = TextureChild(0);
  if (d3d == nullptr || source == nullptr) return E_FAIL;
  UINT width = 0, height = 0;
  if (!blitpass::TextureSize(source->GetTexture(), width, height)) {
    Error("Texture was not found, select texture and re-create effect");
    return E_FAIL;
  }
  // Routes the blit helpers' messages through this effect's Error.
  const blitpass::Report report = [this](const std::string& text) { Error(text); };
  if (FAILED(blitpass::CreateTarget(d3d, width, height, &target, &targetSurface, report))) return E_FAIL;
  return blitpass::CreateQuad(d3d, width, height, &quadBuffer, report);
}

// A missing program text is passed over and leaves its slot empty; only a failed assembly or
// buffer build makes Create fail.
bool RadialBlurEffect::Create() {
  if (const char* text = LoadEffectResource("RADIALBLUR.TXT")) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  if (const char* text = LoadEffectResource("RADIALPIXEL.TXT")) {
    if (!CreatePixelShader(0, text)) return false;
  }
  if (!BuildBuffers()) return false;
  // Any nonzero HRESULT is reported, yet Create still succeeds. Render then skips the blur passes
  // because targetSurface or quadBuffer stays null.
  if (CreateRenderTarget() != 0) Error("Error Initializing Texture Shader");
  return true;
}

void RadialBlurEffect::InvalidateDeviceObjects() {
  ShaderEffect::InvalidateDeviceObjects();
  ReleaseTarget();
}

void RadialBlurEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  const Parameters p = ReadParameters();
  // The block is created only once. If creation fails, the handle stays 0, and both the capture
  // and ApplySavedStates are skipped.
  if (stateBlock == 0 && FAILED(d3d->CreateStateBlock(D3DSBT_ALL, &stateBlock))) stateBlock = 0;
  // Every frame: the restore puts back this frame's state, not the first one's.
  if (stateBlock != 0) d3d->CaptureStateBlock(stateBlock);
  if (device == nullptr) return;
  // Setting a render target resets the viewport to that target's size, so the caller's viewport is
  // kept here and put back before the object is drawn.
  const D3DVIEWPORT8 viewport = device->GetViewPort();
  blitpass::SavedTarget saved(d3d);

  SetTransposed(0, blitpass::QuadProjection());
  d3d->SetVertexShader(vertexShaders[0]);
  d3d->SetPixelShader(pixelShaders[0]);
  d3d->SetStreamSource(0, quadBuffer, blitpass::kQuadStride);
  blitpass::SetPassStages(d3d);
  // ONE/ONE blending adds each pass onto what the earlier passes wrote.
  d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d3d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d3d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);

  Vrc_DX8_Texture* source = TextureChild(0);
  IDirect3DTexture8* sourceTexture = source != nullptr ? source->GetTexture() : nullptr;
  if (sourceTexture != nullptr && targetSurface != nullptr && quadBuffer != nullptr) {
    d3d->SetRenderTarget(targetSurface, nullptr);
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d3d->SetTexture(0, sourceTexture);
    // With the defaults (64 passes, offset 0.0075), pass 0 has weight 1 and scale 1. Pass 32 has
    // weight (64-32)/64 = 0.5 and scale 1 - 32*0.0075 = 0.76. Pass 63 has weight 1/64 and scale
    // 0.5275.
    const int passes = PassCount(p.passes);
    for (int i = 0; i < passes; ++i) {
      const Pass pass = PassAt(p, i);
      // Pixel constant c0 is the colour scaled by the pass weight, with alpha intensity times the
      // weight in w. For pass 0 with the defaults this is (1, 1, 1, 0.125).
      const float colour[4] = {pass.weight * p.colour.x, pass.weight * p.colour.y, pass.weight * p.colour.z,
                               pass.weight * p.alphaIntensity};
      d3d->SetPixelShaderConstant(0, colour, 1);
      // Vertex constant c4 is (scale, centre.x, centre.y, 2); the centre's z is not used.
      SetConstant(4, pass.scale, p.centre.x, p.centre.y, 2.0f);
      d3d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
    }
    d3d->SetTexture(0, nullptr);
  }
  // The original render target comes back first; ApplySavedStates then undoes the blend, depth and
  // cull states set for the passes.
  saved.Restore();
  d3d->SetPixelShader(0);
  ApplySavedStates();

  Nvk_Channel* mesh = MeshChild();
  // The mesh is streamed only when the linked child is ObjectData. Stage 0 gets the blurred
  // target, and stages 1 to 3 are cleared so that no earlier texture gets sampled.
  if (mesh != nullptr && vrc_links::IsOfType(mesh, kObjectDataType)) {
    d3d->SetTexture(0, target);
    for (DWORD stage = 1; stage < 4; ++stage) d3d->SetTexture(stage, nullptr);
    device->SetViewPort(viewport);
    static_cast<Vrc_DX8_ObjectDataChannel*>(mesh)->StreamVertexData();
    // Unbinding the target keeps the device from holding it after the effect releases it.
    d3d->SetTexture(0, nullptr);
  }
}

DWORD* RadialBlurEffect::GetDeclaration() { return kDeclaration; }
bool RadialBlurEffect::UsesPixelShader() { return true; }
bool RadialBlurEffect::UsesVertexComponent(int kind) { return kind == kVertexPosition || kind == kVertexUV; }
const char* RadialBlurEffect::GetDescription() { return kDescription; }
