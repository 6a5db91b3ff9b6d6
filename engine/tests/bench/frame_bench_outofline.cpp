// The channel written from the published operations, built as a module built
// against an earlier header is: each operation a call into the engine library.
#define TESSARY_OUT_OF_LINE_OPERATIONS
#include "frame_bench_channel.h"
#include "frame_bench_work.h"

namespace {

class OutOfLineChannel final : public ListChannel {
 public:
  void CallChannel() override { Work<Published>(static_cast<ListChannel*>(this)); }
};

}  // namespace

FrameBenchChannel* NewOutOfLineFrameBenchChannel() { return new OutOfLineChannel; }
