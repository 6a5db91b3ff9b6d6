// The installing modes of the installer: install (project type 2), screen
// saver (5) and WinAmp visualisation plug-in (6), with their shortcuts,
// registry entries and record files.
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "EngineInterface.h"
#include "InstallOptionsDialog.h"
#include "Installer.h"
#include "ProgressWindow.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "shlobj.h"
#include "win32_ext.h"

namespace {

constexpr size_t kTextItem = 259;
constexpr char kViewersKey[] = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";
constexpr char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zelvo3D";
constexpr char kWinAmpCommandKey[] = "Applications\\Winamp.exe\\shell\\open\\command";
constexpr char kDirectXWarning[] =
    "DirectX 8.1 or higher was not detected on this system\n\rDirectX 8.1 or higher needs to be installed before "
    "the screen saver will work.";
constexpr char kDone[] = "Installation successfully completed!";
// The longest name that a mode writes beside the project in the target folder.
constexpr char kLongestRecordName[] = "\\screensaver.cfg";

struct ChannelDeleter {
  void operator()(Nvk_Channel* channel) const { delete channel; }
};

// A name that the screen-saver and WinAmp modes make a file of.
bool UsableAsFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name.find("..") == std::string::npos;
}

// A Start-menu path below the Programs folder: '\'-separated names, none of
// them "..", no drive colon, a last name that is not empty.
bool UsableAsShortcutName(const std::string& name) {
  if (name.empty() || name.find(':') != std::string::npos) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
    const std::string component = name.substr(start, i - start);
    if (component == ".." || component == ".") return false;
    if (i == name.size() && component.empty()) return false;
    start = i + 1;
  }
  return true;
}

// "X:\..." as the dialog gives it; a POSIX path typed there is taken too.
bool IsAbsoluteFolder(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '\\' || path[2] == '/');
}

// A variable of the environment in Windows form; USERPROFILE, which this
// system does not set, is the user's home.
std::string Variable(const std::string& name) {
  std::string value;
  char buffer[1024] = {};
  const DWORD length = name.empty() ? 0 : GetEnvironmentVariableA(name.c_str(), buffer, sizeof buffer);
  if (length > 0 && length < sizeof buffer) value = buffer;
  if (value.empty() && strcasecmp(name.c_str(), "USERPROFILE") == 0) {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
      value = home;
    } else if (const passwd* user = getpwuid(getuid()); user != nullptr && user->pw_dir != nullptr) {
      value = user->pw_dir;
    }
  }
  if (!value.empty() && value[0] == '/') value = win32::ToWindowsPath(value);
  return value;
}

// A proposed folder is made for whoever installs: "%NAME%" in it is the
// variable NAME, as Windows expands it (one that is not set stays as written).
std::string ExpandVariables(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find('%', at);
    const size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
    if (close == std::string::npos) {
      out += text.substr(at);
      break;
    }
    out += text.substr(at, open - at);
    const std::string value = Variable(text.substr(open + 1, close - open - 1));
    out += value.empty() ? text.substr(open, close + 1 - open) : value;
    at = close + 1;
  }
  return out;
}

