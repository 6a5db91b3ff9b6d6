#include <gtest/gtest.h>

#include "test_device.h"

namespace {

TEST(D3D8Pixels, ClearFillsTheViewportWithTheColour) {
  TestDevice t(32, 16);
  ASSERT_EQ(t.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0), D3D_OK);
  for (uint32_t p : t.Frame()) ASSERT_EQ(p, 0xFF336699u);
  D3DRECT r{4, 2, 8, 6};
  ASSERT_EQ(t.device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
  EXPECT_EQ(t.Pixel(4, 2), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel(7, 5), 0xFFFF0000u);
  EXPECT_EQ(t.Pixel(8, 5), 0xFF336699u);
  EXPECT_EQ(t.Pixel(3, 2), 0xFF336699u);
}

}  // namespace
