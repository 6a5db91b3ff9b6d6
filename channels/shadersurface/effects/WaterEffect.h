// Effect 5: interactive water. The owned simulation keeps the waves in render
// targets and yields a normal map; the surface's mesh is drawn with it as a
// bump map that reflects a cube texture. Particles linked under the Shader
// Info make drops where they cross the mesh.
#pragma once

#include <memory>

#include "ShaderEffect.h"
#include "WaterSimulation.h"

class WaterEffect : public ShaderEffect {
 public:
  WaterEffect();
  ~WaterEffect() override;

  bool Create() override;
  void InvalidateDeviceObjects() override;
  void SetSurface(Vrc_DX8_PixelShaderSurface* owner) override;
  void SetDevice(Vrc_DX8_DirectGraphicsChannel* graphics) override;
  void Render() override;
  DWORD* GetDeclaration() override;
  bool UsesPixelShader() override;
  bool UsesVertexComponent(int kind) override;
  const char* GetDescription() override;

  // Render and texture-stage states of the water pass.
  virtual void SetWaterStates();

  WaterSimulation* GetSimulation() { return simulation.get(); }

 private:
  float BumpScale();
  float OutputAlpha();

  std::unique_ptr<WaterSimulation> simulation;
  bool ready = false;
};
