// The group's channel -> slot map: every answer as a node map's, through
// growth and through erases that move the entries after them back.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <unordered_map>
#include <vector>

#include "PointerMap.h"

namespace {

using Map = PointerMap<int*, int>;

// Objects side by side, as the channel heap places them: addresses that
// differ in a few middle bits only.
int* At(size_t i) { return reinterpret_cast<int*>(uintptr_t{0x7f0000100000} + i * 704); }

void ExpectSame(Map& map, const std::unordered_map<int*, int>& model, size_t keys) {
  ASSERT_EQ(map.Size(), model.size());
  for (size_t i = 0; i < keys; ++i) {
    const auto expected = model.find(At(i));
    Map::Entry* entry = map.Find(At(i));
    if (expected == model.end()) {
      EXPECT_EQ(entry, nullptr) << "key " << i;
    } else {
      ASSERT_NE(entry, nullptr) << "key " << i;
      EXPECT_EQ(entry->key, At(i));
      EXPECT_EQ(entry->value, expected->second) << "key " << i;
    }
  }
}

TEST(PointerMapTest, AnswersAsANodeMapThroughGrowthAndErases) {
  struct Case {
    const char* what;
    size_t keys;      // keys drawn from At(0 .. keys-1)
    size_t reserved;  // Reserve before the first insert (0: none)
    int steps;
    int erasePercent;
  };
  const Case cases[] = {
      {"empty map", 8, 0, 0, 0},
      {"grows from nothing", 5000, 0, 5000, 0},
      {"reserved for all", 5000, 5000, 5000, 0},
      {"few keys, many erases (long runs wrap the array's end)", 40, 0, 20000, 50},
      {"many keys, some erases", 20000, 10000, 60000, 30},
      {"erases outnumber inserts", 3000, 0, 30000, 70},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Map map;
    std::unordered_map<int*, int> model;
    if (test.reserved) {
      ASSERT_TRUE(map.Reserve(test.reserved));
    }
    std::mt19937 random(7);
    for (int step = 0; step < test.steps; ++step) {
      int* key = At(random() % test.keys);
      if (static_cast<int>(random() % 100) < test.erasePercent) {
        Map::Entry* entry = map.Find(key);
        ASSERT_EQ(entry != nullptr, model.count(key) == 1);
        if (entry) {
          map.Erase(entry);
          model.erase(key);
        }
      } else {
        const auto [entry, added] = map.TryEmplace(key, step);
        const auto [expected, modelAdded] = model.try_emplace(key, step);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(added, modelAdded);
        ASSERT_EQ(entry->value, expected->second);
      }
      if (step % 997 == 0) ExpectSame(map, model, test.keys);
    }
    ExpectSame(map, model, test.keys);
    map.Clear();
    EXPECT_EQ(map.Size(), 0u);
    EXPECT_EQ(map.Find(At(0)), nullptr);
  }
}

// The entries of one home slot and of the slots after it: erasing the first
// of a run leaves every other one found.
TEST(PointerMapTest, AnEraseInARunKeepsTheRestReachable) {
  Map map;
  std::vector<int*> keys;
  for (size_t i = 0; i < 12; ++i) keys.push_back(At(i * 16));  // a small map: runs form
  for (size_t round = 0; round < keys.size(); ++round) {
    SCOPED_TRACE(round);
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(map.TryEmplace(keys[i], static_cast<int>(i)).second);
    for (size_t i = 0; i <= round; ++i) map.Erase(map.Find(keys[(i * 5) % keys.size()]));
    for (size_t i = 0; i < keys.size(); ++i) {
      bool erased = false;
      for (size_t k = 0; k <= round; ++k) erased |= (k * 5) % keys.size() == i;
      Map::Entry* entry = map.Find(keys[i]);
      EXPECT_EQ(entry == nullptr, erased) << "key " << i;
      if (entry) {
        EXPECT_EQ(entry->value, static_cast<int>(i));
      }
    }
    map.Clear();
  }
}

}  // namespace
