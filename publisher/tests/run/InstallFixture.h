// The installing modes' tests: an install folder with a stand-in viewer, a
// project, bundles of it made by tools/zlvbundle, and the program run on them
// with its own registry, XDG folder and dialog script; the record bytes laid
// out by hand from their tables.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "RunTestSupport.h"
#include "win32_ext.h"
#include "zelvo_test/child_process.h"

namespace runtest {

constexpr char kCarried[] = "EBD84E0B-137A-45E2-A63E-EC1D98852828.dll";  // the file dialog
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvo3D";
constexpr char kViewersKey[] = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

// ---- record bytes, laid out as the tables give them --------------------------------

inline Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}
inline Bytes operator+(Bytes out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
  return out;
}
// tag, u32 size, data
inline Bytes Chunk(const char* tag, const Bytes& data) {
  Bytes out(tag, tag + 4);
  return out + U32(static_cast<uint32_t>(data.size())) + data;
}
// A 259-byte text field: the text, then NUL bytes.
inline Bytes Field(const std::string& text) {
  Bytes field(259, 0);
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}
inline Bytes UninstallRecord(const std::vector<std::string>& files, const std::vector<std::string>& foldersLastFirst,
                      const std::string& project, bool skipTag) {
  Bytes out = Chunk("UNFC", U32(static_cast<uint32_t>(files.size())));
  for (const std::string& file : files) out = out + Chunk("UNFN", Field(file));
  out = out + Chunk("UNDC", U32(static_cast<uint32_t>(foldersLastFirst.size())));
  for (const std::string& folder : foldersLastFirst) out = out + Chunk("UNDN", Field(folder));
  out = out + Chunk("UNPN", Field(project));
  if (skipTag) out = out + Text("UNSK");
  return out;
}

