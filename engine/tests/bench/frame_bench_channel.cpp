/*
 * Makes the benchmark's objects behind factory functions: two list channels running the shared
 * frame through either the inline or the published operations, and a plain object padded to their
 * size.
 */
#include "frame_bench_channel.h"
#include "frame_bench_work.h"

FrameBenchCounts frameBenchCounts;
FrameBenchRecording frameBenchRecording;

namespace {

class InlineChannel final : public ListChannel {
 public:
  void CallChannel() override { Work<Inline>(static_cast<ListChannel*>(this)); }
};

class ExportedChannel final : public ListChannel {
 public:
  void CallChannel() override { Work<Published>(static_cast<ListChannel*>(this)); }
};

class Plain final : public PlainObject {
 public:
  void Visit() override { ++frameBenchCounts.plainCalls; }

 private:
  // Padding so that a Plain is as large as a channel, as the assertion below checks.
  unsigned char rest[sizeof(InlineChannel) - sizeof(PlainObject)] = {};
};
static_assert(sizeof(Plain) == sizeof(InlineChannel) && sizeof(Plain) == sizeof(ExportedChannel));

}  // namespace

FrameBenchChannel* NewFrameBenchChannel() { return new InlineChannel; }
FrameBenchChannel* NewExportedFrameBenchChannel() { return new ExportedChannel; }
PlainObject* NewPlainObject() { return new Plain; }

// Uses the frame's own Record, so the benchmark's call joins the same visit order.
void RecordFrameBenchCall(FrameBenchChannel* callee) { Record(callee); }
