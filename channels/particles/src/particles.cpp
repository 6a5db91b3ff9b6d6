// The particle system module, "25153ED8-932C-C7F3-5889-42DC5F116422.dll".
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "ChannelModule.h"
#include "MotionChannelType.h"
#include "NvkChunkReader.h"
#include "NvkFileSaver.h"
#include "Vrc_DX8_ParticleObject.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_TickCountChannel.h"
#include "Vrc_VectorChannel.h"

namespace {

// Each value is the child slot of one link. The constructor's table lists the links in this same
// order, so Link values serve both as its index and as the GetChildFast argument.
enum Link {
  kEmitter = 0, kBirthRate, kDirection, kLifeTime, kVelocity, kVelocityRandomize, kStartSize, kEndSize,
  kStartSizeRandomize, kAlive, kStartColor, kEndColor, kExplodeCount, kReset, kNormalize, kLinkCount
};

// The older settings record, "PARI" (64 bytes).
struct OldSettings {
  // Fields sit at fixed byte offsets: birthRate 0, lifeTime 8, startColor 12, endColor 24,
  // velocity 36, velocityRandomize 40, g 44, startSize 48, explodeCount 56, normalize 60.
  // LoadChannel tests each offset against the bytes actually stored.
  float birthRate;
  float unused0;
  float lifeTime;
  D3DXVECTOR3 startColor;
  D3DXVECTOR3 endColor;
  float velocity;
  float velocityRandomize;
  float g;
  float startSize;
  float unused1;
  float explodeCount;
  bool normalize;
  uint8_t padding[3];
};
static_assert(sizeof(OldSettings) == 64);

constexpr float kRandomScale = 3.0518509e-05f;  // 1/32767
// Multiplies the old single g value into the y of the acceleration vector. For example, g = 1
// becomes a direction of (0, -0.02, 0).
constexpr float kOldGravity = -0.02f;

// rand() scaled into 0..1 when it tops out at 32767, then stretched to -1..1. Callers subtract a
// randomize amount times this, which spreads a value evenly both ways.
float Random() { return 2.0f * (float(std::rand()) * kRandomScale) - 1.0f; }

using vrc_links::IsOfType;

// Texture coordinates paired with corners_ by position. For example, corner 0 at (1,-1) gets (1,1)
// and corner 2 at (-1,1) gets (0,0).
const VertTUV kCornerCoords[4] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};

}  // namespace

Vrc_DX8_ParticleObject::Vrc_DX8_ParticleObject() {
  SetChannelName("DX8 ParticleObject");
  struct LinkInfo {
    const char* name;
    const char* type;
    GUID guid;
  };
  // Entry n describes link n: its name, the type name it accepts and that type's GUID.
  const LinkInfo links[kLinkCount] = {
      {"Emmiter Shape ObjectData", "DX8 3D ObjectData", kObjectDataType},
      {"Particle BirthRate", "Value", kValueChannelType},
      {"Particle Direction", "Value Vector", kVectorChannelType},
      {"Particle LifeTime", "Value", kValueChannelType},
      {"Particle Velocity", "Value", kValueChannelType},
      {"Particle Velocity Randomize", "Value", kValueChannelType},
      {"Particle Size", "Value", kValueChannelType},
      {"Particle Ending Size", "Value", kValueChannelType},
      {"Particle Size Randomize", "Value", kValueChannelType},
      {"Number of Particles Alive", "Value", kValueChannelType},
      {"Start Color", "Value Vector", kVectorChannelType},
      {"End Color", "Value Vector", kVectorChannelType},
      {"Explode Count", "Value", kValueChannelType},
      {"Reset System", "Value", kValueChannelType},
      {"Use Normalize Velocity", "Value", kValueChannelType},
  };
  SetChildCreationCount(14);
  for (int link = 0; link < kLinkCount; ++link) {
    ChildCreation creation;
    std::strcpy(creation.acceptedType.name, links[link].type);
    creation.acceptedType.typeGuid = links[link].guid;
    creation.requestLink = link;
    std::strcpy(creation.linkName, links[link].name);
    SetChildCreateType(creation, link);
  }
  // Position, colour and two texture sets with no normal, which matches the 32-byte ParticleVertex
  // that Draw writes straight into the buffer.
  mesh_.SetVertexPositionUse(true);
  mesh_.SetVertexTUUse(true);
  mesh_.SetVertexTU2Use(true);
  mesh_.SetVertexColorUse(true);
  mesh_.SetVertexNormalUse(false);
  mesh_.ComputeVertexFormat();
  // The buffer is refilled every frame through a Lock with D3DLOCK_DISCARD, hence dynamic and
  // write-only.
  vertexBufferUsage_ = D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
  settings_.normalize = true;
  if (engine != nullptr)
    tickCount_ = static_cast<Vrc_TickCountChannel*>(engine->InitChannelFromType(kTickCountChannelType, nullptr, false));
  // A tick channel of another type is dropped. GetCurrentTickCount then returns 0, so particles
  // neither age nor get emission budget.
  if (tickCount_ != nullptr && !IsOfType(tickCount_, kTickCountChannelType)) tickCount_ = nullptr;
  D3DXMatrixIdentity(&identity_);
}

