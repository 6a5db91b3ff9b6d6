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

// CopyBounded between two fields of one size that do not overlap, with
// copies of a fixed size (a memset of a varying size becomes a string
// instruction that starts slowly); the text is read from its own field, not
// from a copy just written.
template <size_t N>
void CopyBoundedField(char (&field)[N], const char (&text)[N]) {
  // Counted here: these texts are short or empty, shorter than a call.
  size_t length = 0;
  while (length < N - 1 && text[length]) ++length;
  char ended[N] = {};
  std::memcpy(ended, text, length);
  std::memcpy(field, ended, N);
}
