#include "Nvk_String.h"

#include <cstring>
#include <new>

namespace {

// A heap copy of the first len characters of text, ended; NULL when out of memory.
char* CopyText(const char* text, size_t len) {
  char* copy = new (std::nothrow) char[len + 1];
  if (!copy) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

}  // namespace

Nvk_String::Nvk_String() : text(nullptr) {}

Nvk_String::Nvk_String(const Nvk_String& other) : text(nullptr) { SetString(other.text); }

Nvk_String& Nvk_String::operator=(const Nvk_String& other) {
  SetString(other.text);
  return *this;
}

Nvk_String::~Nvk_String() { delete[] text; }

void Nvk_String::SetString(const char* newText) {
  char* copy = nullptr;
  if (newText) {
    copy = CopyText(newText, strnlen(newText, kMaxLength));
    if (!copy) return;
  }
  // Copied before the old text goes, so a string may be set from its own text.
  delete[] text;
  text = copy;
}

void Nvk_String::AddString(const char* more) {
  if (!more) return;
  if (!text) {
    SetString(more);
    return;
  }
  const size_t len = std::strlen(text);
  const size_t room = kMaxLength > len ? kMaxLength - len : 0;
  const size_t add = strnlen(more, room);
  if (add == 0) return;
  char* joined = new (std::nothrow) char[len + add + 1];
  if (!joined) return;
  std::memcpy(joined, text, len);
  std::memcpy(joined + len, more, add);
  joined[len + add] = '\0';
  delete[] text;
  text = joined;
}

void Nvk_String::SetMaxCars(int n) {
  if (n <= 0 || !text) return;
  if (std::strlen(text) > static_cast<size_t>(n)) text[n] = '\0';
}

const char* Nvk_String::GetString() const { return text; }

char* Nvk_String::MakeFULLName(char* path) {
  if (!path) return path;
  const size_t len = std::strlen(path);
  if (len == 0) return path;
  for (size_t i = len - 1; i >= 1; --i) {
    if (path[i] == '\\' || path[i] == '/') {
      std::memmove(path, path + i + 1, len - i);  // the rest and its ending
      break;
    }
  }
  return path;
}

void Nvk_String::StrLwr() {
  if (!text) return;
  for (char* p = text; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
}

void Nvk_String::StrUpr() {
  if (!text) return;
  for (char* p = text; *p; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}
