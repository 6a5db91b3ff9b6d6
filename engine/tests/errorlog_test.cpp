/*
 * Tests the sink that writes engine debug messages to error.log in the install folder and shows
 * box messages. Each test uses a temporary registry and install folder. When a sink is built, the
 * WriteErrorLog value under the key decides whether it logs, and an absent or unreadable value is
 * rewritten as "No". Each line gets a timestamp from a clock that can be replaced and a prefix set
 * by the message type. If the install folder cannot be written, lines go to a state folder taken
 * from XDG_STATE_HOME or HOME. Forked processes check that lines appended at the same time stay
 * whole.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "EngineInterface.h"
#include "ErrorLogOutPut.h"
#include "TestSupport.h"
#include "win32_ext.h"

namespace {

// The sink reads WriteErrorLog under this key through the engine's GetRegData.
constexpr const char* kKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

class ErrorLogTest : public ::testing::Test {
 protected:
  // No InitEngine is needed: the sink only uses the install folder and key. Box records are
  // cleared so each test counts only its own boxes.
  void SetUp() override {
    win32::SetRegistryFolder(registry.Posix());
    engine.ext->SetInstallDir(install.Windows().c_str());
    engine.ext->SetZelvo3DRegKey(kKey);
    // Message boxes are recorded, not shown, so tests can inspect them.
    win32::ClearMessageBoxRecords();
  }

  // Writes WriteErrorLog directly, so a test can store any type or size, including text without
  // its ending.
  void SetValue(DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "WriteErrorLog", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // size + 1 stores the text together with its ending.
  void SetText(const std::string& text) { SetValue(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1)); }

  // Reads back through the engine. "<unreadable>" marks a refused read.
  std::string StoredValue() {
    char value[200] = {};
    return engine.ext->GetRegData("WriteErrorLog", value, sizeof value) ? value : "<unreadable>";
  }

  std::string LogFile() {
    std::ifstream in(install.Posix() + "/error.log", std::ios::binary);
    if (!in) return "<none>";
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Builds one message of the given type and passes it to the sink.
  static void Send(ErrorLogOutPut& sink, int type, const char* text) {
    DebugMessage message;
    message.SetDebugMessage(text);
    message.SetMessageType(type);
    sink.ShowDebugMessage(&message);
  }

  TempFolder registry, install;
  EngineInterface engine;
};

// The value is read when the sink is built: absent means off, and "No" is then stored.
TEST_F(ErrorLogTest, MissingValueIsWrittenAsNoAndLogsNothing) {
  ErrorLogOutPut sink(&engine);
  EXPECT_FALSE(sink.GetWriteLog());
  EXPECT_EQ(StoredValue(), "No");
  Send(sink, NVK_MESSAGE_ERROR, "dropped");
  EXPECT_EQ(LogFile(), "<none>");
}

// Only "no", in any case, turns the log off; empty and "No " with a trailing space both turn it
// on. 98 characters are read, but 99 are too long and count as off.
TEST_F(ErrorLogTest, ValueSwitchesTheLog) {
  struct Case {
    std::string value;
    bool on;
  } cases[] = {{"yes", true}, {"1", true}, {"", true}, {"NO", false}, {"no", false}, {"No ", true},
               {std::string(98, 'y'), true}, {std::string(99, 'y'), false}};
  // A new sink is built for each value, because the value is read only at construction.
  for (const Case& c : cases) {
    SetText(c.value);
    ErrorLogOutPut sink(&engine);
    EXPECT_EQ(sink.GetWriteLog(), c.on) << "value '" << c.value << "'";
  }
  // Too long to read: replaced by "No".
  EXPECT_EQ(StoredValue(), "No");
}

// Three bytes for "Yes" and two for "No": a REG_SZ without its ending is still read as that text.
TEST_F(ErrorLogTest, ValueWithoutItsEndingIsRead) {
  SetValue(REG_SZ, "Yes", 3);
  ErrorLogOutPut on(&engine);
  EXPECT_TRUE(on.GetWriteLog());
  SetValue(REG_SZ, "No", 2);
  ErrorLogOutPut off(&engine);
  EXPECT_FALSE(off.GetWriteLog());
}

// A value of another type counts as off and is overwritten with text.
TEST_F(ErrorLogTest, ValueOfAnotherTypeIsReplacedByNo) {
  const DWORD one = 1;
  SetValue(REG_DWORD, &one, sizeof one);
  ErrorLogOutPut sink(&engine);
  EXPECT_FALSE(sink.GetWriteLog());
  EXPECT_EQ(StoredValue(), "No");
}

// With no interface there is no folder or key, so nothing is logged, but the box is still shown.
TEST_F(ErrorLogTest, WithoutAnInterfaceTheLogIsOff) {
  ErrorLogOutPut sink(nullptr);
  EXPECT_FALSE(sink.GetWriteLog());
  Send(sink, NVK_MESSAGE_BOX, "still boxed");
  ASSERT_EQ(win32::MessageBoxRecords().size(), 1u);
}

// The clock the sink reads in the stamp tests.
SYSTEMTIME fixedTime{};
// Fills in the time the sink stamps a line with, taken from fixedTime.
void FixedClock(SYSTEMTIME* time) { *time = fixedTime; }

// Lines are appended after the existing content. Milliseconds are dropped, so 23:59:59.999 prints
// as 23:59:59. Info's prefix is padded to the others' width, and the box type and unknown types
// get no prefix.
TEST_F(ErrorLogTest, LinesAreAppendedWithDateTimeAndPrefix) {
  {
    std::ofstream existing(install.Posix() + "/error.log", std::ios::binary);
    existing << "earlier\r\n";
  }
  SetText("Yes");
  ErrorLogOutPut sink(&engine);
  sink.SetClock(FixedClock);
  struct Case {
    SYSTEMTIME time;  // year, month, weekday, day, hour, minute, second, ms
    int type;
    const char* text;
    const char* line;
  } cases[] = {
      {{2026, 3, 0, 7, 9, 5, 2, 0}, NVK_MESSAGE_DEBUG, "d", "2026-03-07 09:05:02 Debug: d\r\n"},
      {{2026, 12, 0, 31, 23, 59, 59, 999}, NVK_MESSAGE_ERROR, "e", "2026-12-31 23:59:59 Error: e\r\n"},
      {{2001, 1, 0, 1, 0, 0, 0, 0}, NVK_MESSAGE_INFO, "i", "2001-01-01 00:00:00 Info : i\r\n"},
      {{2026, 7, 0, 15, 13, 4, 5, 0}, NVK_MESSAGE_BOX, "m", "2026-07-15 13:04:05 m\r\n"},
      {{2026, 7, 0, 15, 12, 0, 0, 0}, 7, "other", "2026-07-15 12:00:00 other\r\n"},
  };
  // The file written before the sink existed must stay at the start.
  std::string expected = "earlier\r\n";
  for (const Case& c : cases) {
    // Set before each Send, because the clock is read when the line is written.
    fixedTime = c.time;
    Send(sink, c.type, c.text);
    expected += c.line;
  }
  EXPECT_EQ(LogFile(), expected);
  // Only the box type shows a box: captioned "Message", with no owner window.
  auto boxes = win32::MessageBoxRecords();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "m");
  EXPECT_EQ(boxes[0].caption, "Message");
  EXPECT_EQ(boxes[0].owner, nullptr);
}

// Without SetClock the real time is used, so only the shape of the stamp is checked.
TEST_F(ErrorLogTest, LinesCarryTheCurrentTimeByDefault) {
  SetText("Yes");
  ErrorLogOutPut sink(&engine);
  Send(sink, NVK_MESSAGE_ERROR, "now");
  const std::regex expected(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Error: now\r\n)");
  EXPECT_TRUE(std::regex_match(LogFile(), expected)) << LogFile();
}

// With no install folder the log is off instead of being written at the root, and the stored Yes
// is left alone.
TEST_F(ErrorLogTest, EmptyInstallFolderTurnsTheLogOff) {
  SetText("Yes");
  EngineInterface bare;
  bare.ext->SetZelvo3DRegKey(kKey);
  // A root error.log may already exist, so only a change in its presence would count.
  const bool rootLogBefore = std::filesystem::exists("/error.log");
  ErrorLogOutPut sink(&bare);
  EXPECT_FALSE(sink.GetWriteLog());
  Send(sink, NVK_MESSAGE_BOX, "boxed");
  EXPECT_EQ(std::filesystem::exists("/error.log"), rootLogBefore);
  EXPECT_EQ(win32::MessageBoxRecords().size(), 1u);
  EXPECT_EQ(StoredValue(), "Yes") << "the value is left as it is";
}

// The box does not depend on the log switch.
TEST_F(ErrorLogTest, MessageBoxIsShownWithTheLogOff) {
  SetText("No");
  ErrorLogOutPut sink(&engine);
  Send(sink, NVK_MESSAGE_BOX, "shown");
  EXPECT_EQ(LogFile(), "<none>");
  ASSERT_EQ(win32::MessageBoxRecords().size(), 1u);
  EXPECT_EQ(win32::MessageBoxRecords()[0].caption, "Message");
}

// SetUseDebug(false) silences both the log and the box.
TEST_F(ErrorLogTest, SwitchedOffSinkIgnoresEverything) {
  SetText("Yes");
  ErrorLogOutPut sink(&engine);
  sink.SetUseDebug(false);
  Send(sink, NVK_MESSAGE_ERROR, "e");
  Send(sink, NVK_MESSAGE_BOX, "m");
  EXPECT_EQ(LogFile(), "<none>");
  EXPECT_TRUE(win32::MessageBoxRecords().empty());
  // A null message and an empty message only need to return.
  sink.ShowDebugMessage(nullptr);
  DebugMessage empty;
  sink.ShowDebugMessage(&empty);
}

// An install folder that cannot be written: the lines go to the user's state
// folder, said once on stderr, and the box still shows.
TEST_F(ErrorLogTest, UnwritableInstallFolderLogsToTheStateFolder) {
  struct Case {
    const char* name;
    std::string folder;  // install folder, POSIX form
    bool readOnly;
  };
  // A plain file stands where a folder would be, for the second case.
  std::ofstream(install.Posix() + "/a-file") << "x";
  const Case cases[] = {
      {"missing folder", install.Posix() + "/missing", false},
      {"a file where the folder should be", install.Posix() + "/a-file/sub", false},
      {"read-only folder", install.Posix() + "/locked", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.readOnly) {
      if (geteuid() == 0) continue;  // root writes into read-only folders
      std::filesystem::create_directory(c.folder);
      // Owner read and execute only, so the folder can be listed but not written to.
      std::filesystem::permissions(c.folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    TempFolder state;
    // XDG_STATE_HOME is pointed at a fresh folder and restored afterwards.
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_STATE_HOME", state.Posix().c_str(), 1);
    SetText("Yes");
    engine.ext->SetInstallDir(win32::ToWindowsPath(c.folder).c_str());
    win32::ClearMessageBoxRecords();
    ErrorLogOutPut sink(&engine);
    // Capture starts after the sink is built, so the notice must come at the first failed write,
    // not at construction.
    testing::internal::CaptureStderr();
    Send(sink, NVK_MESSAGE_ERROR, "first");
    Send(sink, NVK_MESSAGE_BOX, "m");
    const std::string said = testing::internal::GetCapturedStderr();
    if (before)
      setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    // Write access is restored so the temporary folder can be removed.
    if (c.readOnly)
      std::filesystem::permissions(c.folder, std::filesystem::perms::owner_all);

    EXPECT_EQ(win32::MessageBoxRecords().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(c.folder + "/error.log"));
    std::ifstream in(state.Posix() + "/zelvo3d/error.log", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // Stamps vary between runs, so only the text after each one is matched.
    EXPECT_TRUE(std::regex_match(all.str(), std::regex("[^\\r]* Error: first\r\n[^\\r]* m\r\n"))) << all.str();
    // Said once, not for every line (the second line is the box's own).
    EXPECT_EQ(said, "Zelvo3D: the install folder cannot be written; the error log is " + state.Posix() +
                        "/zelvo3d/error.log\nMessage: m\n");
  }
}

// The subfolder goes under XDG_STATE_HOME when it is an absolute path, otherwise under
// HOME/.local/state. It is empty when neither can be used.
TEST_F(ErrorLogTest, StateFolderFollowsTheEnvironment) {
  struct Case {
    const char* state;  // nullptr: unset
    const char* home;
    std::string expected;
  };
  const Case cases[] = {
      {"/s", "/h", "/s/zelvo3d"},
      {nullptr, "/h", "/h/.local/state/zelvo3d"},
      {"relative", "/h", "/h/.local/state/zelvo3d"},  // only an absolute path counts
      {nullptr, nullptr, ""},
  };
  // Both variables are saved here and set back or unset after the cases.
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string savedState = state ? state : "", savedHome = home ? home : "";
  for (const Case& c : cases) {
    c.state ? setenv("XDG_STATE_HOME", c.state, 1) : unsetenv("XDG_STATE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    // StateFolder is static, so no sink or engine is needed.
    EXPECT_EQ(ErrorLogOutPut::StateFolder(), c.expected);
  }
  state ? setenv("XDG_STATE_HOME", savedState.c_str(), 1) : unsetenv("XDG_STATE_HOME");
  home ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

// Two processes logging at once: every line of both arrives whole, none is
// written over by the other.
TEST_F(ErrorLogTest, TwoProcessesAppendWithoutLosingLines) {
  // The log is on before the sink is built; each forked child writes through its own copy of it.
  SetText("Yes");
  ErrorLogOutPut sink(&engine);
  constexpr int kLines = 1500;
  int start[2];
  // The children wait on this pipe, and closing the write end releases them both at once.
  ASSERT_EQ(pipe(start), 0);
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      // Each child closes its own copy of the write end, or its read would never reach end of
      // file.
      close(start[1]);
      char go;
      if (read(start[0], &go, 1) != 0) _exit(2);  // end of file: the parent closed the pipe
      for (int n = 0; n < kLines; ++n) {
        const std::string text = "process " + std::to_string(child) + " line " + std::to_string(n);
        Send(sink, NVK_MESSAGE_ERROR, text.c_str());
      }
      // _exit ends the child without exit handlers, leaving teardown to the parent.
      _exit(0);
    }
  }
  close(start[0]);
  // The parent's copies are closed only after both forks, so neither child starts early.
  close(start[1]);  // both children start together
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::set<std::string> seen;
  std::istringstream lines(LogFile());
  // getline splits on \n, so each line keeps its \r, which the pattern requires. The captured text
  // is unique per process and line.
  const std::regex whole(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Error: (process \d line \d+)\r)");
  int broken = 0;
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, whole))
      seen.insert(match[1]);
    else
      ++broken;
  }
  // 3000 distinct lines with none broken means no line was lost or overwritten.
  EXPECT_EQ(broken, 0);
  EXPECT_EQ(seen.size(), 2u * kLines);
}

}  // namespace
