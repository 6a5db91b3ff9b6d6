// One frame over a graph of 10,000 channels: every channel pulls its children
// with GetChild and does its work once per tree count (CheckRenderCount); the
// graph reaches most channels twice, so the guard is exercised. The same work
// as a plain loop of virtual calls over the same objects is the baseline.
//
// Usage: channel_frame_bench [channels] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"

namespace {

uint64_t sink = 0;   // keeps the work from being optimised away
uint64_t worked = 0;

class BenchChannel : public Nvk_Channel {
 public:
  BenchChannel() {
    SetChildCreationCount(1);
    SetChildCreateType(ChildCreation(), 0);  // one list of any type
  }
  void CallChannel() override {
    if (!CheckRenderCount()) return;
    Work();
    const int count = GetChildCount();
    for (int slot = 0; slot < count; ++slot)
      if (Nvk_Channel* child = GetChild(slot)) child->CallChannel();
  }
  virtual void Work() {
    sink += static_cast<uint64_t>(value++);
    ++worked;
  }

  int value = 1;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int channels = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10000;
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

  EngineInterface engine;
  Nvk_ChannelGroup* group = engine.CreateNewGroup("Bench", false, -1);
  std::vector<BenchChannel*> all;
  all.reserve(channels);
  globalEngine = &engine;
  for (int i = 0; i < channels; ++i) {
    auto* channel = new BenchChannel;
    all.push_back(channel);
    group->AddChannel(channel);
  }
  globalEngine = nullptr;
  // Children 3i+1 .. 3i+3 and the next channel: a tree with a second path.
  int links = 0;
  for (int i = 0; i < channels; ++i) {
    for (int k = 1; k <= 3; ++k)
      if (3 * i + k < channels) links += all[i]->SetChild(all[3 * i + k], -1, 0) >= 0;
    if (i + 1 < channels) links += all[i]->SetChild(all[i + 1], -1, 0) >= 0;
  }

  auto frame = [&] {
    engine.ext->IncreaseTreeCount();
    group->CallStartChannel();
  };
  auto plain = [&] {
    for (BenchChannel* channel : all) channel->Work();
  };
  for (int i = 0; i < 10; ++i) frame(), plain();  // warm up

  const uint64_t before = worked;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) frame();
  const double graphSeconds = Seconds(std::chrono::steady_clock::now() - start);
  const uint64_t graphWork = worked - before;

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) plain();
  const double plainSeconds = Seconds(std::chrono::steady_clock::now() - start);

  const double graphFrame = graphSeconds / frames * 1e6;
  const double plainFrame = plainSeconds / frames * 1e6;
  std::printf("channels %d, links %d, frames %d\n", channels, links, frames);
  std::printf("graph frame (GetChild + CheckRenderCount): %10.1f us\n", graphFrame);
  std::printf("plain loop of virtual calls:               %10.1f us\n", plainFrame);
  std::printf("ratio graph / plain:                       %10.2f\n", graphFrame / plainFrame);
  std::printf("channels worked per graph frame %llu (checksum %llu)\n",
              static_cast<unsigned long long>(graphWork / static_cast<uint64_t>(frames)),
              static_cast<unsigned long long>(sink % 1000));
  engine.ext->Release();
  return 0;
}