Vrc_DX8_ParticleObject::~Vrc_DX8_ParticleObject() {
  // Qualified, so this class's Release runs.
  Vrc_DX8_ParticleObject::Release();
  delete tickCount_;
}

void Vrc_DX8_ParticleObject::DoDependencyInit(Nvk_List* list) {
  // Depends on the mesh data, motion and tick count channel types.
  AddChannelGuidDepend(kObjectDataType, list);
  // The motion channel type.
  AddChannelGuidDepend(kMotionChannelType, list);
  AddChannelGuidDepend(kTickCountChannelType, list);
}

// Defaults go through the setters, so a linked child receives the value; without a link, the value
// lands in settings_.
void Vrc_DX8_ParticleObject::OneTimeInitialize() {
  SetParticleStartSize(0.25f);
  SetBirthRate(5);
  SetDirection(D3DXVECTOR3(0, 0, 0));
  SetParticleLifeTime(20);
  SetVelocity(1);
  SetVelocityRandomize(0.05f);
  SetParticleEndSize(0);
  SetParticleStartSizeRandomize(0);
  SetStartColor(D3DXVECTOR3(0, 0.4f, 1));
  SetEndColor(D3DXVECTOR3(0, 0, 0));
  SetExplodeCount(0);
  SetUsesNormalize(1.0f);
}

bool Vrc_DX8_ParticleObject::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  ParticleSettings stored = settings_;
  // Zeroed so the saved 72 bytes carry nothing from the in-memory padding.
  std::memset(stored.padding, 0, sizeof stored.padding);
  saver.SaveTag("PANI");
  saver.SaveBlockSize(sizeof stored);
  saver.SaveDataToFile(&stored, sizeof stored);
  return true;
}

bool Vrc_DX8_ParticleObject::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  // A shorter chunk replaces the fields it holds; the rest keep their values.
  ParticleSettings read = settings_;
  // The stored byte may be any value, so it is read as a byte and turned into a true bool, 0 or 1.
  if (reader.Value("PANI", read) == NvkChunkRead::Copied) {
    read.normalize = reinterpret_cast<const uint8_t&>(read.normalize) != 0;
    settings_ = read;
  }
  std::vector<char> bytes;
  // The old record is read after "PANI", so when both chunks exist, the old fields it holds win.
  if (reader.Block("PARI", bytes, sizeof(OldSettings)) == NvkChunkRead::Copied) {
    OldSettings old{};
    std::memcpy(&old, bytes.data(), bytes.size());
    const size_t size = bytes.size();
    // Only the fields within the stored bytes are taken.
    auto held = [&](size_t offset, size_t bytes) { return offset + bytes <= size; };
    // For example, a 40-byte block covers birthRate through velocity (36 + 4 = 40), but not
    // velocityRandomize at 40.
    if (held(0, 4)) settings_.birthRate = old.birthRate;
    if (held(8, 4)) settings_.lifeTime = old.lifeTime;
    if (held(12, 12)) settings_.startColor = old.startColor;
    if (held(24, 12)) settings_.endColor = old.endColor;
    if (held(36, 4)) settings_.velocity = old.velocity;
    if (held(40, 4)) settings_.velocityRandomize = old.velocityRandomize;
    // The old record has a single g, which becomes a vertical acceleration scaled by kOldGravity.
    if (held(44, 4)) settings_.direction = D3DXVECTOR3(0, old.g * kOldGravity, 0);
    if (held(48, 4)) settings_.startSize = old.startSize;
    if (held(56, 4)) settings_.explodeCount = old.explodeCount;
    if (held(60, 1)) settings_.normalize = reinterpret_cast<const uint8_t&>(old.normalize) != 0;
  }
  return true;
}

