// The light manager ("DX8 Light Manager"): a unique channel that puts each
// enabled light on the device under a device light index of its own (the
// lowest free one, told to the light with SetLightID) and switches it off
// again. The first two virtual operations are what lights call.
#pragma once

#include <vector>

#include "LightManagerType.h"
#include "Nvk_Channel.h"
#include "Vrc_Export.h"

class Vrc_DX8_DirectGraphicsChannel;
struct IDirect3DDevice8;
class Vrc_DX8_LightInstanceChannel;

class VRC_API Vrc_DX8_Light : public Nvk_Channel {
 public:
  Vrc_DX8_Light();
  ~Vrc_DX8_Light() override;

  void DoDependencyInit(Nvk_List* list) override;

  // Gives the light an index, sets its record (GetLightInfo) and enables it.
  // A light already enabled keeps its index and has its record set again.
  virtual void EnableLight(Vrc_DX8_LightInstanceChannel* light);
  // Disables the light's index and frees it; nothing for a light not enabled.
  virtual void DisableLight(Vrc_DX8_LightInstanceChannel* light);
  // Number of lights enabled now.
  virtual int GetEnabledLightCount();

 private:
  IDirect3DDevice8* Device();

  Vrc_DX8_DirectGraphicsChannel* graphics_;
  std::vector<Vrc_DX8_LightInstanceChannel*> slots_;  // by device light index; NULL: free
};
