/*
 * Ocean rendering with its own geometry. Create compiles the vertex program, and the pixel program
 * when vertex shaders are supported. It then makes a dynamic grid vertex buffer and strip index
 * buffer in the default pool, fills the indices once, and with support makes a signed bump
 * texture. Each Render advances the wave field to the Shader Info time, rewrites the grid and bump
 * texels, and draws the grid as a 2 x 2 block of tiles. SetTileConstants reads the parameters and
 * sets the constants for each tile. Invalidation and destruction release the three objects after
 * unbinding them.
 */
#include "OceanEffect.h"

#include <cstring>
#include <utility>

#include "OceanGrid.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "d3dx8tex.h"

namespace {

constexpr UINT kGridBytes = ocean::kGridVertices * sizeof(ocean::GridVertex);  // 135200
// That is 64 x 65 x 2 + 63 x 2 = 8446 two-byte indices.
constexpr UINT kStripBytes = ocean::kStripIndices * sizeof(uint16_t);          // 16892

// Constant registers of the ocean's vertex program.
enum : int {
  kTransform = 0,    // c0-c3
  kEye = 4,
  kNumbers = 5,      // (0, 0.5, 1, 2)
  kBumpScale = 10,
  kTileScale = 11,
  kTileOffset = 12,
  kCurvature = 13,
  kFresnelPower = 14,
  kEnvironment = 15,
};
// Grid coordinates run from 0 to 1, so a tile spans 512 units. Tile offsets of -1 and 0 give a
// block from -512 to 512 in x and z.
constexpr float kTileSize = 512.0f;
constexpr float kHeightScale = 8.0f;

constexpr float kDefaultIntensity = 4.0f;
constexpr float kDefaultOffset = 10.0f;
const D3DXVECTOR3 kDefaultSurfaceColour(0.2647059f, 0.5f, 0.5470588f);
const D3DXVECTOR3 kDefaultWaterColour(0.1411765f, 0.3f, 0.3647059f);

// Nulling the pointer makes a second release a no-op, as when invalidation is followed by
// destruction.
template <class T>
void ReleaseObject(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

}  // namespace

OceanEffect::OceanEffect() = default;

OceanEffect::~OceanEffect() { ReleaseOceanObjects(); }

// A buffer still bound to the device is held by it (and a default-pool one
// would keep the device from being reset): stream 0 and the indices let go
// of the ocean's buffers before they are released.
void OceanEffect::ReleaseOceanObjects() {
  if (IDirect3DDevice8* d3d = Direct3DDevice(); d3d != nullptr && (gridBuffer_ != nullptr || stripBuffer_ != nullptr)) {
    IDirect3DVertexBuffer8* bound = nullptr;
    UINT stride = 0;
    // The Get calls return a counted reference, which is released whether or not it was the
    // ocean's buffer.
    if (SUCCEEDED(d3d->GetStreamSource(0, &bound, &stride)) && bound != nullptr) {
      if (bound == gridBuffer_) d3d->SetStreamSource(0, nullptr, 0);
      bound->Release();
    }
    IDirect3DIndexBuffer8* indices = nullptr;
    UINT base = 0;
    if (SUCCEEDED(d3d->GetIndices(&indices, &base)) && indices != nullptr) {
      if (indices == stripBuffer_) d3d->SetIndices(nullptr, 0);
      indices->Release();
    }
  }
  ReleaseObject(gridBuffer_);
  ReleaseObject(stripBuffer_);
  ReleaseObject(bumpTexture_);
}

// Pointers are compared, not text. Each call site's message prints once until another failure or a
// successful Create replaces it. With no engine nothing prints, but the failure is still recorded.
bool OceanEffect::Fail(const char* text) {
  if (text != lastFailure_ && engine != nullptr) engine->debug(text);
  lastFailure_ = text;
  return false;
}

bool OceanEffect::Create() {
  if (const char* text = LoadEffectResource("Ocean.qzv"); text != nullptr && !CreateVertexShader(0, text, nullptr))
    return false;
  const bool support = surface != nullptr && surface->GetVertexShaderSupport();
  if (support) {
    if (const char* text = LoadEffectResource("Ocean.qzp"); text != nullptr && !CreatePixelShader(0, text))
      return false;
  }
  // Releasing first keeps a repeated Create from leaking earlier objects.
  ReleaseOceanObjects();
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return false;

  // Without vertex-shader support the buffers are made for software vertex processing instead of
  // write-only.
  const DWORD usage = D3DUSAGE_DYNAMIC | (support ? D3DUSAGE_WRITEONLY : D3DUSAGE_SOFTWAREPROCESSING);
  if (FAILED(d3d->CreateVertexBuffer(kGridBytes, usage, 0, D3DPOOL_DEFAULT, &gridBuffer_)))
    return Fail("Failed to create dynamic vertex buffer!");
  if (FAILED(d3d->CreateIndexBuffer(kStripBytes, usage, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &stripBuffer_)))
    return Fail("Failed to create dynamic index buffer!");
  BYTE* indices = nullptr;
  if (FAILED(stripBuffer_->Lock(0, kStripBytes, &indices, D3DLOCK_DISCARD)) || indices == nullptr)
    return Fail("Failed to lock dynamic index buffer!");
  ocean::WriteStripIndices(reinterpret_cast<uint16_t*>(indices));
  stripBuffer_->Unlock();
  if (support && FAILED(D3DXCreateTexture(d3d, ocean::kBumpSide, ocean::kBumpSide, 1, 0, D3DFMT_Q8W8V8U8,
                                          D3DPOOL_MANAGED, &bumpTexture_)))
    return Fail("Couldn't create bump texture!");
  // Only full success clears the remembered failure and marks the effect created. An early return
  // leaves whatever was made, to be released by the next Create or invalidation.
  lastFailure_ = nullptr;
  created = true;
  return true;
}

void OceanEffect::InvalidateDeviceObjects() {
  ShaderEffect::InvalidateDeviceObjects();
  ReleaseOceanObjects();
}

DWORD* OceanEffect::GetDeclaration() {
  static DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT3),
                                D3DVSD_REG(2, D3DVSDT_FLOAT2), D3DVSD_END()};
  return declaration;
}

