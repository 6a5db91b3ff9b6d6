// The position of a virtual operation in its class's table, read from a
// member pointer: modules that derive from a class or call it reach its
// operations by position, so tests pin the order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace virtual_order {

// Counted as the operations are: the destructor not counted, Nvk_Channel's
// first operation is 1; -1 for an operation that is not virtual.
template <typename F>
int Order(F f) {
  struct {
    uintptr_t pointer;  // 1 + byte offset in the table for a virtual operation
    ptrdiff_t adjust;
  } member;
  static_assert(sizeof f == sizeof member);
  std::memcpy(&member, &f, sizeof member);
  if ((member.pointer & 1) == 0) return -1;  // not virtual
  // The two destructor entries come first.
  return int((member.pointer - 1) / sizeof(void*)) - 1;
}

// A row of a table that pins operations: the position an operation must
// have, the one it has, and its name for the message.
struct Entry {
  int order;
  int actual;
  const char* name;
};

}  // namespace virtual_order

// The row for member pointer `f`, which must stand at position `n`.
#define VIRTUAL_ORDER_ENTRY(n, f) ::virtual_order::Entry{n, ::virtual_order::Order(f), #f}
