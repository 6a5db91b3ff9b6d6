/*
 * Runs a wave simulation on the GPU and leaves a normal map for the water effect to use.
 * Initialize loads the quad vertex shader and six pixel programs into the effect's slots,
 * remembers the back buffer, creates the render targets at the size of the surface's first
 * texture, and fills the quad buffer. Update then runs at most one DoSingleTimeStep per call, once
 * enough frame time has built up. Each step runs in this order: force, velocity, particle drops,
 * height, smoothing, mask and normal map, rotating target indices between steps.
 * InvalidateDeviceObjects drops every device object and clears initialised, so Initialize must run
 * again before Update does anything.
 */
#include "WaterSimulation.h"

#include <cstring>
#include <string>
#include <utility>

#include "../../../outside/tickcountchannel/Vrc_TickCountChannel.h"
#include "../../particles/include/Vrc_DX8_ParticleObject.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "WaterEffect.h"
#include "WaterMath.h"

namespace {

// Stream 0 holds a float3 position in register 0 and a float2 texture coordinate in register 1,
// matching the five floats of QuadVertex.
DWORD quadDeclaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT2),
                           D3DVSD_END()};

struct QuadVertex {
  float x, y, z, u, v;
};
// The corners are in fan order and cover -1..1; v is flipped, so y = 1 takes v = 0. Each pass
// draws them as a two-triangle fan.
constexpr QuadVertex kQuad[4] = {
    {-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
// Four 20-byte vertices with no padding, so the buffer size and the stream stride
// sizeof(QuadVertex) agree.
static_assert(sizeof(kQuad) == 80);

// Entry i is loaded into pixel shader slot i + 1, so this order must match the slot constants
// below.
constexpr const char* kPixelPrograms[6] = {
    "EqualWeightCombine_PostMult2.qzp", "NeighborForceCalc2.qzp",   "qzforceCalc22.qzp",
    "ApplyForceShader2.qzp",            "ApplyVelocityShader2.qzp", "NormalMapCreate2_Scale2.qzp"};
// Pixel shader slots of the passes (the effect's slot 0 is its own).
constexpr int kSmoothProgram = 1, kNeighbourProgram = 2, kForceProgram = 3, kVelocityProgram = 4,
              kHeightProgram = 5, kNormalProgram = 6;
constexpr int kQuadShader = 1;  // vertex shader slot

// Drops of a splash factor of 0 or below take this divisor: as wide as the field.
constexpr float kSmallestDropDivisor = 1.0f;

// Nulls the pointer after releasing it, so a second call on the same pointer does nothing.
void Release(auto*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

}  // namespace

// Stays the identity until Update stores the full-target transform, which DrawDrops and
// ApplyWaterMask restore after their own quads.
WaterSimulation::WaterSimulation() { D3DXMatrixIdentity(&quadTransform); }

// The frame timer comes from the engine in Initialize and is deleted only here, not on a device
// reset.
WaterSimulation::~WaterSimulation() {
  ReleaseAll();
  delete frameTimer;
}

void WaterSimulation::ReleaseAll() {
  InvalidateDeviceObjects();
  // Pending drops go too, so none carry over into the next set-up.
  drops.clear();
}

void WaterSimulation::InvalidateDeviceObjects() {
  Release(quad);
  ReleaseTargets();
  // Nothing is held across a reset; the next set-up takes them again.
  ReleaseRemembered();
  // The height source may point into the released targets; Update returns early until Initialize
  // sets initialised again.
  heightSource = nullptr;
  initialised = false;
}

void WaterSimulation::ReleaseTargets() {
  // Each surface is released before the texture it came from.
  for (int i = 0; i < kTargets; ++i) {
    Release(targetSurfaces[i]);
    Release(targetTextures[i]);
  }
}

void WaterSimulation::ReleaseRemembered() {
  Release(rememberedTarget);
  Release(rememberedDepth);
}

// These pointers are stored as given; nothing here releases or deletes them.
void WaterSimulation::SetSurface(Vrc_DX8_PixelShaderSurface* owner) { surface = owner; }
void WaterSimulation::SetEffect(WaterEffect* owner) { effect = owner; }
void WaterSimulation::SetDevice(Vrc_DX8_DirectGraphicsChannel* graphics) { device = graphics; }

IDirect3DDevice8* WaterSimulation::Direct3DDevice() const {
  return device != nullptr ? device->GetDirect3dDevice() : nullptr;
}

// Returns the k-th linked texture, or null when there is no surface, no such link, or the link is
// of another type. Link 0 sets the field size and is the water mask; link 1 is the drop shape.
Vrc_DX8_Texture* WaterSimulation::TextureChild(int k) const {
  Nvk_Channel* texture = surface != nullptr ? surface->GetChildFromLinkGuid(kTextureChannelType, k) : nullptr;
  if (texture == nullptr || !vrc_links::IsOfType(texture, kTextureChannelType)) return nullptr;
  return static_cast<Vrc_DX8_Texture*>(texture);
}

IDirect3DTexture8* WaterSimulation::FirstTexture() const {
  Vrc_DX8_Texture* first = TextureChild(0);
  return first != nullptr ? first->GetTexture() : nullptr;
}

// Without an engine, reports are silent.
void WaterSimulation::Report(const char* text) const {
  if (engine != nullptr) engine->error(text);
}

void WaterSimulation::Check(HRESULT hr, const char* text) const {
  if (FAILED(hr)) Report(text);
}

bool WaterSimulation::Initialize() {
  // The timer is created once and then kept across later calls to Initialize.
  if (frameTimer == nullptr && engine != nullptr)
    frameTimer = static_cast<Vrc_TickCountChannel*>(engine->InitChannelFromType(kTickCountChannelType, nullptr, false));
  if (frameTimer == nullptr) {
    Report("WaterSimulation : no frame timer could be created");
    return false;
  }
  // restoreFactor and normalScale keep these values, because ReadParameters overwrites only the
  // other settings.
  fallOff = 0.5f;
  waterSpeed = 0.5f;
  // Zero makes the next step seed the height from the first texture and clear the velocity.
  stepState = 0;
  restoreFactor = 0.5f;
  normalScale = 0.8f;
  waveSpeed = 0.25f;

  IDirect3DDevice8* d3d = Direct3DDevice();
  if (effect == nullptr || d3d == nullptr) return false;
  const char* text = effect->LoadEffectResource("TEXCOORDOFFSET.TXT");
  if (text == nullptr || !effect->CreateVertexShader(kQuadShader, text, quadDeclaration)) return false;
  // Program i goes to slot i + 1, because slot 0 belongs to the effect.
  for (int i = 0; i < 6; ++i) {
    text = effect->LoadEffectResource(kPixelPrograms[i]);
    if (text == nullptr || !effect->CreatePixelShader(i + 1, text)) return false;
  }

  // GetRenderTarget and GetDepthStencilSurface add a reference, so any earlier pair is released
  // first. This pair is held until invalidation.
  ReleaseRemembered();
  d3d->GetRenderTarget(&rememberedTarget);
  d3d->GetDepthStencilSurface(&rememberedDepth);
  const float c30[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  d3d->SetVertexShaderConstant(30, c30, 1);

  // Only a missing first texture stops set-up here. A target that failed to be created leaves a
  // null surface, and DoSingleTimeStep then refuses to run.
  if (CreateTargets() == E_FAIL && FirstTexture() == nullptr) return false;

  Release(quad);
  // A default-pool buffer, which is why InvalidateDeviceObjects must release it.
  if (FAILED(d3d->CreateVertexBuffer(sizeof kQuad, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &quad)))
    return false;
  BYTE* bytes = nullptr;
  if (FAILED(quad->Lock(0, 0, &bytes, 0))) {
    Report("Couldn't lock buffer!");
    return false;
  }
  std::memcpy(bytes, kQuad, sizeof kQuad);
  quad->Unlock();

  D3DSURFACE_DESC desc{};
  // The check above ensures a first texture exists at this point.
  FirstTexture()->GetLevelDesc(0, &desc);
  SetSampleOffsets(desc.Width, desc.Height);
  initialised = true;
  return true;
}

// Creates every target at the size of the first texture, binding each once to test it. The first
// failure stops the loop and leaves the later slots null. The remembered back buffer is rebound
// either way, and the last HRESULT is returned.
HRESULT WaterSimulation::CreateTargets() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  IDirect3DTexture8* first = FirstTexture();
  if (d3d == nullptr || first == nullptr) {
    Report("no texture found");
    return E_FAIL;
  }
  D3DSURFACE_DESC desc{};
  first->GetLevelDesc(0, &desc);
  // Old targets are released first, so creating them again leaks nothing.
  ReleaseTargets();
  HRESULT hr = D3D_OK;
  for (int i = 0; i < kTargets; ++i) {
    hr = d3d->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                            &targetTextures[i]);
    if (FAILED(hr)) {
      Report("Can't CreateTexture!\n");
      break;
    }
    hr = targetTextures[i]->GetSurfaceLevel(0, &targetSurfaces[i]);
    if (FAILED(hr)) {
      Report("Can't Get to top-level texture!\n");
      break;
    }
    hr = d3d->SetRenderTarget(targetSurfaces[i], nullptr);
    if (FAILED(hr)) {
      Report("Can't SetRenderTarget to new surface!\n");
      break;
    }
  }
  if (FAILED(d3d->SetRenderTarget(rememberedTarget, rememberedDepth)))
    Report("Can't SetRenderTarget to original back-buffer surfaces!\n");
  return hr;
}

// A zero size keeps the previous du and dv. For width 256, du = 0.00390625, so set 4 at stage 0
// samples (-0.5 du, 0.5 dv), one texel to the left. Each value goes to constant 8 + slot: set 4 at
// stage 0 is c12, and set 1 at stage 3 is c24.
void WaterSimulation::SetSampleOffsets(UINT width, UINT height) {
  if (width == 0 || height == 0) return;
  du = 1.0f / float(width);
  dv = 1.0f / float(height);
  water::SampleOffsets offsets{};
  water::NeighbourOffsets(offsets, du, dv);
  if (IDirect3DDevice8* d3d = Direct3DDevice()) {
    for (int set : {0, 1, 2, 4})
      for (int stage = 0; stage < water::kOffsetStages; ++stage) {
        const int slot = water::OffsetSlot(set, stage);
        d3d->SetVertexShaderConstant(DWORD(water::kFirstOffsetConstant + slot), &offsets[size_t(slot)], 1);
      }
  }
  SetSmoothingOffsets();
}

// Runs every step after ReadParameters, because fallOff can change. With f = 0.5, stage 0 samples
// (0.25 du, 0) and goes to c11; the later stages go to c16, c21 and c26.
void WaterSimulation::SetSmoothingOffsets() {
  water::SampleOffsets offsets{};
  water::SmoothingOffsets(offsets, du, dv, fallOff);
  if (IDirect3DDevice8* d3d = Direct3DDevice())
    for (int stage = 0; stage < water::kOffsetStages; ++stage) {
      const int slot = water::OffsetSlot(3, stage);
      d3d->SetVertexShaderConstant(DWORD(water::kFirstOffsetConstant + slot), &offsets[size_t(slot)], 1);
    }
}

void WaterSimulation::SetSimulationStates() {
  if (device == nullptr) return;
  // Stage s reads texture coordinate s, the one the vertex shader offsets for that stage.
  for (uint32_t s = 0; s < 4; ++s) {
    device->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(s, D3DTSS_ADDRESSW, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    device->SetTextureStageState(s, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    device->SetTextureStageState(s, D3DTSS_RESULTARG, D3DTA_CURRENT);
  }
  for (uint32_t w = 0; w < 8; ++w) device->SetRenderState(D3DRS_WRAP0 + w, 0);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  for (uint32_t state : {D3DRS_ALPHABLENDENABLE, D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_FOGENABLE,
                         D3DRS_DITHERENABLE, D3DRS_ALPHATESTENABLE})
    device->SetRenderState(state, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  for (uint32_t state : {D3DRS_SPECULARENABLE, D3DRS_STENCILENABLE, D3DRS_LIGHTING, D3DRS_COLORVERTEX})
    device->SetRenderState(state, FALSE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

// Before this, Initialize must have succeeded and the render targets must exist.
void WaterSimulation::Update() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (!initialised || d3d == nullptr || frameTimer == nullptr) return;
  accumulatedMilliseconds += frameTimer->GetTimePassedInMSecondsPS();
  if (accumulatedMilliseconds < kStepMilliseconds) return;
  // With several Updates below the step time, the milliseconds add up; the first call at or past
  // kStepMilliseconds steps once and starts the count again from zero.
  accumulatedMilliseconds = 0;  // at most one step a frame; the time beyond is dropped

  // The offsets are rebuilt from the first texture's current size on every step.
  if (IDirect3DTexture8* first = FirstTexture()) {
    D3DSURFACE_DESC desc{};
    first->GetLevelDesc(0, &desc);
    SetSampleOffsets(desc.Width, desc.Height);
  }
  const float c30[4] = {0.0f, 0.5f, 1.0f, 2.0f};
  d3d->SetVertexShaderConstant(30, c30, 1);
  SetSimulationStates();
  SelectOffsets(0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Check(d3d->SetVertexShader(effect->GetVertexShader(kQuadShader)), "!SetVertexShader");
  Check(d3d->SetStreamSource(0, quad, sizeof(QuadVertex)), "!SetStreamSource");
  // Stored so the drop and mask passes can put the full-target transform back after drawing their
  // own quads.
  quadTransform = water::FullTargetTransform();
  // The transposed matrix fills c2 to c5.
  Check(d3d->SetVertexShaderConstant(2, &quadTransform, 4), "!SetVertexShaderConstant");

  if (FAILED(DoSingleTimeStep())) Report("!DoSingleTimeStep");

  // Rebinds the back buffer the simulation remembered in Initialize.
  d3d->SetRenderTarget(rememberedTarget, rememberedDepth);
  // The quad stays ours: a buffer left bound would outlive its release on a reset.
  d3d->SetStreamSource(0, nullptr, 0);
  // Leaves stages 0–3 filtering linearly instead of the point filtering SetSimulationStates set.
  for (uint32_t s = 0; s < 4; ++s) {
    device->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
  }
}

void WaterSimulation::SelectOffsets(int set) {
  // The set number goes into c50.x for the vertex shader.
  const float c50[4] = {float(set), 0.0f, 0.0f, 0.0f};
  if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->SetVertexShaderConstant(50, c50, 1);
}

void WaterSimulation::SetQuadTransform(const D3DXMATRIX& transposed) {
  if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->SetVertexShaderConstant(2, &transposed, 4);
}

// Value links 0 to 4 map in order to waterSpeed, waveSpeed, fallOff, bounceFactor and
// splashFactor. A missing or wrongly typed link keeps the earlier value.
void WaterSimulation::ReadParameters() {
  Nvk_Channel* info = surface != nullptr ? surface->GetChildFromLinkGuid(kPixelShaderInfoType, 0) : nullptr;
  if (info == nullptr) return;
  float* const targets[5] = {&waterSpeed, &waveSpeed, &fallOff, &bounceFactor, &splashFactor};
  for (int n = 0; n < 5; ++n) {
    Nvk_Channel* value = info->GetChildFromLinkGuid(kValueChannelType, n);
    if (value != nullptr && vrc_links::IsOfType(value, kValueChannelType))
      *targets[n] = static_cast<Vrc_FloatChannel*>(value)->GetFloat();
  }
}

// Relies on Update having set the vertex shader, the quad stream and the transform. A null stage
// unbinds that texture. Only the draw's result is returned; other failures are only reported.
HRESULT WaterSimulation::Pass(int slot, int target, IDirect3DBaseTexture8* const (&stages)[4], int set) {
  IDirect3DDevice8* d3d = Direct3DDevice();
  Check(d3d->SetPixelShader(effect->GetPixelShader(slot)), "!SetPixelShader");
  Check(d3d->SetRenderTarget(targetSurfaces[target], nullptr), "!SetRenderTarget");
  for (DWORD s = 0; s < 4; ++s) Check(d3d->SetTexture(s, stages[s]), "!SetTexture");
  SelectOffsets(set);
  const HRESULT hr = d3d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
  Check(hr, "!DrawPrimitive");
  return hr;
}

// Heights ping-pong between targets 0 and 4, and velocities between 1 and 2. stepState goes 0, 1,
// 2, 1, 2 and so on. In step 0 the height is read from the first texture and written to target 0,
// then smoothed into target 4. Each later step reads target 4, writes target 0 and smooths back
// into target 4.
HRESULT WaterSimulation::DoSingleTimeStep() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || effect == nullptr) return E_FAIL;
  for (int i = 0; i < kTargets; ++i)
    if (targetSurfaces[i] == nullptr) return E_FAIL;  // the set-up could not make them
  ReadParameters();
  SetSmoothingOffsets();
  switch (stepState) {
    case 0: {
      IDirect3DTexture8* first = FirstTexture();
      if (first == nullptr) return E_FAIL;
      heightSource = first;
      // Target 3 holds the partial force and then the normal map; the force pass consumes the
      // partial force before the normal map overwrites it.
      heightA = 0, heightB = 4;
      velocityA = 1, velocityB = 2;
      partialForceIndex = 3, forceIndex = 5, normalMapIndex = 3;
      Check(d3d->SetRenderTarget(targetSurfaces[velocityA], nullptr), "!SetRenderTarget");
      // The first velocity read starts from a uniform grey.
      Check(d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), "!Clear");
      break;
    }
    default:
      std::swap(heightA, heightB);
      heightSource = targetTextures[heightB];
      // At state 1, velocity 2 is read and 1 written; at state 2 the reverse, so each step reads
      // the last one's result.
      velocityA = stepState == 1 ? 2 : 1;
      velocityB = stepState == 1 ? 1 : 2;
      break;
  }
  const float restore[4] = {restoreFactor, restoreFactor, restoreFactor, 1.0f};
  const float rest[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  Check(d3d->SetPixelShaderConstant(2, restore, 1), "!SetPixelShaderConstant");
  Check(d3d->SetPixelShaderConstant(4, rest, 1), "!SetPixelShaderConstant");
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  // Wrap addressing with linear filtering overrides the clamp and point sampling set by
  // SetSimulationStates.
  for (uint32_t s = 0; s < 4; ++s) {
    device->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
    device->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
    device->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

  IDirect3DBaseTexture8* h = heightSource;
  // Offset set 1 feeds the height into all four stages; the result goes to the partial-force
  // target.
  Pass(kNeighbourProgram, partialForceIndex, {h, h, h, h}, 1);
  Pass(kForceProgram, forceIndex, {h, h, targetTextures[partialForceIndex], nullptr}, 2);
  // c0 holds waveSpeed only for the velocity pass; the height pass later reuses c0 for waterSpeed.
  const float wave[4] = {waveSpeed, waveSpeed, waveSpeed, 1.0f};
  Check(d3d->SetPixelShaderConstant(0, wave, 1), "!SetPixelShaderConstant");
  Pass(kVelocityProgram, velocityB, {targetTextures[velocityA], targetTextures[forceIndex], nullptr, nullptr}, 0);

  Nvk_Channel* info = surface != nullptr ? surface->GetChildFromLinkGuid(kPixelShaderInfoType, 0) : nullptr;
  Nvk_Channel* firstMesh = info != nullptr ? info->GetChildFromLinkGuid(kObjectDataType, 0) : nullptr;
  // Particles are tested only when the first object link is a particle object. After that, other
  // kinds of link are skipped, and the loop stops at the first missing link.
  if (firstMesh != nullptr && vrc_links::IsOfType(firstMesh, kParticleObjectType)) {
    for (int i = 0; Nvk_Channel* mesh = info->GetChildFromLinkGuid(kObjectDataType, i); ++i)
      if (vrc_links::IsOfType(mesh, kParticleObjectType)) AddParticleDrops(mesh);
  }
  // Drops are added into the velocity just written, before the height pass reads it.
  DrawDrops();

  const float water[4] = {waterSpeed, waterSpeed, waterSpeed, 1.0f};
  Check(d3d->SetPixelShaderConstant(0, water, 1), "!SetPixelShaderConstant");
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  Pass(kHeightProgram, heightA, {heightSource, targetTextures[velocityB], nullptr, nullptr}, 0);
  // The swap makes smoothing read the height just written and write into the other target.
  std::swap(heightA, heightB);
  heightSource = targetTextures[heightB];
  h = heightSource;
  const HRESULT result = Pass(kSmoothProgram, heightA, {h, h, h, h}, 3);
  // Draws into whatever target smoothing left bound, which is the new height.
  ApplyWaterMask();
  CreateNormalMap();
  // Never returns to 0 here, so only Initialize seeds the field from the first texture again.
  stepState = stepState == 1 ? 2 : 1;
  return result;
}

void WaterSimulation::AddDrop(float x, float y, float z) {
  // z divides the target's width. Zero, negative and NaN all fail this test and become a
  // full-width drop, reported once until a valid value arrives. A splashFactor of 0.5 gives z = 5,
  // a drop one fifth of the target wide.
  if (!(z > 0.0f)) {
    if (!splashReported) Report("WaterSimulation : the splash factor must be above 0; drops take the largest size");
    splashReported = true;
    z = kSmallestDropDivisor;
  } else {
    splashReported = false;
  }
  drops.push_back({x, y, z});
}

void WaterSimulation::AddParticleDrops(Nvk_Channel* channel) {
  IDirect3DDevice8* d3d = Direct3DDevice();
  Nvk_Channel* child = surface != nullptr ? surface->GetChildFast(0) : nullptr;
  if (d3d == nullptr || channel == nullptr || child == nullptr ||
      !vrc_links::IsOfType(child, kObjectDataType))
    return;
  auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(child);
  // The mesh is the surface's first child, and drops come only from a mesh of polygon type 4.
  if (mesh->GetPolygonType() != 4) return;
  auto* particles = static_cast<Vrc_DX8_ParticleObject*>(channel);

  D3DXMATRIX world, inverse;
  d3d->GetTransform(D3DTS_WORLD, &world);
  // Particle positions are brought into mesh space with the inverse world transform. A singular
  // transform is reported once until it can be inverted again.
  if (D3DXMatrixInverse(&inverse, nullptr, &world) == nullptr) {
    // A collapsed world: the particles are tested untransformed.
    if (!singularReported) Report("WaterSimulation : the world transform has no inverse");
    singularReported = true;
    D3DXMatrixIdentity(&inverse);
  } else {
    singularReported = false;
  }

  const uint32_t vertices = mesh->GetVertexCount();
  const uint32_t indices = mesh->GetIndexCount();
  const int count = particles->GetParticleCount();
  for (int i = 0; i < count; ++i) {
    const ParticlesExplodeInfo* p = particles->GetParticle(i);
    if (p == nullptr || !p->alive) continue;
    D3DXVECTOR3 from, to;
    D3DXVec3TransformCoord(&from, &p->previousPosition, &inverse);
    D3DXVec3TransformCoord(&to, &p->position, &inverse);
    // Leftover indices are ignored: with 7 indices, only the triangles at 0 and 3 are tested.
    for (uint32_t t = 0; t + 2 < indices; t += 3) {
      water::Triangle tri;
      bool valid = true;
      for (int k = 0; k < 3; ++k) {
        const unsigned short index = mesh->GetIndexes(t + uint32_t(k));
        // A triangle with an index at or past the vertex count is skipped after the loop.
        if (index >= vertices) valid = false;
        const VertPos v = mesh->GetVertexPosition(index);
        const VertTUV uv = mesh->GetVertexTUV(index);
        tri.v[k] = D3DXVECTOR3(v.x, v.y, v.z);
        tri.uv[k] = D3DXVECTOR2(uv.u, uv.v);
      }
      water::ParticleHit hit;
      if (!valid || !water::ParticleCrossesTriangle(from, to, tri, hit)) continue;
      // u is mirrored, so u = 0.2 drops at x = 0.8.
      AddDrop(1.0f - hit.u, hit.v, 10.0f * splashFactor);
      D3DXVECTOR3 normal, point;
      // The hit normal is not unit length, so it is normalised after the transform.
      D3DXVec3TransformNormal(&normal, &hit.normal, &world);
      D3DXVec3Normalize(&normal, &normal);
      D3DXVec3TransformCoord(&point, &hit.point, &world);
      particles->CollideInNormal(i, normal, point, bounceFactor);
      // Each particle makes at most one drop and one bounce per step.
      break;
    }
  }
}

// Adds each pending drop's shape into the velocity target with one-plus-one blending through the
// fixed-function pipeline. It then clears the list and puts back the transform and the caller's
// target. It releases the references that GetRenderTarget and GetDepthStencilSurface added.
void WaterSimulation::DrawDrops() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  IDirect3DSurface8* oldTarget = nullptr;
  IDirect3DSurface8* oldDepth = nullptr;
  d3d->GetRenderTarget(&oldTarget);
  d3d->GetDepthStencilSurface(&oldDepth);
  Check(d3d->SetRenderTarget(targetSurfaces[velocityB], nullptr), "!SetRenderTarget");
  Check(d3d->SetPixelShader(0), "!SetPixelShader");
  Check(d3d->SetVertexShader(effect->GetVertexShader(kQuadShader)), "!SetVertexShader");
  // Without a shape link, stage 0 keeps the velocity texture that the velocity pass bound.
  if (Vrc_DX8_Texture* shape = TextureChild(1)) d3d->SetTexture(0, shape->GetTexture());
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  for (const Drop& drop : drops) {
    // The drop is centred at (2x - 1, 2y - 1) in a 2 by 2 view. With z = 5 the quad spans 2/5 of
    // the view, so it is one fifth of the target wide.
    SetQuadTransform(water::DropTransform(drop.x, drop.y, drop.z));
    Check(d3d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), "!DrawPrimitive");
  }
  drops.clear();
  SetQuadTransform(quadTransform);
  Check(d3d->SetRenderTarget(oldTarget, oldDepth), "!SetRenderTarget");
  Release(oldTarget);
  Release(oldDepth);
}

// Blends the first texture over the current target by its own alpha.
void WaterSimulation::ApplyWaterMask() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  d3d->SetVertexShader(effect->GetVertexShader(kQuadShader));
  d3d->SetPixelShader(0);
  if (Vrc_DX8_Texture* mask = TextureChild(0)) d3d->SetTexture(0, mask->GetTexture());
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // The -1..1 quad fills a 2 by 2 view, so it covers the same area as the full-target transform.
  SetQuadTransform(water::QuadPassTransform(1.0f, 1.0f, 0.0f, 0.0f, 2.0f, 2.0f));
  Check(d3d->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), "!DrawPrimitive");
  SetQuadTransform(quadTransform);
}

void WaterSimulation::CreateNormalMap() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return;
  // The smoothed and masked height; offset set 4 samples its four neighbours.
  IDirect3DBaseTexture8* h = targetTextures[heightA];
  const float c5[4] = {normalScale, 0.0f, 0.0f, 0.0f};
  const float c6[4] = {0.0f, normalScale, 0.0f, 0.0f};
  Check(d3d->SetPixelShaderConstant(5, c5, 1), "!SetPixelShaderConstant");
  Check(d3d->SetPixelShaderConstant(6, c6, 1), "!SetPixelShaderConstant");
  // Blended over the previous normal map by its own alpha, as the mask left it.
  Pass(kNormalProgram, normalMapIndex, {h, h, h, h}, 4);
}