// Returns false even when Create built a pixel program, because Render binds and unbinds that
// program itself.
bool OceanEffect::UsesPixelShader() { return false; }

void OceanEffect::UpdateBumpTexture() {
  if (bumpTexture_ == nullptr) return;
  D3DLOCKED_RECT locked{};
  if (FAILED(bumpTexture_->LockRect(0, &locked, nullptr, 0)) || locked.pBits == nullptr) return;
  ocean::WriteBumpTexels(waveField_, static_cast<uint8_t*>(locked.pBits), locked.Pitch);
  bumpTexture_->UnlockRect(0);
}

void OceanEffect::Render() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || gridBuffer_ == nullptr || stripBuffer_ == nullptr) return;
  // Shader Info value 0 is the time, 0 when unset. The spectrum is evolved here, before
  // SetTileConstants can rebuild it, so changed wave parameters show from the next frame.
  waveField_.Update(ShaderInfoValue(0, 0.0f));
  const bool support = surface != nullptr && surface->GetVertexShaderSupport();
  if (support) UpdateBumpTexture();

  // A grid that cannot be written this frame is not drawn: its contents are
  // undefined after a failed DISCARD lock.
  BYTE* vertices = nullptr;
  if (FAILED(gridBuffer_->Lock(0, kGridBytes, &vertices, D3DLOCK_DISCARD)) || vertices == nullptr) return;
  ocean::WriteGrid(waveField_, reinterpret_cast<ocean::GridVertex*>(vertices));
  gridBuffer_->Unlock();

  d3d->SetStreamSource(0, gridBuffer_, sizeof(ocean::GridVertex));
  d3d->SetIndices(stripBuffer_, 0);
  d3d->SetVertexShader(GetVertexShader(0));
  if (support) {
    d3d->SetPixelShader(GetPixelShader(0));
    d3d->SetTexture(0, bumpTexture_);
    d3d->SetTexture(1, nullptr);
    d3d->SetTexture(2, nullptr);
    // Stages 1 and 2 are cleared, and the first texture child, if any, goes on stage 3.
    if (Vrc_DX8_Texture* sky = TextureChild(0)) sky->SetTexture(3);
  }
  // Four draws of the same buffers, for tiles (-1, -1), (0, -1), (-1, 0) and (0, 0). Each draw
  // uses 4225 vertices and 8444 strip triangles.
  for (int tileZ = -1; tileZ <= 0; ++tileZ) {
    for (int tileX = -1; tileX <= 0; ++tileX) {
      SetTileConstants(tileX, tileZ);
      d3d->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, ocean::kGridVertices, 0, ocean::kStripTriangles);
    }
  }
  // All four stages and the pixel shader are cleared so later effects do not inherit them.
  for (DWORD stage = 0; stage < 4; ++stage) d3d->SetTexture(stage, nullptr);
  if (support) d3d->SetPixelShader(0);
}

