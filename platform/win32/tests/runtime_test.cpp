// rand, _gcvt, the environment block, message boxes, critical sections, the
// tick count, time pictures and GUIDs.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "win32_ext.h"

// The widths that stored layouts and plug-ins rely on.
TEST(Win32Types, WidthsAndDistinctHandles) {
  static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(WORD) == 2);
  static_assert(sizeof(UINT) == 4 && sizeof(BOOL) == 4 && sizeof(HRESULT) == 4);
  static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
  static_assert(sizeof(LRESULT) == sizeof(void*) && std::is_signed_v<LPARAM> && std::is_unsigned_v<WPARAM>);
  static_assert(sizeof(GUID) == 16 && offsetof(GUID, Data4) == 8);
  static_assert(sizeof(SYSTEMTIME) == 16);
  static_assert(!std::is_same_v<HWND, HINSTANCE> && !std::is_convertible_v<HWND, HINSTANCE>);
  static_assert(std::is_same_v<HMODULE, HINSTANCE>);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER), static_cast<uintptr_t>(static_cast<intptr_t>(-2147483647)));
}

// Runs first in the process: nothing has seeded the generator yet.
TEST(Win32Rand, UnseededStateIsSeedOne) {
  EXPECT_EQ(rand(), 41);
  EXPECT_EQ(rand(), 18467);
  EXPECT_EQ(rand(), 6334);
}

TEST(Win32Rand, FirstValuesAfterSeeding) {
  struct Row {
    unsigned seed;
    int values[5];
  };
  const Row rows[] = {
      {1, {41, 18467, 6334, 26500, 19169}},
      {0, {38, 7719, 21238, 2437, 8855}},
      {42, {175, 400, 17869, 30056, 16083}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.seed);
    srand(row.seed);
    for (int expected : row.values) EXPECT_EQ(rand(), expected);
  }
}

