// The camera channel module, "65819524-2718-B564-DE41-FF67D3C3A65E.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "FindDeviceChannel.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_CameraChannel.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_MotionChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_ProjectionChannel.h"

namespace {

// Turns link values into Direct3D state once per frame. CallChannel has UpdateCameraInfo copy the
// nine value links (a linked value child, else the values array) into the cached fog and zoom
// fields. ApplyFog, ApplyProjection and ApplyView then write those fields through the device
// channel, and the device channel recomputes its frustum planes. Each setter writes both its
// cached field and its link value, so the refresh at the next frame reads the same number back.
// The values array is what the record stores under "CASE". Active reads the shared singleton and
// the group index each frame to decide what is applied.
constexpr float kByteToUnit = 0.003921569f;  // 1 / 255

// Render states are DWORDs, so the fog start, end and density floats are passed as their bit
// patterns. memcpy copies the bytes without breaking aliasing rules.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A colour component 0..1 as 8 bits: truncated, masked.
uint32_t Component(float value) { return static_cast<uint32_t>(vrc_links::TruncatedValue(value * 255, 0)) & 0xFF; }

}  // namespace

// Each values slot is a fallback for the link of the same number: fog on 0, mode 0, start 1, end
// 20, density 1, red, green and blue 0, zoom 1. Slot 0 is never read, because GetChannelValue
// falls back only for 1..9.
Vrc_DX8_CameraChannel::Vrc_DX8_CameraChannel()
    : graphics(nullptr),
      viewMatrix(std::make_unique<D3DXMATRIX>()),
      useFog(false),
      fogMode(0),
      fogStart(0),
      fogEnd(0),
      fogDensity(0),
      fogColor(0),
      zoomFactor(1),
      values{0, 0, 0, 1, 20, 1, 0, 0, 0, 1},
      singleton(nullptr) {
  // Both start as identity. A camera that never gets a matrix child therefore sets an identity
  // view.
  D3DXMatrixIdentity(viewMatrix.get());
  D3DXMatrixIdentity(&lastView);
  // With no device channel, graphics stays null and CallChannel returns at once on every frame.
  // The error is only reported when there is an engine.
  graphics = FindDeviceChannel(engine);
  if (graphics == nullptr && engine)
    engine->error("Couldn't initialize Direct Graphics !");

  using vrc_links::Numbered;
  const GUID& value = kValueChannelType;
  // There are eleven slots, one per Link enumerator 0..10. Each slot is registered at its
  // enumerator, so link numbers and GetChannelValue indices agree.
  SetChildCreationCount(11);
  SetChildCreateType(Numbered(kMatrixLink, "Camera Matrix", "Matrix", kMatrixChannelType, true, kMotionChannelType),
                     kMatrixLink);
  SetChildCreateType(Numbered(kFogOnLink, "Fog On Off", "Float", value, false), kFogOnLink);
  SetChildCreateType(Numbered(kFogModeLink, "Fog Mode: 0-Lin 1-Exp 2-Exp2", "Float", value, false), kFogModeLink);
  SetChildCreateType(Numbered(kFogStartLink, "Fog Start Distance", "Float", value, false), kFogStartLink);
  SetChildCreateType(Numbered(kFogEndLink, "Fog End Distance", "Float", value, false), kFogEndLink);
  SetChildCreateType(Numbered(kFogDensityLink, "Fog Density", "Float", value, false), kFogDensityLink);
  SetChildCreateType(Numbered(kFogRedLink, "Fog Color R", "Float", value, false), kFogRedLink);
  SetChildCreateType(Numbered(kFogGreenLink, "Fog Color G", "Float", value, false), kFogGreenLink);
  SetChildCreateType(Numbered(kFogBlueLink, "Fog Color B", "Float", value, false), kFogBlueLink);
  SetChildCreateType(Numbered(kZoomLink, "Zoom Factor", "Float", value, true), kZoomLink);
  // The projection link is 10, outside 1..9, so it has no stored fallback. Unlinked, it makes
  // ApplyProjection use the zoom projection.
  SetChildCreateType(Numbered(kProjectionLink, "Projection Matrix", "Matrix", kMatrixChannelType, false),
                     kProjectionLink);
  SetChannelName("DX8 Camera");
  // Fills the cached fields from the fallbacks before the first frame. Right after construction
  // GetFogEnd gives 20 and GetZoomFactor gives 1.
  UpdateCameraInfo();
  // The singleton stays null unless the engine hands back a value channel under that name. Active
  // is then true on every frame.
  Nvk_Channel* shared = engine ? engine->GetUniqueChannel(kValueChannelType, kSingletonName) : nullptr;
  if (vrc_links::IsOfType(shared, kValueChannelType)) singleton = static_cast<Vrc_FloatChannel*>(shared);
}

