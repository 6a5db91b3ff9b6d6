#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ListArrays.h"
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

// A list lent a room of four entries answers every call as a list with an
// array of its own: the same entries and the same capacities (the growth
// rule's), beyond the room too; the room is free again once the list left
// it. The room is allocated on its own, its entries last: under the asan
// preset a write past them is reported.
TEST(NvkList, ALentRoomActsAsTheListsOwnArray) {
  using Step = std::function<void(ListProbe&)>;
  const Step add = [](ListProbe& l) { l.AddItem(P(l.GetItemCount() + 1)); };
  const auto set = [](int index) { return Step([index](ListProbe& l) { l.SetItem(P(100 + index), index); }); };
  const auto insert = [](int at) { return Step([at](ListProbe& l) { l.InsertItem(P(200 + at), at); }); };
  const auto allocate = [](int n) { return Step([n](ListProbe& l) { l.Allocate(n); }); };
  const Step remove = [](ListProbe& l) { l.RemoveItem(0); };
  const Step addOrNull = [](ListProbe& l) { l.AddItemOrNULL(P(300)); };
  const Step release = [](ListProbe& l) { l.ReleaseItems(); };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"appended into the room and past it", {add, add, add, add, add, add}},
      {"set at 0 then past the room", {set(0), set(1), set(6), set(2)}},
      {"set far beyond the room first", {set(40), set(3)}},
      {"inserted at the front", {insert(0), insert(0), insert(0), insert(0), insert(0), insert(2)}},
      {"allocated to the room's size, then one more", {allocate(4), set(3), allocate(5), allocate(2)}},
      {"emptied entries reused, removed", {set(3), addOrNull, addOrNull, remove, add, add, add}},
      {"released in the room, then grown from the heap", {add, add, release, add, add, add, add, add}},
      {"released after leaving the room", {allocate(9), release, add}},
  };
  for (const Case& c : cases) {
    ListProbe plain;
    auto lentList = std::make_unique<ListProbe>();
    ListProbe& lent = *lentList;
    auto room = std::make_unique<ListRoom<4>>();
    ListArrays::Lend(lent, *room);
    EXPECT_TRUE(room->tag.taken) << c.name;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      c.steps[i](plain);
      c.steps[i](lent);
      ASSERT_EQ(Entries(lent), Entries(plain)) << c.name << ", step " << i;
      ASSERT_EQ(lent.Capacity(), plain.Capacity()) << c.name << ", step " << i;
      EXPECT_EQ(room->tag.taken, ListArrays::Holds(lent, *room)) << c.name << ", step " << i;
      if (plain.GetItemCount() > 4) {
        EXPECT_FALSE(room->tag.taken) << c.name << ", step " << i;
      }
    }
    const Nvk_List copy(lent);  // a copy has an array of its own
    EXPECT_EQ(Entries(copy), Entries(plain)) << c.name;
    const bool held = room->tag.taken;
    lentList.reset();
    EXPECT_FALSE(room->tag.taken) << c.name << " (held before: " << held << ")";
  }
}

// A room is lent only to a list without an array, and to one list at a time.
TEST(NvkList, ARoomGoesToOneListWithoutAnArray) {
  ListRoom<4> room;
  ListProbe first, second, grown;
  grown.AddItem(P(1));
  ListArrays::Lend(grown, room);
  EXPECT_FALSE(room.tag.taken);
  ListArrays::Lend(first, room);
  ListArrays::Lend(second, room);
  EXPECT_TRUE(ListArrays::Holds(first, room));
  EXPECT_FALSE(ListArrays::Holds(second, room));
  second.AddItem(P(2));
  first.AddItem(P(3));
  EXPECT_EQ(Entries(first), (std::vector<intptr_t>{3}));
  EXPECT_EQ(Entries(second), (std::vector<intptr_t>{2}));
  first.ReleaseItems();
  EXPECT_FALSE(room.tag.taken);
}

// The engine's inline forms of SetItem, AddItem and Allocate answer as the
// list's own calls: the same results, entries and capacities, on a list lent
// a room and on one with arrays of its own.
TEST(NvkList, InlineFormsActAsTheListsCalls) {
  struct Pair {
    std::function<int(ListProbe&)> call;
    std::function<int(ListProbe&)> inlined;
  };
  const auto put = [](int index) {
    return Pair{[index](ListProbe& l) { return l.SetItem(P(100 + index), index), 0; },
                [index](ListProbe& l) { return ListArrays::Put(l, P(100 + index), index), 0; }};
  };
  const Pair append{[](ListProbe& l) { return l.AddItem(P(l.GetItemCount() + 1)); },
                    [](ListProbe& l) { return ListArrays::Append(l, P(l.GetItemCount() + 1)); }};
  const auto allocate = [](int n) {
    return Pair{[n](ListProbe& l) { return static_cast<int>(l.Allocate(n)); },
                [n](ListProbe& l) { return static_cast<int>(ListArrays::Allocate(l, n)); }};
  };
  const Pair release{[](ListProbe& l) { return l.ReleaseItems(), 0; }, [](ListProbe& l) { return l.ReleaseItems(), 0; }};
  const struct Case {
    const char* name;
    std::vector<Pair> steps;
  } cases[] = {
      {"first entry put, then within and past the room", {put(0), put(1), put(4), put(3), put(5), put(40), put(2)}},
      {"put beyond the end first", {put(2), put(0), put(3)}},
      {"appended into the room and past it", {append, append, append, append, append, append}},
      {"put after an append, appended after a put", {append, put(0), put(1), append, put(9), append}},
      {"allocated within the capacity and beyond it", {allocate(1), allocate(3), allocate(5), allocate(2),
                                                       allocate(31), allocate(32), allocate(80), allocate(-1)}},
      {"released, then put and appended again", {put(0), append, release, put(0), append, release, append, put(0)}},
  };
  for (const bool lentRoom : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (lentRoom ? ", lent a room" : ", arrays of its own"));
      auto rooms = std::make_unique<ListRoom<4>[]>(2);
      ListProbe called, inlined;
      if (lentRoom) {
        ListArrays::Lend(called, rooms[0]);
        ListArrays::Lend(inlined, rooms[1]);
      }
      for (size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_EQ(c.steps[i].inlined(inlined), c.steps[i].call(called));
        ASSERT_EQ(Entries(inlined), Entries(called));
        ASSERT_EQ(inlined.Capacity(), called.Capacity());
        EXPECT_EQ(rooms[1].tag.taken, rooms[0].tag.taken);
      }
    }
  }
}

}  // namespace
