// The command-line conventions that every program of ours keeps: --help on
// stdout with exit 0, --version, an unknown option named on one line with
// exit 2 -- checked on the programs themselves, and on the shared reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "ZelvoCommandLine.h"
#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"

namespace {

struct Program {
  const char* name;
  const char* path;
  const char* knownOption;  // an option of its own that is not refused; nullptr: none
};

const Program kPrograms[] = {
    {"ZelvoViewer", VIEWER_PROGRAM, nullptr},
    {"zelvoreg", ZELVOREG_PROGRAM, "--dword"},
    {"zlvproject", ZLVPROJECT_PROGRAM, "--wrap"},
    {"zelvohost", ZELVOHOST_PROGRAM, nullptr},
    {"zlvdemo", ZLVDEMO_PROGRAM, nullptr},
    {"zlvbundle", ZLVBUNDLE_PROGRAM, "--type"},
    {"Zelvo3DExe", PUBLISHER_PROGRAM, nullptr},
};

const Program& Named(std::string_view name) {
  for (const Program& p : kPrograms)
    if (name == p.name) return p;
  throw std::invalid_argument("no such program");
}

zelvo_test::RunResult RunIt(const Program& p, const std::vector<std::string>& args) {
  zelvo_test::TempFolder work;
  // Nothing of a real run may happen: no registry, no engine, no window.
  return zelvo_test::Run(p.path, args, work.Path(),
                         {{"ZELVO_HEADLESS", "1"}, {"ZELVO_FRAMES", "1"}, {"ZELVO_REGISTRY", work / "registry"}}, 20);
}

}  // namespace

TEST(CommandLine, EveryProgramKeepsTheConventions) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const auto help = RunIt(p, {"--help"});
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_EQ(help.output.rfind("usage: ", 0), 0u) << help.output;

    const auto version = RunIt(p, {"--version"});
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output, std::string(p.name) + " 1.20.000\n");

    const auto unknown = RunIt(p, {"--bogus"});
    EXPECT_EQ(unknown.exitCode, 2) << unknown.output;
    EXPECT_EQ(unknown.output, std::string(p.name) + ": unknown option '--bogus' (see " + p.name + " --help)\n");

    // --help wins wherever it stands, also after an unknown option.
    EXPECT_EQ(RunIt(p, {"--bogus", "-h"}).exitCode, 0);
  }
}

