// The installed runtime as a user gets it: `cmake --install` into a prefix,
// the prefix moved to another folder, and everything run from there without
// the build folder or LD_LIBRARY_PATH; the Debian package made of the same
// tree.
#include <gtest/gtest.h>
#include <string.h>
#include <strings.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"
#include "layout.h"

namespace fs = std::filesystem;
using namespace install_layout;

namespace {

constexpr const char* kViewerKey = "HKCU\\SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

// The core modules that the bundle tool's project mode carries by itself.
const char* const kCoreModules[] = {"FileSaver.dll",
                                    "Directory.dll",
                                    "FileLoader.dll",
                                    "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
                                    "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
                                    "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
                                    "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll"};

bool IsElf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::array<char, 4> magic{};
  return in.read(magic.data(), magic.size()) && magic == std::array<char, 4>{'\x7f', 'E', 'L', 'F'};
}

// Message boxes and the loader's complaints as the programs print them.
std::string Complaints(const std::string& output) {
  std::string found;
  for (const std::string& line : zelvo_test::Lines(output))
    if (line.rfind("Message: ", 0) == 0 || line.rfind("Zelvo3D Viewer: ", 0) == 0 || line.rfind("Error: ", 0) == 0 ||
        line.rfind("P: ", 0) == 0 || line.find("error while loading shared libraries") != std::string::npos)
      found += line + "\n";
  return found;
}

class InstalledTree : public ::testing::Test {
 protected:
  // Installs into one folder and moves the result to another, so that nothing
  // can lean on the place it was installed to.
  void SetUp() override {
    ASSERT_FALSE(temp_.Path().empty());
    const fs::path first = root_ / "installed";
    const zelvo_test::RunResult install =
        zelvo_test::Run(ZELVO_TEST_CMAKE, {"--install", ZELVO_TEST_BUILD_DIR, "--prefix", first.string()},
                        temp_.Path(), Clean(), 120);
    ASSERT_EQ(install.exitCode, 0) << install.output;
    fs::rename(first, prefix_);
    fs::create_directories(third_);
    fs::create_directories(root_ / "tmp");
  }

  zelvo_test::RunResult RunIn(const fs::path& folder, const fs::path& program, const std::vector<std::string>& args,
                              zelvo_test::EnvChanges env = {}) const {
    env.emplace("ZELVO_REGISTRY", (root_ / "registry").string());
    env.emplace("TMPDIR", (root_ / "tmp").string());
    env.emplace("LSAN_OPTIONS", "suppressions=" ZELVO_TEST_LSAN_SUPPRESSIONS);
    return zelvo_test::Run(program.string(), args, folder.string(), Clean(std::move(env)), 120);
  }

  zelvo_test::TempFolder temp_;
  fs::path root_ = temp_.Path();
  fs::path prefix_ = root_ / "moved";
  fs::path runtime_ = prefix_ / "lib" / "zelvo3d";
  fs::path third_ = root_ / "elsewhere";
};

TEST_F(InstalledTree, LaysOutTheProgramsModulesLaunchersAndDesktopFiles) {
  for (const char* path : kLayout) EXPECT_TRUE(fs::exists(prefix_ / path)) << path;
  EXPECT_FALSE(fs::exists(prefix_ / kTestModule));
  for (const char* launcher : {"zelvoviewer", "zelvoreg", "zlvbundle", "zlvproject"})
    EXPECT_NE(fs::status(prefix_ / "bin" / launcher).permissions() & fs::perms::owner_exec, fs::perms::none)
        << launcher;
}

// Every RUNPATH is relative to the module, apart from the runtime's installed
// location, and the loader finds every library without help.
TEST_F(InstalledTree, EveryProgramAndModuleFindsItsLibrariesWithoutTheBuildFolder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(runtime_))
    if (entry.is_regular_file() && IsElf(entry.path())) files.push_back(entry.path().string());
  ASSERT_GT(files.size(), 40u) << "programs and modules of the install folder";

  std::vector<std::string> args{"readelf", "-d"};
  args.insert(args.end(), files.begin(), files.end());
  const auto dynamic = zelvo_test::Run("/usr/bin/env", args, third_.string(), Clean(), 120);
  const std::regex runpath(R"(\(RUNPATH\)\s+Library runpath: \[([^\]]*)\])");
  std::string file;
  int runpaths = 0;
  for (const std::string& line : zelvo_test::Lines(dynamic.output)) {
    if (line.rfind("File: ", 0) == 0) file = line.substr(6);
    std::smatch match;
    if (!std::regex_search(line, match, runpath)) continue;
    ++runpaths;
    std::istringstream entries(match[1].str());
    for (std::string dir; std::getline(entries, dir, ':');)
      EXPECT_TRUE(dir.rfind("$ORIGIN", 0) == 0 || dir == ZELVO_TEST_INSTALLED_SYSTEM_DIR) << file << ": " << dir;
  }
  EXPECT_EQ(runpaths, static_cast<int>(files.size())) << dynamic.output;

  args = {"ldd"};
  args.insert(args.end(), files.begin(), files.end());
  const auto ldd = zelvo_test::Run("/usr/bin/env", args, third_.string(), Clean(), 120);
  EXPECT_EQ(ldd.exitCode, 0) << ldd.output;
  const std::regex resolved(R"(^\s+(\S+) => (\S+))");
  for (const std::string& line : zelvo_test::Lines(ldd.output)) {
    if (!line.empty() && line[0] != '\t' && line.back() == ':') file = line.substr(0, line.size() - 1);
    EXPECT_EQ(line.find("not found"), std::string::npos) << file << ": " << line;
    EXPECT_EQ(line.find(ZELVO_INSTALL_DIR), std::string::npos) << file << ": " << line;
    // The runtime's own libraries come from the moved tree.
    std::smatch match;
    if (std::regex_search(line, match, resolved) &&
        (match[1].str().rfind("libzelvo_", 0) == 0 || strcasestr(match[1].str().c_str(), ".dll") != nullptr)) {
      EXPECT_EQ(match[2].str().rfind(prefix_.string(), 0), 0u) << file << ": " << line;
    }
  }
}