// Leaves the system unbuilt, and emitterVertexCount_ at -1 never matches a real vertex count, so
// CallChannel rebuilds on its next pass.
void Vrc_DX8_ParticleObject::Release() {
  particles_.clear();
  particles_.shrink_to_fit();
  quadVertices_.clear();
  quadIndexes_.clear();
  drawIndexes_.clear();
  particleCount_ = 0;
  visibleQuadCount_ = 0;
  built_ = false;
  emitterVertexCount_ = -1;
}

void Vrc_DX8_ParticleObject::StreamTextureMatrices() {
  IDirect3DDevice8* device = Device();
  if (device == nullptr) return;
  // Resets every texture stage to identity, so a transform left from another object does not move
  // the quad coordinates.
  for (int stage = 0; stage < 4; ++stage) device->SetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage), &identity_);
}

bool Vrc_DX8_ParticleObject::CreateVertexBuffer() {
  // This override rebuilds particles, quads and buffers together, which also kills every particle.
  CreateParticleObject();
  return true;
}

// No visibility test; the system is always drawn.
bool Vrc_DX8_ParticleObject::GetIfObjectIsVisible() { return true; }

Vrc_DX8_ObjectDataChannel* Vrc_DX8_ParticleObject::Emitter() {
  Nvk_Channel* child = GetChildFast(kEmitter);
  // Null unless link 0 holds mesh data.
  return IsOfType(child, kObjectDataType) ? static_cast<Vrc_DX8_ObjectDataChannel*>(child) : nullptr;
}

