// The `ratio` counter of a benchmark program: the measured side's real time
// per iteration over its baseline's, both from this run (the two sides do the
// same work per iteration). Both sides stay ordinary benchmarks; a reporter
// adds the counter to the measured side's figures, whichever side runs first,
// before the display (console or json) and the --benchmark_out file see them.
//
//   int main(int argc, char** argv) {
//     return zelvo_bench::MainWithRatios(argc, argv, {{"Measured", "Baseline"}});
//   }
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zelvo_bench {

// A measured benchmark and the baseline it is compared with, by function name.
struct Pair {
  std::string measured;
  std::string baseline;
};

class RatioReporter : public benchmark::BenchmarkReporter {
 public:
  RatioReporter(std::unique_ptr<benchmark::BenchmarkReporter> inner, std::vector<Pair> pairs)
      : inner_(std::move(inner)), pairs_(std::move(pairs)) {}

  bool ReportContext(const Context& context) override {
    // The run sets this reporter's streams (the --benchmark_out file).
    inner_->SetOutputStream(&GetOutputStream());
    inner_->SetErrorStream(&GetErrorStream());
    return inner_->ReportContext(context);
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> now;
    for (const Run& run : runs) {
      if (!run.error_occurred) times_[Key(run.run_name.function_name, run)] = Seconds(run);
      // A measured side that runs before its baseline waits for it, in order.
      const Pair* pair = PairOf(run.run_name.function_name);
      if (pair != nullptr && !Ran(pair->baseline)) {
        waiting_.push_back(run);
        continue;
      }
      now.push_back(run);
    }
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if (Ran(PairOf(it->run_name.function_name)->baseline)) {
        now.push_back(*it);
        it = waiting_.erase(it);
      } else {
        ++it;
      }
    }
    for (Run& run : now) AddRatio(run);
    if (!now.empty()) inner_->ReportRuns(now);
  }

  void Finalize() override {
    // Measured runs whose baseline never ran (filtered out, failed) have no ratio.
    if (!waiting_.empty()) inner_->ReportRuns(waiting_);
    waiting_.clear();
    inner_->Finalize();
  }

 private:
  // Runs compare with the baseline's run of the same arguments and the same
  // repetition or aggregate.
  using RunKey = std::tuple<std::string, std::string, std::string, int64_t>;
  static RunKey Key(const std::string& function, const Run& run) {
    return {function, run.run_name.args, run.aggregate_name, run.repetition_index};
  }
  static double Seconds(const Run& run) {
    return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
  }

  const Pair* PairOf(const std::string& measured) const {
    for (const Pair& p : pairs_)
      if (p.measured == measured) return &p;
    return nullptr;
  }
  bool Ran(const std::string& function) const {
    auto it = times_.lower_bound(RunKey{function, "", "", std::numeric_limits<int64_t>::min()});
    return it != times_.end() && std::get<0>(it->first) == function;
  }

  void AddRatio(Run& run) const {
    const Pair* pair = PairOf(run.run_name.function_name);
    // A spread (stddev, cv) has no meaningful ratio; a failed side has none.
    if (pair == nullptr || run.error_occurred ||
        (run.run_type == Run::RT_Aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median"))
      return;
    auto baseline = times_.find(Key(pair->baseline, run));
    if (baseline != times_.end() && baseline->second > 0)
      run.counters["ratio"] = benchmark::Counter(Seconds(run) / baseline->second);
  }

  std::unique_ptr<benchmark::BenchmarkReporter> inner_;
  std::vector<Pair> pairs_;
  std::map<RunKey, double> times_;
  std::vector<Run> waiting_;
};

// The reporter for the format "json", else the console's table (the library
// deprecates its csv reporter).
inline std::unique_ptr<benchmark::BenchmarkReporter> ReporterFor(std::string_view format, bool colour) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  return std::make_unique<benchmark::ConsoleReporter>(colour ? benchmark::ConsoleReporter::OO_ColorTabular
                                                              : benchmark::ConsoleReporter::OO_Tabular);
}

// The two sides of a comparison in one benchmark: each iteration runs both,
// in turns (measured first, then baseline first), so that load on the machine
// weighs on both alike and neither side always runs right after the other has
// filled the caches. `finish` runs after each side inside its timing (it waits
// for work the side queued, e.g. glFinish). Register with UseManualTime(): the
// iteration time is the measured side's; `ratio` is measured over baseline for
// the whole run.
template <typename Measured, typename Baseline, typename Finish>
void Interleaved(benchmark::State& state, Measured measured, Baseline baseline, Finish finish) {
  using Clock = std::chrono::steady_clock;
  double measuredSeconds = 0, baselineSeconds = 0;
  bool measuredFirst = true;
  for (auto _ : state) {
    double m = 0, b = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool measuredTurn = (turn == 0) == measuredFirst;
      const Clock::time_point start = Clock::now();
      if (measuredTurn)
        measured();
      else
        baseline();
      finish();
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      (measuredTurn ? m : b) = seconds;
    }
    measuredFirst = !measuredFirst;
    measuredSeconds += m;
    baselineSeconds += b;
    state.SetIterationTime(m);
  }
  if (baselineSeconds > 0) state.counters["ratio"] = measuredSeconds / baselineSeconds;
  state.counters["baseline_ms"] =
      benchmark::Counter(baselineSeconds * 1e3, benchmark::Counter::kAvgIterations);
}

// BENCHMARK_MAIN with the ratio counters of `pairs`.
inline int MainWithRatios(int argc, char** argv, std::vector<Pair> pairs) {
  std::string format = "console", outFormat = "json";
  bool toFile = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&arg](std::string_view flag) -> std::optional<std::string_view> {
      if (arg.substr(0, flag.size()) != flag) return std::nullopt;
      return arg.substr(flag.size());
    };
    if (auto v = value("--benchmark_format=")) format = *v;
    if (auto v = value("--benchmark_out_format=")) outFormat = *v;
    if (auto v = value("--benchmark_out=")) toFile = !v->empty();
  }
  benchmark::Initialize(&argc, argv);  // refuses unknown formats
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter display(ReporterFor(format, isatty(STDOUT_FILENO) != 0), pairs);
  std::unique_ptr<RatioReporter> file;
  if (toFile) file = std::make_unique<RatioReporter>(ReporterFor(outFormat, false), pairs);
  benchmark::RunSpecifiedBenchmarks(&display, file.get());
  benchmark::Shutdown();
  return 0;
}

}  // namespace zelvo_bench