TEST_F(InstalledTree, ViewerRunsTheDemoAndTheRegistryToolSwitchesItsLogOn) {
  const auto set = RunIn(third_, prefix_ / "bin" / "zelvoreg", {"set", kViewerKey, "WriteErrorLog", "Yes"});
  ASSERT_EQ(set.exitCode, 0) << set.output;
  const auto get = RunIn(third_, prefix_ / "bin" / "zelvoreg", {"get", kViewerKey, "WriteErrorLog"});
  EXPECT_EQ(get.exitCode, 0);
  EXPECT_EQ(get.output, "Yes\n");

  const auto viewer = RunIn(third_, prefix_ / "bin" / "zelvoviewer", {(runtime_ / "demo" / "Demo.zlv").string()},
                            {{"ZELVO_FRAMES", "5"}});
  EXPECT_EQ(viewer.exitCode, 0) << viewer.output;
  EXPECT_EQ(Complaints(viewer.output), "");
  // The engine of the moved tree ran the demo's frames and logged them there.
  const std::string log = zelvo_test::TempFolder::ReadFile((runtime_ / "error.log").string());
  EXPECT_NE(log.find("Demo Frame Counter: frames run: 5"), std::string::npos) << log;
}

// A demo published with the installed tools runs from a third folder and from
// the runtime's own folder, through the documented library path: a published
// program never looks for libraries beside itself.
TEST_F(InstalledTree, PublishedDemoRunsFromAThirdFolder) {
  std::vector<std::string> args{"project", (runtime_ / "Zelvo3DExe").string(), "", runtime_.string(),
                                (runtime_ / "demo" / "Demo.zlv").string(), "--checkdx8", "0"};
  for (const auto& entry : fs::directory_iterator(runtime_ / "channels")) {
    bool core = false;
    for (const char* name : kCoreModules) core = core || strcasecmp(entry.path().filename().c_str(), name) == 0;
    if (!core) args.insert(args.end(), {"--channel", entry.path().string()});
  }
  for (const char* data : {"Demo.cgr", "Checker.bmp"}) args.insert(args.end(), {"--data", (runtime_ / "demo" / data).string()});

  struct Row {
    const char* name;
    fs::path published;
    zelvo_test::EnvChanges env;
  };
  const Row rows[] = {
      {"outside the runtime", root_ / "published" / "Demo", {{"LD_LIBRARY_PATH", (runtime_ / "system").string()}}},
      {"in the runtime's folder", runtime_ / "DemoPublished", {{"LD_LIBRARY_PATH", (runtime_ / "system").string()}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::create_directories(row.published.parent_path());
    args[2] = row.published.string();
    const auto bundle = RunIn(third_, prefix_ / "bin" / "zlvbundle", args);
    ASSERT_EQ(bundle.exitCode, 0) << bundle.output;

    fs::remove_all(root_ / "registry");
    zelvo_test::EnvChanges env = row.env;
    env.emplace("ZELVO_FRAMES", "5");
    const auto run = RunIn(third_, row.published, {}, env);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Complaints(run.output), "");
    // Only the viewer's engine notes the log switch under the viewer's key.
    bool viewerStarted = false;
    if (fs::exists(root_ / "registry")) {
      for (const auto& entry : fs::recursive_directory_iterator(root_ / "registry")) {
        if (entry.is_regular_file() &&
            zelvo_test::TempFolder::ReadFile(entry.path().string()).find("WriteErrorLog") != std::string::npos)
          viewerStarted = true;
      }
    }
    EXPECT_TRUE(viewerStarted) << run.output;
    EXPECT_TRUE(fs::is_empty(root_ / "tmp")) << "the run's private folder is removed";
  }
}

TEST_F(InstalledTree, DesktopEntryAndProjectTypeAreValid) {
  const fs::path entry = prefix_ / "share" / "applications" / "zelvo3d-viewer.desktop";
  const std::string text = zelvo_test::TempFolder::ReadFile(entry.string());
  EXPECT_NE(text.find("\nMimeType=application/x-zelvo3d-project;\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=zelvoviewer %f\n"), std::string::npos) << text;

  // The MIME database built from the installed type maps *.zlv to it.
  const fs::path mime = root_ / "mime";
  fs::create_directories(mime / "packages");
  fs::copy_file(prefix_ / "share" / "mime" / "packages" / "zelvo3d.xml", mime / "packages" / "zelvo3d.xml");
  if (fs::exists("/usr/bin/update-mime-database")) {
    const auto update = zelvo_test::Run("/usr/bin/update-mime-database", {mime.string()}, third_.string(), Clean());
    ASSERT_EQ(update.exitCode, 0) << update.output;
    const std::string globs = zelvo_test::TempFolder::ReadFile((mime / "globs2").string());
    EXPECT_NE(globs.find(":application/x-zelvo3d-project:*.zlv"), std::string::npos) << globs;
  }
  if (!fs::exists("/usr/bin/desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
  const auto validate = zelvo_test::Run("/usr/bin/desktop-file-validate", {entry.string()}, third_.string(), Clean());
  EXPECT_EQ(validate.exitCode, 0) << validate.output;
  EXPECT_EQ(validate.output, "");
}

}  // namespace
