// Process start of the Windows layer: program resolution, argument quoting,
// folder and environment of the child, exit codes and waits.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "win32_ext.h"
#include "windows.h"

using zelvo_test::TempFolder;

namespace {

// The probe program beside this test program, started by a Windows path.
std::string ProbeWindowsPath() { return win32::ToWindowsPath(PROBE_PROGRAM); }

// What StartAndWait hands back: ok is the CreateProcessA result. When ok is TRUE, both handles in
// pi are already closed, so only the ids in pi are still usable and code holds the child's exit
// code.
struct Started {
  BOOL ok = FALSE;
  PROCESS_INFORMATION pi{};
  DWORD code = 0;
};

// Starts a child, waits with no time limit for it to end, reads its exit code and closes both
// handles. When the start fails it returns at once with ok FALSE and nothing to close. A null env
// makes the child inherit this process's environment, and a null folder gives it this process's
// current folder.
Started StartAndWait(const char* application, std::string commandLine, const char* folder, const char* env) {
  Started s;
  STARTUPINFOA si{};
  // commandLine is taken by value because CreateProcessA wants a writable buffer. An empty one is
  // passed as null, so the program then comes from application alone.
  s.ok = CreateProcessA(application, commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr, FALSE, 0,
                        const_cast<char*>(env), folder, &si, &s.pi);
  if (!s.ok) return s;
  EXPECT_EQ(WaitForSingleObject(s.pi.hProcess, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(s.pi.hProcess, &s.code));
  EXPECT_TRUE(CloseHandle(s.pi.hThread));
  EXPECT_TRUE(CloseHandle(s.pi.hProcess));
  return s;
}

// Builds an ANSI environment block: each NAME=value ends in a NUL and one more NUL ends the block,
// so {"A=1", "B=2"} gives "A=1\0B=2\0\0". An empty list gives a single NUL, which with the
// string's own terminator makes an empty block.
std::string Block(const std::vector<std::string>& vars) {
  std::string block;
  for (const auto& v : vars) block += v + '\0';
  return block + '\0';
}

}  // namespace

TEST(CreateProcess, ArgumentsFollowTheWindowsQuotingRules) {
  TempFolder out;
  struct Case {
    std::string arguments;
    std::string expected;  // each argument followed by "|"
  };
  // The cases follow the Windows splitting rules. Blanks and tabs split arguments outside quotes,
  // and backslashes are literal unless a quote follows. 2n backslashes before a quote give n
  // backslashes and the quote toggles quoting; 2n+1 give n backslashes and a literal quote. Two
  // quotes inside quotes give one quote. Traced: a\\"b c" gives a, one backslash, then the quoted
  // b c, so a\b c.
  const Case cases[] = {
      {"a b", "a|b|"},
      {"  a\t b  ", "a|b|"},
      {R"("a b" c)", "a b|c|"},
      {R"(a\b)", R"(a\b|)"},
      {R"(a\\"b c")", R"(a\b c|)"},
      {R"(a\"b)", R"(a"b|)"},
      {R"("a""b")", R"(a"b|)"},
      {R"("" x)", "|x|"},
      {"$(echo no) ;|&", "$(echo|no)|;|&|"},  // no shell sees them
  };
  // The block replaces the whole environment, so the child sees only PROBE_OUT.
  std::string env = Block({"PROBE_OUT=" + out / "args.txt"});
  for (const auto& c : cases) {
    // The program path is quoted so blanks in it stay one token; it becomes argv[0], which the
    // probe does not write.
    std::string line = "\"" + ProbeWindowsPath() + "\" " + c.arguments;
    Started s = StartAndWait(nullptr, line, nullptr, env.c_str());
    ASSERT_TRUE(s.ok) << c.arguments;
    // The first line holds the arguments, so an empty quoted argument shows as a lone "|" before
    // x.
    EXPECT_EQ(zelvo_test::Lines(out.Read("args.txt"))[0], c.expected) << c.arguments;
  }
}

TEST(CreateProcess, ResolvesTheProgramAndSetsFolderEnvironmentAndExitCode) {
  TempFolder out, folder;
  // PROBE_EXIT=7 makes the probe end with 7, which shows that the exit code reaches
  // GetExitCodeProcess.
  std::string env = Block({"PROBE_OUT=" + out / "run.txt", "PROBE_EXIT=7"});
  std::string folderWin = win32::ToWindowsPath(folder.Path());
  struct Case {
    const char* what;
    const char* application;
    std::string commandLine;
  };
  const std::string probe = ProbeWindowsPath();
  // The probe file has no ".exe" while the command lines add it, so the search must also try the
  // name without it.
  std::string bare = std::filesystem::path(PROBE_PROGRAM).filename().string();
  std::string upper = bare;
  // The cast to unsigned char keeps std::toupper defined for bytes above 127.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const Case cases[] = {
      // A bare name is found in the running program's folder; "X.exe" finds "X".
      {"bare name", nullptr, bare + ".exe one"},
      {"bare name, other case", nullptr, upper + ".EXE one"},
      {"full path", nullptr, probe + " one"},
      {"application name", probe.c_str(), "ignored-program-token one"},
  };
  for (const auto& c : cases) {
    // Removed first so a file left by the previous case cannot make this one pass.
    std::filesystem::remove(out / "run.txt");
    // With an application name, the first command-line token is only argv[0], so
    // "ignored-program-token" is never looked up and never written.
    Started s = StartAndWait(c.application, c.commandLine, folderWin.c_str(), env.c_str());
    ASSERT_TRUE(s.ok) << c.what;
    EXPECT_EQ(s.code, 7u) << c.what;
    auto lines = zelvo_test::Lines(out.Read("run.txt"));
    // Three lines: the arguments, the current folder and the probe's own file.
    ASSERT_EQ(lines.size(), 3u) << c.what;
    EXPECT_EQ(lines[0], "one|") << c.what;
    // The Windows folder given to CreateProcessA must come back as the POSIX path that getcwd
    // reports.
    EXPECT_EQ(lines[1], folder.Path()) << c.what;
  }
}

