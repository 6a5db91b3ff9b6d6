#include "frame_bench_channel.h"

FrameBenchCounts frameBenchCounts;
FrameBenchRecording frameBenchRecording;

namespace {

// The caller records the call it is about to make: the channel called has
// nothing to record, and its early return stays as short as a plug-in's.
void Record(Nvk_Channel* callee) {
  if (FrameBenchRecording& record = frameBenchRecording; record.next) [[unlikely]] {
    if (record.next != record.end)
      *record.next++ = static_cast<FrameBenchChannel*>(callee);
    else
      ++record.lost;
  }
}

class ListChannel final : public FrameBenchChannel {
 public:
  ListChannel() {
    SetChildCreationCount(1);
    SetChildCreateType(ChildCreation(), 0);
  }

  void CallChannel() override {
    ++frameBenchCounts.frameCalls;
    if (!CheckRenderCountFast()) return;
    ++frameBenchCounts.worked;
    const int count = GetChildCountFast();
    for (int slot = 0; slot < count; ++slot)
      if (Nvk_Channel* child = GetChildFast(slot)) {
        Record(child);
        child->CallChannel();
      }
  }

  void Visit() override { ++frameBenchCounts.loopCalls; }
};

}  // namespace

FrameBenchChannel* NewFrameBenchChannel() { return new ListChannel; }

void RecordFrameBenchCall(FrameBenchChannel* callee) { Record(callee); }
