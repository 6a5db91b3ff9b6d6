// The wave simulation behind the water effect: height, velocity and force
// fields kept as colours (0.5 = rest) in six render targets of the size of
// the surface's first texture, advanced on the graphics card by full-target
// quad passes, at most one step per frame and only when 20 ms have gathered.
// Particles that cross the mesh stamp drops into the velocity; each step ends
// with the normal map that the water effect reflects through.
#pragma once

#include <vector>

#include "EngineInterface.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "d3d8.h"
#include "d3dx8math.h"

class Nvk_Channel;
class Vrc_DX8_PixelShaderSurface;
class Vrc_DX8_Texture;
class Vrc_TickCountChannel;
class WaterEffect;

class WaterSimulation {
 public:
  static constexpr int kTargets = 6;
  // Steps come at most this often.
  static constexpr unsigned kStepMilliseconds = 20;

  struct Drop {
    float x, y;  // target texture coordinates
    float z;     // size divisor: the drop is 1 / z of the target wide
  };

  WaterSimulation();
  virtual ~WaterSimulation();
  WaterSimulation(const WaterSimulation&) = delete;
  WaterSimulation& operator=(const WaterSimulation&) = delete;

  virtual void ReleaseAll();
  // Device loss: targets, quad and the remembered surfaces go.
  virtual void InvalidateDeviceObjects();
  virtual void SetSurface(Vrc_DX8_PixelShaderSurface* owner);
  virtual void SetEffect(WaterEffect* owner);
  virtual void SetDevice(Vrc_DX8_DirectGraphicsChannel* graphics);
  // Once per drawn frame: a step when its time has come.
  virtual void Update();
  virtual bool Initialize();
  virtual HRESULT CreateTargets();
  virtual void SetSampleOffsets(UINT width, UINT height);
  virtual void SetSmoothingOffsets();
  virtual void SetSimulationStates();
  virtual HRESULT DoSingleTimeStep();
  virtual void AddDrop(float x, float y, float z);
  virtual void AddParticleDrops(Nvk_Channel* particles);
  virtual void DrawDrops();
  virtual void ApplyWaterMask();
  virtual void CreateNormalMap();

  IDirect3DTexture8* GetNormalMap() const { return targetTextures[normalMapIndex]; }

  EngineInterface* engine = nullptr;

  // For tests: where the step machine stands.
  int GetStepState() const { return stepState; }
  const std::vector<Drop>& GetDrops() const { return drops; }
  IDirect3DTexture8* GetTarget(int index) const { return index >= 0 && index < kTargets ? targetTextures[index] : nullptr; }
  int GetFinalHeightIndex() const { return heightA; }
  int GetVelocityIndex() const { return velocityB; }

 private:
  IDirect3DDevice8* Direct3DDevice() const;
  Vrc_DX8_Texture* TextureChild(int k) const;
  IDirect3DTexture8* FirstTexture() const;
  void Report(const char* text) const;
  void Check(HRESULT hr, const char* text) const;
  void SelectOffsets(int set);
  void SetQuadTransform(const D3DXMATRIX& transposed);
  // One full-target pass: the pixel program of `slot` into target `target`.
  HRESULT Pass(int slot, int target, IDirect3DBaseTexture8* const (&stages)[4], int set);
  void ReadParameters();
  void ReleaseRemembered();
  void ReleaseTargets();

  Vrc_DX8_PixelShaderSurface* surface = nullptr;
  WaterEffect* effect = nullptr;
  Vrc_DX8_DirectGraphicsChannel* device = nullptr;
  IDirect3DSurface8* rememberedTarget = nullptr;
  IDirect3DSurface8* rememberedDepth = nullptr;
  IDirect3DTexture8* targetTextures[kTargets] = {};
  IDirect3DSurface8* targetSurfaces[kTargets] = {};
  IDirect3DVertexBuffer8* quad = nullptr;
  float du = 1.0f, dv = 1.0f;
  float fallOff = 0.5f;
  int stepState = 0;
  IDirect3DBaseTexture8* heightSource = nullptr;
  int heightA = 0, heightB = 4;
  int normalMapIndex = 3;
  int velocityA = 1, velocityB = 2;
  int partialForceIndex = 3, forceIndex = 5;
  float restoreFactor = 0.5f;
  std::vector<Drop> drops;
  float normalScale = 0.8f;
  float waveSpeed = 0.25f;
  float waterSpeed = 0.5f;
  float bounceFactor = 0.99f;
  float splashFactor = 1.0f;
  D3DXMATRIX quadTransform;
  unsigned accumulatedMilliseconds = 0;
  Vrc_TickCountChannel* frameTimer = nullptr;
  bool initialised = false;

  bool splashReported = false;
  bool singularReported = false;
};
