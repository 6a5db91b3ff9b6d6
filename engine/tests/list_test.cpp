#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "Nvk_List.h"

namespace {

// Reads the protected capacity and drives the growth step directly.
class ListProbe : public Nvk_List {
 public:
  int Capacity() const { return capacity; }
  void Grow(int n) { IncreaseRealListLength(n); }
};

void* P(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

std::vector<intptr_t> Entries(const Nvk_List& list) {
  std::vector<intptr_t> out;
  for (int i = 0; i < list.GetItemCount(); ++i) out.push_back(reinterpret_cast<intptr_t>(list.GetItem(i)));
  return out;
}

Nvk_List Make(std::initializer_list<int> values) {
  Nvk_List list;
  for (int v : values) list.AddItem(P(v));
  return list;
}

TEST(NvkList, GrowsByAQuarterPlus32FromEveryCapacity) {
  ListProbe list;
  EXPECT_EQ(list.Capacity(), 0);
  const int expected[] = {32, 72, 122, 184, 262, 359};
  for (int capacity : expected) {
    list.Grow(-1);
    EXPECT_EQ(list.Capacity(), capacity);
  }
}

TEST(NvkList, AddItemGrowsOnlyWhenFull) {
  ListProbe list;
  EXPECT_EQ(list.AddItem(P(1)), 0);
  EXPECT_EQ(list.Capacity(), 32);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(list.AddItem(P(i + 1)), i);
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_EQ(list.AddItem(P(33)), 32);
  EXPECT_EQ(list.Capacity(), 72);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(list.GetItem(i), P(i + 1)) << "entry " << i;
}

TEST(NvkList, GrowthArgumentTable) {
  struct Case {
    int n;
    int capacity;
  } cases[] = {{-1, 32}, {-7, 32}, {0, 32}, {4, 37}, {10, 44}, {100, 157}};
  for (const Case& c : cases) {
    ListProbe list;
    list.Grow(c.n);
    EXPECT_EQ(list.Capacity(), c.capacity) << "n = " << c.n;
  }
}

TEST(NvkList, GrowthBeyondTheIntRangeKeepsTheList) {
  ListProbe list;
  list.AddItem(P(5));
  list.Grow(INT_MAX);
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_EQ(list.GetItemCount(), 1);
  EXPECT_EQ(list.GetItem(0), P(5));
  EXPECT_FALSE(list.Allocate(INT_MAX));
  EXPECT_EQ(list.GetItemCount(), 1);
}

TEST(NvkList, AddItemOrNULLReusesTheFirstFreeSlot) {
  Nvk_List list = Make({1, 2, 3, 4});
  list.SetItem(nullptr, 2);
  list.SetItem(nullptr, 3);
  EXPECT_EQ(list.AddItemOrNULL(P(9)), 2);
  EXPECT_EQ(list.GetItemCount(), 4);
  EXPECT_EQ(list.AddItemOrNULL(P(8)), 3);
  EXPECT_EQ(list.AddItemOrNULL(P(7)), 4);
  EXPECT_EQ(Entries(list), (std::vector<intptr_t>{1, 2, 9, 8, 7}));
}

TEST(NvkList, SetItemBeyondTheEndPadsWithNull) {
  Nvk_List list;
  list.SetItem(P(7), 10);
  EXPECT_EQ(list.GetItemCount(), 11);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(list.GetItem(i), nullptr);
  EXPECT_EQ(list.GetItem(10), P(7));
  list.SetItem(P(1), -1);
  EXPECT_EQ(list.GetItemCount(), 11);
}

TEST(NvkList, AllocateSetsTheCount) {
  Nvk_List list = Make({1, 2, 3, 4, 5});
  EXPECT_TRUE(list.Allocate(3));
  EXPECT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItem(3), nullptr);
  EXPECT_EQ(list.GetItem(4), nullptr);
  EXPECT_TRUE(list.Allocate(5));
  EXPECT_EQ(Entries(list), (std::vector<intptr_t>{1, 2, 3, 0, 0}));
  EXPECT_FALSE(list.Allocate(-1));
  EXPECT_EQ(list.GetItemCount(), 5);
  ListProbe probe;
  EXPECT_TRUE(probe.Allocate(31));  // 31 >= capacity - 1: grows with 31 as the base
  EXPECT_EQ(probe.Capacity(), 70);
}

TEST(NvkList, InsertItemTable) {
  struct Case {
    int position;
    bool result;
    std::vector<intptr_t> after;
  } cases[] = {
      {0, true, {9, 1, 2}},
      {1, true, {1, 9, 2}},
      {2, true, {1, 2, 9}},
      {7, true, {1, 2, 9}},
      {-1, false, {1, 2}},
  };
  for (const Case& c : cases) {
    Nvk_List list = Make({1, 2});
    EXPECT_EQ(list.InsertItem(P(9), c.position), c.result) << "position " << c.position;
    EXPECT_EQ(Entries(list), c.after) << "position " << c.position;
  }
}

TEST(NvkList, InsertKeepsASpareEntry) {
  ListProbe list;
  for (int i = 0; i < 31; ++i) list.AddItem(P(i));
  EXPECT_EQ(list.Capacity(), 32);
  EXPECT_TRUE(list.InsertItem(P(99), 0));  // count + 1 = 32 reaches the capacity: grows with 32
  EXPECT_EQ(list.Capacity(), 72);
  EXPECT_EQ(list.GetItemCount(), 32);
  EXPECT_EQ(list.GetItem(0), P(99));
  EXPECT_EQ(list.GetItem(31), P(30));
}

TEST(NvkList, RemoveItemClosesUpAndIgnoresBadIndices) {
  Nvk_List list = Make({1, 2, 3});
  list.RemoveItem(3);
  list.RemoveItem(-1);
  EXPECT_EQ(Entries(list), (std::vector<intptr_t>{1, 2, 3}));
  list.RemoveItem(0);
  EXPECT_EQ(Entries(list), (std::vector<intptr_t>{2, 3}));
  list.RemoveItem(1);
  EXPECT_EQ(Entries(list), (std::vector<intptr_t>{2}));
  EXPECT_EQ(list.GetItem(-1), nullptr);
  EXPECT_EQ(list.GetItem(1), nullptr);
}

TEST(NvkList, CopiesOwnTheirArray) {
  Nvk_List list = Make({1, 2});
  Nvk_List copy(list);
  list.SetItem(P(5), 0);
  EXPECT_EQ(Entries(copy), (std::vector<intptr_t>{1, 2}));
  Nvk_List assigned;
  assigned = list;
  list.ReleaseItems();
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(Entries(assigned), (std::vector<intptr_t>{5, 2}));
  EXPECT_EQ(list.AddItem(P(3)), 0);  // usable after ReleaseItems
}

}  // namespace
