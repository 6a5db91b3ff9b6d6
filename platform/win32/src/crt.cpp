// The Windows C run-time's pieces: rand/srand, _gcvt, case-blind compares,
// and CoCreateGuid.
#include <sys/random.h>
#include <sys/single_threaded.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "win32_internal.h"

namespace {
// One process-wide state; 1 until a caller seeds it, as in the Windows run-time.
std::atomic<uint32_t> randState{1};

char LowerChar(unsigned char c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }
}  // namespace

extern "C" {

// Default visibility: these take the place of the C library's rand and srand
// in every module of a process that links the layer.
__attribute__((visibility("default"))) int rand(void) noexcept {
  uint32_t state = randState.load(std::memory_order_relaxed), next;
  if (__libc_single_threaded) {
    // No other thread: no locked instruction (it would wait for every store before it).
    next = state * 214013u + 2531011u;
    randState.store(next, std::memory_order_relaxed);
    return static_cast<int>((next >> 16) & 0x7FFF);
  }
  do {
    next = state * 214013u + 2531011u;
  } while (!randState.compare_exchange_weak(state, next, std::memory_order_relaxed));
  return static_cast<int>((next >> 16) & 0x7FFF);
}

__attribute__((visibility("default"))) void srand(unsigned int seed) noexcept {
  randState.store(seed, std::memory_order_relaxed);
}

char* _gcvt(double value, int digits, char* buffer) {
  if (buffer == nullptr) return nullptr;
  if (digits < 1) digits = 1;
  if (digits > 340) digits = 340;  // beyond any double's exact expansion
  if (value != value || value == __builtin_inf() || value == -__builtin_inf()) {
    std::snprintf(buffer, 16, "%s", value != value ? "nan" : value > 0 ? "inf" : "-inf");
    return buffer;
  }
  // Digits and decimal exponent after rounding to the requested digits.
  char scientific[400];
  std::snprintf(scientific, sizeof(scientific), "%+.*e", digits - 1, value);
  std::string text = scientific;
  bool negative = text[0] == '-';
  size_t e = text.find('e');
  int exponent = std::stoi(text.substr(e + 1));
  std::string mantissa;  // the significant digits
  for (size_t i = 1; i < e; ++i)
    if (text[i] != '.') mantissa += text[i];
  if (value == 0) exponent = 0;

  std::string out = negative ? "-" : "";
  if (exponent < -1 || exponent > digits - 1) {
    // d.ddd, trailing zeros dropped, then the exponent with at least three digits.
    std::string fraction = mantissa.substr(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    char exp[16];
    std::snprintf(exp, sizeof(exp), "e%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    out += mantissa.substr(0, 1) + "." + fraction + exp;
  } else {
    std::string whole, fraction;
    if (exponent >= 0) {
      whole = mantissa.substr(0, exponent + 1);
      fraction = mantissa.substr(exponent + 1);
    } else {  // exponent == -1: 0.ddd
      whole = "0";
      fraction = mantissa;
    }
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    out += whole + "." + fraction;
  }
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return buffer;
}

int _stricmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = LowerChar(*a), y = LowerChar(*b);
    if (x != y || x == '\0') return static_cast<unsigned char>(x) - static_cast<unsigned char>(y);
  }
}

int _strnicmp(const char* a, const char* b, size_t n) {
  for (; n > 0; --n, ++a, ++b) {
    char x = LowerChar(*a), y = LowerChar(*b);
    if (x != y || x == '\0') return static_cast<unsigned char>(x) - static_cast<unsigned char>(y);
  }
  return 0;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (guid == nullptr) return E_INVALIDARG;
  uint8_t bytes[16];
  if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<uint8_t>(device());
  }
  std::memcpy(&guid->Data1, bytes, 4);
  std::memcpy(&guid->Data2, bytes + 4, 2);
  std::memcpy(&guid->Data3, bytes + 6, 2);
  std::memcpy(guid->Data4, bytes + 8, 8);
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);  // version 4
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}

}  // extern "C"
