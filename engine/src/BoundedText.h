// The one bounded copy into a fixed text field: at most N - 1 characters, the
// rest of the field zeroed, so the text always ends inside it and no stale
// bytes follow it. A NULL text leaves the field as it is.
#pragma once

#include <cstddef>
#include <cstring>

template <size_t N>
void CopyBounded(char (&field)[N], const char* text) {
  if (!text) return;
  const size_t length = strnlen(text, N - 1);
  std::memmove(field, text, length);  // text may be the field itself
  std::memset(field + length, 0, N - length);
}

// A text field copied whole from elsewhere, ended as CopyBounded ends it: the
// text stops at its first NUL or at N - 1 characters, the rest is zeroed.
template <size_t N>
void EndBounded(char (&field)[N]) {
  // Counted here: these texts are short or empty, shorter than a call.
  size_t length = 0;
  while (length < N - 1 && field[length]) ++length;
  std::memset(field + length, 0, N - length);
}