// A child finds the platform layer of its parent: the system folder joins the
// loader's path once, after what the environment already names.
TEST(CreateProcess, TheLoadersPathNamesTheSystemFolder) {
  TempFolder out;
  char buffer[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(buffer, sizeof buffer), 0u);
  // Converted to POSIX form because the probe writes LD_LIBRARY_PATH exactly as the child sees it.
  const std::string system = win32::ToPosixPath(buffer);
  struct Case {
    const char* what;
    std::vector<std::string> vars;
    std::string expected;
  };
  const Case cases[] = {
      {"unset", {}, system},
      {"empty", {"LD_LIBRARY_PATH="}, system},
      {"other folders", {"LD_LIBRARY_PATH=/a:/b"}, "/a:/b:" + system},
      {"named already", {"LD_LIBRARY_PATH=" + system + ":/a"}, system + ":/a"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> vars = c.vars;
    vars.push_back("PROBE_PATH_OUT=" + out / "path.txt");
    // In the unset case the list holds no LD_LIBRARY_PATH, so whatever the child sees there was
    // added when it started.
    Started s = StartAndWait(ProbeWindowsPath().c_str(), "probe", nullptr, Block(vars).c_str());
    ASSERT_TRUE(s.ok) << c.what;
    EXPECT_EQ(out.Read("path.txt"), c.expected) << c.what;
  }
}

TEST(CreateProcess, AProgramOfTheExactNameWinsOverTheNameWithoutExe) {
  // "probe.exe" in the current folder, "probe" in the running program's folder.
  TempFolder out, folder;
  std::string bare = std::filesystem::path(PROBE_PROGRAM).filename().string();
  // Only the copy ends in ".exe"; the original has no extension, so the third probe line tells
  // which of the two files ran.
  std::filesystem::copy_file(PROBE_PROGRAM, folder / (bare + ".exe"));
  char previous[1000];
  ASSERT_GT(GetCurrentDirectoryA(sizeof(previous), previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(win32::ToWindowsPath(folder.Path()).c_str()));
  std::string env = Block({"PROBE_OUT=" + out / "run.txt"});
  Started s = StartAndWait(nullptr, bare + ".exe", nullptr, env.c_str());
  // The previous folder is restored before any ASSERT can end the test, so later tests run where
  // they started.
  SetCurrentDirectoryA(previous);
  ASSERT_TRUE(s.ok);
  auto lines = zelvo_test::Lines(out.Read("run.txt"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], folder / (bare + ".exe"));
}

TEST(CreateProcess, FailsForMissingProgramsAndFolders) {
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  char missing[] = "no-such-program-here.exe";
  EXPECT_FALSE(CreateProcessA(nullptr, missing, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  // GetLastError is read right after the failing call, before anything else can change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::string line = ProbeWindowsPath();
  // The program exists here; only the folder is missing.
  EXPECT_FALSE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, "Z:\\no\\such\\folder", &si,
                              &pi));
  // A file that is no program is not started either.
  TempFolder folder;
  std::ofstream(folder / "plain.exe") << "text";
  std::string plain = win32::ToWindowsPath(folder / "plain.exe");
  EXPECT_FALSE(CreateProcessA(nullptr, plain.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
}

TEST(CreateProcess, RunningProcessIsStillActiveUntilItEnds) {
  // The child blocks opening a FIFO until the test opens its other end.
  TempFolder folder;
  std::string fifo = folder / "gate";
  // Opening a FIFO for writing blocks until a reader opens it, so the probe's fopen holds the
  // child inside main.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string env = Block({"PROBE_OUT=" + fifo, "PROBE_EXIT=3"});
  std::string line = ProbeWindowsPath();
  STARTUPINFOA si{};
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, env.data(), nullptr, &si, &pi));
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // STILL_ACTIVE is the code reported while the child runs, and for the same reason the
  // zero-timeout waits on both handles must time out.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 0), WAIT_TIMEOUT);
  int reader = open(fifo.c_str(), O_RDONLY);  // lets the child write and end
  ASSERT_GE(reader, 0);
  char buffer[256];
  // Reading until end of file means the child has closed its end, so it is past writing.
  while (read(reader, buffer, sizeof(buffer)) > 0) {
  }
  close(reader);
  // Waits on the thread handle, which is signalled when the child's main thread ends.
  EXPECT_EQ(WaitForSingleObject(pi.hThread, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  // A second close of the same handle fails, and so does reading the exit code through it.
  EXPECT_FALSE(CloseHandle(pi.hProcess));
  EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_TRUE(CloseHandle(pi.hThread));
}
