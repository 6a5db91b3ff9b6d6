// The camera channel ("DX8 Camera"): called once per frame before the objects
// are drawn, it applies its fog, sets the projection (the zoom projection, a
// projection channel's, or a matrix child's), sets the view from its camera
// matrix and has the device channel recompute the frustum planes. Cameras in
// indexed groups are switched off together by the value channel
// "CameraUseSingletonUUTTYTT". Values come from the value children of links
// 1..9, or the stored fallbacks. The virtual operations' order is part of the
// module interface. Its record: the channel record, then "CASE" (the ten
// fallback values), optional when read.
#pragma once

#include <cstdint>
#include <memory>

#include "CameraChannelType.h"
#include "Nvk_Channel.h"
#include "Vrc_Export.h"
#include "d3dx8math.h"

class Vrc_DX8_DirectGraphicsChannel;
class Vrc_FloatChannel;

class VRC_API Vrc_DX8_CameraChannel : public Nvk_Channel {
 public:
  enum Link {
    kMatrixLink = 0,
    kFogOnLink,
    kFogModeLink,
    kFogStartLink,
    kFogEndLink,
    kFogDensityLink,
    kFogRedLink,
    kFogGreenLink,
    kFogBlueLink,
    kZoomLink,
    kProjectionLink,
  };
  static constexpr const char* kSingletonName = "CameraUseSingletonUUTTYTT";

  Vrc_DX8_CameraChannel();
  ~Vrc_DX8_CameraChannel() override;

  // Fog, projection, view and frustum planes of this frame.
  void CallChannel() override;
  // The zoom child starts at 1.
  void OneTimeInitialize() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void DoDependencyInit(Nvk_List* list) override;

  // A value child's float (0 for another type), or the fallback (1..9).
  virtual float GetChannelValue(int index);
  virtual void SetChannelValue(int index, float value);
  // Reads fog, colour and zoom from the values.
  virtual void UpdateCameraInfo();
  virtual void SetUseFog(bool use);
  virtual bool GetUseFog();
  virtual int GetFogMode();
  virtual void SetFogMode(int mode);  // 0 linear, 1 exponential, 2 squared exponential
  virtual float GetFogStart();
  virtual void SetFogStart(float distance);
  virtual float GetFogEnd();
  virtual void SetFogEnd(float distance);
  virtual float GetFogDensity();
  virtual void SetFogDensity(float density);
  virtual uint32_t GetFogColor();     // 0x00RRGGBB
  virtual uint32_t GetRGBFogColor();  // 0x00BBGGRR
  virtual void SetFogColor(uint32_t color);  // 0x00BBGGRR
  virtual float GetZoomFactor();
  virtual void SetZoomFactor(float zoom);

 private:
  bool Active();
  void ApplyFog(bool active);
  void ApplyProjection();
  void ApplyView(bool active);

  Vrc_DX8_DirectGraphicsChannel* graphics;
  std::unique_ptr<D3DXMATRIX> viewMatrix;  // the camera matrix last read
  bool useFog;
  int32_t fogMode;
  float fogStart;
  float fogEnd;
  float fogDensity;
  uint32_t fogColor;
  float zoomFactor;
  float values[10];
  Vrc_FloatChannel* singleton;
  D3DXMATRIX lastView;  // the view set last; kept when the camera matrix has no inverse
};
