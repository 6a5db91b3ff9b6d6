// The projection channel ("Projection"): a matrix channel that holds the near
// and far distances and the zoom a camera projects with. A camera calls the
// three getters only; their place after the matrix operations is part of the
// module interface. Its record: the matrix record, then "PRJV" (near, far,
// zoom as floats), optional when read.
#pragma once

#include "Vrc_MatrixChannel.h"

// {63C9809D-F615-4FED-A77C-B8F071AA3DB0}
inline constexpr GUID kProjectionChannelType = {0x63C9809D, 0xF615, 0x4FED,
                                                {0xA7, 0x7C, 0xB8, 0xF0, 0x71, 0xAA, 0x3D, 0xB0}};

class VRC_API Vrc_ProjectionChannel : public Vrc_MatrixChannel {
 public:
  Vrc_ProjectionChannel();
  ~Vrc_ProjectionChannel() override;

  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;

  virtual float GetNearPlane();
  virtual float GetFarPlane();
  virtual float GetZoom();
  virtual void SetNearPlane(float distance);
  virtual void SetFarPlane(float distance);
  virtual void SetZoom(float zoom);

 protected:
  float nearPlane = 0.4f;
  float farPlane = 4000.0f;
  float zoom = 1.0f;
};
