// The group's channel -> slot map (open addressing): the same answers as
// std::unordered_map over a long mixed run of inserts, updates and erases,
// with keys packed closely (aligned addresses) and after growing.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>

#include "PointerMap.h"

namespace {

TEST(PointerMapTest, AnswersAsAHashMapDoes) {
  PointerMap<int> map;
  std::unordered_map<const void*, int> model;
  std::mt19937 random(29);
  // Keys 16 bytes apart, as channel objects from one heap lie.
  auto key = [](uint32_t k) { return reinterpret_cast<const void*>(uintptr_t{0x10000} + uintptr_t{16} * k); };
  for (int step = 0; step < 200000; ++step) {
    const uint32_t k = random() % 3000;
    switch (random() % 4) {
      case 0:
      case 1: {
        const auto [value, added] = map.Emplace(key(k), step);
        const auto [modelled, modelAdded] = model.try_emplace(key(k), step);
        ASSERT_EQ(added, modelAdded) << step;
        ASSERT_EQ(*value, modelled->second) << step;
        break;
      }
      case 2:
        map.Erase(key(k));
        model.erase(key(k));
        break;
      default: {
        const int* value = map.Find(key(k));
        const auto modelled = model.find(key(k));
        ASSERT_EQ(value != nullptr, modelled != model.end()) << step;
        if (value) {
          ASSERT_EQ(*value, modelled->second) << step;
        }
      }
    }
    ASSERT_EQ(map.Size(), model.size()) << step;
  }
  // Every key still answers as the model does, then all are erased.
  for (uint32_t k = 0; k < 3000; ++k) {
    const int* value = map.Find(key(k));
    ASSERT_EQ(value != nullptr, model.count(key(k)) == 1) << k;
    map.Erase(key(k));
  }
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Find(nullptr), nullptr);
  map.Reserve(100);
  EXPECT_EQ(map.Find(key(1)), nullptr);
}

}  // namespace