Vrc_DX8_CameraChannel::~Vrc_DX8_CameraChannel() = default;

// Active is decided before the device is fetched. GetDirect3dDevice may itself try to restore a
// lost device and still return null; in that case nothing is written this frame. UpdateCameraInfo
// comes first so a link changed since the last frame counts now.
void Vrc_DX8_CameraChannel::CallChannel() {
  if (graphics == nullptr) return;
  const bool active = Active();
  if (graphics->GetDirect3dDevice() == nullptr) return;
  UpdateCameraInfo();
  ApplyFog(active);
  // An inactive camera leaves the projection and view that another camera set. Fog is still
  // written, and is switched off.
  if (active) ApplyProjection();
  ApplyView(active);
  // Runs even when inactive. The planes then follow whatever projection and view the device
  // already holds.
  graphics->CalcFrustumPlanes();
}

void Vrc_DX8_CameraChannel::OneTimeInitialize() {
  Nvk_Channel::OneTimeInitialize();
  // Only a linked zoom child is reset to 1. With no child, the fallback value is left as stored.
  if (GetChildFromLinkPosition(kZoomLink, 0)) SetChannelValue(kZoomLink, 1.0f);
}

// The base record must succeed first, or "CASE" is not written. The block is the raw ten-float
// array, 40 bytes.
bool Vrc_DX8_CameraChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  saver.SaveTag("CASE");
  saver.SaveBlockSize(sizeof values);
  saver.SaveDataToFile(values, sizeof values);
  return true;
}

bool Vrc_DX8_CameraChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  // Per the record cases, a missing chunk keeps the current values, an oversized one is passed
  // over, and a shorter one fills only the leading values.
  reader.Value("CASE", values);
  return true;
}

void Vrc_DX8_CameraChannel::DoDependencyInit(Nvk_List* list) { AddChannelGuidDepend(kDirectGraphicsType, list); }

// A linked child of another type gives 0, not the fallback. Without a child, indexes 0 and 10 and
// anything out of range give 0. Example: link 4 unlinked returns values[4], 20 by default.
float Vrc_DX8_CameraChannel::GetChannelValue(int index) {
  if (Nvk_Channel* child = GetChildFromLinkPosition(index, 0))
    return vrc_links::IsOfType(child, kValueChannelType) ? static_cast<Vrc_FloatChannel*>(child)->GetFloat() : 0;
  return index > 0 && index < 10 ? values[index] : 0;
}

// A value written to a linked non-value child is dropped, and the fallback is left as it was. With
// no child, indexes outside 1..9 are ignored.
void Vrc_DX8_CameraChannel::SetChannelValue(int index, float value) {
  if (Nvk_Channel* child = GetChildFromLinkPosition(index, 0)) {
    if (vrc_links::IsOfType(child, kValueChannelType)) static_cast<Vrc_FloatChannel*>(child)->SetFloat(value);
  } else if (index > 0 && index < 10) {
    values[index] = value;
  }
}

