// The viewer program run as a child process over a recording engine module:
// start-up order and texts, registry fallback, the results of LoadProject,
// frames only while active, and the window messages that reach the engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "win32_ext.h"
#include "windows.h"

using namespace zelvo_test;

namespace {

// The key the viewer hands the engine through SetZelvo3DRegKey. It is also the first key searched
// for Install_Path, under the current user and then the local machine.
const char* const kRegKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

std::string Win(const std::string& posix) { return win32::ToWindowsPath(posix); }

// Copies the recording engine under the name the viewer loads. std::filesystem::copy_file throws
// if the target already exists, so each folder gets it once.
void PlaceEngine(const std::string& folder) {
  std::filesystem::copy_file(FAKE_ENGINE, folder + "/tessary.dll");
}

// One viewer run with its own fresh folders. env holds the changes made to the child's
// environment, and Go fills result and log.
struct ViewerRun {
  TempFolder work;      // current folder of the viewer
  TempFolder registry;  // ZELVO_REGISTRY
  std::string program = VIEWER_PROGRAM;
  std::vector<std::string> args{"p.zlv"};
  EnvChanges env;
  RunResult result;
  std::vector<std::string> log;

  ViewerRun() {
    // Headless, with no window, and the frame bound of 3 ends the run by closing the window after
    // three frames.
    env["ZELVO_HEADLESS"] = "1";
    env["ZELVO_REGISTRY"] = registry.Path();
    env["ZELVO_FRAMES"] = "3";
    // std::nullopt removes the variable from the child's environment, so no preset dialog answers
    // reach it.
    env["ZELVO_MSGBOX_ANSWERS"] = std::nullopt;
    // The fake engine writes one line per call or message to this file.
    env["FAKE_ENGINE_LOG"] = work / "calls.log";
    // A viewer copied out of the runtime tree finds the platform layer through
    // the loader's path.
    env["LD_LIBRARY_PATH"] = ZELVO_SYSTEM_DIR;
  }
  // The log is read only after the child has ended, so it is complete.
  void Go() {
    result = zelvo_test::Run(program, args, work.Path(), env);
    log = Lines(work.Read("calls.log"));
  }
  // The log without the window messages.
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& line : log)
      if (line.rfind("message ", 0) != 0) calls.push_back(line);
    return calls;
  }
  // Both match whole lines exactly. Index gives -1 when the line is missing, so the ordering
  // checks below fail instead of passing.
  long Count(const std::string& line) const { return std::count(log.begin(), log.end(), line); }
  long Index(const std::string& line) const {
    auto it = std::find(log.begin(), log.end(), line);
    return it == log.end() ? -1 : static_cast<long>(it - log.begin());
  }
};

// Writes Install_Path under key with the given type, so tests can also store types the viewer must
// skip. The size counts the terminating NUL of the string. An ASSERT failure here leaves only this
// helper; the caller goes on.
void SetValue(HKEY root, const char* key, DWORD type, const std::string& data) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, "Install_Path", 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace

TEST(ViewerRun, StartsTheEngineInOrderRunsFramesAndClosesWithZero) {
  ViewerRun run;
  PlaceEngine(run.work.Path());
  run.Go();
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  std::string folder = Win(run.work.Path());
  // The expected sequence: the engine is set up before LoadProject, then one EngineLoop per frame,
  // and "delete" comes last.
  std::vector<std::string> expected{
      "GetEngineControlInstance",
      "SetInstallDir " + folder,
      std::string("SetZelvo3DRegKey ") + kRegKey,
      "SetCommandLine " + folder + "\\p.zlv",
      "InitEngine START ZelvoViewer",
      "LoadProject 0",
      "window ZelvoViewer 320 256 640 512 headless active",
      "EngineLoop",
      "EngineLoop",
      "EngineLoop",
      "delete",
  };
  // Calls drops the message lines, so message order is checked apart from the calls.
  EXPECT_EQ(run.Calls(), expected) << run.result.output;
  // Shown and activated, then closed by the frame bound: close, destroy.
  long shown = run.Index("message 0018 1 0");
  long activated = run.Index("message 0006 1 0");
  long closed = run.Index("message 0010 0 0");
  long destroyed = run.Index("message 0002 0 0");
  EXPECT_GE(shown, 0);
  EXPECT_GT(activated, shown);
  EXPECT_GT(closed, activated);
  EXPECT_GT(destroyed, closed);
  // A message box shows as a line on the output, so an empty output means no box was shown.
  EXPECT_EQ(run.result.output, "");  // no message box
}

