// ocean_bench: the CPU work of one ocean frame. One wave-field Update (the
// spectra and three 64 x 64 inverse FFTs), checked before timing against the
// same spectra transformed with a plain inverse DFT (equal within 1e-5; the
// DFT is a cross-check of the result, not a baseline of its speed), and the
// whole frame (Update, the grid and the bump texels). "share_of_60Hz_frame" is
// the time of one iteration over 1/60 s.
#include <benchmark/benchmark.h>

#include <vector>

#include "OceanGrid.h"
#include "OceanNaiveDft.h"
#include "OceanWaveField.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

void ReportShare(benchmark::State& state) {
  state.counters["share_of_60Hz_frame"] =
      benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Whether Update's fields at time t equal a plain inverse DFT of its spectra.
bool UpdateMatchesPlainDft(float t) {
  OceanWaveField field;
  std::vector<OceanComplex> H, D, S;
  field.Spectra(t, H, D, S);
  field.Update(t);
  return ocean_reference::RelativeError(field.HeightField(), ocean_reference::InverseDft2D(H)) <= 1e-5 &&
         ocean_reference::RelativeError(field.DisplacementField(), ocean_reference::InverseDft2D(D)) <= 1e-5 &&
         ocean_reference::RelativeError(field.SlopeField(), ocean_reference::InverseDft2D(S)) <= 1e-5;
}

void BM_WaveFieldUpdate(benchmark::State& state) {
  if (!UpdateMatchesPlainDft(0.0f) || !UpdateMatchesPlainDft(7.5f)) {
    state.SkipWithError("the FFT and the plain DFT disagree");
    return;
  }
  OceanWaveField field;
  float t = 0.0f;
  for (auto _ : state) {
    field.Update(t);
    t += kStep;
    benchmark::DoNotOptimize(field.HeightField().data());
    benchmark::ClobberMemory();
  }
  ReportShare(state);
}
BENCHMARK(BM_WaveFieldUpdate);

void BM_OceanFrameCpu(benchmark::State& state) {
  OceanWaveField field;
  std::vector<ocean::GridVertex> grid(ocean::kGridVertices);
  std::vector<uint8_t> texels(size_t(ocean::kBumpSide) * ocean::kBumpSide * 4);
  float t = 0.0f;
  for (auto _ : state) {
    field.Update(t);
    ocean::WriteBumpTexels(field, texels.data(), ocean::kBumpSide * 4);
    ocean::WriteGrid(field, grid.data());
    t += kStep;
    benchmark::DoNotOptimize(grid.data());
    benchmark::DoNotOptimize(texels.data());
    benchmark::ClobberMemory();
  }
  ReportShare(state);
}
BENCHMARK(BM_OceanFrameCpu);

}  // namespace

BENCHMARK_MAIN();
