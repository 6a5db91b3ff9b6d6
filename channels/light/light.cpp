// The light channel module, "44059029-33CA-6C23-357E-B7731FB3CD80.dll".
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "Vrc_DX8_Light.h"
#include "Vrc_DX8_LightInstanceChannel.h"
#include "Vrc_DX8_MotionChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_MatrixChannel.h"
#include "Vrc_VectorChannel.h"

namespace {

constexpr float kByteToUnit = 0.003921569f;  // 1 / 255

// Links 1, 2, 8, 9 keep their fallbacks in vectors 0..3.
int VectorSlot(int link) {
  switch (link) {
    case Vrc_DX8_LightInstanceChannel::kDiffuseLink: return 0;
    case Vrc_DX8_LightInstanceChannel::kAttenuationLink: return 1;
    case Vrc_DX8_LightInstanceChannel::kSpecularLink: return 2;
    case Vrc_DX8_LightInstanceChannel::kAmbientLink: return 3;
    default: return -1;
  }
}

}  // namespace

Vrc_DX8_LightInstanceChannel::Vrc_DX8_LightInstanceChannel()
    : light{},
      lightManager(nullptr),
      lightId(0),
      positionKnown(false),
      lastPosition(0, 0, 0),
      deltaMovement(0, 0, 0),
      enabled(false),
      values{0, 0, 0, 10000, 1, 1, 2, 0},
      vectors{{1, 1, 1}, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}},
      enabledTwice(0),
      disabledTwice(0) {
  Nvk_Channel* unique = engine ? engine->GetUniqueChannel(kLightManagerType, nullptr) : nullptr;
  if (vrc_links::IsOfType(unique, kLightManagerType))
    lightManager = static_cast<Vrc_DX8_Light*>(unique);
  else if (engine)
    engine->error("Couldn't initialize dx8 light !");

  using vrc_links::Numbered;
  const GUID& value = kValueChannelType;
  const GUID& vector = kVectorChannelType;
  SetChildCreationCount(10);
  SetChildCreateType(Numbered(kPositionLink, "Light Pos", "Matrix", kMatrixChannelType, true, kMotionChannelType),
                     kPositionLink);
  SetChildCreateType(Numbered(kDiffuseLink, "Diffuse", "Value Vector", vector, true), kDiffuseLink);
  SetChildCreateType(Numbered(kAttenuationLink, "Attenuation", "Value Vector", vector, true), kAttenuationLink);
  SetChildCreateType(Numbered(kRangeLink, "Range", "Value", value, true), kRangeLink);
  SetChildCreateType(Numbered(kFalloffLink, "Falloff", "Value", value, true), kFalloffLink);
  SetChildCreateType(Numbered(kThetaLink, "Theta", "Value", value, true), kThetaLink);
  SetChildCreateType(Numbered(kPhiLink, "Phi", "Value", value, true), kPhiLink);
  SetChildCreateType(Numbered(kTypeLink, "Light type", "Value", value, true), kTypeLink);
  SetChildCreateType(Numbered(kSpecularLink, "Specular", "Value Vector", vector, false), kSpecularLink);
  SetChildCreateType(Numbered(kAmbientLink, "Ambient", "Value Vector", vector, false), kAmbientLink);
  SetChildCreateType(Numbered(kStateLink, "Light state information", "Value", value, false), kStateLink);
  SetChannelName("DX8 Light");
}

Vrc_DX8_LightInstanceChannel::~Vrc_DX8_LightInstanceChannel() {
  if (enabled && lightManager) lightManager->DisableLight(this);
}

void Vrc_DX8_LightInstanceChannel::CallChannel() {
  if (enabled)
    DisableLight();
  else
    EnableLight();
}

