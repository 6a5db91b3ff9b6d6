// One frame over a graph of channels against a loop of real virtual calls.
//
// The graph: channel i lists channels 3i+1 .. 3i+3 and then i+1, so most
// channels are reached twice; each works once per tree count
// (CheckRenderCountFast) and calls its children, found with GetChildFast, in
// slot order, the last as a tail call. The baseline makes one virtual call
// per visit of the graph, in the graph's own order, over the same objects:
// what is left of the ratio is the engine's cost of reaching a child and
// guarding the work. The channel class is compiled
// in another file and seen here only as an abstract class, so neither side's
// calls can be inlined. Each iteration times frames and loops (thread CPU
// time), in alternating order; both must have made the same number of calls.
// Time per iteration: that of its frames.
//
// Counters: ratio (frame time / loop time), frame_ns_per_visit,
// loop_ns_per_visit, visits (per frame), bytes_per_channel (heap and objects,
// the channel heap's slabs included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstddef>
#include <memory>
#include <vector>

#include "ChannelInternal.h"
#include "EngineInterface.h"
#include "Nvk_ChannelGroup.h"
#include "frame_bench_channel.h"

namespace {

// The malloc heap in use (its own arena and its mapped blocks) and the slabs
// of the channel heap in use, where the channel objects live.
size_t HeapInUse() {
  const auto info = mallinfo2();
  return info.uordblks + info.hblkhd + Nvk_Channel::HeapBytes();
}

// The thread's own CPU time: on a shared machine, time spent waiting for a
// CPU would count against whichever side was running.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Graph {
 public:
  explicit Graph(int channels) : size(channels) {
    const size_t before = HeapInUse();
    group = engine.CreateNewGroup("Bench", false, -1);
    all.reserve(static_cast<size_t>(channels));
    globalEngine = &engine;
    for (int i = 0; i < channels; ++i) {
      FrameBenchChannel* channel = NewFrameBenchChannel();
      all.push_back(channel);
      // What AddChannel does, without its search for a free slot.
      group->SetChannel(channel, i);
      channelInternal.SetChannelIDIndexNr(channel, i);
      channelInternal.SetChannelGroup(channel, group);
    }
    globalEngine = nullptr;
    for (int i = 0; i < channels; ++i) {
      for (int k = 1; k <= 3; ++k)
        if (3 * i + k < channels) all[i]->SetChild(all[3 * i + k], -1, 0);
      if (i + 1 < channels) all[i]->SetChild(all[i + 1], -1, 0);
    }
    bytesPerChannel = static_cast<double>(HeapInUse() - before) / channels;

    // At most one visit from the group and one per slot of a channel that works.
    visits.resize(1 + static_cast<size_t>(channels) * 5);
    frameBenchRecording = {visits.data(), visits.data() + visits.size(), 0};
    RecordFrameBenchCall(all[0]);  // the group calls its start channel, slot 0
    Frame();
    recordLost = frameBenchRecording.lost;
    visits.resize(static_cast<size_t>(frameBenchRecording.next - visits.data()));
    frameBenchRecording = {};
  }
  ~Graph() { engine.ext->Release(); }

  void Frame() {
    engine.ext->IncreaseTreeCount();
    group->CallStartChannel();
  }

  void Loop() {
    FrameBenchChannel* const* visit = visits.data();
    benchmark::DoNotOptimize(visit);
    for (size_t i = 0, n = visits.size(); i < n; ++i) visit[i]->Visit();
  }

  const int size;
  double bytesPerChannel = 0;
  uint64_t recordLost = 0;  // visits the recording had no room for
  std::vector<FrameBenchChannel*> visits;  // the graph's visits, in order

 private:
  EngineInterface engine;
  Nvk_ChannelGroup* group = nullptr;
  std::vector<FrameBenchChannel*> all;  // owned by the group
};

std::unique_ptr<Graph> graph;  // kept between the runs of one size

void BM_FrameAgainstVirtualCalls(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  if (!graph || graph->size != channels) {
    graph.reset();
    graph = std::make_unique<Graph>(channels);
  }
  // Frames per timed block: reading the clock is a system call, which must
  // not weigh on the small graphs.
  const int batch = std::max(1, 100000 / channels);
  const FrameBenchCounts before = frameBenchCounts;
  double frameSeconds = 0, loopSeconds = 0;
  bool frameFirst = true;
  for (auto _ : state) {
    double frame = 0, loop = 0;
    for (int side = 0; side < 2; ++side) {
      const bool frameSide = (side == 0) == frameFirst;
      const double start = ThreadSeconds();
      for (int i = 0; i < batch; ++i) frameSide ? graph->Frame() : graph->Loop();
      const double seconds = ThreadSeconds() - start;
      (frameSide ? frame : loop) = seconds;
    }
    frameFirst = !frameFirst;
    frameSeconds += frame;
    loopSeconds += loop;
    state.SetIterationTime(frame);
  }
  const auto iterations = static_cast<uint64_t>(state.iterations()) * static_cast<uint64_t>(batch);
  const uint64_t visits = graph->visits.size();
  const uint64_t frameCalls = frameBenchCounts.frameCalls - before.frameCalls;
  const uint64_t loopCalls = frameBenchCounts.loopCalls - before.loopCalls;
  const uint64_t worked = frameBenchCounts.worked - before.worked;
  if (graph->recordLost != 0 || frameCalls != loopCalls || frameCalls != visits * iterations ||
      worked != static_cast<uint64_t>(channels) * iterations) {
    state.SkipWithError("the frame and the loop made different numbers of calls");
    return;
  }
  const double calls = static_cast<double>(frameCalls);
  state.counters["ratio"] = frameSeconds / loopSeconds;
  state.counters["frame_ns_per_visit"] = frameSeconds * 1e9 / calls;
  state.counters["loop_ns_per_visit"] = loopSeconds * 1e9 / calls;
  state.counters["visits"] = static_cast<double>(visits);
  state.counters["bytes_per_channel"] = graph->bytesPerChannel;
}

BENCHMARK(BM_FrameAgainstVirtualCalls)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  graph.reset();
  return 0;
}
