// One frame of 16,000 living particles: the channel's update, camera-facing
// quads and its one draw, beside a plain loop that computes the same quads,
// copies them into a dynamic buffer and draws them once. Both check one draw
// of every quad per frame, and the plain loop's quads equal the channel's
// byte for byte. The two sides take turns within the run, each frame finished
// (glFinish) inside its time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "MeshTestEngine.h"
#include "Vrc_DX8_ParticleObject.h"
#include "zelvo_test/bench_ratio.h"

namespace {

constexpr int kParticles = 16000;

// Whether a frame makes exactly one indexed draw of all the particles' triangles.
template <typename Frame>
bool OneDrawOfEveryQuad(IDirect3DDevice8* device, Frame frame) {
  ZelvoD3D8EnableLog(device, true);
  ZelvoD3D8ClearLog(device);
  frame();
  const std::vector<std::string> draws = device_test::Calls(device, "DrawIndexedPrimitive");
  ZelvoD3D8EnableLog(device, false);
  return draws.size() == 1 && draws[0].find(std::to_string(kParticles * 2)) != std::string::npos;
}

class BenchParticles : public Vrc_DX8_ParticleObject {
 public:
  float GetCurrentTickCount() override { return 0.001f; }
  // What the last frame drew: the dynamic buffer's quads.
  std::vector<ParticleVertex> DrawnQuads() { return ReadQuads(vertexBuffer_, size_t(kParticles) * 4); }

  static std::vector<ParticleVertex> ReadQuads(IDirect3DVertexBuffer8* vb, size_t count) {
    std::vector<ParticleVertex> quads(count);
    BYTE* data = nullptr;
    if (vb != nullptr && SUCCEEDED(vb->Lock(0, 0, &data, D3DLOCK_READONLY))) {
      std::memcpy(quads.data(), data, count * sizeof(ParticleVertex));
      vb->Unlock();
    }
    return quads;
  }
};

// An engine with one particle system whose 16,000 particles all live after
// its first frame.
struct ParticleScene {
  mesh_test::MeshTestEngine engine;
  Vrc_DX8_ObjectDataChannel* emitter = nullptr;
  BenchParticles* particles = nullptr;

  ParticleScene() {
    emitter = engine.NewMesh();
    emitter->SetVertexCount(kParticles);
    for (int i = 0; i < kParticles; ++i) emitter->SetVertexPosition(VertPos{1, float(i) * 0.001f, 0}, i);
    emitter->SetVertexPositionUse(true);
    particles = engine.CreateAs("25153ED8-932C-C7F3-5889-42DC5F116422.dll", [] { return new BenchParticles; });
    particles->OneTimeInitialize();
    particles->SetChild(emitter, 0, 0);
    particles->SetBirthRate(1e8f);
    particles->SetParticleLifeTime(1e9f);
    Frame();
  }
  ~ParticleScene() {
    delete particles;
    delete emitter;
  }
  ParticleScene(const ParticleScene&) = delete;
  ParticleScene& operator=(const ParticleScene&) = delete;