TEST(ViewerRun, ProjectArgumentsAreJoinedAndMadeAbsolute) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;  // "" = no SetCommandLine; "@" stands for the current folder
    std::string file = "";  // made in the current folder first
    int exitCode = 0;
    std::string output = "";
  };
  // Relative names are joined to the Windows form of the current folder with backslashes, and ".."
  // is kept as written. An absolute POSIX path maps to the Z: drive. Two words that name no file
  // end the run with exit code 2.
  const Case cases[] = {
      {{}, ""},
      // Several words are one name with blanks, where such a file is.
      {{"my", "project.zlv"}, "@\\my project.zlv", "my project.zlv"},
      {{"./p.zlv"}, "@\\p.zlv"},
      {{"../p.zlv"}, "@\\..\\p.zlv"},
      {{".hidden.zlv"}, "@\\.hidden.zlv"},
      {{"sub/p.zlv"}, "@\\sub\\p.zlv"},
      {{"/tmp/x.zlv"}, "Z:\\tmp\\x.zlv"},
      // Else they are two projects: refused before anything starts.
      {{"a.zlv", "b.zlv"}, "", "a.zlv", 2,
       "ZelvoViewer: one project at a time: no file is named 'a.zlv b.zlv' (quote a name with blanks)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    ViewerRun run;
    PlaceEngine(run.work.Path());
    if (!c.file.empty()) run.work.Write(c.file, "");
    run.args = c.args;
    run.Go();
    EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.output;
    if (c.exitCode != 0) {
      EXPECT_EQ(run.result.output, c.output);
    }
    std::string line;
    for (const auto& l : run.log)
      if (l.rfind("SetCommandLine ", 0) == 0) line = l.substr(15);
    std::string expected = c.expected;
    // "@\\p.zlv" becomes the Windows path of the current folder followed by "\\p.zlv".
    if (!expected.empty() && expected[0] == '@') expected = Win(run.work.Path()) + expected.substr(1);
    EXPECT_EQ(line, expected) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(ViewerRun, LoadProjectResultsShowTheirBoxAndEnd) {
  struct Case {
    int result;
    std::string box;  // stderr line of the box, "" = none
    int exitCode;
    bool updateStarted;
  };
  // FAKE_ENGINE_RESULT sets what LoadProject returns. Results 1 and 4 show a box and end with 1,
  // result 2 starts the update utility and ends with 1, and result 3 ends with 0 and says nothing.
  // No result runs a frame.
  const Case cases[] = {
      {1,
       "Zelvo3D Viewer: There was an error while starting the project, please try to re-install the Zelvo3D Viewers "
       "package.",
       1, false},
      {2, "", 1, true},
      {3, "", 0, false},
      {4, "Zelvo3D Viewer: There was an error while loading the project some files may have error or where not found",
       1, false},
  };
  const std::string updateLine = "ZelvoUpdate.exe: the Zelvo3D Update & Install utility is not part of this platform.";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    ViewerRun run;
    PlaceEngine(run.work.Path());
    run.env["FAKE_ENGINE_RESULT"] = std::to_string(c.result);
    run.Go();
    EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.output;
    auto out = Lines(run.result.output);
    if (c.box.empty()) {
      // Counts the lines that begin with "Zelvo3D", which is how every box line starts.
      EXPECT_EQ(std::count_if(out.begin(), out.end(), [](auto& l) { return l.find("Zelvo3D") == 0; }), 0)
          << run.result.output;
    } else {
      EXPECT_EQ(out, std::vector<std::string>{c.box});
    }
    // The update line appears exactly once for result 2 and never otherwise.
    EXPECT_EQ(std::count(out.begin(), out.end(), updateLine), c.updateStarted ? 1 : 0) << run.result.output;
    EXPECT_EQ(run.Count("EngineLoop"), 0);
    EXPECT_EQ(run.Count("LoadProject " + std::to_string(c.result)), 1);
    EXPECT_EQ(run.log.empty() ? "" : run.log.back(), "delete");
  }
}

TEST(ViewerRun, UpdateUtilityThatCannotStartIsReported) {
  // A viewer in a folder of its own: no "ZelvoUpdate.exe" beside it.
  TempFolder programs;
  // Copied alone, so nothing named ZelvoUpdate.exe sits beside it. Result 2 then gives the failure
  // line instead of the update line.
  std::filesystem::copy_file(VIEWER_PROGRAM, programs / "ZelvoViewer");
  ViewerRun run;
  run.program = programs / "ZelvoViewer";
  PlaceEngine(run.work.Path());
  run.env["FAKE_ENGINE_RESULT"] = "2";
  run.Go();
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(Lines(run.result.output),
            std::vector<std::string>{"Zelvo3D Update & Install: Zelvo3D Update & Install utility failed to load"});
}

TEST(ViewerRun, InstallPathComesFromTheRegistryPlacesInOrder) {
  const char* viewers = kRegKey;
  const char* zelvo = "SOFTWARE\\Norvik\\Zelvo3D\\1.20.000";
  struct Value {
    HKEY root;
    const char* key;
    DWORD type;
    char folder;  // 'A'..'D'
  };
  struct Case {
    const char* name;
    std::vector<Value> values;
    char expected;  // folder handed to SetInstallDir ('P': the program's own); 0 = no engine
    int exitCode;
    bool engineBesideProgram = false;
  };
  // The places are tried in this order: current-user viewers key, local-machine viewers key, then
  // the engine key. Only REG_SZ values count. The first value found decides the folder, even when
  // that folder has no engine, and the program's own folder is used only when that folder has no
  // engine. With neither, the window opens without an engine, and with no value and no engine the
  // run ends with 1.
  const Case cases[] = {
      {"all three: current user first",
       {{HKEY_CURRENT_USER, viewers, REG_SZ, 'A'},
        {HKEY_LOCAL_MACHINE, viewers, REG_SZ, 'B'},
        {HKEY_LOCAL_MACHINE, zelvo, REG_SZ, 'C'}},
       'A', 0},
      {"local machine viewers key", {{HKEY_LOCAL_MACHINE, viewers, REG_SZ, 'B'}, {HKEY_LOCAL_MACHINE, zelvo, REG_SZ, 'C'}}, 'B', 0},
      {"engine key last", {{HKEY_LOCAL_MACHINE, zelvo, REG_SZ, 'C'}}, 'C', 0},
      {"a value of another type is skipped",
       {{HKEY_CURRENT_USER, viewers, REG_EXPAND_SZ, 'A'}, {HKEY_LOCAL_MACHINE, zelvo, REG_SZ, 'C'}}, 'C', 0},
      {"found folder without engine: empty window", {{HKEY_CURRENT_USER, viewers, REG_SZ, 'D'}, {HKEY_LOCAL_MACHINE, zelvo, REG_SZ, 'C'}}, 0, 0},
      {"nothing found", {}, 0, 1},
      {"nothing in the registry: the program's folder", {}, 'P', 0, true},
      {"registered folder without engine: the program's folder", {{HKEY_CURRENT_USER, viewers, REG_SZ, 'D'}}, 'P', 0,
       true},
      {"a registered engine comes before the program's", {{HKEY_LOCAL_MACHINE, zelvo, REG_SZ, 'C'}}, 'C', 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ViewerRun places no engine in the current folder, so any engine the viewer finds comes from
    // the registry or from the program's folder.
    ViewerRun run;  // no engine in the current folder
    std::map<char, std::unique_ptr<TempFolder>> folders;
    // Folders A to C get an engine; D and P do not, unless a case places one beside the program.
    for (char f : {'A', 'B', 'C', 'D', 'P'}) {
      folders[f] = std::make_unique<TempFolder>();
      if (f != 'D' && f != 'P') PlaceEngine(folders[f]->Path());
    }
    // The viewer in a folder of its own, with an engine beside it or none.
    std::filesystem::copy_file(VIEWER_PROGRAM, folders['P']->Path() + "/ZelvoViewer");
    run.program = folders['P']->Path() + "/ZelvoViewer";
    if (c.engineBesideProgram) PlaceEngine(folders['P']->Path());
    // Points this process's registry at the folder the child is given as ZELVO_REGISTRY, so
    // SetValue writes where the viewer reads.
    win32::SetRegistryFolder(run.registry.Path());
    for (const auto& v : c.values) SetValue(v.root, v.key, v.type, Win(folders[v.folder]->Path()));
    run.Go();
    EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.output;
    if (c.expected != 0) {
      ASSERT_GE(run.log.size(), 2u);
      // log[1], because log[0] is always GetEngineControlInstance.
      EXPECT_EQ(run.log[1], "SetInstallDir " + Win(folders[c.expected]->Path()));
      EXPECT_EQ(run.result.output, "");
    } else {
      // An empty log means no engine was ever loaded.
      EXPECT_TRUE(run.log.empty());
    }
    if (c.exitCode == 1) {
      EXPECT_EQ(Lines(run.result.output),
                std::vector<std::string>{"Zelvo3D Viewers registry key not found: It seems that Zelvo3D is not "
                                         "correctly installed, or this viewer is run from the wrong directory."});
    }
  }
}

TEST(ViewerRun, FramesRunOnlyWhileTheWindowIsActive) {
  ViewerRun run;
  PlaceEngine(run.work.Path());
  run.env["ZELVO_FRAMES"] = "6";
  // The fake engine makes the window inactive after two frames and then, with
  // FAKE_ENGINE_REACTIVATE, active again. Reactivation arrives as WM_ACTIVATE with wParam 2,
  // WA_CLICKACTIVE.
  run.env["FAKE_ENGINE_DEACTIVATE_AT"] = "2";
  run.env["FAKE_ENGINE_REACTIVATE"] = "1";
  run.Go();
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  long off = run.Index("message 0006 0 0");
  long wait = run.Index("wait");
  long on = run.Index("message 0006 2 0");
  ASSERT_GE(off, 0);
  ASSERT_GT(on, off);
  // Inactive: the loop waits for the next message instead of running a frame.
  EXPECT_GT(wait, off);
  EXPECT_LT(wait, on);
  for (long i = off; i < on; ++i) EXPECT_NE(run.log[i], "EngineLoop") << i;
  // Exactly the two frames before the deactivation run before it.
  EXPECT_EQ(std::count(run.log.begin(), run.log.begin() + off, "EngineLoop"), 2);
  EXPECT_GE(std::count(run.log.begin() + on, run.log.end(), "EngineLoop"), 1);
  // ZELVO_FRAMES counts the frames run, not the passes spent waiting.
  EXPECT_EQ(std::count(run.log.begin(), run.log.end(), "EngineLoop"), 6);
}

TEST(ViewerRun, EveryWindowMessageReachesTheEngine) {
  ViewerRun run;
  PlaceEngine(run.work.Path());
  run.env["FAKE_ENGINE_POST_AT"] = "1";
  run.Go();
  EXPECT_EQ(run.result.exitCode, 0) << run.result.output;
  // 1966081 is 0x1E0001, the same key lParam as in the SDL event test. 2228236 is 34 * 65536 + 12,
  // that is MAKELPARAM(12, 34). 0407 is WM_USER, 0x400, plus 7.
  const char* expected[] = {
      "message 0018 1 0",              // WM_SHOWWINDOW
      "message 0006 1 0",              // WM_ACTIVATE
      "message 0100 65 1966081",       // WM_KEYDOWN 'A'
      "message 0102 97 1966081",       // WM_CHAR 'a' from TranslateMessage
      "message 0200 1 2228236",        // WM_MOUSEMOVE (12, 34)
      "message 0407 1 2",              // WM_USER + 7
      "message 0010 0 0",              // WM_CLOSE
      "message 0002 0 0",              // WM_DESTROY
      "message 0082 0 0",              // WM_NCDESTROY
  };
  // Each line must come after the one before it; a missing line gives -1 and fails the check.
  long last = -1;
  for (const char* line : expected) {
    long at = run.Index(line);
    EXPECT_GT(at, last) << line;
    last = at;
  }
}

#ifdef ENGINE_LIBRARY
TEST(ViewerRun, WithTheEngineLibraryAProjectThatDoesNotLoadEndsWithItsBox) {
  // The engine library in a folder of its own, so that what it writes stays there.
  ViewerRun run;
  // The channels folder is made beside the engine library before the run.
  std::filesystem::create_directory(run.work / "channels");
  std::filesystem::copy_file(ENGINE_LIBRARY, run.work / "tessary.dll");
  run.args = {"missing.zlv"};
  run.Go();
  EXPECT_EQ(run.result.exitCode, 1);
  EXPECT_EQ(Lines(run.result.output),
            std::vector<std::string>{"Zelvo3D Viewer: There was an error while starting the project, please try to "
                                     "re-install the Zelvo3D Viewers package."});
}
#endif

TEST(ViewerRun, EnvironmentThatCannotBeHonouredIsAClearError) {
  struct Case {
    const char* name;
    EnvChanges env;
    std::string message;  // a line of the output
  };
  const Case cases[] = {
      {"frames not a number", {{"ZELVO_FRAMES", "abc"}},
       "ZelvoViewer: ZELVO_FRAMES must be a whole number above 0, not \"abc\""},
      {"negative frames", {{"ZELVO_FRAMES", "-5"}},
       "ZelvoViewer: ZELVO_FRAMES must be a whole number above 0, not \"-5\""},
      {"frames with a tail", {{"ZELVO_FRAMES", "3x"}},
       "ZelvoViewer: ZELVO_FRAMES must be a whole number above 0, not \"3x\""},
      // A display that names no server: not a window-less run that never ends.
      {"unreachable display",
       {{"ZELVO_HEADLESS", std::nullopt},
        {"DISPLAY", ":87"},
        {"WAYLAND_DISPLAY", std::nullopt},
        // What the session bus keeps after SDL's failed start is not ours.
        {"LSAN_OPTIONS", "suppressions=" LSAN_SUPPRESSIONS}},
       "window layer: cannot open the display \":87\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerRun run;
    PlaceEngine(run.work.Path());
    // Each case's variables override the ViewerRun defaults; std::nullopt removes one from the
    // child's environment.
    for (const auto& [name, value] : c.env) run.env[name] = value;
    run.result = zelvo_test::Run(run.program, run.args, run.work.Path(), run.env, 10);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.output;
    EXPECT_NE(run.result.output.find(c.message), std::string::npos) << run.result.output;
  }
}

TEST(ViewerRun, NoProjectAndNoDialogAnswerIsSaidOnStderr) {
  ViewerRun run;
  PlaceEngine(run.work.Path());
  // Result 3 with no dialog answers set leaves no project, which the viewer states on its output
  // while still ending with 0.
  run.env["FAKE_ENGINE_RESULT"] = "3";
  run.Go();
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_NE(run.result.output.find("ZelvoViewer: no project given and none chosen in the file dialog"),
            std::string::npos)
      << run.result.output;
}
