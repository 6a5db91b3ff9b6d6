// The frame of the benchmark's channels, shared by the units that compile it:
// one against the header as it is, one with every published operation called
// out of line. Internal to each unit (no copy of one replaces the other's).
#pragma once

#include "frame_bench_channel.h"

namespace {

// The caller records the call it is about to make: the channel called has
// nothing to record, and its early return stays as short as a plug-in's.
inline void Record(Nvk_Channel* callee) {
  if (FrameBenchRecording& record = frameBenchRecording; record.next) [[unlikely]] {
    if (record.next != record.end)
      *record.next++ = static_cast<FrameBenchChannel*>(callee);
    else
      ++record.lost;
  }
}

// The frame of every channel: every slot in order, the last one holding a
// child called as the very last act (a tail call): a chain of channels each
// listing the next then does not nest a stack frame per channel (100,000
// channels chain 66,000 deep: 4 MB of stack, and a return the predictor
// misses at each level). Ops gives the channel's three operations.
template <class Ops, class Channel>
[[gnu::always_inline]] inline void Work(Channel* self) {
  ++frameBenchCounts.frameCalls;
  if (!Ops::CheckRenderCount(self)) return;
  ++frameBenchCounts.worked;
  const int count = Ops::GetChildCount(self);
  int last = count - 1;
  while (last >= 0 && !Ops::GetChild(self, last)) --last;
  for (int slot = 0; slot < last; ++slot)
    if (Nvk_Channel* child = Ops::GetChild(self, slot)) {
      Record(child);
      child->CallChannel();
    }
  if (last < 0) return;
  Nvk_Channel* child = Ops::GetChild(self, last);
  if (!child) return;
  Record(child);
  child->CallChannel();
}

class ListChannel : public FrameBenchChannel {
 public:
  ListChannel() {
    SetChildCreationCount(1);
    SetChildCreateType(ChildCreation(), 0);
  }
  void Visit() override { ++frameBenchCounts.loopCalls; }

 protected:
  // The protected operations, for Work.
  struct Inline {
    static bool CheckRenderCount(ListChannel* c) { return c->CheckRenderCountFast(); }
    static int GetChildCount(ListChannel* c) { return c->GetChildCountFast(); }
    static Nvk_Channel* GetChild(ListChannel* c, int slot) { return c->GetChildFast(slot); }
  };
  // The published operations only: answered inline where the header does so,
  // else each a call into the engine library.
  struct Published {
    static bool CheckRenderCount(ListChannel* c) { return c->CheckRenderCount(); }
    static int GetChildCount(ListChannel* c) { return c->GetChildCount(); }
    static Nvk_Channel* GetChild(ListChannel* c, int slot) { return c->GetChild(slot); }
  };
};

}  // namespace
