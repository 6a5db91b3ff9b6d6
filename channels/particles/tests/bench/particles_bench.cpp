// One frame of 16,000 living particles: the channel's update, camera-facing
// quads and its one draw, beside a plain loop that places the same quads of
// the same flight. Both check a particle's corner; the time is per particle.
#include <benchmark/benchmark.h>

#include <vector>

#include "MeshTestEngine.h"
#include "Vrc_DX8_ParticleObject.h"

namespace {

constexpr int kParticles = 16000;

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

// The same flight and quads (size from age, corners along the view's axes)
// into a plain array.
void PlainQuads(benchmark::State& state) {
  struct P {
    D3DXVECTOR3 origin, velocity, acceleration, position;
    float age;
  };
  std::vector<P> particles(kParticles);
  for (int i = 0; i < kParticles; ++i)
    particles[size_t(i)] = {D3DXVECTOR3(1, float(i) * 0.001f, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, 0),
                            D3DXVECTOR3(0, 0, 0), 0};
  std::vector<ParticleVertex> quads(size_t(kParticles) * 4);
  const float corners[4][2] = {{1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
  for (auto _ : state) {
    for (size_t i = 0; i < particles.size(); ++i) {
      P& q = particles[i];
      q.age += 0.001f;
      q.position = q.origin + q.velocity * q.age + q.acceleration * (q.age * q.age);
      const float size = 0.25f - 0.25f * q.age / 1e9f;
      for (int c = 0; c < 4; ++c)
        quads[i * 4 + size_t(c)] = {q.position.x + corners[c][0] * size, q.position.y + corners[c][1] * size,
                                    q.position.z, 0x66FF, 1, 1, 1, 1};
    }
    benchmark::DoNotOptimize(quads.data());
    benchmark::ClobberMemory();
  }
  if (quads[0].x <= 1) state.SkipWithError("the quads did not move");
  state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(PlainQuads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
