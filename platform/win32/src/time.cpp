// Critical sections, the tick count, local time and the picture formats of
// GetTimeFormatA and GetDateFormatA.
#include <time.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "win32_internal.h"

namespace win32 {

namespace {
// The lock guards only the source; GetTickCount copies it under the lock and calls the copy after
// releasing it, so a source that blocks or calls SetTickSource cannot deadlock on this mutex.
struct TickState {
  std::mutex mutex;
  std::function<DWORD()> source;
};
// Created on first use and never deleted, so the state outlives the static destructors that might
// still call GetTickCount.
TickState& Ticks() {
  static TickState* state = new TickState;
  return *state;
}

// Index 0 is Sunday, matching both tm_wday and the weekday that GetDateFormatA computes.
const char* const kDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// Pads with leading zeros up to width and never cuts: Number(7, 2) is "07", Number(123, 2) stays
// "123".
std::string Number(int value, int width) {
  std::string text = std::to_string(value);
  while (static_cast<int>(text.size()) < width) text.insert(text.begin(), '0');
  return text;
}

// Expands a picture: runs of a token letter, quoted literals ('...', '' for a
// quote) and any other character as it stands.
template <class Token>
std::string Expand(const char* format, const char* letters, Token token) {
  std::string out;
  for (const char* p = format; *p != '\0';) {
    // A quote opens a literal that is copied until the next lone quote, or to the end of format if
    // none follows.
    if (*p == '\'') {
      ++p;
      while (*p != '\0') {
        // Inside a literal a doubled quote gives one quote, so "'it''s'" yields "it's".
        if (*p == '\'' && p[1] == '\'') {
          out += '\'';
          p += 2;
        } else if (*p == '\'') {
          ++p;
          break;
        } else {
          out += *p++;
        }
      }
      continue;
    }
    bool isToken = false;
    // Tests the character against every token letter; the terminating NUL is never reached here
    // because the loop stops on it.
    for (const char* l = letters; *l != '\0'; ++l) isToken = isToken || *l == *p;
    if (!isToken) {
      out += *p++;
      continue;
    }
    // Takes the whole run of one letter, so "hh:mm" calls token('h', 2), copies ':' and then calls
    // token('m', 2).
    char letter = *p;
    int count = 0;
    while (*p == letter) {
      ++count;
      ++p;
    }
    out += token(letter, count);
  }
  return out;
}

// What both formatters start with: a buffer the caller can take, and the
// local time now for a NULL time. NULL, with ERROR_INVALID_PARAMETER, for a
// buffer that is refused.
const SYSTEMTIME* TimeToFormat(const SYSTEMTIME* time, SYSTEMTIME& now, LPSTR buffer, int size) {
  // Size 0 with a NULL buffer passes, because that pair asks only for the length needed.
  if (size < 0 || (size > 0 && buffer == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (time != nullptr) return time;
  GetLocalTime(&now);
  return &now;
}

// The count includes the NUL: "12:05:09" needs 9. With size 0 nothing is written and that count is
// returned.
int Deliver(const std::string& text, LPSTR buffer, int size) {
  int needed = static_cast<int>(text.size()) + 1;
  if (size == 0) return needed;
  if (buffer == nullptr || size < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(buffer, text.c_str(), needed);
  return needed;
}
}  // namespace

// An empty function restores the steady clock, because GetTickCount only calls the source when it
// holds a target.
void SetTickSource(std::function<DWORD()> source) {
  auto& ticks = Ticks();
  std::lock_guard lock(ticks.mutex);
  ticks.source = std::move(source);
}

}  // namespace win32

using namespace win32;

extern "C" {

// The mutex is recursive, so a thread that holds the section can enter it again; each Enter needs
// its own Leave.
void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section != nullptr) section->impl = new std::recursive_mutex;
}

// The section must have been initialised, since impl is used without a check.
void EnterCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<std::recursive_mutex*>(section->impl)->lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  static_cast<std::recursive_mutex*>(section->impl)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  delete static_cast<std::recursive_mutex*>(section->impl);
  // Cleared so that a second DeleteCriticalSection on the same section deletes nullptr, which does
  // nothing.
  section->impl = nullptr;
}

DWORD GetTickCount(void) {
  auto& ticks = Ticks();
  std::function<DWORD()> source;
  {
    std::lock_guard lock(ticks.mutex);
    source = ticks.source;
  }
  if (source) return source();
  // The steady clock's epoch is not specified; the cast keeps the low 32 bits of the milliseconds,
  // so the count wraps after 2^32 ms.
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void GetLocalTime(SYSTEMTIME* time) {
  if (time == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // tm_year counts from 1900 and tm_mon from 0, while SYSTEMTIME holds the full year and months 1
  // to 12.
  time->wYear = static_cast<WORD>(local.tm_year + 1900);
  time->wMonth = static_cast<WORD>(local.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
  time->wDay = static_cast<WORD>(local.tm_mday);
  time->wHour = static_cast<WORD>(local.tm_hour);
  time->wMinute = static_cast<WORD>(local.tm_min);
  time->wSecond = static_cast<WORD>(local.tm_sec);
  // Nanoseconds reduced to whole milliseconds: 123456789 ns becomes 123.
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

int GetTimeFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size) {
  SYSTEMTIME now;
  time = TimeToFormat(time, now, buffer, size);
  if (time == nullptr) return 0;
  if (time->wHour > 23 || time->wMinute > 59 || time->wSecond > 59) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool force24 = flags & TIME_FORCE24HOURFORMAT;
  std::string text = Expand(format != nullptr ? format : "HH:mm:ss", "hHmst", [&](char letter, int count) {
    // 0 and 12 both map to 12, and 13 maps to 1; pm holds from hour 12 on.
    int hour12 = time->wHour % 12 == 0 ? 12 : time->wHour % 12;
    bool pm = time->wHour >= 12;
    switch (letter) {
      case 'h':
        // With TIME_FORCE24HOURFORMAT an 'h' token prints the 24-hour value. A count of 2 or more
        // gives two digits, so "hhh" prints the same as "hh".
        if (force24) return Number(time->wHour, count >= 2 ? 2 : 1);
        return Number(hour12, count >= 2 ? 2 : 1);
      case 'H': return Number(time->wHour, count >= 2 ? 2 : 1);
      case 'm':
        if (flags & TIME_NOMINUTESORSECONDS) return std::string();
        return Number(time->wMinute, count >= 2 ? 2 : 1);
      case 's':
        if (flags & (TIME_NOSECONDS | TIME_NOMINUTESORSECONDS)) return std::string();
        return Number(time->wSecond, count >= 2 ? 2 : 1);
      default:  // 't'
        if (flags & TIME_NOTIMEMARKER) return std::string();
        // A single 't' gives "A" or "P"; two or more give "AM" or "PM".
        return std::string(pm ? "PM" : "AM").substr(0, count >= 2 ? 2 : 1);
    }
  });
  return Deliver(text, buffer, size);
}

int GetDateFormatA(DWORD locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR buffer, int size) {
  SYSTEMTIME now;
  time = TimeToFormat(time, now, buffer, size);
  if (time == nullptr) return 0;
  // The range checks keep the index into kMonthNames and offsets within the arrays.
  if (time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 || time->wDay > 31) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The day of the week from the date itself (Sakamoto's method), as Windows
  // ignores wDayOfWeek.
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the year before. For example, 1 March 2024: y is
  // 2024, 2024+506-20+5 = 2515, offsets[2] is 2 and the day is 1, so 2518 % 7 = 5, which is
  // Friday.
  int y = time->wYear - (time->wMonth < 3 ? 1 : 0);
  int weekday = (y + y / 4 - y / 100 + y / 400 + offsets[time->wMonth - 1] + time->wDay) % 7;
  std::string text = Expand(format != nullptr ? format : "M/d/yyyy", "dMy", [&](char letter, int count) {
    switch (letter) {
      case 'd':
        // "dddd" gives the full day name and "ddd" its first three letters; "d" and "dd" give the
        // day of the month zero-padded to the count.
        if (count >= 4) return std::string(kDayNames[weekday]);
        if (count == 3) return std::string(kDayNames[weekday]).substr(0, 3);
        return Number(time->wDay, count);
      case 'M':
        if (count >= 4) return std::string(kMonthNames[time->wMonth - 1]);
        if (count == 3) return std::string(kMonthNames[time->wMonth - 1]).substr(0, 3);
        return Number(time->wMonth, count);
      default:  // 'y'
        // Three or more 'y' give the year padded to four digits; otherwise the year is taken mod
        // 100, so 2005 gives "5" for 'y' and "05" for 'yy'.
        if (count >= 3) return Number(time->wYear, 4);
        return Number(time->wYear % 100, count);
    }
  });
  return Deliver(text, buffer, size);
}

}  // extern "C"
