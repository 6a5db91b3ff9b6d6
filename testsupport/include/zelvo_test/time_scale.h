// Bounds on time inside tests, stretched by the build's ZELVO_TEST_TIME_SCALE
// (a CMake setting that also stretches the tests' timeouts; the tsan preset
// sets it, since programs under ThreadSanitizer run several times slower, the
// more so on a busy machine).
#pragma once

#include <chrono>
#include <thread>

#ifndef ZELVO_TEST_TIME_SCALE
#define ZELVO_TEST_TIME_SCALE 1
#endif

namespace zelvo_test {

inline constexpr int kTimeScale = ZELVO_TEST_TIME_SCALE;
static_assert(kTimeScale >= 1, "ZELVO_TEST_TIME_SCALE is a whole factor of 1 or more");

// A bound of the given seconds in this build.
inline std::chrono::seconds Seconds(int seconds) { return std::chrono::seconds(seconds * kTimeScale); }

// Checks condition every 20 ms until it holds; false when bound passed first.
template <typename Condition>
bool WaitUntil(std::chrono::steady_clock::duration bound, Condition condition) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zelvo_test
