// Bounds on time inside tests, stretched by the build's ZELVO_TEST_TIME_SCALE
// (a CMake setting that also stretches the tests' timeouts; the tsan preset
// sets it, since programs under ThreadSanitizer run several times slower, the
// more so on a busy machine).
#pragma once

#include <chrono>

#ifndef ZELVO_TEST_TIME_SCALE
#define ZELVO_TEST_TIME_SCALE 1
#endif

namespace zelvo_test {

inline constexpr int kTimeScale = ZELVO_TEST_TIME_SCALE;
static_assert(kTimeScale >= 1, "ZELVO_TEST_TIME_SCALE is a whole factor of 1 or more");

// A bound of the given seconds in this build.
inline std::chrono::seconds Seconds(int seconds) { return std::chrono::seconds(seconds * kTimeScale); }

}  // namespace zelvo_test
