#include "frame_bench_channel.h"

FrameBenchCounts frameBenchCounts;
std::vector<FrameBenchChannel*>* frameBenchVisits = nullptr;

namespace {

class ListChannel final : public FrameBenchChannel {
 public:
  ListChannel() {
    SetChildCreationCount(1);
    SetChildCreateType(ChildCreation(), 0);
  }

  void CallChannel() override {
    ++frameBenchCounts.frameCalls;
    if (frameBenchVisits) frameBenchVisits->push_back(this);
    if (!CheckRenderCountFast()) return;
    ++frameBenchCounts.worked;
    const int count = GetChildCount();
    for (int slot = 0; slot < count; ++slot)
      if (Nvk_Channel* child = GetChildFast(slot)) child->CallChannel();
  }

  void Visit() override { ++frameBenchCounts.loopCalls; }
};

}  // namespace

FrameBenchChannel* NewFrameBenchChannel() { return new ListChannel; }
