// The publisher program with bundles appended: what each bundle makes it
// show, and the run of a whole project from a private temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "RunTestSupport.h"
#include "zelvo_test/time_scale.h"

using namespace runtest;
using zlvbundle::FlagItem;
using zlvbundle::PackedItem;
using zlvbundle::TextItem;
using zlvbundle::U32Item;
using zlvbundle::WrappedItem;

namespace {

struct Result {
  int code = -1;
  std::string errors;  // standard error: the message boxes
};

class Program : public Folder {
 protected:
  // Runs a published program headless with the test folder as temporary folder
  // and a registry of its own; no runtime is installed, so the loader's path
  // names the build's platform layer. launcher: a command that runs it.
  Result Run(const std::string& program, const std::string& more = "", const std::string& launcher = "") {
    const std::string command = "cd '" + dir_.string() + "' && TMPDIR='" + tmp_.string() +
                                "' ZELVO_REGISTRY='" + (dir_ / "registry").string() +
                                "' ZELVO_HEADLESS=1 ZELVO_FRAMES=3 LD_LIBRARY_PATH='" ZELVO_SYSTEM_DIR "' " + more + " " +
                                launcher + " '" + program + "' 2>&1 >/dev/null";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.errors.append(chunk, n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
  std::string Publish(const std::vector<Item>& items) { return Bundle(items, ZELVO_TEST_PUBLISHER); }
  // The viewer's engine notes "WriteErrorLog" under the viewer's key when it
  // starts; the publisher's engine has no key. The registry outlives the run.
  bool ViewerEngineStarted() const {
    const fs::path registry = dir_ / "registry";
    if (!fs::exists(registry)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(registry)) {
      if (!entry.is_regular_file()) continue;
      const Bytes bytes = ReadBytes(entry.path());
      if (std::string(bytes.begin(), bytes.end()).find("WriteErrorLog") != std::string::npos) return true;
    }
    return false;
  }
};

Bytes ScriptViewer() { return Text("#!/bin/sh\nexit 0\n"); }

std::vector<Item> RunStart() {
  return {{"APPDATA", "ProjectType", U32Item(1)},
          {"APPDATA", "ZelvoViewer.exe", PackedItem(ScriptViewer())},
          {"APPDATA", "CheckDx8", FlagItem(0)}};
}

// The start items and the first count core files (of the installed modules).
std::vector<Item> WithCore(size_t count) {
  std::vector<Item> items = RunStart();
  for (size_t i = 0; i < count && i < CoreNames().size(); ++i)
    items.push_back({"APPDATA", CoreNames()[i], PackedItem(ReadBytes(InstalledFile(CoreNames()[i])))});
  if (count > CoreNames().size()) items.push_back({"APPDATA", "ZLVStart.zlv", Sample(100, 1)});
  return items;
}

struct FailureCase {
  std::string label;
  std::function<std::vector<Item>()> items;  // made when the case runs: packing takes time
  std::string errors;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

std::vector<FailureCase> FailureCases() {
  std::vector<FailureCase> cases;
  auto items = [](std::vector<Item> list) { return [list] { return list; }; };
  auto type = [](uint32_t value) { return Item{"APPDATA", "ProjectType", U32Item(value)}; };
  cases.push_back({"NoProjectType", items({}), "Error: Can't find project type\n"});
  cases.push_back({"Type3", items({type(3)}), "Zelvo3DExe: the bundle names no known project type (3)\n"});
  cases.push_back({"Type4", items({type(4)}), "Zelvo3DExe: the bundle names no known project type (4)\n"});
  // The installing modes begin with the same item.
  for (uint32_t installing : {2u, 5u, 6u})
    cases.push_back({"Type" + std::to_string(installing), items({type(installing)}),
                     "Error: Can't find project type CheckDx8\n"});
  cases.push_back({"NoCheckDx8", items({type(1)}), "Error: Can't find project type CheckDx8\n"});
  cases.push_back({"NoViewer", items({type(1), {"APPDATA", "CheckDx8", FlagItem(0)}}), "P: ZelvoViewer.exe not found\n"});
  Bytes damaged = PackedItem(ScriptViewer());
  damaged[3] ^= 0xFF;
  cases.push_back({"DamagedViewer",
                   items({type(1), {"APPDATA", "CheckDx8", FlagItem(0)}, {"APPDATA", "ZelvoViewer.exe", damaged}}),
                   "Error: Error decompress\nP: ZelvoViewer.exe not found\n"});
  const char* coreMessages[] = {"Tessary.dll not found",
                                "FileSaver.dll not found",
                                "Directory.dll not found",
                                "FileLoader.dll not found",
                                "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll not found",
                                "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll not found",
                                "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll not found",
                                "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll not found",
                                "ZLVStart.zlv"};
  for (size_t i = 0; i <= CoreNames().size(); ++i)
    cases.push_back({"MissingCoreFile" + std::to_string(i), [i] { return WithCore(i); },
                     std::string("P: ") + coreMessages[i] + "\n"});
  // An engine library that does not load ends the mode without a message.
  cases.push_back({"EngineDoesNotLoad",
                   [] {
                     std::vector<Item> list = WithCore(CoreNames().size() + 1);
                     list[3].bytes = PackedItem(Text("no library"));
                     return list;
                   },
                   ""});
  // A file loader module that offers no channel type: the engine makes no loader.
  cases.push_back({"NoFileLoaderType",
                   [] {
                     std::vector<Item> list = WithCore(CoreNames().size() + 1);
                     list[6].bytes = PackedItem(Text("no module"));
                     return list;
                   },
                   "P: Can't init fileloader\n"});
  return cases;
}

class Failure : public Program, public ::testing::WithParamInterface<FailureCase> {};

// The message boxes among the standard error lines (the Windows layer's own
// notes on modules that do not load are left out).
std::string MessageBoxLines(const std::string& errors) {
  std::istringstream in(errors);
  std::string line, boxes;
  while (std::getline(in, line))
    if (line.rfind("LoadLibraryA: ", 0) != 0) boxes += line + "\n";
  return boxes;
}

// Every such end is a failure: exit code 1.
TEST_P(Failure, ShowsItsMessageAndLeavesNothingBehind) {
  const Result result = Run(Publish(GetParam().items()));
  EXPECT_EQ(result.code, 1);
  EXPECT_EQ(MessageBoxLines(result.errors), GetParam().errors);
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Failure, ::testing::ValuesIn(FailureCases()),
                         [](const auto& info) { return info.param.label; });

// A project as the authoring side publishes it: the installed viewer, engine
// and core plug-ins, a carried channel plug-in, the project file and its group.
const char kCarried[] = "channels\\EBD84E0B-137A-45E2-A63E-EC1D98852828.dll";  // the file dialog
// The demo project's channel modules: the frame counter, the frame, colour,
// vector and text channels, the device channel, the text output channel, and
// the scene's render, camera, light, light manager, motion, matrix, object,
// surface, mesh data, material and texture channels with the device-use and
// surface bases; the user input, picking and input-device channels.
const char* const kDemoChannels[] = {
    "37D36E80-CBEC-33D3-7716-25713B39E8A6.dll", "2CCC6C4B-CBB0-2B08-886F-E022FACDA322.dll",
    "FAD7A08D-59D4-425F-BB2C-F08CC58B0771.dll", "FFA57F4F-489D-4911-995E-60198C36A168.dll",
    "F80DAE7D-3576-4AA8-8324-53EE776525F3.dll", "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll",
    "4638CF81-2EBC-0A7E-85F6-F4859228288E.dll", "6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16.dll",
    "65819524-2718-B564-DE41-FF67D3C3A65E.dll", "44059029-33CA-6C23-357E-B7731FB3CD80.dll",
    "4F7AB307-997D-7F53-23D3-6CFBE9B0EF0D.dll", "28FC117E-1E12-53B9-F33E-A3C9F6FFC4A2.dll",
    "679587E2-76C8-85C2-5843-9695EA884D3D.dll", "AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B.dll",
    "3B1C5E27-9A4D-4F61-8E2B-7D15C0A9F342.dll", "80C69CBB-DD62-75F4-DA19-B760DB7F8C61.dll",
    "FDBCD104-40E4-9169-23E6-B913D7EA1E07.dll", "A7D23C7E-4914-89FD-CCD3-4F7DBD78570A.dll",
    "E7B19448-70D2-1401-98D3-209AF33B6492.dll", "EC151005-89A7-58AD-F3C8-2DC8A5A03EB9.dll",
    "B5526D38-9EB1-D865-FC3E-F35D686853A5.dll", "9B5F3154-D8E1-E818-7930-7D8CF15ABEE2.dll",
    "C11A9DA7-DA64-E359-B45A-D31DCF92047D.dll"};

std::vector<Item> WholeProject(const fs::path& project, const Bytes& group, const Bytes& viewer) {
  std::vector<Item> items = {{"APPDATA", "ProjectType", U32Item(1)},
                             {"APPDATA", "ZelvoViewer.exe", PackedItem(viewer)},
                             {"APPDATA", "CheckDx8", FlagItem(0)}};
  for (const std::string& name : CoreNames())
    items.push_back({"APPDATA", name, PackedItem(ReadBytes(InstalledFile(name)))});
  items.push_back({"APPDATA", "ZLVStart.zlv", ReadBytes(project)});
  items.push_back({"CHANNELINFO", "ChannelCount", U32Item(1)});
  items.push_back({"CHANNELINFO", "ChannelItemNameID0", TextItem(std::string("\\") + kCarried)});
  items.push_back({"APPDATA", std::string("\\") + kCarried, WrappedItem(ReadBytes(InstalledFile(kCarried)))});
  items.push_back({"CHANNELINFO", "ChannelDLLCount", U32Item(0)});
  items.push_back({"FILEINFO", "FileCount", U32Item(1)});
  items.push_back({"FILEINFO", "ItemNameID0", TextItem("\\start.cgr")});
  items.push_back({"APPDATA", "\\start.cgr", group});
  return items;
}

fs::path WriteProject(const fs::path& dir, bool wrap = false) {
  std::ofstream(dir / "project.txt") << "start-group start.cgr\n";
  const std::string command = std::string(ZELVO_TEST_ZLVPROJECT) + (wrap ? " --wrap" : "") + " '" +
                              (dir / "project.txt").string() + "' '" + (dir / "ZLVStart.zlv").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return dir / "ZLVStart.zlv";
}

void Chunk(Bytes& out, const char* tag, const Bytes& data) {
  out.insert(out.end(), tag, tag + 4);
  const Bytes size = U32Item(static_cast<uint32_t>(data.size()));
  out.insert(out.end(), size.begin(), size.end());
  out.insert(out.end(), data.begin(), data.end());
}

// A group file without channels: magic, slot count 0, start channel 0, no
// parameters, the pool name.
Bytes EmptyGroup() {
  Bytes group = Text("NVKG");
  Chunk(group, "CHCO", U32Item(0));
  Chunk(group, "CHSC", U32Item(0));
  Chunk(group, "CGIC", U32Item(0));
  Chunk(group, "CINA", Bytes{'D', 'e', 'm', 'o', 0});
  return group;
}

// The whole way: the publisher unpacks the project to a private folder, the
// real viewer loads it there (project file and group file wrapped with zlib,
// as the authoring side stores them) and runs frames until the bound closes
// its window; then the folder is gone.
TEST_F(Program, RunsTheProjectInTheViewerAndRemovesTheFolder) {
  const Result result = Run(Publish(WholeProject(WriteProject(dir_, true), WrappedItem(EmptyGroup()),
                                                 ReadBytes(ZELVO_TEST_VIEWER))));
  EXPECT_EQ(result.code, 0);
  // Started, and ended by the frame bound: any other end of the viewer shows a message.
  EXPECT_TRUE(ViewerEngineStarted()) << result.errors;
  EXPECT_EQ(MessageBoxLines(result.errors), "");
  EXPECT_TRUE(Leftovers().empty());
}

// The bundle tool's project mode takes the install folder as it is built.
TEST_F(Program, TheBundleToolMakesARunnablePublisherOfTheInstallFolder) {
  const fs::path project = WriteProject(dir_, true);
  const Bytes group = EmptyGroup();
  std::ofstream(dir_ / "start.cgr", std::ios::binary).write(reinterpret_cast<const char*>(group.data()),
                                                            static_cast<std::streamsize>(group.size()));
  const std::string published = (dir_ / "published").string();
  const std::string command = std::string(ZELVO_TEST_ZLVBUNDLE) + " project '" + ZELVO_TEST_PUBLISHER + "' '" +
                              published + "' '" + ZELVO_INSTALL_DIR + "' '" + project.string() +
                              "' --checkdx8 0 --data '" + (dir_ / "start.cgr").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Result result = Run(published);
  EXPECT_EQ(result.code, 0);
  // Started, and ended by the frame bound: any other end of the viewer shows a message.
  EXPECT_TRUE(ViewerEngineStarted()) << result.errors;
  EXPECT_EQ(MessageBoxLines(result.errors), "");
  EXPECT_TRUE(Leftovers().empty());
}

// The demo project published as the authoring side does it, run by the real
// viewer in the private folder. The viewer writes its error log there, and the
// publisher removes the folder after it: the bundle's "ZelvoViewer.exe" is a
// script that runs the installed viewer, carried beside it as "ZelvoViewer",
// and keeps its log and exit code.
TEST_F(Program, RunsTheDemoProjectFramesInTheRealViewer) {
#ifndef ZELVO_TEST_DEMO
  GTEST_SKIP() << "this build makes no demo project";
#endif
  const fs::path install = ZELVO_INSTALL_DIR;
  const fs::path demo = install / "demo";
  ASSERT_TRUE(fs::exists(demo / "Demo.zlv") && fs::exists(demo / "Demo.cgr")) << "the build makes the demo project";

  // The install folder with the script in the viewer's place.
  const fs::path staged = dir_ / "install";
  fs::create_directories(staged);
  fs::create_symlink(install / "Tessary.dll", staged / "Tessary.dll");
  fs::create_directory_symlink(install / "channels", staged / "channels");
  std::ofstream(staged / "ZelvoViewer") << "#!/bin/sh\n"
                                           "./ZelvoViewer \"$@\"\n"
                                           "code=$?\n"
                                           "cp error.log \"$ZELVO_TEST_LOG\"\n"
                                           "echo $code > \"$ZELVO_TEST_LOG.code\"\n"
                                           "exit $code\n";
  const std::string published = (dir_ / "published").string();
  std::string bundle = std::string(ZELVO_TEST_ZLVBUNDLE) + " project '" + ZELVO_TEST_PUBLISHER + "' '" + published +
                       "' '" + staged.string() + "' '" + (demo / "Demo.zlv").string() + "' --checkdx8 0";
  for (const char* channel : kDemoChannels) bundle += " --channel '" + (install / "channels" / channel).string() + "'";
  bundle += " --module '" + (install / "ZelvoViewer").string() + "' --data '" + (demo / "Demo.cgr").string() +
            "' --data '" + (demo / "Checker.bmp").string() + "'";
  ASSERT_EQ(std::system(bundle.c_str()), 0);

  const std::string logSwitch = "ZELVO_REGISTRY='" + (dir_ / "registry").string() + "' '" + ZELVO_TEST_ZELVOREG +
                                "' set 'HKCU\\SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000' WriteErrorLog Yes";
  ASSERT_EQ(std::system(logSwitch.c_str()), 0);

  const fs::path log = dir_ / "error.log";
  const std::string frames = "30";
  const Result result = Run(published, "ZELVO_FRAMES=" + frames + " ZELVO_TEST_LOG='" + log.string() + "'");
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(MessageBoxLines(result.errors), "");
  const Bytes code = ReadBytes(log.string() + ".code");
  EXPECT_EQ(std::string(code.begin(), code.end()), "0\n") << "the viewer's exit code";
  std::string text;
  for (const uint8_t c : ReadBytes(log))
    if (c != '\r') text += static_cast<char>(c);
  EXPECT_NE(text.find("Demo Frame Counter: first frame, values linked: 2"), std::string::npos) << text;
  EXPECT_NE(text.find("Demo Frame Counter: frames run: " + frames + "\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Texture Channel:"), std::string::npos) << "the carried texture reads\n" << text;
  EXPECT_TRUE(Leftovers().empty());
}

// A start group that does not load is the viewer's to report.
TEST_F(Program, AStartGroupThatDoesNotLoadIsReportedByTheViewer) {
  const Result result = Run(Publish(WholeProject(WriteProject(dir_), Text("no group"), ReadBytes(ZELVO_TEST_VIEWER))));
  EXPECT_EQ(result.code, 1) << "the viewer's failure is the run's";
  EXPECT_EQ(MessageBoxLines(result.errors),
            "Zelvo3D Viewer: There was an error while loading the project some files may have error or where not "
            "found\n");
  EXPECT_TRUE(Leftovers().empty());
}

// A stand-in viewer copies the folder it was started in: every item is there
// as it went into the bundle, the wrapped plug-in unwrapped by the engine.
TEST_F(Program, ExtractsEveryItemByteForByteThroughTheFileLoader) {
  const Bytes viewer = Text("#!/bin/sh\ncp -R . \"$ZELVO_TEST_COPY\"\n");
  const fs::path project = WriteProject(dir_);
  const Bytes group = Sample(5000, 2);
  const fs::path copy = dir_ / "copy";
  const Result result = Run(Publish(WholeProject(project, group, viewer)), "ZELVO_TEST_COPY='" + copy.string() + "'");
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(ReadBytes(copy / "ZelvoViewer.exe"), viewer);
  for (const std::string& name : CoreNames()) {
    std::string relative = name;
    for (char& c : relative)
      if (c == '\\') c = '/';
    EXPECT_EQ(ReadBytes(copy / relative), ReadBytes(InstalledFile(name))) << name;
  }
  EXPECT_EQ(ReadBytes(copy / "channels" / "EBD84E0B-137A-45E2-A63E-EC1D98852828.dll"), ReadBytes(InstalledFile(kCarried)));
  EXPECT_EQ(ReadBytes(copy / "ZLVStart.zlv"), ReadBytes(project));
  EXPECT_EQ(ReadBytes(copy / "start.cgr"), group);
  EXPECT_TRUE(Leftovers().empty());
}

// Without its translator a wrapped plug-in is not written, and the run goes
// on; an item that is not wrapped is written as it is stored.
TEST_F(Program, AWrappedPlugInWithoutItsTranslatorIsNotWritten) {
  const Bytes viewer = Text("#!/bin/sh\ncp -R . \"$ZELVO_TEST_COPY\"\n");
  std::vector<Item> items = WholeProject(WriteProject(dir_), Sample(100, 3), viewer);
  for (Item& item : items)
    if (item.name == "channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll") item.bytes = PackedItem(Text("no translator"));
  const Bytes plain = Sample(3000, 4);
  for (Item& item : items)
    if (item.name == "ChannelDLLCount") item.bytes = U32Item(1);
  items.push_back({"CHANNELINFO", "ChannelDLLItemNameID0", TextItem("\\Plain.dll")});
  items.push_back({"APPDATA", "\\Plain.dll", plain});
  const fs::path copy = dir_ / "copy";
  const Result result = Run(Publish(items), "ZELVO_TEST_COPY='" + copy.string() + "'");
  EXPECT_EQ(MessageBoxLines(result.errors), "");
  EXPECT_TRUE(fs::exists(copy / "ZLVStart.zlv"));
  EXPECT_FALSE(fs::exists(copy / "channels" / "EBD84E0B-137A-45E2-A63E-EC1D98852828.dll"));
  EXPECT_EQ(ReadBytes(copy / "Plain.dll"), plain);
  EXPECT_TRUE(Leftovers().empty());
}

// The program of the publisher alone carries no bundle.
TEST_F(Program, WithoutABundleTheProgramEndsWithOne) {
  const Result result = Run(ZELVO_TEST_PUBLISHER);
  EXPECT_EQ(result.code, 1);
  EXPECT_NE(result.errors.find("Data header not found!"), std::string::npos) << result.errors;
  EXPECT_TRUE(Leftovers().empty());
}

#ifdef ZELVO_TEST_SOURCE_ROOT
// The publishing commands of the README, run from the source folder exactly
// as they stand there: the demo published into one program, then run.
TEST_F(Program, TheReadmePublishingCommandsRunAsWritten) {
  const fs::path root = ZELVO_TEST_SOURCE_ROOT;
  std::ifstream readme(root / "README.md");
  std::vector<std::string> commands;
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## Publishing a project";
    else if (inSection && line.rfind("    ", 0) == 0) commands.push_back(line.substr(4));
  }
  ASSERT_EQ(commands.size(), 2u) << "a command that publishes and one that runs";
  std::istringstream words(commands[0]);
  std::string word, output;
  for (int i = 0; i < 4 && words >> word; ++i) output = word;  // zlvbundle project PUBLISHER OUTPUT
  ASSERT_FALSE(output.empty());

  for (const std::string& command : commands) {
    const std::string line = "cd '" + root.string() + "' && export TMPDIR='" + tmp_.string() +
                             "' ZELVO_REGISTRY='" + (dir_ / "registry").string() +
                             "' ZELVO_HEADLESS=1 ZELVO_FRAMES=3 && " + command + " 2>&1 >/dev/null";
    Result result;
    FILE* pipe = popen(line.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.errors.append(chunk, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << result.errors;
    EXPECT_EQ(MessageBoxLines(result.errors), "") << command;
  }
  EXPECT_TRUE(ViewerEngineStarted());
  EXPECT_TRUE(Leftovers().empty());
  std::error_code error;
  fs::remove(root / output, error);
}
#endif

// The engine's start loads and frees every module of the channels folder to
// ask its type, and the run needs the file channels and the translator again
// right after; the DirectX probe loads and frees the system's modules, and
// what they bring (zlib, through the Direct3D module's PNG library) the file
// loader needs again: each module of a run is loaded once, whatever name it
// is loaded by (the loader's own account of the program alone: the viewer
// here is a script).
TEST_F(Program, ARunLoadsEachModuleOnce) {
  std::vector<Item> items = WholeProject(WriteProject(dir_), EmptyGroup(), ScriptViewer());
  for (Item& item : items)
    if (item.name == "CheckDx8") item.bytes = FlagItem(1);
  const std::string published = Publish(items);
  const fs::path debug = dir_ / "loader";
  fs::create_directories(debug);
  const Result result = Run(published, "LD_DEBUG=files LD_DEBUG_OUTPUT='" + (debug / "ld").string() + "'");
  ASSERT_EQ(result.code, 0) << result.errors;
  EXPECT_EQ(MessageBoxLines(result.errors), "") << "the system's DirectX modules answer the probe";
  std::optional<std::map<std::string, int>> loads = ProgramLoads(debug);
  ASSERT_TRUE(loads.has_value()) << "no account of the program's loads";
  for (const std::string& core : CoreNames())
    EXPECT_EQ((*loads)[Lower(core.substr(core.find_last_of('\\') + 1))], 1) << core;
  for (const char* name : {"d3d8.dll", "libz.so.1"}) EXPECT_EQ((*loads)[name], 1) << name;
  for (const auto& [name, count] : *loads) EXPECT_EQ(count, 1) << name;
}

#ifdef ZELVO_TEST_XVFB
// On a display, a run that shows nothing opens no display: the program's own
// window stays hidden, so neither SDL (nor the X library its video loads)
// nor the dialogs' toolkit is loaded, over the whole run (the loader's
// account; on a virtual X server of the test's own).
TEST_F(Program, ARunOnADisplayThatShowsNothingOpensNoDisplay) {
  const std::string published = Publish(WholeProject(WriteProject(dir_), EmptyGroup(), ScriptViewer()));
  const fs::path debug = dir_ / "loader";
  fs::create_directories(debug);
  const Result result = Run(published, "ZELVO_HEADLESS= LD_DEBUG=files LD_DEBUG_OUTPUT='" + (debug / "ld").string() + "'",
                            "'" ZELVO_TEST_XVFB "' " + std::to_string(zelvo_test::Seconds(30).count()));
  ASSERT_EQ(result.code, 0) << result.errors;
  EXPECT_EQ(MessageBoxLines(result.errors), "");
  std::optional<std::map<std::string, int>> loads = ProgramLoads(debug);
  ASSERT_TRUE(loads.has_value()) << "no account of the program's loads";
  EXPECT_EQ((*loads)["libzelvo_win32.so"], 1);
  for (const char* library : {"libzelvo_win32_sdl.so", "libsdl2-2.0.so.0", "libx11.so.6", "libzelvo_win32_gtk.so",
                              "libgtk-3.so.0"})
    EXPECT_EQ(loads->count(library), 0u) << "the published program loads " << library;
  EXPECT_TRUE(Leftovers().empty());
}
#endif

// A published program lies in a downloads folder beside files named as the
// libraries it loads: it takes none of them, neither as the system's loader
// starts it nor when its DirectX test loads the system's modules.
TEST_F(Program, LibrariesPlantedBesideThePublishedProgramAreNotLoaded) {
  fs::create_directories(dir_ / "downloads");
  std::vector<Item> items = WholeProject(WriteProject(dir_), EmptyGroup(), ScriptViewer());
  for (Item& item : items)
    if (item.name == "CheckDx8") item.bytes = FlagItem(1);
  const std::string published = Bundle(items, ZELVO_TEST_PUBLISHER, "downloads/Project");
  for (const char* name : {"libisal.so.2", "libdeflate.so.0", "libz.so.1", "DDRAW.DLL", "DINPUT.DLL", "dmusic.dll",
                           "D3D8.DLL", "dpnhpast.dll"})
    fs::copy_file(ZELVO_TEST_PLANTED, dir_ / "downloads" / name);
  const fs::path mark = dir_ / "planted-library-loaded";
  const Result result = Run(published, "ZELVO_TEST_PLANTED_MARK='" + mark.string() + "'");
  EXPECT_EQ(result.code, 0) << result.errors;
  EXPECT_EQ(MessageBoxLines(result.errors), "");
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_TRUE(Leftovers().empty());
}

// True once condition holds; false when it did not within seconds (scaled).
template <typename Condition>
bool WaitFor(Condition condition, int seconds) {
  return zelvo_test::WaitUntil(zelvo_test::Seconds(seconds), condition);
}

// A viewer that notes its process id and runs until a signal ends it.
Bytes WaitingViewer() { return Text("#!/bin/sh\necho $$ > \"$ZELVO_TEST_VIEWER_PID.new\"\nmv \"$ZELVO_TEST_VIEWER_PID.new\" \"$ZELVO_TEST_VIEWER_PID\"\nexec sleep 300\n"); }

// A published program started in a process group of its own, its viewer
// noting its id in the file viewerPid; more: further NAME=VALUE settings.
class Started {
 public:
  Started(const std::string& program, const fs::path& dir, const fs::path& tmp, const fs::path& viewerPid,
          const std::vector<std::string>& more = {}) {
    std::vector<std::string> env = {"TMPDIR=" + tmp.string(), "ZELVO_REGISTRY=" + (dir / "registry").string(),
                                    "ZELVO_HEADLESS=1", "LD_LIBRARY_PATH=" ZELVO_SYSTEM_DIR,
                                    "ZELVO_TEST_VIEWER_PID=" + viewerPid.string(), "PATH=/usr/bin:/bin"};
    env.insert(env.end(), more.begin(), more.end());
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* lsan = std::getenv("LSAN_OPTIONS")) env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      if (chdir(dir.c_str()) != 0) _exit(120);
      execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
      _exit(121);
    }
  }
  ~Started() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t Pid() const { return pid_; }
  // The wait status once the program has ended, or nullopt.
  std::optional<int> WaitEnd(int seconds) {
    int status = 0;
    const bool ended = WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
    if (!ended) return std::nullopt;
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
};

pid_t ReadPid(const fs::path& file) {
  std::ifstream in(file);
  pid_t pid = 0;
  return in >> pid ? pid : 0;
}

bool Running(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

struct SignalCase {
  const char* name;
  int signal;
  bool toGroup;  // Ctrl+C on a terminal: the program and its viewer; else the program alone
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignal : public Program, public ::testing::WithParamInterface<SignalCase> {};

// A run ended by a signal takes its viewer with it, removes its private folder
// and ends by the same signal (a shell reports 128 + its number).
TEST_P(EndingSignal, EndsTheViewerRemovesTheFolderAndEndsByTheSignal) {
  const SignalCase& c = GetParam();
  const std::string published = Publish(WholeProject(WriteProject(dir_), EmptyGroup(), WaitingViewer()));
  const fs::path pidFile = dir_ / "viewer.pid";
  pid_t viewer = 0;
  {
    Started run(published, dir_, tmp_, pidFile);
    ASSERT_TRUE(WaitFor([&] { return (viewer = ReadPid(pidFile)) > 0; }, 60)) << "the viewer did not start";
    ASSERT_EQ(kill(c.toGroup ? -run.Pid() : run.Pid(), c.signal), 0);
    const std::optional<int> status = run.WaitEnd(60);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << *status;
  }
  EXPECT_FALSE(Running(viewer)) << "the viewer outlived the program";
  if (Running(viewer)) kill(viewer, SIGKILL);
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, EndingSignal,
                         ::testing::Values(SignalCase{"InterruptFromTheTerminal", SIGINT, true},
                                           SignalCase{"InterruptToTheProgram", SIGINT, false},
                                           SignalCase{"TerminateToTheProgram", SIGTERM, false},
                                           SignalCase{"HangUpToTheProgram", SIGHUP, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that shows nothing on a display loads neither the dialogs' toolkit
// nor SDL: not the published program, which waits for its viewer, nor the
// real viewer, which runs its project until the run is ended. The viewer
// says it has started through ZELVO_TEST_STARTED (a FIFO read here).
TEST_F(Program, ARunThatShowsNoDialogMapsNoToolkitNorSdl) {
  const std::string published = Publish(WholeProject(WriteProject(dir_), EmptyGroup(), ReadBytes(ZELVO_TEST_VIEWER)));
  const fs::path mark = dir_ / "viewer-started";
  ASSERT_EQ(mkfifo(mark.c_str(), 0600), 0);
  // Read and write: no end of the FIFO is seen before the viewer writes.
  const int fifo = open(mark.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  std::string publisherMaps, viewerMaps;
  {
    Started run(published, dir_, tmp_, dir_ / "viewer.pid", {"ZELVO_TEST_STARTED=" + mark.string()});
    pollfd ready{fifo, POLLIN, 0};
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(zelvo_test::Seconds(60));
    ASSERT_EQ(poll(&ready, 1, static_cast<int>(bound.count())), 1) << "the viewer did not start";
    char line[32] = {};
    ASSERT_GT(read(fifo, line, sizeof line - 1), 0);
    const pid_t viewer = static_cast<pid_t>(std::atoi(line));
    ASSERT_GT(viewer, 0);
    auto maps = [](pid_t pid) {
      return zelvo_test::TempFolder::ReadFile("/proc/" + std::to_string(pid) + "/maps");
    };
    publisherMaps = maps(run.Pid());
    viewerMaps = maps(viewer);
    ASSERT_EQ(kill(run.Pid(), SIGTERM), 0);
    ASSERT_TRUE(run.WaitEnd(60).has_value()) << "the program did not end";
  }
  close(fifo);
  // Read while both ran: the layer is there.
  EXPECT_NE(publisherMaps.find("/libzelvo_win32.so"), std::string::npos) << publisherMaps;
  EXPECT_NE(viewerMaps.find("/libzelvo_win32.so"), std::string::npos) << viewerMaps;
  for (const char* library : {"/libgtk-3.so", "/libgdk-3.so", "/libzelvo_win32_gtk.so", "/libSDL2-2.0.so",
                              "/libzelvo_win32_sdl.so"}) {
    EXPECT_EQ(publisherMaps.find(library), std::string::npos) << "the published program maps " << library;
    EXPECT_EQ(viewerMaps.find(library), std::string::npos) << "the viewer maps " << library;
  }
  EXPECT_TRUE(Leftovers().empty());
}

// A run killed outright cannot remove its folder; the next run removes it,
// and every other folder of an ended run of this user, and nothing else: not
// the folder of a run still going, nor an empty one (a run that has only just
// made it), nor what a link in an ended run's folder points to, nor a link
// named as a run's folder.
TEST_F(Program, ARunRemovesTheFoldersThatEndedRunsLeft) {
  const std::string waiting = Publish(WholeProject(WriteProject(dir_), EmptyGroup(), WaitingViewer()));
  const fs::path pidFile = dir_ / "viewer.pid";
  pid_t viewer = 0;
  {
    Started run(waiting, dir_, tmp_, pidFile);
    ASSERT_TRUE(WaitFor([&] { return (viewer = ReadPid(pidFile)) > 0; }, 60)) << "the viewer did not start";
    kill(run.Pid(), SIGKILL);
    ASSERT_TRUE(run.WaitEnd(60).has_value());
  }
  kill(viewer, SIGKILL);
  ASSERT_EQ(Leftovers().size(), 1u) << "the killed run's folder";

  const fs::path outside = dir_ / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep") << "not the run's";
  auto runFolder = [&](const char* name) {
    fs::create_directories(tmp_ / name / "channels");
    std::ofstream(tmp_ / name / "channels" / "module.dll") << "module";
    return tmp_ / name;
  };
  const fs::path ended = runFolder("Zelvo3DaB12cD");
  fs::create_directory_symlink(outside, ended / "link");
  fs::create_symlink(outside / "keep", ended / "channels" / "keep");
  const fs::path going = runFolder("Zelvo3DgOing1");
  const int held = open(going.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  fs::create_directory(tmp_ / "Zelvo3Dempty1");
  fs::create_directory_symlink(outside, tmp_ / "Zelvo3Dlinked");
  runFolder("Other1");

  const Result result = Run(Publish(WholeProject(WriteProject(dir_), EmptyGroup(), ScriptViewer())));
  close(held);
  EXPECT_EQ(result.code, 0) << result.errors;
  std::vector<std::string> left = Leftovers();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Other1", "Zelvo3Dempty1", "Zelvo3DgOing1", "Zelvo3Dlinked"}));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::exists(going / "channels" / "module.dll"));
}

// A program run by the shell under peak_run: its exit code, output and peak
// resident memory in MiB.
struct Measured {
  int code = -1;
  double peakMiB = 0;
  std::string output;
};
Measured RunMeasured(const std::string& environment, const std::string& program, const std::string& arguments = "") {
  Measured result;
  FILE* pipe = popen((environment + " '" ZELVO_TEST_PEAK_RUN "' '" + program + "' " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, n);
  const int status = pclose(pipe);
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const size_t at = result.output.rfind("peak_kib=");
  if (at != std::string::npos) result.peakMiB = std::strtod(result.output.c_str() + at + 9, nullptr) / 1024.0;
  return result;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr double kPeakBoundMiB = 64;

uint32_t LittleEndian(const Bytes& bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
  return value;
}

// A published program of items whose last item is a wrapped plug-in of
// size bytes: head, then zeros that the file holds as a hole.
std::string PublishWithLargeItem(const std::string& path, std::vector<Item> items, const std::string& name,
                                 const Bytes& head, uint64_t size) {
  items.push_back({"CHANNELINFO", "ChannelItemNameID1", TextItem(name)});
  items.push_back({"APPDATA", name, head});
  for (Item& item : items)
    if (item.name == "ChannelCount") item.bytes = U32Item(2);
  zlvbundle::WritePublished(ZELVO_TEST_PUBLISHER, path, items);
  fs::permissions(path, fs::perms::owner_all);
  // The bundle's directory: its last entry is the large item.
  Bytes file = ReadBytes(path);
  const uint32_t bundle = LittleEndian(file, file.size() - 4);
  const uint32_t count = LittleEndian(file, bundle + 36);
  uint64_t at = bundle + 40;
  for (uint32_t i = 0; i < count; ++i) {
    at += 4 + LittleEndian(file, at);  // group
    at += 4 + LittleEndian(file, at);  // name
    if (i + 1 < count) at += 4;
  }
  const uint64_t sizeAt = at;
  const int fd = open(path.c_str(), O_WRONLY);
  const Bytes sizeBytes = U32Item(static_cast<uint32_t>(size));
  const Bytes bundleBytes = U32Item(bundle);
  EXPECT_EQ(pwrite(fd, sizeBytes.data(), 4, static_cast<off_t>(sizeAt)), 4);
  const uint64_t end = file.size() - 4 + (size - head.size());
  EXPECT_EQ(ftruncate(fd, static_cast<off_t>(end)), 0);
  EXPECT_EQ(pwrite(fd, bundleBytes.data(), 4, static_cast<off_t>(end)), 4);
  close(fd);
  return path;
}

// Head of a wrapped item in the zlib translator's form whose stream takes
// the rest of size bytes and announces unpacked bytes.
Bytes WrappedHead(uint32_t unpacked, uint64_t size) {
  const Bytes wrapped = WrappedItem(Text("x"));
  Bytes head(wrapped.begin(), wrapped.begin() + 56);
  const uint32_t packed = static_cast<uint32_t>(size - 56);
  for (const auto& [at, value] : {std::pair<size_t, uint32_t>{32, unpacked}, {44, packed}, {52, packed}}) {
    const Bytes bytes = U32Item(value);
    std::copy(bytes.begin(), bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return head;
}

struct LargePlugIn {
  const char* name;
  uint64_t size;   // of the plug-in
  bool written;    // within the unwrap limit
};
void PrintTo(const LargePlugIn& c, std::ostream* os) { *os << c.name; }

class LargeWrappedPlugIn : public Program, public ::testing::WithParamInterface<LargePlugIn> {};

// A wrapped plug-in is unwrapped in pieces, or refused by the size it
// announces before it is read: the publisher's memory does not grow with it.
TEST_P(LargeWrappedPlugIn, KeepsThePublishersPeakMemoryBounded) {
  const LargePlugIn& c = GetParam();
  const Bytes viewer = Text("#!/bin/sh\ncp -R . \"$ZELVO_TEST_COPY\"\n");
  const std::vector<Item> items = WholeProject(WriteProject(dir_), EmptyGroup(), viewer);
  const std::string name = "\\Channels\\Large.dll";
  std::string published;
  Bytes plugIn;
  if (c.written) {
    plugIn.resize(c.size);
    for (size_t i = 0; i < plugIn.size(); ++i) plugIn[i] = static_cast<uint8_t>((i >> 12) * 7 + (i & 0xFF));
    std::vector<Item> more = items;
    for (Item& item : more)
      if (item.name == "ChannelCount") item.bytes = U32Item(2);
    more.push_back({"CHANNELINFO", "ChannelItemNameID1", TextItem(name)});
    more.push_back({"APPDATA", name, WrappedItem(plugIn)});
    published = Publish(more);
  } else {
    published = PublishWithLargeItem((dir_ / "published").string(), items, name,
                                     WrappedHead(static_cast<uint32_t>(c.size), c.size), c.size);
  }
  const std::string small = Bundle(items, ZELVO_TEST_PUBLISHER, "small");

  auto run = [&](const std::string& program, const fs::path& copy) {
    return RunMeasured("cd '" + dir_.string() + "' && TMPDIR='" + tmp_.string() + "' ZELVO_REGISTRY='" +
                           (dir_ / "registry").string() + "' LD_LIBRARY_PATH='" ZELVO_SYSTEM_DIR "' ZELVO_TEST_COPY='" +
                           copy.string() + "'",
                       program);
  };
  const Measured without = run(small, dir_ / "copy-small");
  const Measured with = run(published, dir_ / "copy");
  EXPECT_EQ(without.code, 0) << without.output;
  EXPECT_EQ(with.code, 0) << with.output;
  // The folder is made as "Channels" is spelt first, as on Windows.
  EXPECT_EQ(fs::exists(dir_ / "copy" / "channels" / "Large.dll"), c.written);
  if (c.written) {
    EXPECT_TRUE(ReadBytes(dir_ / "copy" / "channels" / "Large.dll") == plugIn);
  }
  EXPECT_TRUE(fs::exists(dir_ / "copy" / "channels" / "EBD84E0B-137A-45E2-A63E-EC1D98852828.dll"));
  // Pieces of a fraction of a MiB; the engine and libraries are the rest.
  ASSERT_GT(without.peakMiB, 0) << without.output;
  EXPECT_LT(with.peakMiB, without.peakMiB + 16) << "without the plug-in: " << without.peakMiB << " MiB";
  if (!kSanitized) {
    EXPECT_LT(with.peakMiB, kPeakBoundMiB);
  }
  EXPECT_TRUE(Leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, LargeWrappedPlugIn,
                         ::testing::Values(LargePlugIn{"WithinTheUnwrapLimit", 60u << 20, true},
                                           LargePlugIn{"AnnouncedAboveTheLimit", 400u << 20, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bundle tool refuses, by its size and without reading it, a plug-in or
// module that a published program would leave out.
TEST_F(Program, TheBundleToolRefusesAPlugInAboveTheUnwrapLimit) {
  const fs::path project = WriteProject(dir_, true);
  const Bytes group = EmptyGroup();
  std::ofstream(dir_ / "start.cgr", std::ios::binary).write(reinterpret_cast<const char*>(group.data()),
                                                            static_cast<std::streamsize>(group.size()));
  for (const char* option : {"--channel", "--module"}) {
    SCOPED_TRACE(option);
    const fs::path large = dir_ / "Large.dll";
    { std::ofstream(large) << "module"; }
    fs::resize_file(large, uintmax_t{400} << 20);
    const fs::path published = dir_ / "published";
    const Measured result =
        RunMeasured("cd '" + dir_.string() + "' &&", ZELVO_TEST_ZLVBUNDLE,
                    std::string("project '") + ZELVO_TEST_PUBLISHER + "' '" + published.string() + "' '" +
                        ZELVO_INSTALL_DIR + "' '" + project.string() + "' --checkdx8 0 --data '" +
                        (dir_ / "start.cgr").string() + "' " + option + " '" + large.string() + "'");
    EXPECT_EQ(result.code, 1);
    EXPECT_NE(result.output.find("Large.dll (400 MiB) is larger than the 64 MiB that a published program unwraps"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(fs::exists(published));
    if (!kSanitized) {
      EXPECT_LT(result.peakMiB, kPeakBoundMiB);
    }
  }
}

}  // namespace
