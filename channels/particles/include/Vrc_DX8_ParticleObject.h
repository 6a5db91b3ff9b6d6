// The particle system channel ("DX8 ParticleObject"): one particle per vertex
// of an emitter mesh, emitted at a birth rate, moved ballistically in world
// space and drawn as camera-facing quads whose size and colour follow the
// particle's age, all in one draw from the mesh data's dynamic buffer. The
// virtual operations continue the mesh data class's table in this order;
// other channels (the water effect) reach them by position.
#pragma once

#include <cstdint>
#include <vector>

#include "ParticleObjectType.h"
#include "Vrc_DX8_ObjectDataChannel.h"

class Vrc_TickCountChannel;

// One particle; other channels read it through GetParticle.
struct ParticlesExplodeInfo {
  D3DXVECTOR3 previousPosition;
  float previousAge;
  D3DXVECTOR3 position;
  D3DXVECTOR3 acceleration;
  D3DXVECTOR3 origin;  // world-space start of the current flight
  D3DXVECTOR3 velocity;
  float startSize;
  float age;
  bool alive;
  float size;
};

// The settings, stored byte for byte as the "PANI" chunk (72 bytes).
struct ParticleSettings {
  float birthRate;
  float endSize;
  float lifeTime;
  D3DXVECTOR3 startColor;
  D3DXVECTOR3 endColor;
  float velocity;
  float velocityRandomize;
  D3DXVECTOR3 direction;  // acceleration
  float startSize;
  float startSizeRandomize;
  float explodeCount;
  bool normalize;
  uint8_t padding[3];
};
static_assert(sizeof(ParticleSettings) == 72);

// A quad corner as drawn (vertex format 0x242).
struct ParticleVertex {
  float x, y, z;
  uint32_t color;  // 0x00RRGGBB
  float u0, v0, u1, v1;
};
static_assert(sizeof(ParticleVertex) == 32);

class VRC_API Vrc_DX8_ParticleObject : public Vrc_DX8_ObjectDataChannel {
 public:
  // Quads are drawn with 16-bit indices: 4 vertices each.
  static constexpr int kMaxParticles = 16384;

  Vrc_DX8_ParticleObject();
  ~Vrc_DX8_ParticleObject() override;

  void CallChannel() override;
  void OneTimeInitialize() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void DoDependencyInit(Nvk_List* list) override;
  // Frees the particles and quads; the mesh arrays stay.
  void Release() override;
  // Identity texture transforms for stages 0 to 3.
  void StreamTextureMatrices() override;
  // Rebuilds the whole system; true.
  bool CreateVertexBuffer() override;
  bool GetIfObjectIsVisible() override;

  virtual void CreateParticleObject();
  virtual void AlignSquares();
  virtual void CalculateParticleDynamics();
  virtual bool EmmitNewParticles(int index);
  virtual bool CheckParticleNeedsReEmit(int index);
  // The time step of this frame.
  virtual float GetCurrentTickCount();
  virtual void ResetSystem();
  virtual int GetParticleCount();
  // NULL outside 0 .. count-1.
  virtual ParticlesExplodeInfo* GetParticle(int index);
  virtual void SetParticleBorn(int index, bool alive);
  // Bounces particle index off a surface with that normal at point, the
  // speed scaled by factor; a factor of 0 or less kills it.
  virtual void CollideInNormal(int index, D3DXVECTOR3 normal, D3DXVECTOR3 point, float factor);
  virtual float GetParticleLifeTime();
  virtual void SetParticleLifeTime(float value);
  virtual float GetParticleEndSize();
  virtual void SetParticleEndSize(float value);
  virtual D3DXVECTOR3 GetStartColor();
  virtual void SetStartColor(D3DXVECTOR3 value);
  virtual D3DXVECTOR3 GetEndColor();
  virtual void SetEndColor(D3DXVECTOR3 value);
  virtual float GetBirthRate();
  virtual void SetBirthRate(float value);
  // To the "Number of Particles Alive" child.
  virtual void SetParticlesAlive(float value);
  virtual float GetVelocity();
  virtual void SetVelocity(float value);
  virtual float GetVelocityRandomize();
  virtual void SetVelocityRandomize(float value);
  virtual D3DXVECTOR3 GetDirection();
  virtual void SetDirection(D3DXVECTOR3 value);
  virtual float GetParticleStartSize();
  virtual void SetParticleStartSize(float value);
  virtual float GetParticleStartSizeRandomize();
  virtual void SetParticleStartSizeRandomize(float value);
  virtual float GetExplodeCount();
  virtual void SetExplodeCount(float value);
  virtual bool GetUsesNormalize();
  virtual void SetUsesNormalize(float value);
  // The linked values into the settings.
  virtual void UpdateParticleInfo();
  virtual bool GetChildVector(int link, D3DXVECTOR3& vector);
  virtual bool GetChildValue(int link, float& value);

 protected:
  bool built_ = false;
  std::vector<ParticlesExplodeInfo> particles_;
  int32_t particleCount_ = 0;
  std::vector<uint16_t> quadIndexes_;  // 6 per particle
  std::vector<ParticleVertex> quadVertices_;  // 4 per particle
  std::vector<uint16_t> drawIndexes_;  // the living particles' template entries
  int32_t visibleQuadCount_ = 0;
  VertPos corners_[4] = {{1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  float emissionCarry_ = 0.0f;
  int32_t emissionCursor_ = 0;
  Vrc_DX8_ObjectDataChannel* emitter_ = nullptr;
  ParticleSettings settings_{};
  int32_t cycleCounter_ = 0;
  bool emissionEnabled_ = true;
  int32_t emitterVertexCount_ = -1;
  D3DXMATRIX identity_;

 private:
  Vrc_DX8_ObjectDataChannel* Emitter();
  void SetValue(int link, float value, float& field);
  void SetVector(int link, D3DXVECTOR3 value, D3DXVECTOR3& field);
  void Draw();

  Vrc_TickCountChannel* tickCount_ = nullptr;  // owned
  bool building_ = false;        // CreateParticleObject is running: a nested build is a cycle
  bool cycleReported_ = false;
  bool capReported_ = false;
};
