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
    // Every slot in order, the last one holding a child called as the very
    // last act (a tail call): a chain of channels each listing the next then
    // does not nest a stack frame per channel (100,000 channels chain 66,000
    // deep: 4 MB of stack, and a return the predictor misses at each level).
    const int count = GetChildCountFast();
    int last = count - 1;
    while (last >= 0 && !GetChildFast(last)) --last;
    for (int slot = 0; slot < last; ++slot)
      if (Nvk_Channel* child = GetChildFast(slot)) {
        Record(child);
        child->CallChannel();
      }
    if (last < 0) return;
    Nvk_Channel* child = GetChildFast(last);
    if (!child) return;
    Record(child);
    child->CallChannel();
  }

  void Visit() override { ++frameBenchCounts.loopCalls; }
};

}  // namespace

FrameBenchChannel* NewFrameBenchChannel() { return new ListChannel; }

void RecordFrameBenchCall(FrameBenchChannel* callee) { Record(callee); }