TEST(Win32Rand, ModulesOfTheProcessShareTheGenerator) {
  void* probe = dlopen(WIN32_PROBE_DIR "/1/probe.dll", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(probe, nullptr);
  auto probeRand = reinterpret_cast<int (*)()>(dlsym(probe, "ProbeRand"));
  ASSERT_NE(probeRand, nullptr);
  srand(1);
  EXPECT_EQ(probeRand(), 41);
  EXPECT_EQ(rand(), 18467);
  dlclose(probe);
}

TEST(Win32Gcvt, WindowsOutputForms) {
  struct Row {
    double value;
    int digits;
    const char* text;
  };
  const Row rows[] = {
      {3.0, 5, "3."},
      {2.0, 50, "2."},
      {-3.0, 5, "-3."},
      {0.0, 5, "0."},
      {2.5, 10, "2.5"},
      {0.5, 1, "0.5"},
      {1e20, 5, "1.e+020"},
      {1.5e300, 3, "1.5e+300"},
      {1e-5, 5, "1.e-005"},
      {123456.0, 5, "1.2346e+005"},
      {9.99999, 3, "10."},
      {12345.0, 5, "12345."},
      {-1234567890.123, 12, "-1234567890.12"},
      {-12345678901.23, 12, "-12345678901.2"},
      {-123456789012.3, 12, "-123456789012."},
      {-1234567890123.0, 12, "-1.23456789012e+012"},
      {-12.34567890123, 12, "-12.3456789012"},
      {-0.1234567890123, 12, "-0.123456789012"},
      {-0.01234567890123, 12, "-1.23456789012e-002"},  // 0.0x turns to exponent form
      {0.1123, 20, "0.11229999999999999705"},
      {static_cast<double>(0.1f), 50, "0.100000001490116119384765625"},
      {static_cast<double>(1.1f), 10, "1.100000024"},
      {static_cast<double>(3.0f), 10, "3."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    char buffer[400];
    EXPECT_EQ(_gcvt(row.value, row.digits, buffer), buffer);
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST(Win32MulDiv, RoundsHalvesAwayFromZeroAndReportsOverflow) {
  struct Row {
    int number, numerator, denominator, result;
  } rows[] = {
      {20, 96, 72, 27},       // 26.67: the pixel height of a 20-point font
      {40, 96, 72, 53},       // 53.33
      {3, 1, 2, 2},           // positive half rounds up
      {-3, 1, 2, -2},         // negative half rounds down
      {3, -1, 2, -2},
      {-3, -1, -2, -2},
      {5, 1, 0, -1},          // zero denominator
      {0x40000000, 4, 1, -1},  // overflow
      {0x40000000, 3, 2, 0x60000000},   // a product beyond 32 bits
      {-0x7FFFFFFF - 1, 1, 1, -0x7FFFFFFF - 1},
  };
  for (const Row& row : rows)
    EXPECT_EQ(MulDiv(row.number, row.numerator, row.denominator), row.result)
        << row.number << " * " << row.numerator << " / " << row.denominator;
}

TEST(Win32CaseBlindCompare, Table) {
  EXPECT_EQ(_stricmp("WriteErrorLog", "writeerrorlog"), 0);
  EXPECT_LT(_stricmp("abc", "ABD"), 0);
  EXPECT_GT(_stricmp("abcd", "ABC"), 0);
  EXPECT_EQ(_strnicmp("Tessary.DLL", "tessary.dll_x", 11), 0);
  EXPECT_NE(_strnicmp("a", "b", 1), 0);
  EXPECT_EQ(_strnicmp("a", "b", 0), 0);
}

TEST(Win32Environment, WindowsReturnValues) {
  char buffer[16];
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableA("ZELVO_TEST_NOT_SET", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));

  ASSERT_TRUE(SetEnvironmentVariableA("Zelvo_Test_Var", "hello"));
  EXPECT_EQ(GetEnvironmentVariableA("ZELVO_TEST_VAR", buffer, sizeof(buffer)), 5u);  // names without case
  EXPECT_STREQ(buffer, "hello");
  EXPECT_EQ(GetEnvironmentVariableA("zelvo_test_var", buffer, 6), 5u);  // exactly fits
  EXPECT_EQ(GetEnvironmentVariableA("zelvo_test_var", buffer, 5), 6u);  // too small: size with NUL
  EXPECT_EQ(GetEnvironmentVariableA("zelvo_test_var", nullptr, 0), 6u);
  EXPECT_EQ(getenv("Zelvo_Test_Var"), nullptr);  // the process environment is not changed

  ASSERT_TRUE(SetEnvironmentVariableA("ZELVO_TEST_VAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("Zelvo_Test_Var", buffer, sizeof(buffer)), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(SetEnvironmentVariableA("", "x"));
  EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
}

TEST(Win32Environment, PathIsInWindowsForm) {
  const char* posix = getenv("PATH");
  ASSERT_NE(posix, nullptr);
  std::string expected;
  std::string all = posix;
  for (size_t pos = 0; pos <= all.size();) {
    size_t end = all.find(':', pos);
    if (end == std::string::npos) end = all.size();
    if (end > pos) expected += (expected.empty() ? "" : ";") + win32::ToWindowsPath(all.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string path(4096, '\0');
  DWORD length = GetEnvironmentVariableA("PATH", path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  EXPECT_EQ(path, expected);
}

TEST(Win32MessageBox, RecordsAndDefaultButtons) {
  win32::ClearMessageBoxRecords();
  struct Row {
    UINT type;
    int answer;
  };
  const Row rows[] = {
      {MB_OK, IDOK},
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL, IDYES},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
  };
  for (const auto& row : rows) EXPECT_EQ(MessageBoxA(nullptr, "text", "Caption", row.type), row.answer) << row.type;
  auto records = win32::MessageBoxRecords();
  ASSERT_EQ(records.size(), std::size(rows));
  EXPECT_EQ(records[4].text, "text");
  EXPECT_EQ(records[4].caption, "Caption");
  EXPECT_EQ(records[4].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(records[4].answer, IDYES);
  win32::ClearMessageBoxRecords();
  EXPECT_TRUE(win32::MessageBoxRecords().empty());
}

// Captions and texts come from files (a bundle's caption, names in a project
// file): on stderr, control bytes (but for a text's line breaks) and bytes
// that are not UTF-8 text are shown escaped, so that they cannot drive the
// terminal; the record keeps them.
TEST(Win32MessageBox, StderrShowsOutsideBytesEscaped) {
  struct Row {
    std::string bytes;
    std::string shown;
    std::string shownText = shown;  // where the text shows otherwise than the caption
  };
  const Row rows[] = {
      {"plain text, C:\\path", "plain text, C:\\path"},
      {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\x07"},   // terminal commands
      // A text's line breaks break the line, the next ones indented.
      {"a\rb\nc\td\x7F", "a\\rb\\nc\\td\\x7F", "a\\rb\n  c\\td\\x7F"},
      {"one\r\ntwo\n\rthree\r\n\r\nfour\n", "one\\r\\ntwo\\n\\rthree\\r\\n\\r\\nfour\\n",
       "one\n  two\n  three\n  \n  four\n  "},
      {"Error: x\nError: y", "Error: x\\nError: y", "Error: x\n  Error: y"},
      {"\xC2\x9B" "31m", "\\xC2\\x9B31m"},                       // the C1 control CSI in UTF-8
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // text stays
      {"\xE9t\xE9", "\\xE9t\\xE9"},                              // Latin-1, not UTF-8
      {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},  // overlong, surrogate, too large
      {"cut \xE2\x82", "cut \\xE2\\x82"},
  };
  for (const Row& row : rows) {
    win32::ClearMessageBoxRecords();
    testing::internal::CaptureStderr();
    MessageBoxA(nullptr, row.bytes.c_str(), row.bytes.c_str(), MB_OK);
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, row.shown + ": " + row.shownText + "\n");
    auto records = win32::MessageBoxRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].caption, row.bytes);
    EXPECT_EQ(records[0].text, row.bytes);
  }
}

TEST(Win32MessageBox, QueuedAnswersComeFirstInFirstOut) {
  win32::ClearMessageBoxRecords();
  win32::QueueMessageBoxAnswer(IDNO);
  win32::QueueMessageBoxAnswer(IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "a", "Q", MB_YESNO), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "b", "Q", MB_YESNOCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxA(nullptr, "c", "Q", MB_YESNO), IDYES);
  EXPECT_EQ(win32::MessageBoxRecords().size(), 3u);
}

// The scripted answers of ZELVO_MSGBOX_ANSWERS are read once, at the first
// box, so the check runs in a child process started with the setting.
TEST(Win32MessageBox, AnswersFromTheEnvironment) {
  if (getenv("ZELVO_MSGBOX_ANSWERS") != nullptr) {
    EXPECT_EQ(MessageBoxA(nullptr, "a", "S", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "b", "S", MB_OK), IDCANCEL);
    EXPECT_EQ(MessageBoxA(nullptr, "c", "S", MB_YESNO), IDYES);
    return;
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("ZELVO_MSGBOX_ANSWERS", "7,2", 1);
    execl("/proc/self/exe", "win32_test", "--gtest_filter=Win32MessageBox.AnswersFromTheEnvironment", nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Win32CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  EnterCriticalSection(&section);  // the same thread again: no deadlock
  std::atomic<bool> entered{false};
  std::thread other([&] {
    EnterCriticalSection(&section);
    entered = true;
    LeaveCriticalSection(&section);
  });
  LeaveCriticalSection(&section);
  Sleep(20);
  EXPECT_FALSE(entered.load());  // still held once
  LeaveCriticalSection(&section);
  other.join();
  EXPECT_TRUE(entered.load());
  DeleteCriticalSection(&section);
}

TEST(Win32TickCount, SourceCanBeReplaced) {
  win32::SetTickSource([] { return DWORD{0xFFFFFFF0u}; });
  EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
  win32::SetTickSource({});
  DWORD a = GetTickCount();
  DWORD b = GetTickCount();
  EXPECT_LE(static_cast<DWORD>(b - a), 1000u);  // monotonic: never runs backwards
}

TEST(Win32TimeFormat, Pictures) {
  SYSTEMTIME afternoon{2024, 3, 0, 5, 14, 7, 9, 0};
  SYSTEMTIME midnight{1999, 12, 0, 31, 0, 0, 5, 0};
  struct Row {
    const SYSTEMTIME* time;
    DWORD flags;
    const char* picture;
    const char* text;
  };
  const Row times[] = {
      {&afternoon, TIME_FORCE24HOURFORMAT, "HH':'mm':'ss", "14:07:09"},
      {&afternoon, 0, "H:m:s", "14:7:9"},
      {&afternoon, 0, "h:mm tt", "2:07 PM"},
      {&afternoon, 0, "hh t", "02 P"},
      {&afternoon, TIME_FORCE24HOURFORMAT, "hh", "14"},
      {&afternoon, 0, "'o''clock' HH", "o'clock 14"},
      {&midnight, 0, "h tt", "12 AM"},
      {&midnight, TIME_FORCE24HOURFORMAT, "HH':'mm':'ss", "00:00:05"},
  };
  for (const auto& row : times) {
    SCOPED_TRACE(row.picture);
    char buffer[32];
    int written = GetTimeFormatA(LOCALE_SYSTEM_DEFAULT, row.flags, row.time, row.picture, buffer, sizeof(buffer));
    EXPECT_EQ(written, static_cast<int>(strlen(row.text)) + 1);
    EXPECT_STREQ(buffer, row.text);
  }
  const Row dates[] = {
      {&afternoon, 0, "yyyy'-'MM'-'dd", "2024-03-05"},
      {&afternoon, 0, "d/M/yy", "5/3/24"},
      {&afternoon, 0, "dddd, MMMM d", "Tuesday, March 5"},
      {&afternoon, 0, "ddd MMM", "Tue Mar"},
      {&midnight, 0, "yyyy'-'MM'-'dd", "1999-12-31"},
  };
  for (const auto& row : dates) {
    SCOPED_TRACE(row.picture);
    char buffer[32];
    int written = GetDateFormatA(LOCALE_SYSTEM_DEFAULT, row.flags, row.time, row.picture, buffer, sizeof(buffer));
    EXPECT_EQ(written, static_cast<int>(strlen(row.text)) + 1);
    EXPECT_STREQ(buffer, row.text);
  }
}

TEST(Win32TimeFormat, BufferSizes) {
  SYSTEMTIME time{2024, 3, 0, 5, 14, 7, 9, 0};
  char buffer[9];
  EXPECT_EQ(GetTimeFormatA(0, 0, &time, "HH':'mm':'ss", nullptr, 0), 9);  // size only
  EXPECT_EQ(GetTimeFormatA(0, 0, &time, "HH':'mm':'ss", buffer, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetTimeFormatA(0, 0, &time, "HH':'mm':'ss", buffer, 9), 9);
  SYSTEMTIME bad{2024, 13, 0, 5, 25, 0, 0, 0};
  EXPECT_EQ(GetTimeFormatA(0, 0, &bad, "HH", buffer, 9), 0);
  EXPECT_EQ(GetDateFormatA(0, 0, &bad, "MM", buffer, 9), 0);
  // Without a time: now.
  EXPECT_EQ(GetDateFormatA(0, 0, nullptr, "yyyy'-'MM'-'dd", buffer, sizeof(buffer)), 0);  // 11 needed
  char date[16];
  EXPECT_EQ(GetDateFormatA(0, 0, nullptr, "yyyy'-'MM'-'dd", date, sizeof(date)), 11);
}

TEST(Win32Guid, RandomVersionFour) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    GUID guid{};
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    EXPECT_EQ(guid.Data3 & 0xF000, 0x4000);
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    seen.insert(std::string(reinterpret_cast<const char*>(&guid), sizeof(guid)));
  }
  EXPECT_EQ(seen.size(), 200u);
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}
