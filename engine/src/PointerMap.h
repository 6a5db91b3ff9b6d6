// A map from pointers to small values in one array (open addressing, linear
// probing, entries moved back on erase): a group's channel -> slot index
// without an allocation for every channel. NULL is not a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Value>
class PointerMap {
 public:
  Value* Find(const void* key) {
    if (!key || cells.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
      if (cells[i].key == key) return &cells[i].value;
      if (!cells[i].key) return nullptr;
    }
  }

  // The entry of key, made with value when there is none (then true).
  std::pair<Value*, bool> Emplace(const void* key, const Value& value) {
    if ((used + 1) * 2 > cells.size()) Grow((used + 1) * 2);
    size_t i = Home(key);
    for (; cells[i].key; i = (i + 1) & mask)
      if (cells[i].key == key) return {&cells[i].value, false};
    cells[i] = Cell{key, value};
    ++used;
    return {&cells[i].value, true};
  }

  void Erase(const void* key) {
    if (!Find(key)) return;
    size_t i = Home(key);
    while (cells[i].key != key) i = (i + 1) & mask;
    // The entries behind that could not take their home cell move up into the gap.
    for (size_t j = (i + 1) & mask; cells[j].key; j = (j + 1) & mask) {
      const size_t home = Home(cells[j].key);
      const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (stays) continue;
      cells[i] = cells[j];
      i = j;
    }
    cells[i] = Cell{};
    --used;
  }

  void Reserve(size_t count) {
    if (count * 2 > cells.size()) Grow(count * 2);
  }
  void Clear() {
    cells = {};
    used = 0;
    mask = 0;
    shift = 64;
  }
  size_t Size() const { return used; }

 private:
  struct Cell {
    const void* key = nullptr;
    Value value{};
  };

  size_t Home(const void* key) const {
    // Fibonacci hashing: the high bits of the product spread aligned pointers.
    const uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull;
    return shift >= 64 ? 0 : static_cast<size_t>(h >> shift);
  }

  void Grow(size_t atLeast) {
    size_t size = 16;
    unsigned bits = 4;
    while (size < atLeast) {
      size *= 2;
      ++bits;
    }
    std::vector<Cell> old = std::move(cells);
    cells.assign(size, Cell{});
    mask = size - 1;
    shift = 64 - bits;
    used = 0;
    for (const Cell& cell : old)
      if (cell.key) Emplace(cell.key, cell.value);
  }

  std::vector<Cell> cells;
  size_t used = 0;
  size_t mask = 0;
  unsigned shift = 64;
};
