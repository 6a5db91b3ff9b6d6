#include "Installer.h"

#include "ProgressWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

#include "BundleReader.h"
#include "DirectXVersionProbe.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "ItemPath.h"
#include "ItemUnpack.h"
#include "Vrc_FileLoaderChannel.h"
#include "win32_ext.h"
#include "winuser.h"

namespace {

constexpr size_t kMaxTargetFolder = 399;
constexpr size_t kMaxTempPath = 389;
constexpr size_t kTextItemSize = 399;

// {0D762706-382C-4BDD-A1C7-E9554B9F8BA7}, the file loader.
constexpr GUID kFileLoaderType = kFileLoaderChannelType;

struct CoreFile {
  const char* item;
  const char* message;
};

constexpr CoreFile kCoreFiles[] = {
    {"Tessary.dll", "Tessary.dll not found"},
    {"channels\\FileSaver.dll", "FileSaver.dll not found"},
    {"channels\\Directory.dll", "Directory.dll not found"},
    {"channels\\FileLoader.dll", "FileLoader.dll not found"},
    {"channels\\2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll", "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll not found"},
    {"channels\\CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll", "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll not found"},
    {"channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll", "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll not found"},
    {"channels\\4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll", "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll not found"},
};

uint32_t LittleEndian32(const uint8_t bytes[4]) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

Installer::Installer() : reader(std::make_unique<BundleReader>()) {}

Installer::Installer(const std::string& bundleFile) : reader(std::make_unique<BundleReader>(bundleFile)) {}

// Whatever a mode ended with, the engine and every object it made go here.
Installer::~Installer() { ReleaseEngine(); }

void Installer::SetContext(HINSTANCE newInstance, HWND newWindow) {
  instance = newInstance;
  window = newWindow;
}

// A folder of a fixed name in the shared temporary folder could be planted or
// still be held by someone else; every run makes its own, readable by the
// user alone.
bool Installer::MakeTempDir() {
  char temp[kMaxTargetFolder + 1] = {};
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return false;
  std::string base(temp, std::min<size_t>(length, kMaxTempPath));
  if (base.back() != '\\' && base.back() != '/') base += '\\';

  std::string pattern = win32::ToPosixPath(base + "Zelvo3D") + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  std::string folder = win32::ToWindowsPath(pattern);
  if (folder.empty() || folder.size() > kMaxTargetFolder) {
    rmdir(pattern.c_str());
    return false;
  }
  targetFolder = std::move(folder);
  privateFolder = pattern;
  return true;
}

bool Installer::ReadItem(const char* name, void* buffer, int size, const char* group) {
  if (!reader->ReadItem(name, buffer, size, group)) return false;
  if (buffer == nullptr) {
    itemBuffer = reader->GetBuffer();
    itemSize = reader->GetSize();
  }
  return true;
}

bool Installer::RunMode() {
  uint8_t checkDx8 = 0;
  if (!ReadItem("CheckDx8", &checkDx8, 1, nullptr)) {
    MessageBoxA(window, "Can't find project type CheckDx8", "Error", MB_OK);
    return false;
  }
  if (checkDx8 != 0 && !HasDirectX81()) {
    MessageBoxA(window,
                "DirectX 8.1 or higher was not detected on this system\n\rPlease install DirectX 8.1 or higher "
                "for this application to run.",
                "DirectX version check error", MB_OK | MB_ICONERROR);
    return false;
  }
  if (!MakeTempDir()) return false;

  char previous[4096] = {};
  const DWORD previousLength = GetCurrentDirectoryA(sizeof previous, previous);
  SetCurrentDirectoryA(targetFolder.c_str());

  bool ready = false;
  if (!ExtractItem("ZelvoViewer.exe", true)) {
    MessageBoxA(window, "ZelvoViewer.exe not found", "P", MB_OK);
  } else if (ExtractCoreFiles() && LoadEngine() && MakeFileLoader()) {
    ready = ExtractChannels() && ExtractDataFiles();
  }
  // The viewer loads its own copy of the engine from the target folder.
  ReleaseEngine();
  if (ready) StartViewer(true);

  if (previousLength > 0 && previousLength < sizeof previous) SetCurrentDirectoryA(previous);
  Cleanup();
  return ready;
}

bool Installer::ExtractCoreFiles() {
  for (const CoreFile& core : kCoreFiles) {
    if (!ExtractItem(core.item, true)) {
      MessageBoxA(window, core.message, "P", MB_OK);
      return false;
    }
  }
  if (!ExtractItem("ZLVStart.zlv", false)) {
    MessageBoxA(window, "ZLVStart.zlv", "P", MB_OK);
    return false;
  }
  return true;
}

void Installer::MakeFolders(const std::string& path, size_t from) {
  for (size_t at = std::max<size_t>(from, 1); at < path.size(); ++at) {
    if (path[at] != '\\' && path[at] != '/') continue;
    const std::string folder = path.substr(0, at);
    if (CreateDirectoryA(folder.c_str(), nullptr)) madeFolders.push_back(folder);
  }
}

bool Installer::WriteNewFile(const std::string& path, const uint8_t* bytes, size_t size, bool program) {
  const std::string file = win32::ToPosixPath(path);
  if (file.empty()) return false;
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, program ? 0700 : 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  const bool closed = close(fd) == 0;
  // A file that does not hold the whole item is no written file.
  if (done != size || !closed || size == 0) {
    unlink(file.c_str());
    return false;
  }
  return true;
}

bool Installer::ExtractItem(const char* name, bool packed) {
  if (name == nullptr || targetFolder.empty()) return false;
  const std::optional<std::string> path = ItemPath(targetFolder, name);
  if (!path || path->size() > maxItemPath) return false;
  MakeFolders(*path, targetFolder.size() + 1);
  if (!ReadItem(name, nullptr, 0, "APPDATA")) return false;

  const uint8_t* bytes = itemBuffer;
  size_t size = itemSize;
  std::vector<uint8_t> unpacked;
  if (packed && fileLoader != nullptr) {
    if (itemSize > static_cast<uint32_t>(INT32_MAX)) return false;  // more than the loader can hold
    char* copy = new (std::nothrow) char[itemSize > 0 ? itemSize : 1];
    if (copy == nullptr) return false;
    if (itemSize > 0) std::memcpy(copy, itemBuffer, itemSize);
    fileLoader->SetBuffer(copy, static_cast<int>(itemSize), true);
    if (fileLoader->CheckHeader("NRKF", false)) {
      engineInterface->ext->TranslateFile(fileLoader);
      fileLoader->ResetPosition();
      // Still wrapped: the translator is missing or refused the data.
      if (fileLoader->CheckHeader("NRKF", false)) return false;
    }
    fileLoader->ResetPosition();
    bytes = reinterpret_cast<const uint8_t*>(fileLoader->GetBuffer());
    const int loaded = fileLoader->GetBufferSize();
    size = bytes != nullptr && loaded > 0 ? static_cast<size_t>(loaded) : 0;
  } else if (packed) {
    std::string error;
    if (!UnpackItem(itemBuffer, itemSize, unpacked, error)) {
      MessageBoxA(window, "Error decompress", "Error", MB_OK);
      return false;
    }
    bytes = unpacked.data();
    size = unpacked.size();
  }

  if (!WriteNewFile(*path, bytes, size, packed)) return false;
  writtenFiles.push_back(*path);
  return true;
}

bool Installer::LoadEngine() {
  const std::string file = targetFolder + "\\tessary.dll";
  engineModule = LoadLibraryA(file.c_str());
  if (engineModule == nullptr) return false;
  const auto getInstance =
      reinterpret_cast<GetEngineControlInstanceFunc>(GetProcAddress(engineModule, "GetEngineControlInstance"));
  engineControl = getInstance != nullptr ? getInstance() : nullptr;
  if (engineControl == nullptr) {
    ReleaseEngine();
    return false;
  }
  engineControl->SetInstallDir(targetFolder.c_str());
  char className[] = "Zelvo3DExe Window";
  if (!engineControl->InitEngine(instance, className, window)) {
    ReleaseEngine();
    return false;
  }
  engineInterface = engineControl->GetEngineInterface();
  if (engineInterface == nullptr) {
    ReleaseEngine();
    return false;
  }
  return true;
}

void Installer::ReleaseEngine() {
  if (fileLoader != nullptr) {
    delete static_cast<Nvk_Channel*>(fileLoader);
    fileLoader = nullptr;
  }
  delete engineControl;
  engineControl = nullptr;
  engineInterface = nullptr;
  if (engineModule != nullptr) {
    FreeLibrary(engineModule);
    engineModule = nullptr;
  }
}

// A count cannot exceed the directory: each name it counts is an entry.
uint32_t Installer::CappedCount(uint32_t count) const {
  return static_cast<uint32_t>(std::min<size_t>(count, reader->Entries().size()));
}

bool Installer::ExtractChannels() {
  uint8_t raw[4] = {};
  if (!ReadItem("ChannelCount", raw, 4, "CHANNELINFO")) {
    MessageBoxA(window, "Can't find ChannelCount", "Error", MB_OK);
    return false;
  }
  uint32_t count = CappedCount(LittleEndian32(raw));
  for (uint32_t i = 0; i < count; ++i) {
    char name[kTextItemSize + 1] = {};
    if (ReadItem(("ChannelItemNameID" + std::to_string(i)).c_str(), name, kTextItemSize, "CHANNELINFO"))
      ExtractItem(name, true);
  }
  if (!ReadItem("ChannelDLLCount", raw, 4, "CHANNELINFO")) {
    MessageBoxA(window, "Can't find ChannelCount", "Error", MB_OK);
    return false;
  }
  count = CappedCount(LittleEndian32(raw));
  for (uint32_t i = 0; i < count; ++i) {
    Progress(0.3 + 0.3 * i / count);
    char name[kTextItemSize + 1] = {};
    if (ReadItem(("ChannelDLLItemNameID" + std::to_string(i)).c_str(), name, kTextItemSize, "CHANNELINFO"))
      ExtractItem(name, true);
  }
  return true;
}

bool Installer::ExtractDataFiles() {
  uint8_t raw[4] = {};
  if (!ReadItem("FileCount", raw, 4, "FILEINFO")) {
    MessageBoxA(window, "Can't find FileCount", "Error", MB_OK);
    return false;
  }
  const uint32_t count = CappedCount(LittleEndian32(raw));
  for (uint32_t i = 0; i < count; ++i) {
    Progress(0.6 + 0.3 * i / count);
    char name[kTextItemSize + 1] = {};
    if (ReadItem(("ItemNameID" + std::to_string(i)).c_str(), name, kTextItemSize, "FILEINFO"))
      ExtractItem(name, false);
  }
  return true;
}

// The viewer of the target folder itself, never one found on a search path;
// the wait ends with the process, whatever its exit code; the code is kept.
void Installer::StartViewer(bool wait) {
  viewerFailed = false;
  const std::string program = targetFolder + "\\ZelvoViewer.exe";
  char commandLine[] = "ZelvoViewer.exe ZLVStart.zlv";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, targetFolder.c_str(),
                      &startup, &process)) {
    const std::string code = std::to_string(GetLastError());
    MessageBoxA(window, "Unable to start zelvoviewer.exe", code.c_str(), MB_OK);
    viewerFailed = true;
    return;
  }
  if (wait) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    viewerFailed = !GetExitCodeProcess(process.hProcess, &exitCode) || exitCode != 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void Installer::Cleanup() {
  for (const std::string& file : writtenFiles) DeleteFileA(file.c_str());
  writtenFiles.clear();
  if (targetFolder.empty()) return;
  DeleteFileA((targetFolder + "\\channel.lst").c_str());
  for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder) RemoveDirectoryA(folder->c_str());
  madeFolders.clear();
  RemoveDirectoryA(targetFolder.c_str());
  // What the viewer and the engine wrote there goes as well: the folder was
  // made for this run alone.
  if (!privateFolder.empty()) {
    std::error_code error;
    std::filesystem::remove_all(privateFolder, error);
    privateFolder.clear();
  }
}

bool Installer::HasDirectX81() {
  switch (ProbeDirectXVersion()) {
    case 0: case 0x100: case 0x200: case 0x300: case 0x500: case 0x600: case 0x601: case 0x700: case 0x800:
      return false;
    default:
      return true;
  }
}

int Installer::ProbeDirectXVersion() { return static_cast<int>(DirectXVersionProbe().ProbeDirectXVersion()); }
