#include "Nvk_List.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "EngineInterface.h"
#include "ListArrays.h"

namespace {

// A module without an engine reports nothing.
void ReportListError(const char* text) {
  if (globalEngine) globalEngine->messageBox(text);
}

}  // namespace

// Heap arrays come from malloc, so that growing one can use realloc: a large
// list (a group's root holds thousands of links) then grows in place where the
// heap allows instead of being copied at every step.
void** ListArrays::New(int64_t capacity) {
  if (capacity < 0 || capacity > INT32_MAX) return nullptr;
  auto** words = static_cast<void**>(std::malloc((static_cast<size_t>(capacity) + 1) * sizeof(void*)));
  if (!words) return nullptr;
  words[0] = nullptr;
  return words + 1;
}

void ListArrays::Release(void** items) {
  if (!items) return;
  if (ListRoomTag* room = RoomOf(items)) {
    room->taken = false;
    return;
  }
  std::free(items - 1);
}

bool ListArrays::MoveOut(Nvk_List& list) {
  void** own = New(list.capacity);
  if (!own) {
    ReportListError("Error couldn't extend list");
    return false;
  }
  if (list.count > 0) std::memcpy(own, list.items, sizeof(void*) * list.count);
  Release(list.items);
  list.items = own;
  return true;
}

Nvk_List::Nvk_List() : items(nullptr), count(0), capacity(0) {}

Nvk_List::Nvk_List(const Nvk_List& other) : items(nullptr), count(0), capacity(0) { *this = other; }

Nvk_List& Nvk_List::operator=(const Nvk_List& other) {
  if (this == &other) return *this;
  void** copy = nullptr;
  if (other.capacity > 0) {
    copy = ListArrays::New(other.capacity);
    if (!copy) {
      ReportListError("Error couldn't extend list");
      return *this;
    }
    if (other.count > 0) std::memcpy(copy, other.items, sizeof(void*) * other.count);
  }
  ListArrays::Release(items);
  items = copy;
  count = copy ? other.count : 0;
  capacity = copy ? other.capacity : 0;
  return *this;
}

Nvk_List::~Nvk_List() { ListArrays::Release(items); }

void Nvk_List::ReleaseItems() {
  ListArrays::Release(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

void Nvk_List::IncreaseRealListLength(int n) {
  if (n < -1) n = -1;
  int64_t base = n == -1 ? capacity : n;
  if (base < 0) base = 0;
  const int64_t newCapacity = ListArrays::Grown(base);
  // A list lent a room (and not grown yet) takes it as its first array.
  if (capacity == 0 && count == 0 && ListArrays::RoomOf(items) && newCapacity <= INT32_MAX) {
    capacity = static_cast<int32_t>(newCapacity);
    return;
  }
  const int32_t keep = count < newCapacity ? count : static_cast<int32_t>(newCapacity);
  void** grown = nullptr;
  if (items && !ListArrays::RoomOf(items)) {
    // A heap array keeps its front word and entries; on failure it stays as it is.
    if (newCapacity <= INT32_MAX)
      if (void* moved = std::realloc(items - 1, (static_cast<size_t>(newCapacity) + 1) * sizeof(void*)))
        grown = static_cast<void**>(moved) + 1;
  } else if ((grown = ListArrays::New(newCapacity))) {
    if (keep > 0) std::memcpy(grown, items, sizeof(void*) * keep);
    ListArrays::Release(items);
  }
  if (!grown) {
    ReportListError("Error couldn't extend list");
    return;
  }
  items = grown;
  count = keep;
  capacity = static_cast<int32_t>(newCapacity);
}

int Nvk_List::AddItem(void* item) {
  if (capacity <= count) IncreaseRealListLength(-1);
  if (capacity <= count) {
    ReportListError("Nvk_List::AddItem Error reallist is to small!!!");
    return -1;
  }
  if (!ListArrays::Fit(*this, int64_t{count} + 1)) return -1;
  items[count] = item;
  return count++;
}

int Nvk_List::AddItemOrNULL(void* item) {
  for (int i = 0; i < count; ++i) {
    if (items[i] == nullptr) {
      items[i] = item;
      return i;
    }
  }
  return AddItem(item);
}

void Nvk_List::RemoveItem(int index) {
  if (index < 0 || index >= count) return;
  std::memmove(items + index, items + index + 1, sizeof(void*) * (count - index - 1));
  --count;
}


void Nvk_List::SetItem(void* item, int index) {
  if (index < 0) return;
  if (index >= count) {
    if (index == INT32_MAX || !Allocate(index + 1)) return;
  }
  items[index] = item;
}


bool Nvk_List::Allocate(int n) {
  if (n < 0) return false;
  if (n >= capacity - 1) IncreaseRealListLength(n);
  if (n >= capacity || !ListArrays::Fit(*this, n)) return false;
  for (int i = count; i < n; ++i) items[i] = nullptr;
  count = n;
  return true;
}

bool Nvk_List::InsertItem(void* item, int position) {
  if (capacity <= count + 1) IncreaseRealListLength(count + 1);
  if (capacity <= count + 1) {
    ReportListError("Nvk_List::InsertItem Error reallist is to small!!!");
    return false;
  }
  if (position < 0) return false;
  if (position > count) return AddItem(item) >= 0;
  if (!ListArrays::Fit(*this, int64_t{count} + 1)) return false;
  std::memmove(items + position + 1, items + position, sizeof(void*) * (count - position));
  items[position] = item;
  ++count;
  return true;
}
