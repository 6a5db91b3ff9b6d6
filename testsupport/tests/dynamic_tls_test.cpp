// The AddressSanitizer test runs set intercept_tls_get_addr=0. Without it the
// sanitizer records each dynamic TLS block that __tls_get_addr hands out, and a
// block that starts 16 bytes into a page is taken for the old glibc layout
// with a {size, start} header before it: what it reads there is the
// allocator's own chunk header, and LeakSanitizer's tracer crashes at exit
// scanning that range ("Tracer caught signal 11") after every test passed.
// Mesa's LLVM library gets such a block on the thread that compiles shaders,
// wherever the heap happens to put it. This program puts one there on purpose.
// The blocks still count for the leak check: glibc allocates them with malloc
// from the dynamic linker, and LeakSanitizer takes what the linker allocates
// as reachable.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

// Freed blocks go straight back to the thread's cache, so the next block of
// the same size is the one just freed.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
}

namespace {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kOldHeaderSize = 2 * sizeof(uintptr_t);

// The probe module, loaded for good: the leak check at exit is the test.
void* ProbeModule() {
  static void* module = dlopen(ZELVO_TLS_PROBE_MODULE, RTLD_NOW | RTLD_LOCAL);
  return module;
}

template <typename Function>
Function* ProbeFunction(const char* name) {
  return ProbeModule() ? reinterpret_cast<Function*>(dlsym(ProbeModule(), name)) : nullptr;
}

TEST(DynamicTls, ABlockSixteenBytesIntoAPageLeavesTheLeakCheckWhole) {
  auto* blockSize = ProbeFunction<std::size_t()>("ZelvoTlsProbeBlockSize");
  auto* address = ProbeFunction<long*()>("ZelvoTlsProbeAddress");
  ASSERT_TRUE(blockSize && address) << dlerror();

  std::vector<void*> kept;
  void* spot = nullptr;
  for (int i = 0; i < 100000 && spot == nullptr; ++i) {
    void* block = std::malloc(blockSize());
    ASSERT_NE(block, nullptr);
    if (reinterpret_cast<uintptr_t>(block) % kPage == kOldHeaderSize)
      spot = block;
    else
      kept.push_back(block);
  }
  ASSERT_NE(spot, nullptr);
  std::free(spot);
  long* value = address();  // the block is allocated now, where `spot` was
  const auto offset = reinterpret_cast<uintptr_t>(value) % kPage;
  for (void* block : kept) std::free(block);
  if (offset != kOldHeaderSize) GTEST_SKIP() << "the block went elsewhere: the heap reuses blocks otherwise";
  *value = 1;
  EXPECT_EQ(*address(), 1);
}

TEST(DynamicTls, AHeapBlockHeldOnlyFromADynamicTlsBlockIsNoLeak) {
  auto* hold = ProbeFunction<void(std::size_t)>("ZelvoTlsProbeHold");
  ASSERT_NE(hold, nullptr) << dlerror();
  hold(100);
}

}  // namespace
