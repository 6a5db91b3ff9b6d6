// One frame of 16,000 living particles: the channel's update, camera-facing
// quads and its one draw, beside a plain loop that places the same quads of
// the same flight, copies them into a dynamic buffer and draws them once. Both
// check one draw of every quad per frame; the time is per particle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "MeshTestEngine.h"
#include "Vrc_DX8_ParticleObject.h"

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
};

void ParticleFrame(benchmark::State& state) {
  mesh_test::MeshTestEngine engine;
  Vrc_DX8_ObjectDataChannel* emitter = engine.NewMesh();
  emitter->SetVertexCount(kParticles);
  for (int i = 0; i < kParticles; ++i) emitter->SetVertexPosition(VertPos{1, float(i) * 0.001f, 0}, i);
  emitter->SetVertexPositionUse(true);
  auto* p = engine.CreateAs("25153ED8-932C-C7F3-5889-42DC5F116422.dll", [] { return new BenchParticles; });
  p->OneTimeInitialize();
  p->SetChild(emitter, 0, 0);
  p->SetBirthRate(1e8f);
  p->SetParticleLifeTime(1e9f);
  engine.NextFrame();
  p->CallChannel();
  IDirect3DDevice8* device = engine.Device()->GetDirect3dDevice();
  if (!OneDrawOfEveryQuad(device, [&] {
        engine.NextFrame();
        p->CallChannel();
      }))
    state.SkipWithError("the channel's frame did not draw every quad once");
  for (auto _ : state) {
    engine.NextFrame();
    p->CallChannel();
    benchmark::DoNotOptimize(p->GetParticle(kParticles - 1)->position);
  }
  if (p->GetParticleCount() != kParticles || !p->GetParticle(kParticles - 1)->alive)
    state.SkipWithError("not every particle lives");
  state.SetItemsProcessed(state.iterations() * kParticles);
  delete p;
  delete emitter;
}
BENCHMARK(ParticleFrame)->Unit(benchmark::kMicrosecond);

// The same flight and quads (size from age, corners along the view's axes),
// copied into a dynamic vertex buffer of the same device and drawn in one
// indexed call, as the channel does.
void PlainQuads(benchmark::State& state) {
  struct P {
    D3DXVECTOR3 origin, velocity, acceleration, position;
    float age;
  };
  mesh_test::MeshTestEngine engine;
  IDirect3DDevice8* device = engine.Device()->GetDirect3dDevice();
  const UINT vertices = UINT(kParticles) * 4;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DIndexBuffer8* ib = nullptr;
  const DWORD fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2;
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
  std::vector<P> particles(kParticles);
  for (int i = 0; i < kParticles; ++i)
    particles[size_t(i)] = {D3DXVECTOR3(1, float(i) * 0.001f, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0),
                            D3DXVECTOR3(0, 0, 0), 0};
  std::vector<ParticleVertex> quads(vertices);
  const float corners[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
  auto frame = [&] {
    for (size_t i = 0; i < particles.size(); ++i) {
      P& q = particles[i];
      q.age += 0.001f;
      q.position = q.origin + q.velocity * q.age + q.acceleration * (q.age * q.age);
      const float size = 0.25f - 0.25f * q.age / 1e9f;
      for (int c = 0; c < 4; ++c)
        quads[i * 4 + size_t(c)] = {q.position.x + corners[c][0] * size, q.position.y + corners[c][1] * size,
                                    q.position.z, 0x66FF, 1, 1, 1, 1};
    }
    if (SUCCEEDED(vb->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
      std::memcpy(data, quads.data(), quads.size() * sizeof(ParticleVertex));
      vb->Unlock();
    }
    device->SetVertexShader(fvf);
    device->SetStreamSource(0, vb, sizeof(ParticleVertex));
    device->SetIndices(ib, 0);
    device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertices, 0, UINT(kParticles) * 2);
  };
  // One draw of every quad per frame, as on the channel's side.
  if (!OneDrawOfEveryQuad(device, frame)) state.SkipWithError("the plain frame did not draw every quad once");
  for (auto _ : state) {
    frame();
    benchmark::ClobberMemory();
  }
  if (quads[0].x <= 1) state.SkipWithError("the quads did not move");
  state.SetItemsProcessed(state.iterations() * kParticles);
  device->SetStreamSource(0, nullptr, 0);
  device->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
}
BENCHMARK(PlainQuads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