void Vrc_DX8_ParticleObject::CreateParticleObject() {
  // Two systems emitting from each other would build each other without end.
  if (building_) {
    if (!cycleReported_ && engine != nullptr)
      engine->error("Particle systems emit from each other; not built:", GetChannelName());
    cycleReported_ = true;
    return;
  }
  building_ = true;
  emitter_ = Emitter();
  // Drops old particles before the emitter's count is read. If the build ends early, built_ stays
  // false and CallChannel tries again on each call.
  Vrc_DX8_ParticleObject::Release();
  if (emitter_ == nullptr) {
    building_ = false;
    return;
  }
  emitter_->UpdateData();
  const uint32_t vertices = emitter_->GetVertexCount();
  // Clamped first, so a vertex count above INT32_MAX does not turn negative in the cast.
  emitterVertexCount_ = int32_t(std::min<uint32_t>(vertices, INT32_MAX));
  int32_t count = emitterVertexCount_;
  // Four vertices per quad: 16384 quads give 65536 vertices, the most that 16-bit indices 0..65535
  // reach.
  if (count > kMaxParticles) {
    if (!capReported_ && engine != nullptr)
      engine->error("Too many particles for one system; drawn are 16384 of the emitter's vertices:", GetChannelName());
    capReported_ = true;
    count = kMaxParticles;
  }
  if (count <= 0) {
    building_ = false;
    return;
  }
  particleCount_ = count;
  particles_.assign(size_t(count), ParticlesExplodeInfo{});
  for (int i = 0; i < count; ++i) {
    const VertPos p = emitter_->GetVertexPosition(unsigned(i));
    // Each particle starts at its own emitter vertex in local space; emission later replaces
    // origin with the world position.
    particles_[size_t(i)].origin = particles_[size_t(i)].previousPosition = D3DXVECTOR3(p.x, p.y, p.z);
  }
  quadVertices_.assign(size_t(count) * 4, ParticleVertex{});
  quadIndexes_.resize(size_t(count) * 6);
  drawIndexes_.assign(size_t(count) * 6, 0);
  for (int q = 0; q < count; ++q) {
    for (int c = 0; c < 4; ++c) {
      ParticleVertex& v = quadVertices_[size_t(q) * 4 + size_t(c)];
      v.u0 = v.u1 = kCornerCoords[c].u;
      v.v0 = v.v1 = kCornerCoords[c].v;
    }
    // Two triangles per quad, (b, b+1, b+2) and (b, b+2, b+3). For quad 3, b = 12, giving 12 13 14
    // 12 14 15.
    const auto b = uint16_t(4 * q);
    const uint16_t quad[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
    std::copy(quad, quad + 6, quadIndexes_.begin() + q * 6);
  }

  // The base mesh is rebuilt with 4 placeholder vertices per particle. Their real positions and
  // colours are written into the locked buffer in Draw.
  Vrc_DX8_ObjectDataChannel::Release();
  SetVertexCount(4 * count);
  mesh_.SetVertexPositionUse(true);
  mesh_.SetVertexColorUse(true);
  mesh_.SetVertexTUUse(true);
  mesh_.SetVertexTU2Use(true);
  for (int v = 0; v < 4 * count; ++v) {
    mesh_.SetVertexPosition(VertPos{0, 0, 0}, v);
    mesh_.SetVertexColor(VertColor{0xFFFFFFFFu}, v);
    mesh_.SetVertexTUCoord(kCornerCoords[v % 4], v);
    mesh_.SetVertexTU2Coord(kCornerCoords[v % 4], v);
  }
  SetIndexCount(6 * count);
  SetIndexes(quadIndexes_.data());
  // Qualified call: this class's own CreateVertexBuffer would re-enter CreateParticleObject.
  Vrc_DX8_ObjectDataChannel::CreateVertexBuffer();
  ResetSystem();
  visibleQuadCount_ = 0;
  built_ = true;
  building_ = false;
}

void Vrc_DX8_ParticleObject::ResetSystem() {
  // Kills every particle and restarts emission from slot 0, clearing the explode cycle count so
  // emission resumes.
  for (ParticlesExplodeInfo& p : particles_) p.alive = false;
  emissionCursor_ = 0;
  cycleCounter_ = 0;
  emissionEnabled_ = true;
}

void Vrc_DX8_ParticleObject::CallChannel() {
  IDirect3DDevice8* device = Device();
  emitter_ = Emitter();
  StreamTextureMatrices();
  // A changed emitter vertex count forces a rebuild, since particles map one-to-one onto emitter
  // vertices.
  if (emitter_ != nullptr && int64_t(emitter_->GetVertexCount()) != emitterVertexCount_) built_ = false;
  Nvk_Channel* reset = GetChildFast(kReset);
  // A reset value of 1 or more resets once, then is written back to 0 so the next frame does not
  // reset again.
  if (IsOfType(reset, kValueChannelType) && static_cast<Vrc_FloatChannel*>(reset)->GetFloat() >= 1.0f) {
    ResetSystem();
    static_cast<Vrc_FloatChannel*>(reset)->SetFloat(0);
  }
  if (!built_) CreateParticleObject();
  if (device == nullptr || !built_) return;
  // Settings are pulled and particles advanced only when CheckRenderCountFast returns true. Quads
  // are realigned on every call, so they face the current camera.
  if (CheckRenderCountFast()) {
    UpdateParticleInfo();
    CalculateParticleDynamics();
  }
  AlignSquares();
  // A rebuild here kills the particles; if it fails, nothing is drawn.
  if (!buffersValid_) CreateVertexBuffer();
  if (!built_) return;
  Draw();
}

void Vrc_DX8_ParticleObject::Draw() {
  IDirect3DDevice8* device = Device();
  const D3DXMATRIX saved = directGraphics_->GetWorldMatrix();
  // Positions are already in world space, because emission transformed each origin by the world
  // matrix. Drawing under identity keeps them from being transformed twice; the saved matrix is
  // restored after.
  device->SetTransform(D3DTS_WORLD, &identity_);
  // The quads have no normals, so lighting is turned off for the draw and back on afterwards.
  directGraphics_->SetRenderState(D3DRS_LIGHTING, 0);
  if (visibleQuadCount_ > 0) {
    BYTE* data = nullptr;
    if (vertexBuffer_ != nullptr && SUCCEEDED(vertexBuffer_->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
      auto* out = reinterpret_cast<ParticleVertex*>(data);
      for (int q = 0; q < visibleQuadCount_; ++q) {
        const uint16_t* quad = &drawIndexes_[size_t(q) * 6];
        // Entries 0, 1, 2 and 5 of a template quad are its four distinct corners, b to b+3.
        // Visible quad q therefore lands at buffer vertices 4q..4q+3, which the first 2·visible
        // template triangles index exactly.
        for (int e : {0, 1, 2, 5}) *out++ = quadVertices_[quad[e]];
      }
      vertexBuffer_->Unlock();
    }
    if (SetDataToStream(0))
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, mesh_.GetVertexCount(), 0, UINT(2 * visibleQuadCount_));
  }
  directGraphics_->SetRenderState(D3DRS_LIGHTING, 1);
  device->SetTransform(D3DTS_WORLD, &saved);
}

void Vrc_DX8_ParticleObject::CalculateParticleDynamics() {
  const float rate = GetBirthRate();
  // The step is capped at 100 for emission only. The fractional part carries over: at rate 5 and
  // dt 0.3, the budget is 1 with 0.5 carried, then the next frame's 2.0 gives 2.
  const float dt = std::min(GetCurrentTickCount(), 100.0f);
  const float x = dt * rate + emissionCarry_;
  int budget = int(x);
  emissionCarry_ = x - float(budget);
  int alive = 0;
  for (int i = 0; i < particleCount_; ++i) {
    ParticlesExplodeInfo& p = particles_[size_t(i)];
    // A particle whose age reached the lifetime dies here, and its slot can be re-emitted in the
    // same pass.
    if (CheckParticleNeedsReEmit(i)) {
      p.alive = false;
      p.previousPosition = p.position;
      p.previousAge = 0;
    }
    // Emission resumes at the cursor rather than slot 0, so successive frames cycle through the
    // emitter vertices. A failed emission does not spend budget.
    if (i >= emissionCursor_ && budget > 0 && emissionEnabled_ && EmmitNewParticles(i)) --budget;
    if (p.alive) {
      ++alive;
      p.previousAge = p.age;
      p.age += GetCurrentTickCount();
      p.previousPosition = p.position;
      // The acceleration term is age² without a half, so direction is scaled as the code uses it.
      p.position = p.origin + p.velocity * p.age + p.acceleration * (p.age * p.age);
    }
    const float life = GetParticleLifeTime();
    // Age stops at the lifetime, which keeps size and colour interpolation at their end values
    // until the next pass kills the particle.
    if (!(life > p.age)) p.age = life;
  }
  SetParticlesAlive(float(alive));
}

bool Vrc_DX8_ParticleObject::EmmitNewParticles(int i) {
  if (i < 0 || i >= particleCount_) return false;
  ParticlesExplodeInfo& p = particles_[size_t(i)];
  if (p.alive || emitter_ == nullptr) return false;
  const VertPos v = emitter_->GetVertexPosition(unsigned(i));
  const D3DXVECTOR3 e(v.x, v.y, v.z);
  D3DXMATRIX world;
  if (directGraphics_ != nullptr)
    world = directGraphics_->GetWorldMatrix();
  else
    D3DXMatrixIdentity(&world);
  // Slot 0 marks a new pass over the emitter. With an explode count of 2, the third pass disables
  // emission, and CalculateParticleDynamics then stops calling this until ResetSystem. A count of
  // 0 means unlimited passes.
  if (i == 0) {
    ++cycleCounter_;
    const float explode = GetExplodeCount();
    if (explode > 0 && explode < float(cycleCounter_)) {
      emissionEnabled_ = false;
      return false;
    }
    emissionEnabled_ = true;
  }
  D3DXVec3TransformCoord(&p.origin, &e, &world);
  p.previousPosition = p.position = p.origin;
  p.previousAge = 0;
  p.alive = true;
  // The direction is the emitter vertex's local position, not the world one. Without normalize,
  // speed grows with the vertex's distance from the local origin.
  D3DXVECTOR3 n = e;
  if (GetUsesNormalize()) D3DXVec3Normalize(&n, &e);
  // Speed lies within velocity ± randomize: 1 and 0.05 give 0.95 to 1.05. Start size spreads the
  // same way.
  const float speed = GetVelocity() - GetVelocityRandomize() * Random();
  p.velocity = n * speed;
  p.acceleration = GetDirection();
  p.age = 0;
  p.startSize = GetParticleStartSize() - GetParticleStartSizeRandomize() * Random();
  p.size = 0;
  if (++emissionCursor_ >= particleCount_) emissionCursor_ = 0;
  return true;
}

bool Vrc_DX8_ParticleObject::CheckParticleNeedsReEmit(int i) {
  if (i < 0 || i >= particleCount_) return false;
  const ParticlesExplodeInfo& p = particles_[size_t(i)];
  // Only living particles can expire; a lifetime of 0 or less expires them on their first check.
  return p.alive && !(GetParticleLifeTime() > p.age);
}

void Vrc_DX8_ParticleObject::AlignSquares() {
  const float endSize = GetParticleEndSize();
  D3DXMATRIX r;
  D3DXMatrixIdentity(&r);
  if (directGraphics_ != nullptr) {
    // The inverse view matrix with translation zeroed keeps only the camera's rotation, which
    // turns the XY quad corners to face the camera.
    const D3DXMATRIX view = directGraphics_->GetCameraMatrix();
    if (D3DXMatrixInverse(&r, nullptr, &view) == nullptr) D3DXMatrixIdentity(&r);
    r._41 = r._42 = r._43 = 0;
  }
  const float life = GetParticleLifeTime();
  // A lifetime of 0 uses k = 1, so age itself drives the interpolation.
  const float k = life == 0 ? 1.0f : 1.0f / life;
  const D3DXVECTOR3 start = GetStartColor(), end = GetEndColor();
  visibleQuadCount_ = 0;
  for (int q = 0; q < particleCount_; ++q) {
    ParticlesExplodeInfo& p = particles_[size_t(q)];
    if (!p.alive) continue;
    // Linear from start to end size. With 0.25 and 0, a lifetime of 20 and an age of 10, the size
    // is 0.125.
    p.size = p.startSize + (endSize - p.startSize) * p.age * k;
    // Copies this particle's template indices into the next free draw slot, so living quads are
    // packed first in the order of their slots.
    std::copy_n(quadIndexes_.begin() + q * 6, 6, drawIndexes_.begin() + visibleQuadCount_ * 6);
    ++visibleQuadCount_;
    const float t = std::min(p.age * k, 1.0f);
    const D3DXVECTOR3 c = start * (1 - t) + end * t;
    // The low 8 bits of each truncated component, as the colour always was.
    auto byte = [](float value) { return uint32_t(int64_t(value * 255.0f)) & 0xFFu; };
    // Start (0, 0.4, 1) and end 0 at t = 0.5 give (0, 0.2, 0.5), which is 0x00337F.
    const uint32_t color = (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
    for (int corner = 0; corner < 4; ++corner) {
      const D3DXVECTOR3 offset(corners_[corner].x * p.size, corners_[corner].y * p.size, corners_[corner].z * p.size);
      D3DXVECTOR3 turned;
      D3DXVec3TransformCoord(&turned, &offset, &r);
      ParticleVertex& v = quadVertices_[size_t(q) * 4 + size_t(corner)];
      v.x = turned.x + p.position.x;
      v.y = turned.y + p.position.y;
      v.z = turned.z + p.position.z;
      v.color = color;
    }
  }
}

void Vrc_DX8_ParticleObject::CollideInNormal(int i, D3DXVECTOR3 normal, D3DXVECTOR3 point, float factor) {
  if (i < 0 || i >= particleCount_) return;
  ParticlesExplodeInfo& p = particles_[size_t(i)];
  if (factor <= 0) {
    p.alive = false;
    return;
  }
  // d is the last step reversed. 2(n·d)n − d equals m − 2(n·m)n for the motion m, the mirror of
  // the motion about the normal when it has unit length.
  const D3DXVECTOR3 d = p.previousPosition - p.position;
  const float dot = D3DXVec3Dot(&normal, &d);
  float speed = D3DXVec3Length(&d);
  // Distance per tick of age from the last step. When age did not change, the raw step length is
  // used.
  if (p.age - p.previousAge != 0) speed /= p.age - p.previousAge;
  // A new flight starts at the contact point with age 0; acceleration is kept.
  p.origin = point;
  p.age = 0;
  D3DXVECTOR3 reflected = normal * (2 * dot) - d, direction;
  D3DXVec3Normalize(&direction, &reflected);
  p.velocity = direction * (speed * factor);
}

float Vrc_DX8_ParticleObject::GetCurrentTickCount() {
  // Without a tick channel, time stands still.
  return tickCount_ != nullptr ? tickCount_->GetFloat() : 0.0f;
}

int Vrc_DX8_ParticleObject::GetParticleCount() { return particleCount_; }

ParticlesExplodeInfo* Vrc_DX8_ParticleObject::GetParticle(int i) {
  // The pointer indexes particles_, so a rebuild or Release leaves it dangling.
  return i >= 0 && i < particleCount_ ? &particles_[size_t(i)] : nullptr;
}

void Vrc_DX8_ParticleObject::SetParticleBorn(int i, bool alive) {
  if (i >= 0 && i < particleCount_) particles_[size_t(i)].alive = alive;
}

bool Vrc_DX8_ParticleObject::GetChildValue(int link, float& value) {
  Nvk_Channel* child = GetChildFast(link);
  // False, leaving value untouched, when the link is empty or of another type; UpdateParticleInfo
  // relies on this to keep stored settings.
  if (!IsOfType(child, kValueChannelType)) return false;
  value = static_cast<Vrc_FloatChannel*>(child)->GetFloat();
  return true;
}

bool Vrc_DX8_ParticleObject::GetChildVector(int link, D3DXVECTOR3& vector) {
  Nvk_Channel* child = GetChildFast(link);
  if (!IsOfType(child, kVectorChannelType)) return false;
  vector = static_cast<Vrc_VectorChannel*>(child)->GetVector();
  return true;
}

// With a linked child, only the child is written. The field takes the value when
// UpdateParticleInfo next reads the child back.
void Vrc_DX8_ParticleObject::SetValue(int link, float value, float& field) {
  Nvk_Channel* child = GetChildFast(link);
  if (IsOfType(child, kValueChannelType))
    static_cast<Vrc_FloatChannel*>(child)->SetFloat(value);
  else
    field = value;
}

void Vrc_DX8_ParticleObject::SetVector(int link, D3DXVECTOR3 value, D3DXVECTOR3& field) {
  Nvk_Channel* child = GetChildFast(link);
  if (IsOfType(child, kVectorChannelType))
    static_cast<Vrc_VectorChannel*>(child)->SetVector(value);
  else
    field = value;
}

void Vrc_DX8_ParticleObject::UpdateParticleInfo() {
  GetChildValue(kBirthRate, settings_.birthRate);
  GetChildVector(kDirection, settings_.direction);
  GetChildValue(kLifeTime, settings_.lifeTime);
  GetChildValue(kVelocity, settings_.velocity);
  GetChildValue(kVelocityRandomize, settings_.velocityRandomize);
  GetChildValue(kStartSize, settings_.startSize);
  GetChildValue(kEndSize, settings_.endSize);
  GetChildValue(kStartSizeRandomize, settings_.startSizeRandomize);
  GetChildVector(kStartColor, settings_.startColor);
  GetChildVector(kEndColor, settings_.endColor);
  // Normalize is on from 1 upwards.
  if (float v = 0; GetChildValue(kNormalize, v)) settings_.normalize = v >= 1.0f;
}

float Vrc_DX8_ParticleObject::GetParticleLifeTime() { return settings_.lifeTime; }
void Vrc_DX8_ParticleObject::SetParticleLifeTime(float v) { SetValue(kLifeTime, v, settings_.lifeTime); }
float Vrc_DX8_ParticleObject::GetParticleEndSize() { return settings_.endSize; }
void Vrc_DX8_ParticleObject::SetParticleEndSize(float v) { SetValue(kEndSize, v, settings_.endSize); }
D3DXVECTOR3 Vrc_DX8_ParticleObject::GetStartColor() { return settings_.startColor; }
void Vrc_DX8_ParticleObject::SetStartColor(D3DXVECTOR3 v) { SetVector(kStartColor, v, settings_.startColor); }
D3DXVECTOR3 Vrc_DX8_ParticleObject::GetEndColor() { return settings_.endColor; }
void Vrc_DX8_ParticleObject::SetEndColor(D3DXVECTOR3 v) { SetVector(kEndColor, v, settings_.endColor); }
float Vrc_DX8_ParticleObject::GetBirthRate() { return settings_.birthRate; }
void Vrc_DX8_ParticleObject::SetBirthRate(float v) { SetValue(kBirthRate, v, settings_.birthRate); }
// Without a linked value, the count is dropped.
void Vrc_DX8_ParticleObject::SetParticlesAlive(float v) {
  Nvk_Channel* child = GetChildFast(kAlive);
  if (IsOfType(child, kValueChannelType)) static_cast<Vrc_FloatChannel*>(child)->SetFloat(v);
}
float Vrc_DX8_ParticleObject::GetVelocity() { return settings_.velocity; }
void Vrc_DX8_ParticleObject::SetVelocity(float v) { SetValue(kVelocity, v, settings_.velocity); }
float Vrc_DX8_ParticleObject::GetVelocityRandomize() { return settings_.velocityRandomize; }
void Vrc_DX8_ParticleObject::SetVelocityRandomize(float v) {
  SetValue(kVelocityRandomize, v, settings_.velocityRandomize);
}
D3DXVECTOR3 Vrc_DX8_ParticleObject::GetDirection() { return settings_.direction; }
void Vrc_DX8_ParticleObject::SetDirection(D3DXVECTOR3 v) { SetVector(kDirection, v, settings_.direction); }
float Vrc_DX8_ParticleObject::GetParticleStartSize() { return settings_.startSize; }
void Vrc_DX8_ParticleObject::SetParticleStartSize(float v) { SetValue(kStartSize, v, settings_.startSize); }
float Vrc_DX8_ParticleObject::GetParticleStartSizeRandomize() { return settings_.startSizeRandomize; }
void Vrc_DX8_ParticleObject::SetParticleStartSizeRandomize(float v) {
  SetValue(kStartSizeRandomize, v, settings_.startSizeRandomize);
}
float Vrc_DX8_ParticleObject::GetExplodeCount() { return settings_.explodeCount; }
void Vrc_DX8_ParticleObject::SetExplodeCount(float v) { SetValue(kExplodeCount, v, settings_.explodeCount); }
bool Vrc_DX8_ParticleObject::GetUsesNormalize() { return settings_.normalize; }
// Stored as a float in a linked child, or as a bool in settings_ where 1 or more means on.
void Vrc_DX8_ParticleObject::SetUsesNormalize(float v) {
  Nvk_Channel* child = GetChildFast(kNormalize);
  if (IsOfType(child, kValueChannelType))
    static_cast<Vrc_FloatChannel*>(child)->SetFloat(v);
  else
    settings_.normalize = v >= 1.0f;
}

ZELVO_CHANNEL_MODULE(Vrc_DX8_ParticleObject, "DX8 ParticleObject", kParticleObjectType, kObjectDataType)