TEST(CommandLine, OptionsAreToldFromValues) {
  struct Case {
    const char* arg;
    bool option;
  };
  const Case cases[] = {{"--x", true}, {"-x", true}, {"-", false}, {"-5", false}, {"-0.5", false},
                        {"-5x", true}, {"x", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(zelvo_cli::LooksLikeOption(c.arg), c.option) << c.arg;

  char name[] = "p", known[] = "--wrap", stop[] = "--", after[] = "--later";
  char* argv[] = {name, known, stop, after};
  EXPECT_EQ(zelvo_cli::StandardOptions(4, argv, "p", "usage: p\n", {"--wrap"}), -1);
  EXPECT_EQ(zelvo_cli::StandardOptions(2, argv, "p", "usage: p\n"), 2);
}

TEST(CommandLine, RegistryToolNamesTheCause) {
  const Program& zelvoreg = Named("zelvoreg");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;
  };
  const Case cases[] = {
      {{"get", "HKCU\\Software\\Nothing", "Value"}, 1, "zelvoreg: cannot open the key: no such key\n"},
      {{"set", "HKCU\\Software\\Zelvo3D", "Count", "--dword", "12x"}, 2, "zelvoreg: not a 32-bit number: 12x\n"},
  };
  for (const Case& c : cases) {
    const auto run = RunIt(zelvoreg, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(run.output, c.output);
  }
}

// The tools say what is wrong with what they were given, with the system's cause.
TEST(CommandLine, ToolsNameTheCause) {
  zelvo_test::TempFolder work;
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    std::string output;
  };
  const std::string folder = work.Path();
  work.Write("red.txt", "\x1B[31mred\x07\n");
  work.Write("nested/keep.txt", "");
  const Case cases[] = {
      {"zlvdemo", {folder}, 1, "zlvdemo: " + folder + " is not an install folder (no Tessary.dll and channels/ in it)\n"},
      {"zlvbundle", {"project", folder + "/nothing", folder + "/out", folder, folder + "/Demo.zlv"}, 1,
       "zlvbundle: cannot read " + folder + "/Demo.zlv: No such file or directory\n"},
      {"zlvbundle", {"project", "p", "o", "i"}, 2, ""},
      // Numbers: the publisher runs the types 1, 2, 5 and 6 only; nothing is written.
      {"zlvbundle", {"project", folder + "/nothing", folder + "/out", folder, folder + "/Demo.zlv", "--type", "9"}, 1,
       "zlvbundle: --type takes 1 (run), 2 (install), 5 (screen saver) or 6 (WinAmp plug-in), not '9'\n"},
      {"zlvbundle", {"project", folder + "/nothing", folder + "/out", folder, folder + "/Demo.zlv", "--type", "abc"}, 1,
       "zlvbundle: --type takes a number from 0 to 4294967295, not 'abc'\n"},
      {"zlvbundle", {"project", folder + "/nothing", folder + "/out", folder, folder + "/Demo.zlv", "--run-after",
                     "256"}, 1, "zlvbundle: --run-after takes a number from 0 to 255, not '256'\n"},
      {"zlvbundle", {"project", folder + "/nothing", folder + "/out", folder, folder + "/Demo.zlv", "--level", "10"},
       1, "zlvbundle: --level takes a number from 0 to 9, not '10'\n"},
      // A description's bytes reach the terminal escaped; a folder is named as one.
      {"zlvproject", {folder + "/red.txt", folder + "/out"}, 1,
       "zlvproject: " + folder + "/red.txt: line 1: unknown item '\\x1B[31mred\\x07'\n"},
      {"zlvproject", {folder + "/nested", folder + "/out"}, 1,
       "zlvproject: " + folder + "/nested: cannot read " + folder + "/nested: it is a folder\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const auto run = RunIt(Named(c.program), c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (!c.output.empty()) {
      EXPECT_EQ(run.output, c.output);
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/out"));
  }
}

// The demo script builds with JOBS compilers, as the other scripts do, and
// refuses a JOBS that is no count. Run in a copy of its tree whose deps.sh,
// cmake and demo runner only record what they are asked.
TEST(CommandLine, DemoScriptBuildsWithJobs) {
  zelvo_test::TempFolder tree;
  std::filesystem::create_directories(tree / "scripts");
  std::filesystem::copy_file(DEMO_SCRIPT, tree / "scripts/demo.sh");
  tree.Write("scripts/deps.sh", "#!/bin/sh\n");
  tree.Write("tools/zlvdemo/run_demo.sh", "exit 0\n");
  tree.Write("bin/cmake", "#!/bin/sh\necho \"cmake $*\" >> \"$(dirname \"$0\")/../calls\"\n");
  for (const char* script : {"scripts/deps.sh", "bin/cmake"})
    std::filesystem::permissions(tree / script, std::filesystem::perms::owner_all);
  const std::string path = (tree / "bin") + ":" + std::getenv("PATH");
  struct Case {
    const char* jobs;
    int exitCode;
    std::string output;
    std::string build;  // the build's command line; empty: no build
  };
  const Case cases[] = {
      {"3", 0, "", "cmake --build --preset default -j 3 --target ZelvoViewer zelvoreg zlvdemo_project"},
      {"many", 2, "demo.sh: JOBS must be a whole number above 0, not 'many'\n", ""},
      {"0", 2, "demo.sh: JOBS must be a whole number above 0, not '0'\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobs);
    std::filesystem::remove(tree / "calls");
    const auto run = zelvo_test::Run("/bin/bash", {tree / "scripts/demo.sh"}, tree.Path(),
                                     {{"JOBS", c.jobs}, {"PATH", path}, {"DISPLAY", "x"}, {"ZELVO_FRAMES", "1"}}, 20);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (!c.output.empty()) {
      EXPECT_EQ(run.output, c.output);
    }
    std::string build;
    for (const std::string& line : zelvo_test::Lines(tree.Read("calls")))
      if (line.rfind("cmake --build", 0) == 0) build = line;
    EXPECT_EQ(build, c.build);
  }
}
