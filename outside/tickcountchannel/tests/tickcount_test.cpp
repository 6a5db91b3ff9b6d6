// The tick-count stand-in's private-timer call: milliseconds since its own
// previous call, counted from the channel's creation, across the clock's wrap.
#include <gtest/gtest.h>

#include <memory>

#include "DeviceTestEngine.h"
#include "Vrc_TickCountChannel.h"

using namespace device_test;

TEST(TickCountStandIn, TimePassedSinceThePreviousCall) {
  TestEngine engine;
  engine.SetTime(1000);
  std::unique_ptr<Vrc_TickCountChannel> timer(
      static_cast<Vrc_TickCountChannel*>(engine.Create("DD365D55-F88E-7738-C366-21121DAD2A4F.dll")));
  ASSERT_NE(timer, nullptr);
  struct Case {
    DWORD now;
    DWORD passed;
  };
  const Case cases[] = {
      {1015, 15},         // since creation
      {1015, 0},          // a second call at the same time
      {1060, 45},         // since the previous call, not since creation
      {0xFFFFFFF0u, 0xFFFFFFF0u - 1060},
      {0x0000000Au, 0x1A},  // the clock wrapped
  };
  for (const Case& c : cases) {
    engine.SetTime(c.now);
    EXPECT_EQ(timer->GetTimePassedInMSecondsPS(), c.passed) << c.now;
  }
}