void Vrc_DX8_LightInstanceChannel::OneTimeInitialize() {
  Nvk_Channel::OneTimeInitialize();
  if (Nvk_Channel* diffuse = Child(kDiffuseLink)) {
    SetVectorValue(kDiffuseLink, D3DXVECTOR3(1, 1, 1));
    SetChild(diffuse, 0, kSpecularLink);  // specular follows diffuse
  }
  if (Child(kAttenuationLink)) SetVectorValue(kAttenuationLink, D3DXVECTOR3(1, 0, 0));
  SetChannelValue(10000, kRangeLink);
  SetChannelValue(1, kFalloffLink);
  SetChannelValue(1, kThetaLink);
  SetChannelValue(2, kPhiLink);
}

bool Vrc_DX8_LightInstanceChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  saver.SaveTag("LIVI");
  saver.SaveBlockSize(sizeof values);
  saver.SaveDataToFile(values, sizeof values);
  saver.SaveTag("LIVE");
  saver.SaveBlockSize(sizeof vectors);
  saver.SaveDataToFile(vectors, sizeof vectors);
  return true;
}

bool Vrc_DX8_LightInstanceChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  reader.Value("LIVI", values);
  reader.Value("LIVE", vectors);
  return true;
}

void Vrc_DX8_LightInstanceChannel::DoDependencyInit(Nvk_List* list) {
  AddChannelGuidDepend(kLightManagerType, list);
}

void Vrc_DX8_LightInstanceChannel::Calculate() {
  if (!CheckRenderCountFast()) return;
  light.Diffuse.r = GetVectorValue(kDiffuseLink, 0);
  light.Diffuse.g = GetVectorValue(kDiffuseLink, 1);
  light.Diffuse.b = GetVectorValue(kDiffuseLink, 2);
  light.Attenuation0 = GetVectorValue(kAttenuationLink, 0);
  light.Attenuation1 = GetVectorValue(kAttenuationLink, 1);
  light.Attenuation2 = GetVectorValue(kAttenuationLink, 2);
  light.Range = GetChannelValue(kRangeLink);
  light.Falloff = GetChannelValue(kFalloffLink);
  light.Theta = GetChannelValue(kThetaLink);
  light.Phi = GetChannelValue(kPhiLink);
  light.Specular.r = GetVectorValue(kSpecularLink, 0);
  light.Specular.g = GetVectorValue(kSpecularLink, 1);
  light.Specular.b = GetVectorValue(kSpecularLink, 2);
  light.Ambient.r = GetVectorValue(kAmbientLink, 0);
  light.Ambient.g = GetVectorValue(kAmbientLink, 1);
  light.Ambient.b = GetVectorValue(kAmbientLink, 2);

  switch (vrc_links::TruncatedValue(GetChannelValue(kTypeLink), -1)) {
    case 0: light.Type = D3DLIGHT_DIRECTIONAL; break;
    case 1: light.Type = D3DLIGHT_SPOT; break;
    case 2: light.Type = D3DLIGHT_POINT; break;
    default: break;  // any other value keeps the type
  }

  D3DXVECTOR3 position(0, 0, 0), ahead(0, 0, 1);
  if (Nvk_Channel* place = Child(kPositionLink); vrc_links::IsOfType(place, kMatrixChannelType)) {
    const D3DXMATRIX matrix = static_cast<Vrc_MatrixChannel*>(place)->GetMatrix();
    D3DXVec3TransformCoord(&position, &position, &matrix);
    D3DXVec3TransformCoord(&ahead, &ahead, &matrix);
  }
  const D3DXVECTOR3 direction = ahead - position;
  light.Position = {position.x, position.y, position.z};
  light.Direction = {direction.x, direction.y, direction.z};

  if (!positionKnown) {
    lastPosition = position;
    positionKnown = true;
  }
  deltaMovement = position - lastPosition;
  lastPosition = position;
}

float Vrc_DX8_LightInstanceChannel::GetChannelValue(int link) {
  if (Nvk_Channel* child = Child(link))
    return vrc_links::IsOfType(child, kValueChannelType) ? static_cast<Vrc_FloatChannel*>(child)->GetFloat() : 0;
  return link >= 0 && link < 8 ? values[link] : 0;
}