// Why files cannot be written into folder (Windows form), or 0. A folder
// that is missing could not be made: making its first missing part again
// tells why.
int TargetFolderError(const std::string& folder) {
  const std::string posix = win32::ToPosixPath(folder);
  if (posix.empty() || posix[0] != '/') return ENOENT;
  struct stat st {};
  if (stat(posix.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return access(posix.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
  }
  for (size_t at = 1; at <= posix.size(); ++at) {
    if (at < posix.size() && posix[at] != '/') continue;
    const std::string part = posix.substr(0, at);
    if (stat(part.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      continue;
    }
    if (mkdir(part.c_str(), 0777) != 0) return errno;
    rmdir(part.c_str());
    break;
  }
  return ENOENT;
}

}  // namespace

bool Installer::ReadText(const char* name, std::string& text) {
  char buffer[kTextItem + 1] = {};
  if (!ReadItem(name, buffer, static_cast<int>(kTextItem), nullptr)) return false;
  text = buffer;
  return true;
}

bool Installer::ReadFlag(const char* name, uint8_t& flag) { return ReadItem(name, &flag, 1, nullptr); }

bool Installer::ReadRequired(std::initializer_list<Required> items) {
  for (const Required& item : items) {
    if (item.flag != nullptr ? ReadFlag(item.name, *item.flag) : ReadText(item.name, *item.text)) continue;
    ReportMissing(item.name);
    return false;
  }
  return true;
}

void Installer::ReportMissing(const char* name) {
  MessageBoxA(window, (std::string("Can't find project type ") + name).c_str(), "Error", MB_OK);
}

void Installer::Progress(double fraction) {
  if (progress != nullptr) progress->SetProgress(fraction);
}

bool Installer::MakeFileLoader() {
  Nvk_Channel* loader = engineInterface->InitChannelFromType(kFileLoaderChannelType, nullptr, false);
  fileLoader = static_cast<Vrc_FileLoaderChannel*>(loader);
  if (fileLoader == nullptr) {
    MessageBoxA(window, "Can't init fileloader", "P", MB_OK);
    return false;
  }
  return true;
}

// Everything the modes write is recorded in "uninstall.nfo", whose fields
// hold 259 bytes: a folder that leaves no room for the names below it is
// refused before anything is written, as is one that is no complete path.
bool Installer::ChooseTarget(const std::string& name, const std::string& proposed) {
  InstallOptionsDialog dialog;
  dialog.SetProjectName(name.c_str());
  if (!dialog.DoModal(instance, window, ExpandVariables(proposed).c_str())) return false;

  std::string folder = dialog.GetPath();
  if (!folder.empty() && folder[0] == '/') folder = win32::ToWindowsPath(folder);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  if (!IsAbsoluteFolder(folder)) {
    MessageBoxA(window,
                ("The installation folder must be a complete path such as C:\\Program Files\\Zelvo3D:\n" + folder)
                    .c_str(),
                name.c_str(), MB_OK | MB_ICONERROR);
    return false;
  }
  if (folder.size() + std::strlen(kLongestRecordName) > kMaxRecordedPath) {
    MessageBoxA(window, ("The installation folder path is too long:\n" + folder).c_str(), name.c_str(),
                MB_OK | MB_ICONERROR);
    return false;
  }

  targetFolder = folder;
  maxItemPath = kMaxRecordedPath;
  installing = true;
  MakeFolders(targetFolder + "\\", 0, false);
  if (const int error = TargetFolderError(targetFolder); error != 0) {
    MessageBoxA(window,
                ("The installation folder cannot be written:\n" + targetFolder + "\n" + std::strerror(error)).c_str(),
                name.c_str(), MB_OK | MB_ICONERROR);
    // What was made for it is empty.
    for (auto made = madeFolders.rbegin(); made != madeFolders.rend(); ++made) RemoveDirectoryA(made->c_str());
    madeFolders.clear();
    return false;
  }

  progress = std::make_unique<ProgressWindow>();
  progress->SetText("Installing...");
  progress->Create(instance, window);
  Progress(0);
  SetCurrentDirectoryA(targetFolder.c_str());
  return true;
}

bool Installer::InstallMode() {
  uint8_t checkDx8 = 0, runAfterInstall = 0;
  if (!ReadRequired({{"CheckDx8", &checkDx8, nullptr}, {"RunAfterInstall", &runAfterInstall, nullptr}})) return false;
  if (checkDx8 != 0 && !HasDirectX81() &&
      MessageBoxA(window,
                  "DirectX 8.1 or higher was not detected on this system\r\nPlease install DirectX 8.1 or higher "
                  "before running the program that is installed.\r\nContinue installation?",
                  "DirectX version check", MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  std::string installPath, shortCutName;
  if (!ReadRequired({{"InstallPath", nullptr, &installPath},
                     {"ShortCutName", nullptr, &shortCutName},
                     {"ProjectName", nullptr, &projectName}}))
    return false;
  if (!ChooseTarget(projectName, installPath)) return false;

  if (!ExtractItem("ZelvoViewer.exe", true)) {
    ReportNotExtracted("ZelvoViewer.exe not found");
    return false;
  }
  Progress(0.05);
  if (!ExtractCoreFiles()) return false;
  Progress(0.3);
  if (!LoadEngine()) return false;
  if (!ExtractItem("ZLVUnInst.exe", true) && ItemWriteFailed()) return false;
  if (!MakeFileLoader() || !ExtractChannels() || !ExtractDataFiles()) return false;
  // The Start-menu entries and the records come last: an install that ended
  // part way offers nothing that would start it.
  MakeShortcuts(shortCutName);
  if (!RecordAndRelease(ConfigFile::kNone)) return false;
  Progress(0.95);
  progress->Close();
  RegisterUninstall();
  if (runAfterInstall != 0 && HasDirectX81()) {
    SetCurrentDirectoryA(targetFolder.c_str());
    StartViewer(false);
  } else {
    MessageBoxA(window,
                "Installation successfully completed!\r\nYou are able to find the installed program in the Start menu.",
                projectName.c_str(), MB_OK | MB_ICONINFORMATION);
  }
  return true;
}

void Installer::MakeShortcuts(const std::string& shortCutName) {
  LPITEMIDLIST list = nullptr;
  char programs[MAX_PATH] = {};
  const bool known = SUCCEEDED(SHGetSpecialFolderLocation(window, CSIDL_PROGRAMS, &list)) && list != nullptr &&
                     SHGetPathFromIDListA(list, programs);
  CoTaskMemFree(list);
  if (!known) return;

  // The name carries its own leading separator; one without it still names
  // an entry inside the Programs folder, not one beside it.
  const std::string separator = !shortCutName.empty() && shortCutName[0] != '\\' && shortCutName[0] != '/' ? "\\" : "";
  const std::string base = std::string(programs) + separator + shortCutName;
  const std::string link = base + ".lnk";
  const std::string uninstallLink = base + " Uninstall.lnk";
  // The entries are written as ".desktop" files: the longest name is that of the uninstall link.
  const size_t longest = base.size() + std::strlen(" Uninstall.desktop");
  if (!UsableAsShortcutName(shortCutName) || longest > kMaxRecordedPath) {
    MessageBoxA(window, ("No Start-menu shortcuts were made: the shortcut name is not valid:\n" + shortCutName).c_str(),
                projectName.c_str(), MB_OK | MB_ICONWARNING);
    return;
  }
  MakeFolders(std::string(programs) + "\\", 0, false);
  MakeFolders(link, std::strlen(programs) + 1, true);
  CreateShortcut((targetFolder + "\\ZelvoViewer.exe").c_str(), link.c_str(), "Zelvo3D Project Link", "ZLVStart.zlv");
  CreateShortcut((targetFolder + "\\ZLVUnInst.exe").c_str(), uninstallLink.c_str(), "Zelvo3D Uninstall Link",
                 nullptr);
}

bool Installer::CreateShortcut(const char* target, const char* linkPath, const char* description,
                               const char* arguments) {
  CoInitialize(nullptr);
  std::string written;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    link->SetWorkingDirectory(targetFolder.c_str());
    if (arguments != nullptr) link->SetArguments(arguments);
    link->SetPath(target);
    link->SetDescription(description);
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH] = {};
      LPOLESTR current = nullptr;
      if (MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, MAX_PATH) > 0 && SUCCEEDED(file->Save(wide, TRUE)) &&
          file->GetCurFile(&current) == S_OK) {
        char narrow[MAX_PATH * 4] = {};
        if (WideCharToMultiByte(CP_ACP, 0, current, -1, narrow, sizeof narrow, nullptr, nullptr) > 0) written = narrow;
      }
      CoTaskMemFree(current);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  if (written.empty()) return false;
  writtenFiles.push_back(written);
  return true;
}

void Installer::RegisterViewerEntry() {
  std::string name;
  if (!ReadText("ProjectName", name)) {
    ReportMissing("ProjectName");
    return;
  }
  const std::string key = std::string(kViewersKey) + "\\" + name;
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    MessageBoxA(window, "Error can't write in registry", key.c_str(), MB_OK);
    return;
  }
  RegSetValueExA(handle, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(targetFolder.c_str()),
                 static_cast<DWORD>(targetFolder.size()));
  RegCloseKey(handle);
}

void Installer::RegisterUninstall() {
  std::string name;
  if (!ReadText("ProjectName", name)) {
    ReportMissing("ProjectName");
    return;
  }
  const std::string key = kUninstallKey + name;
  HKEY handle = nullptr;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &handle, nullptr) != ERROR_SUCCESS) {
    MessageBoxA(window, "Error can't write in registry", key.c_str(), MB_OK);
    return;
  }
  const std::string uninstaller = targetFolder + "\\ZLVUnInst.exe";
  RegSetValueExA(handle, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                 static_cast<DWORD>(name.size()));
  RegSetValueExA(handle, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(uninstaller.c_str()),
                 static_cast<DWORD>(uninstaller.size()));
  RegCloseKey(handle);
}

