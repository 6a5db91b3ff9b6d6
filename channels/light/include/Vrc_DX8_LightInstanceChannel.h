// The light channel ("DX8 Light"): one Direct3D light described by its linked
// values (or their stored fallbacks), placed by its "Light Pos" matrix. Each
// call toggles it: the first call of a frame enables it through the light
// manager, the second disables it. The virtual operations' order is part of
// the module interface. Its record: the channel record, then "LIVI" (the
// eight value fallbacks) and "LIVE" (the four vector fallbacks), each
// optional when read.
#pragma once

#include <cstdint>

#include "LightChannelType.h"
#include "Nvk_Channel.h"
#include "Vrc_Export.h"
#include "d3d8.h"
#include "d3dx8math.h"

class Vrc_DX8_Light;

class VRC_API Vrc_DX8_LightInstanceChannel : public Nvk_Channel {
 public:
  enum Link {
    kPositionLink = 0,
    kDiffuseLink,
    kAttenuationLink,
    kRangeLink,
    kFalloffLink,
    kThetaLink,
    kPhiLink,
    kTypeLink,
    kSpecularLink,
    kAmbientLink,
    kStateLink,
  };

  Vrc_DX8_LightInstanceChannel();
  // An enabled light is disabled first, so the manager keeps no stale light.
  ~Vrc_DX8_LightInstanceChannel() override;

  // Enables when disabled, disables when enabled.
  void CallChannel() override;
  // Diffuse white (specular linked to it), attenuation (1, 0, 0), range,
  // falloff, theta and phi.
  void OneTimeInitialize() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void DoDependencyInit(Nvk_List* list) override;

  // Refreshes the record from the links, once per tree count.
  virtual void Calculate();
  // A value link's child ("Value" base type, else 0), or values[link] (0..7).
  virtual float GetChannelValue(int link);
  virtual void SetChannelValue(float value, int link);
  // A vector link's child ("Value Vector" base type), or the fallback of
  // links 1, 2, 8, 9; 0 for other links and components.
  virtual float GetVectorValue(int link, int component);
  virtual void SetVectorValue(int link, D3DXVECTOR3 vector);
  // The diffuse colour from a 32-bit colour with red in the low byte.
  virtual void SetLightColor(uint32_t color);
  virtual void EnableLight();
  virtual void DisableLight();
  virtual void SetLightID(int id);
  virtual int GetLightID();
  // Calculate, then the record the light manager puts on the device.
  virtual D3DLIGHT8 GetLightInfo();
  virtual int GetLightType();
  virtual void SetLightType(int type);
  // The last movement and position (no refresh).
  virtual D3DXVECTOR3 GetDeltaMovement();
  virtual D3DXVECTOR3 GetPosition();

 private:
  Nvk_Channel* Child(int link);
  void SetState(float state);

  D3DLIGHT8 light;
  Vrc_DX8_Light* lightManager;  // NULL when there is none: enabling does nothing
  int32_t lightId;
  bool positionKnown;
  D3DXVECTOR3 lastPosition;
  D3DXVECTOR3 deltaMovement;
  bool enabled;
  float values[8];      // [3] range, [4] falloff, [5] theta, [6] phi, [7] type
  float vectors[4][3];  // diffuse, attenuation, specular, ambient
  int32_t enabledTwice;
  int32_t disabledTwice;
};
