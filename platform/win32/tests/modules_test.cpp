// Modules: the search order for bare names, paths, failures, and
// GetProcAddress limited to what a module itself defines.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zelvo_test/temp_folder.h"
#include "win32_ext.h"

namespace fs = std::filesystem;

using zelvo_test::CurrentFolder;
using zelvo_test::TempFolder;

namespace {

std::string Probe(int answer) { return std::string(WIN32_PROBE_DIR) + "/" + std::to_string(answer) + "/probe.dll"; }

std::string ProgramFolder() { return fs::canonical("/proc/self/exe").parent_path().string(); }

// Places a copy of a probe module and removes it again.
class PlacedModule {
 public:
  PlacedModule(int answer, const std::string& folder, const std::string& name) : path_(folder + "/" + name) {
    fs::copy_file(Probe(answer), path_, fs::copy_options::overwrite_existing);
  }
  ~PlacedModule() {
    std::error_code ignored;
    fs::remove(path_, ignored);
  }

 private:
  std::string path_;
};

int AnswerOf(HMODULE module) {
  auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ProbeAnswer")));
  return answer != nullptr ? answer() : -1;
}

class SetPath {
 public:
  explicit SetPath(const std::string& value) {
    DWORD size = GetEnvironmentVariableA("PATH", nullptr, 0);
    had_ = size > 0;
    if (had_) {
      old_.resize(size);
      old_.resize(GetEnvironmentVariableA("PATH", old_.data(), size));
    }
    SetEnvironmentVariableA("PATH", value.c_str());
  }
  ~SetPath() { SetEnvironmentVariableA("PATH", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::string old_;
};

}  // namespace

// One module name per row, present in the folders the row lists; the first
// folder in the search order wins: program, system, current, PATH.
TEST(Win32ModuleSearch, FirstFolderInSearchOrderWins) {
  TempFolder current, pathFolder;
  struct Row {
    const char* name;
    bool program, system, current, path;
    int expected;
  };
  const Row rows[] = {
      {"order_a.dll", true, true, true, true, 1},
      {"order_b.dll", false, true, true, true, 2},
      {"order_c.dll", false, false, true, true, 3},
      {"order_d.dll", false, false, false, true, 4},
  };
  std::vector<std::unique_ptr<PlacedModule>> placed;
  for (const auto& row : rows) {
    if (row.program) placed.push_back(std::make_unique<PlacedModule>(1, ProgramFolder(), row.name));
    if (row.system) placed.push_back(std::make_unique<PlacedModule>(2, ZELVO_SYSTEM_DIR, row.name));
    if (row.current) placed.push_back(std::make_unique<PlacedModule>(3, current.Path(), row.name));
    if (row.path) placed.push_back(std::make_unique<PlacedModule>(4, pathFolder.Path(), row.name));
  }
  CurrentFolder cwd(current.Path());
  SetPath path("Z:\\nonexistent-folder;" + win32::ToWindowsPath(pathFolder.Path()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HMODULE module = LoadLibraryA(row.name);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(AnswerOf(module), row.expected);
    FreeLibrary(module);
  }
}

TEST(Win32ModuleSearch, BareNameMatchesWithoutRegardToCase) {
  TempFolder pathFolder;
  PlacedModule placed(4, pathFolder.Path(), "Case_Probe.dll");
  SetPath path(win32::ToWindowsPath(pathFolder.Path()));
  HMODULE module = LoadLibraryA("CASE_PROBE.DLL");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(AnswerOf(module), 4);

  char name[MAX_PATH];
  DWORD length = GetModuleFileNameA(module, name, sizeof(name));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(name), win32::ToWindowsPath(fs::canonical(pathFolder / "Case_Probe.dll").string()));
  FreeLibrary(module);
}

TEST(Win32ModuleSearch, NameWithFolderIsAPathFromTheCurrentFolder) {
  TempFolder current;
  fs::create_directories(current / "Sub");
  PlacedModule placed(3, current / "Sub", "local.dll");
  CurrentFolder cwd(current.Path());
  HMODULE module = LoadLibraryA("sub\\LOCAL.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(AnswerOf(module), 3);
  FreeLibrary(module);
  // A path is not searched for elsewhere.
  EXPECT_EQ(LoadLibraryA("other\\local.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(Win32ModuleSearch, Failures) {
  TempFolder folder;
  folder.Write("notelf.dll", "this is text, no module");
  CurrentFolder cwd(folder.Path());
  struct Row {
    const char* name;
    DWORD error;
  };
  const Row rows[] = {
      {"no_such_module.dll", ERROR_MOD_NOT_FOUND},
      {".\\no_such_module.dll", ERROR_MOD_NOT_FOUND},
      {"", ERROR_MOD_NOT_FOUND},
      {"notelf.dll", ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA(row.name), nullptr);
    EXPECT_EQ(GetLastError(), row.error);
  }
}

TEST(Win32GetProcAddress, OnlySymbolsTheModuleDefines) {
  HMODULE module = LoadLibraryA(win32::ToWindowsPath(Probe(2)).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(module, "ProbeAnswer"), nullptr);
  // The probe imports GetTickCount from the layer: dlsym finds it, Windows would not.
  ASSERT_NE(dlsym(reinterpret_cast<void*>(module), "GetTickCount"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "GetTickCount"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(module, "NoSuchSymbol"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "ProbeAnswer"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  FreeLibrary(module);
}

TEST(Win32Modules, LastErrorIsPerThread) {
  SetLastError(42);
  DWORD seen = 0;
  std::thread([&] {
    SetLastError(7);
    seen = GetLastError();
  }).join();
  EXPECT_EQ(seen, 7u);
  EXPECT_EQ(GetLastError(), 42u);
}

TEST(Win32Modules, FoldersInWindowsForm) {
  char buffer[MAX_PATH];
  UINT length = GetSystemDirectoryA(buffer, sizeof(buffer));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(std::string(buffer, length), win32::ToWindowsPath(fs::canonical(ZELVO_SYSTEM_DIR).string()));
  EXPECT_EQ(GetSystemDirectoryA(buffer, 3), length + 1);  // too small: the size needed

  length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
  EXPECT_EQ(std::string(buffer, length), win32::ToWindowsPath(fs::canonical("/proc/self/exe").string()));
  EXPECT_EQ(GetModuleFileNameA(nullptr, buffer, 4), 4u);  // truncated and ended
  EXPECT_EQ(std::string(buffer), std::string("Z:\\"));
}

TEST(Win32Modules, ModuleHandleOfALoadedModule) {
  HMODULE module = LoadLibraryA(win32::ToWindowsPath(Probe(1)).c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleA("PROBE.DLL"), module);
  EXPECT_EQ(GetModuleHandleA("not_loaded.dll"), nullptr);
  EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
  FreeLibrary(module);
}

// A loaded module's file cannot be opened for writing, truncated or replaced;
// reading it works, and once it is freed it can be written again.
TEST(Win32Modules, LoadedModuleFileIsNotWritable) {
  TempFolder folder;
  const std::string file = folder / "held.dll";
  fs::copy_file(Probe(2), file);
  folder.Write("other.dll", "new bytes");
  const std::string name = win32::ToWindowsPath(file);
  HMODULE module = LoadLibraryA(name.c_str());
  ASSERT_NE(module, nullptr);

  struct Case {
    DWORD access, disposition;
  } refused[] = {{GENERIC_WRITE, OPEN_EXISTING},
                 {GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS},
                 {GENERIC_WRITE, CREATE_ALWAYS},
                 {GENERIC_WRITE, TRUNCATE_EXISTING},
                 {GENERIC_READ, CREATE_ALWAYS}};
  for (const Case& c : refused) {
    HANDLE handle = CreateFileA(name.c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition, 0, nullptr);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE) << c.access << " " << c.disposition;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  HANDLE reading = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reading, INVALID_HANDLE_VALUE);
  if (reading != INVALID_HANDLE_VALUE) CloseHandle(reading);
  EXPECT_FALSE(MoveFileExA(win32::ToWindowsPath(folder / "other.dll").c_str(), name.c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(AnswerOf(module), 2);

  FreeLibrary(module);
  HANDLE writing = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(writing, INVALID_HANDLE_VALUE);
  if (writing != INVALID_HANDLE_VALUE) CloseHandle(writing);
}