bool Installer::ScreenSaverMode() {
  // RunAfterInstall is required here, though a screen saver starts nothing.
  uint8_t checkDx8 = 0, runAfterInstall = 0;
  std::string installPath;
  if (!ReadRequired({{"CheckDx8", &checkDx8, nullptr},
                     {"RunAfterInstall", &runAfterInstall, nullptr},
                     {"InstallPath", nullptr, &installPath},
                     {"ProjectName", nullptr, &projectName}}))
    return false;
  if (!NameIsAFileName(projectName, "screen saver")) return false;
  if (checkDx8 != 0 && !HasDirectX81()) MessageBoxA(window, kDirectXWarning, projectName.c_str(), MB_OK);
  if (!BeginModuleInstall(installPath)) return false;
  CopyScreenSaver();
  if (stopped) return false;
  Progress(0.1);
  if (!MakeFileLoader()) return false;
  ExtractChannels();
  if (stopped) return false;
  ExtractDataFiles();
  if (stopped || !RecordAndRelease(ConfigFile::kScreenSaver)) return false;
  RegisterViewerEntry();
  RegisterUninstall();
  FinishInstall(kDone);
  return true;
}

bool Installer::BeginModuleInstall(const std::string& proposed) {
  if (!ChooseTarget(projectName, proposed) || !ExtractCoreFiles() || !LoadEngine()) return false;
  Progress(0.05);
  return ExtractItem("ZLVUnInst.exe", true) || !ItemWriteFailed();
}

