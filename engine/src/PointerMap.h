// A map from non-null pointers to small values in one array: open addressing
// with linear probing, and an erase that moves the entries after it back into
// the gap (no markers of erased entries, so a lookup never walks past them).
// A group's channel -> slot map: inserting a loaded channel costs a hash and
// a store into an array made at once, where a node map costs an allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

template <typename Key, typename Value>
class PointerMap {
  static_assert(std::is_pointer_v<Key>, "the null pointer marks a free entry");

 public:
  struct Entry {
    Key key;
    Value value;
  };

  size_t Size() const { return used; }

  // The entry of key, NULL when none.
  Entry* Find(Key key) {
    if (!used) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
      if (entries[i].key == key) return &entries[i];
      if (!entries[i].key) return nullptr;
    }
  }

  // The entry of key and true when it was added with value; the entry of key
  // and false when it was there; NULL when there is no memory to add it.
  std::pair<Entry*, bool> TryEmplace(Key key, const Value& value) {
    if (Entry* found = Find(key)) return {found, false};
    if ((used + 1) * 4 > Capacity() * 3 && !Grow(Capacity() ? Capacity() * 2 : kFirst)) return {nullptr, false};
    size_t i = Home(key);
    while (entries[i].key) i = (i + 1) & mask;
    entries[i] = Entry{key, value};
    ++used;
    return {&entries[i], true};
  }

  // Drops an entry that Find or TryEmplace handed out.
  void Erase(Entry* entry) {
    size_t gap = static_cast<size_t>(entry - entries.get());
    entries[gap].key = nullptr;
    --used;
    // An entry after the gap moves into it unless its home lies between the
    // gap and itself (cyclically): there a lookup reaches it without the gap.
    for (size_t i = (gap + 1) & mask; entries[i].key; i = (i + 1) & mask) {
      const size_t home = Home(entries[i].key);
      if (((i - home) & mask) < ((i - gap) & mask)) continue;
      entries[gap] = entries[i];
      entries[i].key = nullptr;
      gap = i;
    }
  }

  // Room for count entries without growing; false when there is no memory.
  bool Reserve(size_t count) {
    size_t capacity = kFirst;
    while (count * 4 > capacity * 3) capacity *= 2;
    return capacity <= Capacity() || Grow(capacity);
  }

  void Clear() {
    entries.reset();
    mask = 0;
    used = 0;
  }

 private:
  static constexpr size_t kFirst = 16;

  size_t Capacity() const { return entries ? mask + 1 : 0; }
  // Fibonacci hashing: the high bits of the product spread pointers that
  // differ only in their low bits (objects side by side) over the array.
  size_t Home(Key key) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) * UINT64_C(0x9E3779B97F4A7C15)) >> shift) & mask;
  }

  bool Grow(size_t capacity) {
    std::unique_ptr<Entry[]> grown(new (std::nothrow) Entry[capacity]());
    if (!grown) return false;
    std::unique_ptr<Entry[]> old = std::move(entries);
    const size_t oldCapacity = old ? mask + 1 : 0;
    entries = std::move(grown);
    mask = capacity - 1;
    shift = 64 - static_cast<unsigned>(__builtin_ctzll(capacity));
    for (size_t i = 0; i < oldCapacity; ++i) {
      if (!old[i].key) continue;
      size_t at = Home(old[i].key);
      while (entries[at].key) at = (at + 1) & mask;
      entries[at] = old[i];
    }
    return true;
  }

  std::unique_ptr<Entry[]> entries;
  size_t mask = 0;
  unsigned shift = 64;
  size_t used = 0;
};
