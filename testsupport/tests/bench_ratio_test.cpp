// The benchmark programs' ratio counter: the measured side's runs get their
// baseline's time as a ratio, whichever side ran first, and every run is
// passed on once and in order.
#include "zelvo_test/bench_ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using BenchRun = benchmark::BenchmarkReporter::Run;

// A run of `function` that took `ms` milliseconds an iteration.
BenchRun Timed(const std::string& function, double ms, const std::string& aggregate = "",
          int64_t repetition = BenchRun::no_repetition_index) {
  BenchRun run;
  run.run_name.function_name = function;
  run.run_type = aggregate.empty() ? BenchRun::RT_Iteration : BenchRun::RT_Aggregate;
  run.aggregate_name = aggregate;
  run.repetition_index = repetition;
  run.iterations = 4;
  run.time_unit = benchmark::kMillisecond;
  run.real_accumulated_time = ms * 4 / 1000;
  return run;
}

BenchRun Failed(const std::string& function) {
  BenchRun run = Timed(function, 1);
  run.error_occurred = true;
  run.error_message = "the two sides differ";
  return run;
}

// What reached the display: the run's name and its ratio, if any.
struct Seen {
  std::string name;
  std::optional<double> ratio;
  bool operator==(const Seen& o) const {
    return name == o.name && ratio.has_value() == o.ratio.has_value() && (!ratio || std::abs(*ratio - *o.ratio) < 1e-9);
  }
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.name << (s.ratio ? " ratio " + std::to_string(*s.ratio) : " no ratio");
}

class Recorder : public benchmark::BenchmarkReporter {
 public:
  explicit Recorder(std::vector<Seen>* seen) : seen_(seen) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<BenchRun>& runs) override {
    for (const BenchRun& run : runs) {
      auto ratio = run.counters.find("ratio");
      seen_->push_back({run.benchmark_name(), ratio == run.counters.end() ? std::nullopt
                                                                             : std::optional<double>(ratio->second)});
    }
  }

 private:
  std::vector<Seen>* seen_;
};

struct Case {
  const char* what;
  std::vector<std::vector<BenchRun>> batches;  // one ReportRuns call each
  std::vector<Seen> expected;             // after Finalize
};

TEST(BenchRatio, MeasuredRunsCarryTheirBaselinesRatio) {
  const Case cases[] = {
      {"baseline first", {{Timed("Plain", 2)}, {Timed("Measured", 5)}, {Timed("Other", 1)}},
       {{"Plain", {}}, {"Measured", 2.5}, {"Other", {}}}},
      {"measured first waits for its baseline, others pass",
       {{Timed("Measured", 3)}, {Timed("Other", 1)}, {Timed("Plain", 2)}},
       {{"Other", {}}, {"Plain", {}}, {"Measured", 1.5}}},
      {"repetitions and aggregates: each with its own, no ratio of a spread",
       {{Timed("Measured", 4, "", 0), Timed("Measured", 6, "", 1), Timed("Measured", 5, "mean"),
         Timed("Measured", 1, "stddev")},
        {Timed("Plain", 2, "", 0), Timed("Plain", 3, "", 1), Timed("Plain", 2.5, "mean"), Timed("Plain", 0.5, "stddev")}},
       {{"Plain", {}}, {"Plain", {}}, {"Plain_mean", {}}, {"Plain_stddev", {}}, {"Measured", 2.0}, {"Measured", 2.0},
        {"Measured_mean", 2.0}, {"Measured_stddev", {}}}},
      {"a failed baseline gives no ratio; its measured side still shows",
       {{Timed("Measured", 3)}, {Failed("Plain")}}, {{"Plain", {}}, {"Measured", {}}}},
      {"a failed measured side gives no ratio", {{Timed("Plain", 2)}, {Failed("Measured")}},
       {{"Plain", {}}, {"Measured", {}}}},
      {"a baseline filtered out", {{Timed("Measured", 3)}}, {{"Measured", {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Seen> seen;
    zelvo_bench::RatioReporter reporter(std::make_unique<Recorder>(&seen), {{"Measured", "Plain"}});
    for (const std::vector<BenchRun>& batch : c.batches) reporter.ReportRuns(batch);
    reporter.Finalize();
    EXPECT_EQ(seen, c.expected);
  }
}

}  // namespace
