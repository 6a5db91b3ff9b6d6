// One frame over a graph of channels against loops of real virtual calls.
//
// The graph: channel i lists channels 3i+1 .. 3i+3 and then i+1, so most
// channels are reached twice; each works once per tree count and calls its
// children in slot order, the last as a tail call. The channel class is
// compiled in another file and seen here only as an abstract class, so no
// side's calls can be inlined. Each iteration times every side of its row
// (thread CPU time) in an order that turns round each iteration; all sides
// must have made the same number of calls. Time per iteration: that of the
// frames.
//
// BM_FrameAgainstPlainLoop/<channels>/<0|1|2>: the frame of channels written
// from the header's inline operations (0), from the published ones only
// (GetChildCount, GetChild, CheckRenderCount) as the header compiles them (1),
// or from those called out of line, each a call into the engine library, as a
// module built against an earlier header makes them (2), against a plain C++
// loop: as many objects of the channel's size as there are channels, each made
// with new on its own, called in the order they were made (pass after pass)
// with one virtual call per visit of the graph. The loop's objects are not the
// channels, so the frame warms nothing for it. Rows 1 and 2 also run the inline
// frame, for vs_inline.
//
// BM_FrameAgainstVirtualCalls/<channels>: the inline frame against one virtual
// call per visit of the graph, in the graph's own order, over the channels
// themselves: what is left of the ratio is the engine's cost of reaching a
// child and guarding the work.
//
// Counters: ratio (frame time / loop time), frame_ns_per_visit,
// loop_ns_per_visit, vs_inline (the row's frame time / inline frame time),
// visits (per frame), bytes_per_channel (heap and objects, the channel heap's
// slabs included).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>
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
  explicit Graph(int channels, FrameBenchChannel* (*make)() = NewFrameBenchChannel) : size(channels) {
    const size_t before = HeapInUse();
    group = engine.CreateNewGroup("Bench", false, -1);
    all.reserve(static_cast<size_t>(channels));
    globalEngine = &engine;
    for (int i = 0; i < channels; ++i) {
      FrameBenchChannel* channel = make();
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

// The plain loop's objects: one per channel, made one after the other.
class PlainObjects {
 public:
  explicit PlainObjects(int count) {
    owned.reserve(static_cast<size_t>(count));
    objects.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) objects.push_back(owned.emplace_back(NewPlainObject()).get());
  }
  // `calls` virtual calls, over the objects in the order they were made.
  void Loop(size_t calls) {
    PlainObject* const* first = objects.data();
    benchmark::DoNotOptimize(first);
    const size_t count = objects.size();
    while (calls > 0) {
      const size_t pass = std::min(calls, count);
      for (size_t i = 0; i < pass; ++i) first[i]->Visit();
      calls -= pass;
    }
  }

 private:
  std::vector<std::unique_ptr<PlainObject>> owned;
  std::vector<PlainObject*> objects;  // as made
};

enum Side { kInlineFrame, kExportedFrame, kOutOfLineFrame, kPlainLoop };

// Built on first use and kept while the rows of one size run.
struct Sides {
  explicit Sides(int channels) : size(channels) {}
  Graph& Of(Side side) {
    auto& graph = graphs[side];
    if (!graph)
      graph = std::make_unique<Graph>(size, side == kExportedFrame    ? NewExportedFrameBenchChannel
                                            : side == kOutOfLineFrame ? NewOutOfLineFrameBenchChannel
                                                                      : NewFrameBenchChannel);
    return *graph;
  }
  const int size;
  std::map<Side, std::unique_ptr<Graph>> graphs;
  std::unique_ptr<PlainObjects> plain;
};
std::unique_ptr<Sides> sides;

void BM_FrameAgainstPlainLoop(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const Side measured = state.range(1) == 0 ? kInlineFrame : state.range(1) == 1 ? kExportedFrame : kOutOfLineFrame;
  if (!sides || sides->size != channels) {
    graph.reset();
    sides.reset();
    sides = std::make_unique<Sides>(channels);
  }
  std::vector<Side> order = {measured, kPlainLoop};
  if (measured != kInlineFrame) order.insert(order.begin() + 1, kInlineFrame);
  Graph& frame = sides->Of(measured);
  Graph* inlineFrame = measured != kInlineFrame ? &sides->Of(kInlineFrame) : nullptr;
  if (!sides->plain) sides->plain = std::make_unique<PlainObjects>(channels);
  const size_t visits = frame.visits.size();
  if (frame.recordLost != 0 || (inlineFrame && inlineFrame->visits.size() != visits)) {
    state.SkipWithError("the graphs made different numbers of visits");
    return;
  }

  const int batch = std::max(1, 100000 / channels);
  const FrameBenchCounts before = frameBenchCounts;
  double seconds[4] = {};
  size_t first = 0;
  for (auto _ : state) {
    double frameTime = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      const Side side = order[(first + k) % order.size()];
      const double start = ThreadSeconds();
      for (int i = 0; i < batch; ++i) {
        if (side == kPlainLoop)
          sides->plain->Loop(visits);
        else
          (side == measured ? frame : *inlineFrame).Frame();
      }
      const double spent = ThreadSeconds() - start;
      seconds[side] += spent;
      if (side == measured) frameTime = spent;
    }
    first = (first + 1) % order.size();
    state.SetIterationTime(frameTime);
  }
  const auto iterations = static_cast<uint64_t>(state.iterations()) * static_cast<uint64_t>(batch);
  const uint64_t frames = iterations * (inlineFrame ? 2 : 1);
  const uint64_t frameCalls = frameBenchCounts.frameCalls - before.frameCalls;
  const uint64_t plainCalls = frameBenchCounts.plainCalls - before.plainCalls;
  const uint64_t worked = frameBenchCounts.worked - before.worked;
  if (frameCalls != visits * frames || plainCalls != visits * iterations ||
      worked != static_cast<uint64_t>(channels) * frames) {
    state.SkipWithError("the frames and the loop made different numbers of calls");
    return;
  }
  const double calls = static_cast<double>(visits * iterations);
  state.counters["ratio"] = seconds[measured] / seconds[kPlainLoop];
  state.counters["frame_ns_per_visit"] = seconds[measured] * 1e9 / calls;
  state.counters["loop_ns_per_visit"] = seconds[kPlainLoop] * 1e9 / calls;
  if (inlineFrame) state.counters["vs_inline"] = seconds[measured] / seconds[kInlineFrame];
  state.counters["visits"] = static_cast<double>(visits);
  state.counters["bytes_per_channel"] = frame.bytesPerChannel;
}

BENCHMARK(BM_FrameAgainstPlainLoop)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2}})
    ->ArgNames({"", "exported"})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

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
  sides.reset();
  return 0;
}