void OceanEffect::SetTileConstants(int tileX, int tileZ) {
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr || device == nullptr) return;
  const D3DXVECTOR3 eye = CameraPosition();

  float intensity = kDefaultIntensity;
  float offset = kDefaultOffset;
  D3DXVECTOR3 surfaceColour = kDefaultSurfaceColour;
  D3DXVECTOR3 waterColour = kDefaultWaterColour;
  // Without a Shader Info child the defaults are used and the stored wave parameters stay as they
  // are.
  if (ShaderInfo() != nullptr) {
    intensity = ShaderInfoValue(1, kDefaultIntensity);
    offset = ShaderInfoValue(2, kDefaultOffset);
    bool changed = false;
    for (auto [k, stored] : {std::pair{3, &windDirection_}, std::pair{4, &windSpeed_}, std::pair{5, &waveHeight_},
                             std::pair{6, &windInfluence_}, std::pair{7, &choppiness_},
                             std::pair{8, &smallWaveFactor_}}) {
      const float value = ShaderInfoValue(k, *stored);
      // Any change among the six wave parameters causes one rebuild with the fixed seed. With the
      // same inputs, only the first of the four calls per frame sees a change. A NaN value never
      // equals itself, so it rebuilds on every call.
      if (value != *stored) {
        *stored = value;
        changed = true;
      }
    }
    surfaceColour = ShaderInfoVector(0, kDefaultSurfaceColour);
    waterColour = ShaderInfoVector(1, kDefaultWaterColour);
    if (changed) {
      waveField_.Rebuild(OceanWaveField::kSeed, windDirection_, windSpeed_, waveHeight_, windInfluence_, choppiness_,
                         smallWaveFactor_);
      ++rebuilds_;
    }
  }

  SetConstant(kEye, eye.x, eye.y, eye.z, 0.0f);
  const D3DXMATRIX world = device->GetWorldMatrix();
  const D3DXMATRIX view = device->GetCameraMatrix();
  const D3DXMATRIX projection = device->GetProjectionMatrix();
  D3DXMATRIX worldView, transform;
  // World times view times projection, in that order, loaded transposed into c0-c3.
  D3DXMatrixMultiply(&worldView, &world, &view);
  D3DXMatrixMultiply(&transform, &worldView, &projection);
  SetTransposed(kTransform, transform);
  // c11 scales grid x and z by the tile size and heights by 8; c12 moves the tile by whole tiles.
  SetConstant(kTileScale, kTileSize, kHeightScale, kTileSize, 1.0f);
  SetConstant(kTileOffset, kTileSize * float(tileX), 0.0f, kTileSize * float(tileZ), 0.0f);
  SetConstant(kBumpScale, offset, offset, 0.0f, 0.0f);
  SetConstant(kCurvature, 0.00001f, 0.0f, 0.0f, 0.0f);
  SetConstant(kFresnelPower, 8.0f, 0.0f, 0.0f, 0.0f);
  SetConstant(kEnvironment, intensity, 0.25f, 0.0f, 0.0f);
  SetConstant(kNumbers, 0.0f, 0.5f, 1.0f, 2.0f);
  // The two colours go to pixel constants c0 and c1 only when the pixel program is in use.
  if (surface != nullptr && surface->GetVertexShaderSupport()) {
    const float colours[2][4] = {{surfaceColour.x, surfaceColour.y, surfaceColour.z, 0.0f},
                                 {waterColour.x, waterColour.y, waterColour.z, 0.0f}};
    d3d->SetPixelShaderConstant(0, colours, 2);
  }
}

const char* OceanEffect::GetDescription() {
  return "The Ocen Waves Pixel/Vertext shader needs the\nfollowing channels (DX8 ObjectData not needed):\n\n"
         "1) DX8 Material - Material settings for texture\n2) DX8 CubeTexture - Cube texture that is added \n"
         "    and reflected to simulate specular lighting.\n\nThe Shader Info channel needs the following channels "
         "linked:\n\n1) Value - Time index for wave motion\n2) Value - Intensity of the environement map\n"
         "3) Value - Texture offset for the environment map (>0)\n4) Value - Wind Direction (0 - 2pi)\n"
         "5) Value - Wind Speed (>0)\n6) Value - Wave Height (0 - 1000+)\n7) Value - Wind influence (0 - 100+)\n"
         "8) Value - 'Choppyness' Factor (0 - 1)\n9) Value Vector - Surface color\n10) Value Vector - Water color";
}
