/*
 * Drives the water surface. The effect owns a WaterSimulation that renders the wave normals.
 * Create assembles the reflection vertex program and the bump pixel program, initialises the
 * simulation and builds the buffers, and sets ready only when all of these succeed. Render
 * advances the simulation, sets the water states and vertex constants, and draws the mesh with the
 * simulation's normal map on stage 0 and the cube texture on stage 3. It unbinds both textures and
 * the buffers afterwards. SetSurface and SetDevice pass the same engine, surface and device on to
 * the simulation.
 */
#include "WaterEffect.h"

#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"

namespace {

// Register 4 is listed last, so within each vertex the basis normal comes after the tangent and
// binormal.
DWORD declaration[] = {
    D3DVSD_STREAM(0),
    D3DVSD_REG(0, D3DVSDT_FLOAT3),  // position
    D3DVSD_REG(1, D3DVSDT_FLOAT3),  // normal
    D3DVSD_REG(2, D3DVSDT_FLOAT3),  // zeros
    D3DVSD_REG(3, D3DVSDT_FLOAT2),  // texture coordinates
    D3DVSD_REG(5, D3DVSDT_FLOAT3),  // tangent
    D3DVSD_REG(6, D3DVSDT_FLOAT3),  // binormal
    D3DVSD_REG(4, D3DVSDT_FLOAT3),  // basis normal
    D3DVSD_END(),
};

}  // namespace

// The simulation exists for the effect's whole life, and every method uses it without a null
// check.
WaterEffect::WaterEffect() : simulation(std::make_unique<WaterSimulation>()) {}

WaterEffect::~WaterEffect() {
  // The simulation's shaders live in this effect's tables: it goes first.
  simulation.reset();
}

// The engine is handed over before the simulation gets its effect and surface.
void WaterEffect::SetSurface(Vrc_DX8_PixelShaderSurface* owner) {
  simulation->engine = engine;
  surface = owner;
  simulation->SetEffect(this);
  simulation->SetSurface(owner);
}

void WaterEffect::SetDevice(Vrc_DX8_DirectGraphicsChannel* graphics) {
  device = graphics;
  simulation->SetDevice(graphics);
}

// ready stays false until every step below succeeds, so Render draws nothing after a failed
// Create. The shaders in every slot are deleted and zeroed first, which lets a repeated Create
// replace them.
bool WaterEffect::Create() {
  ready = false;
  if (IDirect3DDevice8* d3d = Direct3DDevice()) {
    for (int i = 0; i < kSlots; ++i) {
      if (vertexShaders[i] != 0) d3d->DeleteVertexShader(vertexShaders[i]);
      if (pixelShaders[i] != 0) d3d->DeletePixelShader(pixelShaders[i]);
      vertexShaders[i] = pixelShaders[i] = 0;
    }
  }
  if (const char* text = LoadEffectResource("BLINREFLECT2.TXT")) {
    if (!CreateVertexShader(0, text, nullptr)) return false;
  }
  if (const char* text = LoadEffectResource("BUMPPIXEL.TXT")) {
    if (!CreatePixelShader(0, text)) return false;
  }
  // The engine is copied again so Initialize runs with the effect's current one.
  simulation->engine = engine;
  if (!simulation->Initialize()) {
    if (engine != nullptr) engine->debug("Failed to init water class");
    return false;
  }
  if (!BuildBuffers()) return false;
  ready = true;
  return true;
}

void WaterEffect::InvalidateDeviceObjects() {
  ShaderEffect::InvalidateDeviceObjects();
  simulation->InvalidateDeviceObjects();
  // Render stays off until Create runs again.
  ready = false;
}

// Like the reflective bump: a value child in Shader Info slot 0 is used as it stands, and anything
// else gives 0.25.
float WaterEffect::BumpScale() {
  Nvk_Channel* info = ShaderInfo();
  Nvk_Channel* first = info != nullptr ? info->GetChildFast(0) : nullptr;
  if (first == nullptr || !vrc_links::IsOfType(first, kValueChannelType)) return 0.25f;
  return static_cast<Vrc_FloatChannel*>(first)->GetFloat();
}

// Material value 11 of the surface's child 1 is used as the output alpha; without a material the
// alpha is 1.
float WaterEffect::OutputAlpha() {
  Nvk_Channel* material = surface != nullptr ? surface->GetChildFast(1) : nullptr;
  if (material == nullptr || !vrc_links::IsOfType(material, kMaterialChannelType))
    return 1.0f;
  return static_cast<Vrc_DX8_MaterialChannel*>(material)->GetMaterialValue(11);
}

void WaterEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (!ready || d3d == nullptr) return;

  // The simulation renders into its own, smaller targets.
  const D3DVIEWPORT8 viewport = device->GetViewPort();
  simulation->Update();
  // The viewport saved above is restored only after the simulation has run, so the draw below
  // covers the caller's area again.
  SetWaterStates();
  device->SetViewPort(viewport);

  const D3DXMATRIX world = device->GetWorldMatrix();
  const D3DXMATRIX view = device->GetCameraMatrix();
  const D3DXMATRIX projection = device->GetProjectionMatrix();
  D3DXMATRIX inverseView, worldView, transform, worldT;
  // A singular view matrix falls back to identity, which makes the view direction (0, 0, 1).
  if (D3DXMatrixInverse(&inverseView, nullptr, &view) == nullptr) D3DXMatrixIdentity(&inverseView);
  D3DXVECTOR3 direction(inverseView._31, inverseView._32, inverseView._33);
  D3DXVec3Normalize(&direction, &direction);

  // c1 holds ones, c6 the view direction, and c2 to c5 the transposed world * view * projection.
  // The transposed world's three rows, which are the world's first three columns, go to both c32
  // and c37. c7.w takes the bump scale.
  SetConstant(1, 1.0f, 1.0f, 1.0f, 1.0f);
  SetConstant(6, direction.x, direction.y, direction.z, 0.0f);
  D3DXMatrixMultiply(&worldView, &world, &view);
  D3DXMatrixMultiply(&transform, &worldView, &projection);
  SetTransposed(2, transform);
  D3DXMatrixTranspose(&worldT, &world);
  SetRows(32, worldT, 3);
  SetRows(37, worldT, 3);
  SetConstant(7, 0.0f, 0.0f, 0.0f, BumpScale());

  d3d->SetTexture(0, simulation->GetNormalMap());
  d3d->SetTexture(1, nullptr);
  d3d->SetTexture(2, nullptr);
  // The cube comes from texture child 2; stages 1 and 2 were cleared just above.
  if (Vrc_DX8_Texture* cube = TextureChild(2)) cube->SetTexture(3);
  // Pixel constant c7 is (0.5, 0.5, 0.5, material alpha).
  const float alpha[4] = {0.5f, 0.5f, 0.5f, OutputAlpha()};
  d3d->SetPixelShaderConstant(7, alpha, 1);

  d3d->SetPixelShader(GetPixelShader(0));
  d3d->SetVertexShader(GetVertexShader(0));
  DrawMesh();
  d3d->SetPixelShader(0);
  // The surface unbinds only the stages of its own textures; the normal map, the
  // cube texture and the buffers would otherwise stay bound (and keep the device alive).
  d3d->SetTexture(0, nullptr);
  d3d->SetTexture(3, nullptr);
  d3d->SetStreamSource(0, nullptr, 0);
  d3d->SetIndices(nullptr, 0);
}

void WaterEffect::SetWaterStates() {
  if (device == nullptr) return;
  // All four stages use linear minification and magnification with point mip filtering.
  for (uint32_t s = 0; s < 4; ++s) {
    device->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_POINT);
  }
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_DITHERENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  // Blending follows the surface's transparency flag with the surface's own factors. Without a
  // surface, blending is off and the factors are left as they were.
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, surface != nullptr && surface->GetTransparentSurface());
  if (surface != nullptr) {
    device->SetRenderState(D3DRS_SRCBLEND, surface->GetSourceBlend());
    device->SetRenderState(D3DRS_DESTBLEND, surface->GetDestBlend());
  }
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
  device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

DWORD* WaterEffect::GetDeclaration() { return declaration; }
bool WaterEffect::UsesPixelShader() { return true; }

// Accepts exactly the tangent-layout components that the declaration describes.
bool WaterEffect::UsesVertexComponent(int kind) {
  return InTangentLayout(kind);
}

const char* WaterEffect::GetDescription() {
  return "The shader channel itself needs the following channel linked:\n\n1) DX8 ObjectData - Object data to use\n2) "
         "DX8 Material - Material to use\n3) DX8 Texture - Alpha channel will set where the water will wave (black = "
         "wave)\n4) DX8 Texture - Shape that will hit the water\n5) DX8 CubeTexture - Reflection of water\n\nThe Shader "
         "Info channel needs the following channels linked:\n\n1) Value - Water speed (0 - 1)\n2) Value - Wave speed "
         "(0 - 4)\n3) Value - Wave fall off (0 - 1)\n4) Value - Bounce Factor (>0)\n5) Value - Splash Factor (>0)\n6..x) "
         "DX8 ParticleObject - Particles generate waves\n\nYou are able to link multiple particle object channels to "
         "shader info channel. When a particle hits the water it will generate a wave.";
}
