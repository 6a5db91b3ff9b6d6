// The DirectX version probe over system folders that hold more or fewer of
// the DirectX modules. Each case runs the probe in a process of its own whose
// system folder is a temporary one: the Windows layer's library is copied
// there and found first through LD_LIBRARY_PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct Module {
  const char* file;    // name in the system folder
  const char* source;  // built module copied there
};

const Module kDDraw{"DDRAW.DLL", ZELVO_TEST_DDRAW};
const Module kDInput{"DINPUT.DLL", ZELVO_TEST_DINPUT};
const Module kDMusic{"dmusic.dll", ZELVO_TEST_DMUSIC};
const Module kD3D8{"D3D8.DLL", ZELVO_TEST_D3D8};
const Module kDpnhpast{"dpnhpast.dll", ZELVO_TEST_DPNHPAST};
// Modules that lack the export the probe looks for.
const Module kDDrawWithoutCreate{"DDRAW.DLL", ZELVO_TEST_DPNHPAST};
const Module kDInputWithoutCreate{"DINPUT.DLL", ZELVO_TEST_DPNHPAST};

struct ProbeCase {
  const char* name;
  std::vector<Module> modules;
  const char* lack;         // ZELVO_DDRAW_LACK
  const char* registered;   // InprocServer32 of the DirectMusic class, or NULL
  unsigned code;
  const char* debugText;    // expected in the debugger output, or NULL
  std::vector<Module> planted = {};  // beside the program, which then runs from a folder of its own
};
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<Module> kAll{kDDraw, kDInput, kDMusic, kD3D8, kDpnhpast};

std::vector<ProbeCase> Cases() {
  return {
      {"NoDirectDraw", {}, "", nullptr, 0, "Couldn't LoadLibrary DDraw\r\n"},
      {"DirectDrawWithoutCreate", {kDDrawWithoutCreate}, "", nullptr, 0, "Couldn't LoadLibrary DDraw\r\n"},
      {"DirectDrawCreateFails", kAll, "DirectDrawCreate", nullptr, 0, "Couldn't create DDraw\r\n"},
      {"NoDirectDraw2", kAll, "IDirectDraw2", nullptr, 0x100, "Couldn't QI DDraw2\r\n"},
      {"NoDirectInput", {kDDraw}, "", nullptr, 0x200, "Couldn't LoadLibrary DInput\r\n"},
      {"DirectInputWithoutCreate", {kDDraw, kDInputWithoutCreate}, "", nullptr, 0x200,
       "Couldn't GetProcAddress DInputCreate\r\n"},
      {"CooperativeLevelFails", kAll, "SetCooperativeLevel", nullptr, 0, "Couldn't Set coop level\r\n"},
      {"PrimarySurfaceFails", kAll, "CreateSurface", nullptr, 0, "Couldn't CreateSurface\r\n"},
      {"NoSurface3", kAll, "IDirectDrawSurface3", nullptr, 0x300, nullptr},
      {"NoSurface4", kAll, "IDirectDrawSurface4", nullptr, 0x500, nullptr},
      {"NoDirectMusic", {kDDraw, kDInput, kD3D8, kDpnhpast}, "", nullptr, 0x600,
       "Couldn't create CLSID_DirectMusic\r\n"},
      {"RegisteredMusicServerMissing", kAll, "", "nomusic.dll", 0x600, "Couldn't create CLSID_DirectMusic\r\n"},
      {"RegisteredMusicServer", {kDDraw, kDInput, kD3D8, kDpnhpast, {"music2.dll", ZELVO_TEST_DMUSIC}}, "",
       "music2.dll", 0x801, nullptr},
      {"NoDirectDrawCreateEx", kAll, "DirectDrawCreateEx", nullptr, 0x601, nullptr},
      {"NoDirect3D8", {kDDraw, kDInput, kDMusic, kDpnhpast}, "", nullptr, 0x700, nullptr},
      {"NoDpnhpast", {kDDraw, kDInput, kDMusic, kD3D8}, "", nullptr, 0x800,
       "Couldn't LoadLibrary dpnhpast.dll\r\n"},
      {"DirectX81", kAll, "", nullptr, 0x801, nullptr},
      // Modules of the system's names beside the program are never taken for
      // the system's: they lack what the probe looks for.
      {"ModulesPlantedBesideTheProgram", kAll, "", nullptr, 0x801, nullptr,
       {kDDrawWithoutCreate, kDInputWithoutCreate, {"dmusic.dll", ZELVO_TEST_DPNHPAST}}},
  };
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DirectXProbe : public ::testing::TestWithParam<ProbeCase> {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "system");
    fs::create_directories(dir_ / "registry");
  }

  // Runs the probe program with dir_/system as the system and current folder.
  int Run(const std::string& program, const char* lack, std::string& out, std::string& err) {
    const pid_t child = fork();
    if (child == 0) {
      const std::string system = (dir_ / "system").string();
      setenv("LD_LIBRARY_PATH", system.c_str(), 1);
      setenv("ZELVO_DDRAW_LACK", lack, 1);
      setenv("ZELVO_REGISTRY", (dir_ / "registry").c_str(), 1);
      setenv("PATH", "/usr/bin:/bin", 1);
      if (chdir(system.c_str()) != 0) _exit(120);
      const int outFile = open((dir_ / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int errFile = open((dir_ / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(outFile, 1);
      dup2(errFile, 2);
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
    int status = 0;
    waitpid(child, &status, 0);
    out = ReadText(dir_ / "out.txt");
    err = ReadText(dir_ / "err.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  zelvo_test::TempFolder temp_;
  fs::path dir_ = temp_.Path();
};

}  // namespace

TEST_P(DirectXProbe, AnswersItsCodeAndUnloadsEverything) {
  const ProbeCase& c = GetParam();
  const fs::path system = dir_ / "system";
  fs::copy_file(ZELVO_TEST_WIN32, system / fs::path(ZELVO_TEST_WIN32).filename());
  for (const Module& module : c.modules) fs::copy_file(module.source, system / module.file);
  if (c.registered != nullptr) {
    win32::SetRegistryFolder((dir_ / "registry").string());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT,
                              "CLSID\\{636B9F10-0C7D-11D1-95B2-0020AFDC7421}\\InprocServer32", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.registered),
                             static_cast<DWORD>(std::strlen(c.registered) + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::string program = ZELVO_TEST_PROBE_RUN;
  if (!c.planted.empty()) {
    const fs::path downloads = dir_ / "downloads";
    fs::create_directories(downloads);
    program = (downloads / "dxprobe_run").string();
    fs::copy_file(ZELVO_TEST_PROBE_RUN, program);
    for (const Module& module : c.planted) fs::copy_file(module.source, downloads / module.file);
  }

  std::string out, err;
  ASSERT_EQ(Run(program, c.lack, out, err), 0) << err;
  char expected[32];
  std::snprintf(expected, sizeof(expected), "code=0x%X\n", c.code);
  EXPECT_NE(out.find(expected), std::string::npos) << out << err;
  EXPECT_NE(out.find("loaded=\n"), std::string::npos) << out;
  if (c.debugText != nullptr) {
    EXPECT_NE(err.find(c.debugText), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DirectXProbe, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });
