// The channel of channel_frame_bench, compiled apart from the benchmark: the
// benchmark sees only an abstract class, so its calls stay real virtual calls.
#pragma once

#include <cstdint>

#include "Nvk_Channel.h"

class FrameBenchChannel : public Nvk_Channel {
 public:
  // One visit of the plain loop: counts itself, nothing more.
  virtual void Visit() = 0;
};

// An object of the channel's size, made with the global new like any C++
// object, that knows nothing of the engine: what the plain loop calls.
class PlainObject {
 public:
  virtual ~PlainObject() = default;
  // Counts itself, nothing more.
  virtual void Visit() = 0;
};

// What the sides did, so that the benchmark can check that they did the same.
struct FrameBenchCounts {
  uint64_t frameCalls = 0;  // CallChannel calls (the graph's visits)
  uint64_t worked = 0;      // calls that passed CheckRenderCount
  uint64_t loopCalls = 0;   // Visit calls of the channels
  uint64_t plainCalls = 0;  // Visit calls of the plain objects
};
extern FrameBenchCounts frameBenchCounts;

// While `next` is set, every CallChannel call is written there, by its caller,
// just before it is made (past `end` it is only counted): the graph's visit
// order.
struct FrameBenchRecording {
  FrameBenchChannel** next = nullptr;
  FrameBenchChannel** end = nullptr;
  uint64_t lost = 0;  // visits past `end`
};
extern FrameBenchRecording frameBenchRecording;

// Records a call the benchmark makes itself (the group's call of its start
// channel).
void RecordFrameBenchCall(FrameBenchChannel* callee);

// A channel with one list link of any type; CallChannel works once per tree
// count and calls every child. It reaches them through the header's inline
// operations (GetChildCountFast, GetChildFast, CheckRenderCountFast).
FrameBenchChannel* NewFrameBenchChannel();
// The same channel written from the published operations only (GetChildCount,
// GetChild, CheckRenderCount), as the header compiles them.
FrameBenchChannel* NewExportedFrameBenchChannel();
// That channel with each of the three a call into the engine library, as a
// module built against an earlier header makes them.
FrameBenchChannel* NewOutOfLineFrameBenchChannel();
// A plain object of the channel's size.
PlainObject* NewPlainObject();
