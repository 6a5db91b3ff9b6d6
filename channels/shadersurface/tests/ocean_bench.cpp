// ocean_bench: the CPU work of one ocean frame. One wave-field Update (the
// spectra and three 64 x 64 inverse FFTs) beside a baseline that builds the
// same spectra and transforms them with a plain inverse DFT (checked equal
// within 1e-5), and the whole frame (Update, the grid and the bump texels).
// "share_of_60Hz_frame" is the time of one iteration over 1/60 s.
#include <benchmark/benchmark.h>

#include <vector>

#include "OceanGrid.h"
#include "OceanNaiveDft.h"
#include "OceanWaveField.h"
#include "zelvo_test/bench_ratio.h"

namespace {

constexpr float kStep = 1.0f / 60.0f;

void ReportShare(benchmark::State& state) {
  state.counters["share_of_60Hz_frame"] =
      benchmark::Counter(1.0 / 60.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_WaveFieldUpdate(benchmark::State& state) {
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

void BM_WaveFieldUpdateNaiveDft(benchmark::State& state) {
  OceanWaveField field;
  std::vector<OceanComplex> H, D, S;
  std::vector<std::complex<double>> h, d, s;
  float t = 0.0f;
  for (auto _ : state) {
    field.Spectra(t, H, D, S);
    h = ocean_reference::InverseDft2D(H);
    d = ocean_reference::InverseDft2D(D);
    s = ocean_reference::InverseDft2D(S);
    t += kStep;
    benchmark::DoNotOptimize(h.data());
    benchmark::DoNotOptimize(d.data());
    benchmark::DoNotOptimize(s.data());
    benchmark::ClobberMemory();
  }
  // The measured side at the last time gives the same fields.
  field.Update(t - kStep);
  if (ocean_reference::RelativeError(field.HeightField(), h) > 1e-5 ||
      ocean_reference::RelativeError(field.DisplacementField(), d) > 1e-5 ||
      ocean_reference::RelativeError(field.SlopeField(), s) > 1e-5)
    state.SkipWithError("the FFT and the plain DFT disagree");
  ReportShare(state);
}
BENCHMARK(BM_WaveFieldUpdateNaiveDft);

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

int main(int argc, char** argv) {
  return zelvo_bench::MainWithRatios(argc, argv, {{"BM_WaveFieldUpdate", "BM_WaveFieldUpdateNaiveDft"}});
}
