// A module with a thread-local block and no initialiser to run: a thread's
// block is allocated when that thread first asks for an address in it.
#include <cstddef>
#include <cstdlib>

namespace {

struct Probe {
  long value;
  void* held;
};

thread_local Probe probe{};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::size_t ZelvoTlsProbeBlockSize() { return sizeof(Probe); }

__attribute__((visibility("default"))) long* ZelvoTlsProbeAddress() { return &probe.value; }

// A heap block whose only pointer lives in this thread's block.
__attribute__((visibility("default"))) void ZelvoTlsProbeHold(std::size_t size) { probe.held = std::malloc(size); }
}