// The screen-saver and WinAmp modes name a file after the project: a name
// that would lead elsewhere is refused before anything is written.
bool Installer::NameIsAFileName(const std::string& name, const char* what) {
  if (UsableAsFileName(name)) return true;
  MessageBoxA(window,
              ("The " + std::string(what) + " cannot be installed: its file is named after the project, and the "
               "project name \"" + name + "\" is no file name (it is empty or holds \\, /, : or \"..\").")
                  .c_str(),
              "Error", MB_OK | MB_ICONERROR);
  return false;
}

void Installer::CopyScreenSaver() {
  if (!ExtractItem("ZLVSvr.scr", true) && ItemWriteFailed()) return;
  std::string name;
  if (!ReadText("ProjectName", name)) {
    ReportMissing("ProjectName");
    return;
  }
  char system[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  const std::string destination = std::string(system, length < sizeof system ? length : 0) + "\\" + name + ".scr";
  // A screen saver that is not in place ends the install.
  stopped = true;
  if (!NameIsAFileName(name, "screen saver")) return;
  // The record has room for 258 characters.
  if (length == 0 || length >= sizeof system || destination.size() > kMaxRecordedPath) {
    MessageBoxA(window, "The path of the screen saver in the system directory is too long",
                destination.c_str(), MB_OK);
    MessageBoxA(window, "Unable to copy screensaver to system directory", destination.c_str(), MB_OK);
    return;
  }
  if (!CopyFileA((targetFolder + "\\ZLVSvr.scr").c_str(), destination.c_str(), FALSE)) {
    MessageBoxA(window, std::to_string(GetLastError()).c_str(), destination.c_str(), MB_OK);
    MessageBoxA(window, "Unable to copy screensaver to system directory", destination.c_str(), MB_OK);
    return;
  }
  stopped = false;
  writtenFiles.push_back(destination);
}

bool Installer::WinAmpMode() {
  uint8_t checkDx8 = 0;
  std::string startupDirectory;
  if (!ReadRequired({{"CheckDx8", &checkDx8, nullptr},
                     {"StartupDirectory", nullptr, &startupDirectory},
                     {"ProjectName", nullptr, &projectName}}))
    return false;
  if (!NameIsAFileName(projectName, "WinAmp plug-in")) return false;
  if (checkDx8 != 0 && !HasDirectX81()) MessageBoxA(window, kDirectXWarning, projectName.c_str(), MB_OK);
  if (!BeginModuleInstall(startupDirectory)) return false;
  if (!ExtractItem("WinAmp.dll", true) && ItemWriteFailed()) return false;
  std::string folder;
  if (!FindWinAmpFolder(projectName, folder)) return false;
  CopyWinAmpPlugIn(folder);
  Progress(0.1);
  if (!MakeFileLoader()) return false;
  ExtractChannels();
  if (stopped) return false;
  ExtractDataFiles();
  if (stopped || !RecordAndRelease(ConfigFile::kWinAmp)) return false;
  RegisterViewerEntry();
  RegisterUninstall();
  FinishInstall(kDone);
  return true;
}

// The registered command of the player, quoted or not: the player's path is
// what the first pair of quotes holds, else the text up to its ".exe", else
// the whole value; its folder ends at the last '\'. A value without one
// counts as none.
bool Installer::FindWinAmpFolder(const std::string& name, std::string& folder) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kWinAmpCommandKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char value[514] = {};
    DWORD size = 513;
    DWORD type = REG_NONE;
    const LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      std::string command(value, strnlen(value, std::min<DWORD>(size, 513)));
      std::string player;
      if (!command.empty() && command[0] == '"') {
        const size_t close = command.find('"', 1);
        player = command.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      } else {
        std::string lower = command;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const size_t exe = lower.find(".exe");
        player = exe == std::string::npos ? command : command.substr(0, exe + 4);
      }
      const size_t slash = player.rfind('\\');
      if (slash != std::string::npos) {
        folder = player.substr(0, slash + 1);
        return true;
      }
    }
  }
  if (MessageBoxA(window,
                  "WinAmp installation folder could not be detected by the installer. This program needs WinAmp to "
                  "run.\nWould you like to continue and manually select your WinAmp folder?",
                  name.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
    return false;
  BROWSEINFOA info{};
  char displayName[MAX_PATH] = {};
  info.pszDisplayName = displayName;
  info.lpszTitle = "Select WinAmp Directory";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX;
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  if (list == nullptr) return false;
  char chosen[MAX_PATH] = {};
  const bool found = SHGetPathFromIDListA(list, chosen) != FALSE;
  CoTaskMemFree(list);
  if (!found || chosen[0] == '\0') return false;
  folder = chosen;
  return true;
}

void Installer::CopyWinAmpPlugIn(const std::string& folder) {
  const std::string destination = folder + "\\Plugins\\vis_" + projectName + ".dll";
  if (!UsableAsFileName(projectName) || destination.size() > kMaxRecordedPath) return;
  if (CopyFileA((targetFolder + "\\WinAmp.dll").c_str(), destination.c_str(), FALSE))
    writtenFiles.push_back(destination);
}

void Installer::FinishInstall(const char* message) {
  Progress(0.95);
  progress->Close();
  MessageBoxA(window, message, projectName.c_str(), MB_OK | MB_ICONINFORMATION);
}

bool Installer::RecordAndRelease(ConfigFile config) {
  bool complete = true;
  if (engineInterface != nullptr) {
    std::unique_ptr<Nvk_Channel, ChannelDeleter> channel(
        engineInterface->InitChannelFromType(kFileSaverChannelType, nullptr, false));
    if (auto* saver = static_cast<Vrc_FileSaverChannel*>(channel.get())) {
      complete = config == ConfigFile::kNone || WriteConfig(*saver, config);
      if (complete && !WriteUninstallRecord(*saver, config != ConfigFile::kNone)) {
        // Without its record the install could not be removed again.
        const DWORD reason = GetLastError();
        char cause[256] = {};
        if (reason == ERROR_SUCCESS)
          std::snprintf(cause, sizeof cause, "it could not be completed");
        else if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, reason, 0, cause, sizeof cause, nullptr) == 0)
          std::snprintf(cause, sizeof cause, "error %lu", static_cast<unsigned long>(reason));
        std::string text = targetFolder + "\\uninstall.nfo could not be written: " + cause;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        MessageBoxA(window, text.c_str(), "Error", MB_OK);
        complete = false;
      }
    }
  }
  ReleaseEngine();
  return complete;
}