void Vrc_DX8_LightInstanceChannel::SetChannelValue(float value, int link) {
  if (Nvk_Channel* child = Child(link)) {
    if (vrc_links::IsOfType(child, kValueChannelType)) static_cast<Vrc_FloatChannel*>(child)->SetFloat(value);
  } else if (link >= 0 && link < 8) {
    values[link] = value;
  }
}

float Vrc_DX8_LightInstanceChannel::GetVectorValue(int link, int component) {
  if (component < 0 || component > 2) return 0;
  if (Nvk_Channel* child = Child(link)) {
    if (!vrc_links::IsOfType(child, kVectorChannelType)) return 0;
    const D3DXVECTOR3 v = static_cast<Vrc_VectorChannel*>(child)->GetVector();
    return component == 0 ? v.x : component == 1 ? v.y : v.z;
  }
  const int slot = VectorSlot(link);
  return slot < 0 ? 0 : vectors[slot][component];
}

void Vrc_DX8_LightInstanceChannel::SetVectorValue(int link, D3DXVECTOR3 vector) {
  if (Nvk_Channel* child = Child(link)) {
    if (vrc_links::IsOfType(child, kVectorChannelType)) static_cast<Vrc_VectorChannel*>(child)->SetVector(vector);
  } else if (const int slot = VectorSlot(link); slot >= 0) {
    vectors[slot][0] = vector.x;
    vectors[slot][1] = vector.y;
    vectors[slot][2] = vector.z;
  }
}

void Vrc_DX8_LightInstanceChannel::SetLightColor(uint32_t color) {
  SetVectorValue(kDiffuseLink, D3DXVECTOR3(static_cast<float>(color & 0xFF) * kByteToUnit,
                                           static_cast<float>((color >> 8) & 0xFF) * kByteToUnit,
                                           static_cast<float>((color >> 16) & 0xFF) * kByteToUnit));
}

void Vrc_DX8_LightInstanceChannel::EnableLight() {
  if (lightManager == nullptr) return;
  Calculate();
  if (enabled) {
    if (engine)
      engine->showDebug("ERROR LIGHT IS ENABLED TWICE!! FINISH OLD RENDER BEFORE STARTING NEW ONE : ", enabledTwice, 5);
    ++enabledTwice;
    return;
  }
  lightManager->EnableLight(this);
  enabled = true;
  SetState(1.0f);
}

void Vrc_DX8_LightInstanceChannel::DisableLight() {
  if (lightManager == nullptr) return;
  if (!enabled) {
    if (engine)
      engine->showDebug("ERROR LIGHT IS DISABLED TWICE!! FINISH OLD RENDER BEFORE STARTING NEW ONE : ", disabledTwice,
                        2);
    ++disabledTwice;
    return;
  }
  enabled = false;
  lightManager->DisableLight(this);
  SetState(0.0f);
}

void Vrc_DX8_LightInstanceChannel::SetLightID(int id) { lightId = id; }
int Vrc_DX8_LightInstanceChannel::GetLightID() { return lightId; }

D3DLIGHT8 Vrc_DX8_LightInstanceChannel::GetLightInfo() {
  Calculate();
  return light;
}

int Vrc_DX8_LightInstanceChannel::GetLightType() { return vrc_links::TruncatedValue(GetChannelValue(kTypeLink), 0); }
void Vrc_DX8_LightInstanceChannel::SetLightType(int type) { SetChannelValue(static_cast<float>(type), kTypeLink); }
D3DXVECTOR3 Vrc_DX8_LightInstanceChannel::GetDeltaMovement() { return deltaMovement; }
D3DXVECTOR3 Vrc_DX8_LightInstanceChannel::GetPosition() { return lastPosition; }

Nvk_Channel* Vrc_DX8_LightInstanceChannel::Child(int link) { return GetChildFromLinkPosition(link, 0); }

void Vrc_DX8_LightInstanceChannel::SetState(float state) {
  if (Nvk_Channel* child = Child(kStateLink); vrc_links::IsOfType(child, kValueChannelType))
    static_cast<Vrc_FloatChannel*>(child)->SetFloat(state);
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_LightInstanceChannel, "DX8 Light", kLightChannelType, kLightChannelType)