void Vrc_DX8_CameraChannel::UpdateCameraInfo() {
  // Fog is on only for 1 or more, so 0.99 is off and 2 is on.
  useFog = GetChannelValue(kFogOnLink) >= 1;
  // Truncated, so 1.9 becomes mode 1. A mode outside 0..2 reaches ApplyFog and leaves the device's
  // table mode alone.
  fogMode = vrc_links::TruncatedValue(GetChannelValue(kFogModeLink), -1);
  fogStart = GetChannelValue(kFogStartLink);
  fogEnd = GetChannelValue(kFogEndLink);
  fogDensity = GetChannelValue(kFogDensityLink);
  // Packs the colour as 0x00RRGGBB. Example: 0.5, 0.25 and 1.0 give 127, 63 and 255, so
  // 0x007F3FFF.
  fogColor = Component(GetChannelValue(kFogRedLink)) << 16 | Component(GetChannelValue(kFogGreenLink)) << 8 |
             Component(GetChannelValue(kFogBlueLink));
  // ApplyProjection may replace this for the frame with a projection child's zoom.
  zoomFactor = GetChannelValue(kZoomLink);
}

void Vrc_DX8_CameraChannel::SetUseFog(bool use) {
  useFog = use;
  // Written as 1 or 0, which reads back as on or off through the "at least 1" test in
  // UpdateCameraInfo.
  SetChannelValue(kFogOnLink, use ? 1.0f : 0.0f);
}

bool Vrc_DX8_CameraChannel::GetUseFog() { return useFog; }
int Vrc_DX8_CameraChannel::GetFogMode() { return fogMode; }

void Vrc_DX8_CameraChannel::SetFogMode(int mode) {
  fogMode = mode;
  // Stored as a float and truncated back to an int when read.
  SetChannelValue(kFogModeLink, static_cast<float>(mode));
}

float Vrc_DX8_CameraChannel::GetFogStart() { return fogStart; }

void Vrc_DX8_CameraChannel::SetFogStart(float distance) {
  fogStart = distance;
  SetChannelValue(kFogStartLink, distance);
}

float Vrc_DX8_CameraChannel::GetFogEnd() { return fogEnd; }

void Vrc_DX8_CameraChannel::SetFogEnd(float distance) {
  fogEnd = distance;
  SetChannelValue(kFogEndLink, distance);
}

float Vrc_DX8_CameraChannel::GetFogDensity() { return fogDensity; }

void Vrc_DX8_CameraChannel::SetFogDensity(float density) {
  fogDensity = density;
  SetChannelValue(kFogDensityLink, density);
}

uint32_t Vrc_DX8_CameraChannel::GetFogColor() { return fogColor; }

uint32_t Vrc_DX8_CameraChannel::GetRGBFogColor() {
  // Swaps the red and blue bytes: 0x00123456 becomes 0x00563412.
  return (fogColor >> 16 & 0xFF) | (fogColor & 0xFF00) | (fogColor & 0xFF) << 16;
}

// The input carries red in its low byte. Each byte goes to its link scaled by 1/255, and the
// cached colour is repacked as 0x00RRGGBB. Example: 0x000000FF stores red 1.0 and caches
// 0x00FF0000.
void Vrc_DX8_CameraChannel::SetFogColor(uint32_t color) {
  const uint32_t red = color & 0xFF, green = color >> 8 & 0xFF, blue = color >> 16 & 0xFF;
  SetChannelValue(kFogRedLink, static_cast<float>(red) * kByteToUnit);
  SetChannelValue(kFogGreenLink, static_cast<float>(green) * kByteToUnit);
  SetChannelValue(kFogBlueLink, static_cast<float>(blue) * kByteToUnit);
  fogColor = red << 16 | green << 8 | blue;
}

float Vrc_DX8_CameraChannel::GetZoomFactor() { return zoomFactor; }

void Vrc_DX8_CameraChannel::SetZoomFactor(float zoom) {
  // With a projection child linked, the next frame replaces this with the child's zoom.
  zoomFactor = zoom;
  SetChannelValue(kZoomLink, zoom);
}