namespace {

// A chunk: tag, u32 size, data; false when a write failed.
bool Chunk(Vrc_FileSaverChannel& saver, const char* tag, const void* data, unsigned long size) {
  return saver.SaveTag(tag) > 0 && saver.SaveBlockSize(size) > 0 && (size == 0 || saver.SaveDataToFile(data, size) > 0);
}

// A 259-byte text field: the text, its NUL, NUL padding.
bool TextChunk(Vrc_FileSaverChannel& saver, const char* tag, const std::string& text) {
  char field[kTextItem] = {};
  std::memcpy(field, text.data(), std::min(text.size(), kTextItem - 1));
  return Chunk(saver, tag, field, kTextItem);
}

bool U32Chunk(Vrc_FileSaverChannel& saver, const char* tag, uint32_t value) {
  const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  return Chunk(saver, tag, bytes, 4);
}

// Completes the file; true when it is in place.
bool Close(Vrc_FileSaverChannel& saver, bool written) {
  SetLastError(ERROR_SUCCESS);
  saver.CloseSaveFile();
  return written && GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool Installer::WriteConfig(Vrc_FileSaverChannel& saver, ConfigFile config) {
  const std::string path = targetFolder + (config == ConfigFile::kScreenSaver ? "\\screensaver.cfg" : "\\winamp.cfg");
  if (!saver.OpenSaveFile(path.c_str(), false)) return true;  // the record goes on without it
  bool written = TextChunk(saver, "SCFP", targetFolder + "\\ZLVStart.zlv") && U32Chunk(saver, "SCTI", 20);
  if (config == ConfigFile::kScreenSaver) {
    for (const auto& [item, tag] : {std::pair{"DoQuitCgr", "SCQC"}, std::pair{"DoSmallPreview", "SCSP"}}) {
      uint8_t flag = 0;
      if (!ReadFlag(item, flag)) {
        ReportMissing(item);
        saver.CloseSaveFile();
        return false;
      }
      written = written && Chunk(saver, tag, &flag, 1);
    }
  }
  if (Close(saver, written)) writtenFiles.push_back(path);
  return true;
}

bool Installer::WriteUninstallRecord(Vrc_FileSaverChannel& saver, bool skipTag) {
  if (!saver.OpenSaveFile((targetFolder + "\\uninstall.nfo").c_str(), false)) return false;
  bool written = U32Chunk(saver, "UNFC", static_cast<uint32_t>(writtenFiles.size()));
  for (const std::string& file : writtenFiles) written = written && TextChunk(saver, "UNFN", file);
  written = written && U32Chunk(saver, "UNDC", static_cast<uint32_t>(madeFolders.size()));
  for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
    written = written && TextChunk(saver, "UNDN", *folder);
  written = written && TextChunk(saver, "UNPN", projectName);
  if (skipTag) written = written && saver.SaveTag("UNSK") > 0;
  return Close(saver, written);
}