  void Frame() {
    engine.NextFrame();
    particles->CallChannel();
  }
  IDirect3DDevice8* Device() { return engine.Device()->GetDirect3dDevice(); }
};

// The channel's frame beside the same frame written as one plain loop: the
// same flight, size and colour from age, corners turned to face the camera,
// the living quads copied into a dynamic vertex buffer of the same device and
// drawn in one indexed call. The loop starts from the particles of a channel
// after its first frame, and its next frame must write the very quads the
// channel's next frame writes; both then run the same frames in turns.
void ParticleFrameAgainstPlainQuads(benchmark::State& state) {
  ParticleScene scene;
  if (!OneDrawOfEveryQuad(scene.Device(), [&] { scene.Frame(); }))
    state.SkipWithError("the channel's frame did not draw every quad once");
  BenchParticles& channel = *scene.particles;
  IDirect3DDevice8* device = scene.Device();
  const UINT vertices = UINT(kParticles) * 4;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  if (FAILED(device->CreateVertexBuffer(vertices * sizeof(ParticleVertex), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, fvf,
                                        D3DPOOL_DEFAULT, &vb)) ||
      FAILED(device->CreateIndexBuffer(UINT(kParticles) * 6 * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                       &ib))) {
    state.SkipWithError("no buffers");
    return;
  }
  BYTE* data = nullptr;
  if (SUCCEEDED(ib->Lock(0, 0, &data, 0))) {
    auto* index = reinterpret_cast<uint16_t*>(data);
    for (int q = 0; q < kParticles; ++q)
      for (int e : {0, 1, 2, 0, 2, 3}) *index++ = uint16_t(q * 4 + e);
    ib->Unlock();
  }

  std::vector<ParticlesExplodeInfo> particles(kParticles);
  for (int i = 0; i < kParticles; ++i) particles[size_t(i)] = *channel.GetParticle(i);
  const float dt = channel.GetCurrentTickCount();
  const float life = channel.GetParticleLifeTime();
  const float k = life == 0 ? 1.0f : 1.0f / life;
  const float endSize = channel.GetParticleEndSize();
  const D3DXVECTOR3 start = channel.GetStartColor(), end = channel.GetEndColor();
  const VertPos corners[4] = {{1, -1, 0}, {-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
  const float cornerUV[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  std::vector<ParticleVertex> quads(vertices);
  std::vector<ParticleVertex> living(vertices);
  for (size_t v = 0; v < quads.size(); ++v)
    quads[v] = {0, 0, 0, 0, cornerUV[v % 4][0], cornerUV[v % 4][1], cornerUV[v % 4][0], cornerUV[v % 4][1]};
  const D3DXMATRIX view = scene.engine.Device()->GetCameraMatrix();

  auto frame = [&] {
    D3DXMATRIX r;
    if (D3DXMatrixInverse(&r, nullptr, &view) == nullptr) D3DXMatrixIdentity(&r);
    r._41 = r._42 = r._43 = 0;
    size_t drawn = 0;
    for (size_t i = 0; i < particles.size(); ++i) {
      ParticlesExplodeInfo& p = particles[i];
      if (!p.alive) continue;
      p.previousAge = p.age;
      p.age += dt;
      p.previousPosition = p.position;
      p.position = p.origin + p.velocity * p.age + p.acceleration * (p.age * p.age);
      if (!(life > p.age)) p.age = life;
      p.size = p.startSize + (endSize - p.startSize) * p.age * k;
      const float t = std::min(p.age * k, 1.0f);
      const D3DXVECTOR3 c = start * (1 - t) + end * t;
      auto byte = [](float value) { return uint32_t(int64_t(value * 255.0f)) & 0xFFu; };
      const uint32_t color = (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
      for (size_t corner = 0; corner < 4; ++corner) {
        const D3DXVECTOR3 offset(corners[corner].x * p.size, corners[corner].y * p.size, corners[corner].z * p.size);
        D3DXVECTOR3 turned;
        D3DXVec3TransformCoord(&turned, &offset, &r);
        ParticleVertex& v = quads[i * 4 + corner];
        v.x = turned.x + p.position.x;
        v.y = turned.y + p.position.y;
        v.z = turned.z + p.position.z;
        v.color = color;
      }
      std::memcpy(&living[drawn * 4], &quads[i * 4], 4 * sizeof(ParticleVertex));
      ++drawn;
    }
    if (SUCCEEDED(vb->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
      std::memcpy(data, living.data(), drawn * 4 * sizeof(ParticleVertex));
      vb->Unlock();
    }
    // Unlit, in world space, as the channel draws its quads.
    D3DXMATRIX world, identity;
    D3DXMatrixIdentity(&identity);
    device->GetTransform(D3DTS_WORLD, &world);
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetVertexShader(fvf);
    device->SetStreamSource(0, vb, sizeof(ParticleVertex));
    device->SetIndices(ib, 0);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertices, 0, UINT(drawn) * 2);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetTransform(D3DTS_WORLD, &world);
  };

  // The same next frame on both sides: one draw of every quad, and the same quads.
  scene.Frame();
  if (!OneDrawOfEveryQuad(device, frame)) state.SkipWithError("the plain frame did not draw every quad once");
  const std::vector<ParticleVertex> expected = channel.DrawnQuads();
  const std::vector<ParticleVertex> written = BenchParticles::ReadQuads(vb, vertices);
  if (std::memcmp(expected.data(), written.data(), written.size() * sizeof(ParticleVertex)) != 0)
    state.SkipWithError("the plain frame wrote other quads than the channel");

  zelvo_bench::Interleaved(
      state,
      [&] {
        scene.Frame();
        benchmark::DoNotOptimize(channel.GetParticle(kParticles - 1)->position);
      },
      [&] {
        frame();
        benchmark::DoNotOptimize(particles.back().position);
      },
      [] { glFinish(); });
  if (channel.GetParticleCount() != kParticles || !channel.GetParticle(kParticles - 1)->alive ||
      std::memcmp(&channel.GetParticle(kParticles - 1)->position, &particles.back().position,
                  sizeof(particles.back().position)) != 0)
    state.SkipWithError("after the run the two sides' particles differ");
  state.SetItemsProcessed(state.iterations() * kParticles);
  device->SetStreamSource(0, nullptr, 0);
  device->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
}
BENCHMARK(ParticleFrameAgainstPlainQuads)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