// Cameras in indexed groups are switched off together by the singleton.
bool Vrc_DX8_CameraChannel::Active() {
  // The camera is inactive only when all of these hold: a singleton exists, the camera is in a
  // group, that group's index isn't -1, and the singleton is at least 1. A singleton of 0.5 with
  // group index 3 leaves it active.
  Nvk_ChannelGroup* group = GetChannelGroup();
  return !(singleton && group && group->GetGroupIndex() != -1 && singleton->GetFloat() >= 1.0f);
}

void Vrc_DX8_CameraChannel::ApplyFog(bool active) {
  const bool on = useFog && active;
  // Written on every call through the device channel's cache. Unchanged values are therefore not
  // re-sent, and an inactive camera turns fog off.
  graphics->SetRenderState(D3DRS_FOGENABLE, on ? 1 : 0);
  if (!on) return;
  switch (fogMode) {
    case 0: graphics->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR); break;
    case 1: graphics->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP); break;
    case 2: graphics->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_EXP2); break;
    default: break;  // any other mode keeps the device's
  }
  graphics->SetRenderState(D3DRS_FOGSTART, FloatBits(fogStart));
  graphics->SetRenderState(D3DRS_FOGEND, FloatBits(fogEnd));
  graphics->SetRenderState(D3DRS_FOGDENSITY, FloatBits(fogDensity));
  // The 0x00RRGGBB packing matches the D3DCOLOR layout with alpha 0.
  graphics->SetRenderState(D3DRS_FOGCOLOR, fogColor);
}

// A projection channel supplies near, far and zoom, and its zoom becomes zoomFactor until the next
// UpdateCameraInfo. A plain matrix child is set as it is, which leaves the device channel's
// projection settings unchanged. With neither, the projection is built from 0.4, 4000 and the
// current zoomFactor.
void Vrc_DX8_CameraChannel::ApplyProjection() {
  Nvk_Channel* child = GetChildFromLinkPosition(kProjectionLink, 0);
  if (child && vrc_links::IsOfType(child, kProjectionChannelType)) {
    auto* projection = static_cast<Vrc_ProjectionChannel*>(child);
    const float zoom = projection->GetZoom();
    const float farPlane = projection->GetFarPlane();
    const float nearPlane = projection->GetNearPlane();
    graphics->SetProjectionMatrix(nearPlane, farPlane, 2, zoom);
    zoomFactor = zoom;
  } else if (vrc_links::IsOfType(child, kMatrixChannelType)) {
    D3DXMATRIX matrix = static_cast<Vrc_MatrixChannel*>(child)->GetMatrix();
    graphics->SetProjectionMatrix(matrix);
  } else {
    graphics->SetProjectionMatrix(0.4f, 4000, 2, zoomFactor);
  }
}

// The view is the inverse of the camera matrix, made into a temporary so that
// the stored matrix stays the camera's; one without an inverse keeps the last view.
void Vrc_DX8_CameraChannel::ApplyView(bool active) {
  // Read even while inactive, so a camera made active again starts from its current matrix. Once
  // unlinked, the last matrix read stays.
  if (Nvk_Channel* child = GetChildFromLinkPosition(kMatrixLink, 0); vrc_links::IsOfType(child, kMatrixChannelType))
    *viewMatrix = static_cast<Vrc_MatrixChannel*>(child)->GetMatrix();
  if (!active) return;
  // D3DXMatrixInverse returns null for a singular matrix; lastView then keeps the previous view.
  // Scaling by (1, 0, 1) is one such matrix.
  if (D3DXMATRIX inverse; D3DXMatrixInverse(&inverse, nullptr, viewMatrix.get())) lastView = inverse;
  // The device is fetched again because it may have been lost since CallChannel checked it.
  if (IDirect3DDevice8* device = graphics->GetDirect3dDevice()) device->SetTransform(D3DTS_VIEW, &lastView);
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_CameraChannel, "DX8 Camera", kCameraChannelType, kCameraChannelType)