inline std::string Str(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline std::string Windows(const fs::path& posix) { return win32::ToWindowsPath(posix.string()); }

struct Result {
  int code = -1;
  std::string boxes;  // standard error: the message boxes
};

class Install : public Folder {
 protected:
  void SetUp() override {
    Folder::SetUp();
    target_ = dir_ / "Demo Target";
    programs_ = dir_ / "data" / "applications";
    registry_ = dir_ / "registry";
    win32::SetRegistryFolder(registry_.string());
    // The install folder with a stand-in viewer that notes its start.
    staged_ = dir_ / "install";
    fs::create_directories(staged_);
    fs::create_symlink(fs::path(ZELVO_INSTALL_DIR) / "Tessary.dll", staged_ / "Tessary.dll");
    fs::create_directory_symlink(fs::path(ZELVO_INSTALL_DIR) / "channels", staged_ / "channels");
    std::ofstream(staged_ / "ZelvoViewer") << "#!/bin/sh\necho \"$*|$(pwd)\" > viewer-started.txt\n";
    project_ = WriteProject();
    std::ofstream(dir_ / "start.cgr") << "NVKG group file";
    std::ofstream(dir_ / "uninstaller") << "#!/bin/sh\necho uninstaller\n";
    std::ofstream(dir_ / "saver") << "screen saver module";
    std::ofstream(dir_ / "winamp") << "winamp module";
  }
  void TearDown() override {
    fs::remove(SaverFile());
    win32::SetRegistryFolder((dir_ / "unused-registry").string());
    Folder::TearDown();
  }

  fs::path WriteProject() {
    std::ofstream(dir_ / "project.txt") << "start-group start.cgr\n";
    const std::string command = std::string(ZELVO_TEST_ZLVPROJECT) + " '" + (dir_ / "project.txt").string() + "' '" +
                                (dir_ / "ZLVStart.zlv").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return dir_ / "ZLVStart.zlv";
  }

  // zlvbundle's project mode with the given options after the defaults.
  std::string Publish(int type, const std::string& options) {
    const std::string published = (dir_ / "published").string();
    const std::string command =
        std::string(ZELVO_TEST_ZLVBUNDLE) + " project '" + ZELVO_TEST_PUBLISHER + "' '" + published + "' '" +
        staged_.string() + "' '" + project_.string() + "' --type " + std::to_string(type) +
        " --level 1 --checkdx8 0 --name Demo --install-path '" + Windows(target_) + "' --startup-dir '" + Windows(target_) +
        "' --shortcut '\\Games\\Demo' --channel '" + (fs::path(ZELVO_INSTALL_DIR) / "channels" / kCarried).string() +
        "' --data '" + (dir_ / "start.cgr").string() + "' --uninstaller '" + (dir_ / "uninstaller").string() +
        "' --screensaver '" + (dir_ / "saver").string() + "' --winamp '" + (dir_ / "winamp").string() + "' " +
        options;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return published;
  }

  // Runs the published program headless with its dialog script and answers,
  // the build's platform layer on the loader's path; shell commands before
  // it (limits, umask, variables) set what it inherits.
  Result Run(const std::string& program, const std::vector<std::string>& script = {"click 1"},
             const std::string& answers = "", const std::string& shell = "") {
    std::ofstream out(dir_ / "dialog-script");
    for (const std::string& line : script) out << line << "\n";
    out.close();
    const std::string command = shell + "cd '" + dir_.string() + "' && TMPDIR='" + tmp_.string() + "' ZELVO_REGISTRY='" +
                                registry_.string() + "' XDG_DATA_HOME='" + (dir_ / "data").string() +
                                "' ZELVO_DIALOG_SCRIPT='" + (dir_ / "dialog-script").string() +
                                "' ZELVO_MSGBOX_ANSWERS='" + answers + "' ZELVO_HEADLESS=1 LD_LIBRARY_PATH='" +
                                ZELVO_SYSTEM_DIR + "' '" + program +
                                "' 2>&1 >/dev/null";
    Result result;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.boxes.append(chunk, n);
    const int status = pclose(pipe);
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The layer's notes on modules that do not load are no boxes.
    std::istringstream lines(result.boxes);
    std::string line, boxes;
    while (std::getline(lines, line))
      if (line.rfind("LoadLibraryA: ", 0) != 0) boxes += line + "\n";
    result.boxes = boxes;
    return result;
  }

  // The environment of a run with the dialog script (none when empty) and
  // without scripted box answers: a run on a terminal answers them there.
  zelvo_test::EnvChanges Environment(const std::vector<std::string>& script) {
    std::ofstream out(dir_ / "dialog-script");
    for (const std::string& line : script) out << line << "\n";
    out.close();
    return {{"TMPDIR", tmp_.string()},
            {"ZELVO_REGISTRY", registry_.string()},
            {"XDG_DATA_HOME", (dir_ / "data").string()},
            {"ZELVO_DIALOG_SCRIPT", script.empty() ? std::nullopt : std::optional((dir_ / "dialog-script").string())},
            {"ZELVO_MSGBOX_ANSWERS", std::nullopt},
            {"LD_LIBRARY_PATH", ZELVO_SYSTEM_DIR}};
  }

  // A REG_SZ value as stored, or "<none>".
  static std::string Value(HKEY root, const std::string& key, const char* name) {
    HKEY handle = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return "<none>";
    char data[1024] = {};
    DWORD size = sizeof data - 1, type = 0;
    const LONG result = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS || type != REG_SZ) return "<none>";
    return std::string(data, size);
  }
  static void SetValue(HKEY root, const std::string& key, const char* name, const std::string& text) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size()));
    RegCloseKey(handle);
  }

  // Takes the item out of the bundle's directory by renaming its entry.
  static void DropItem(const std::string& published, const std::string& name) {
    Bytes bytes = ReadBytes(published);
    Bytes needle = U32(static_cast<uint32_t>(name.size() + 1));
    needle.insert(needle.end(), name.begin(), name.end());
    needle.push_back(0);
    auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end()) << name;
    at[4] = '#';
    std::ofstream out(published, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

  // Screen savers go to the shared system folder: a name of this run's own,
  // and the copy goes with the test.
  static std::string SaverName() { return "ZelvoSaverTest" + std::to_string(getpid()); }
  static fs::path SaverFile() {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, sizeof system);
    return win32::ToPosixPath(std::string(system) + "\\" + SaverName() + ".scr");
  }

  std::string T(const std::string& relative) const { return Windows(target_) + "\\" + relative; }

  // The files every installing mode writes to the target folder, in order.
  std::vector<std::string> CoreWritten() const {
    std::vector<std::string> files;
    for (const std::string& name : CoreNames()) files.push_back(T(name));
    files.push_back(T("ZLVStart.zlv"));
    return files;
  }

  void ExpectCoreFilesByteForByte() const {
    for (const std::string& name : CoreNames()) {
      std::string relative = name;
      for (char& c : relative)
        if (c == '\\') c = '/';
      EXPECT_EQ(ReadBytes(target_ / relative), ReadBytes(InstalledFile(name))) << name;
    }
    EXPECT_EQ(ReadBytes(target_ / "ZLVStart.zlv"), ReadBytes(project_));
    EXPECT_EQ(ReadBytes(target_ / "start.cgr"), Text("NVKG group file"));
    EXPECT_EQ(ReadBytes(target_ / "ZLVUnInst.exe"), ReadBytes(dir_ / "uninstaller"));
    // "\Channels\X.dll" lands in the channels folder that the core files made.
    EXPECT_EQ(ReadBytes(target_ / "channels" / kCarried), ReadBytes(InstalledFile(std::string("channels\\") + kCarried)));
  }

  fs::path target_, programs_, registry_, staged_, project_;
};

}  // namespace runtest
