// zlvbundle: appends a bundle to a copy of the publisher program.
//
//   zlvbundle PUBLISHER OUTPUT ITEM...
//     ITEM is FORM:GROUP:NAME=VALUE (forms u32, flag, text: VALUE is the value;
//     stored, packed, wrapped: VALUE is a file), or @LIST for a file with one
//     ITEM per line ('#' starts a comment line).
//
//   zlvbundle project PUBLISHER OUTPUT INSTALLDIR PROJECT.zlv [option...] [ITEM...]
//     The items of a project from an install folder: the viewer, the engine and
//     the core plug-ins (packed), the project file (stored), the modules of the
//     channel types that the project file lists and the files of the project's
//     folder that its groups name, besides what the options add (see --help).
//   The installing types (2 install, 5 screen saver, 6 WinAmp plug-in) also
//   carry their settings and the outside modules; a module not given is a
//   small stand-in file.
#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BundleWriter.h"
#include "ProjectScan.h"
#include "ZelvoCommandLine.h"

using namespace zlvbundle;

namespace {

void AddItems(const std::string& arg, std::vector<Item>& items) {
  if (!arg.empty() && arg[0] == '@') {
    std::ifstream list(arg.substr(1));
    if (!list) throw WriteError("cannot read " + arg.substr(1));
    std::string line;
    while (std::getline(list, line)) {
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
      if (!line.empty() && line[0] != '#') items.push_back(ParseItem(line));
    }
    return;
  }
  items.push_back(ParseItem(arg));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file of folder whose name matches without regard to case.
std::string FindIn(const std::string& folder, const std::string& name) {
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      if (strcasecmp(entry->d_name, name.c_str()) == 0) {
        std::string found = folder + "/" + entry->d_name;
        closedir(dir);
        return found;
      }
    }
    closedir(dir);
  }
  throw WriteError("no " + name + " in " + folder);
}

NeededFile Given(const std::string& path, const std::string& prefix) { return {path, prefix + BaseName(path)}; }

// What the project file and its groups need, after what the options gave;
// a file or bundle name that is there already is not added again.
void AddProjectNeeds(const std::string& install, const std::string& project, std::vector<NeededFile>& channels,
                     std::vector<NeededFile>& data) {
  ProjectNeeds needs = ScanProject(install, project);
  for (const std::string& warning : needs.warnings) std::fprintf(stderr, "zlvbundle: warning: %s\n", warning.c_str());
  auto add = [](std::vector<NeededFile>& to, const std::vector<NeededFile>& found) {
    for (const NeededFile& file : found) {
      const bool there = std::any_of(to.begin(), to.end(), [&](const NeededFile& have) {
        std::error_code error;
        return strcasecmp(have.itemName.c_str(), file.itemName.c_str()) == 0 ||
               std::filesystem::equivalent(have.path, file.path, error);
      });
      if (!there) to.push_back(file);
    }
  };
  add(channels, needs.channels);
  add(data, needs.data);
}

Item Make(const std::string& group, const std::string& name, std::vector<uint8_t> bytes) {
  return Item{group, name, std::move(bytes)};
}

// The outside modules of the installing types are not part of this system;
// without one, the bundle carries a script that says what it stands for.
std::vector<uint8_t> OutsideModule(const std::string& file, const char* what) {
  if (!file.empty()) return ReadWholeFile(file);
  const std::string text = std::string("#!/bin/sh\necho 'Stand-in of the ") + what + "'\n";
  return std::vector<uint8_t>(text.begin(), text.end());
}

// An option's value as a whole decimal number no greater than high.
unsigned long OptionNumber(const std::string& option, const std::string& text, unsigned long high) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || value > high)
    throw WriteError(option + " takes a number from 0 to " + std::to_string(high) + ", not '" + text + "'");
  return value;
}

// The project types the publisher runs: 1 run, 2 install, 5 screen saver,
// 6 WinAmp plug-in; it does nothing with any other.
uint32_t ProjectType(const std::string& text) {
  const unsigned long type = OptionNumber("--type", text, UINT32_MAX);
  if (type != 1 && type != 2 && type != 5 && type != 6)
    throw WriteError("--type takes 1 (run), 2 (install), 5 (screen saver) or 6 (WinAmp plug-in), not '" + text +
                     "'");
  return static_cast<uint32_t>(type);
}

uint8_t OptionFlag(const std::string& option, const std::string& text) {
  return static_cast<uint8_t>(OptionNumber(option, text, 255));
}

struct InstallSettings {
  std::string name, installPath, startupDir, shortcut, uninstaller, screenSaver, winAmp;
  uint8_t runAfter = 0, quitCgr = 1, smallPreview = 1;
};

void AddInstallItems(uint32_t type, InstallSettings s, const std::string& install, const std::string& project,
                     std::vector<Item>& items) {
  if (type != 2 && type != 5 && type != 6) return;
  // The install folder's uninstaller removes what the install records.
  if (s.uninstaller.empty()) {
    try {
      s.uninstaller = FindIn(install, "ZLVUnInst.exe");
    } catch (const WriteError&) {
    }
  }
  if (s.name.empty()) {
    s.name = BaseName(project);
    if (const size_t dot = s.name.rfind('.'); dot != std::string::npos && dot > 0) s.name.resize(dot);
  }
  // The home of whoever installs, found when the install runs.
  if (s.installPath.empty()) s.installPath = "%USERPROFILE%\\Zelvo3D\\" + s.name;
  if (s.startupDir.empty()) s.startupDir = s.installPath;
  if (s.shortcut.empty()) s.shortcut = "\\" + s.name;
  items.push_back(Make("APPDATA", "ProjectName", TextItem(s.name)));
  if (type != 6) {
    items.push_back(Make("APPDATA", "RunAfterInstall", FlagItem(s.runAfter)));
    items.push_back(Make("APPDATA", "InstallPath", TextItem(s.installPath)));
  }
  items.push_back(Make("APPDATA", "ZLVUnInst.exe", PackedItem(OutsideModule(s.uninstaller, "uninstaller ZLVUnInst.exe"))));
  if (type == 2) items.push_back(Make("APPDATA", "ShortCutName", TextItem(s.shortcut)));
  if (type == 5) {
    items.push_back(Make("APPDATA", "DoQuitCgr", FlagItem(s.quitCgr)));
    items.push_back(Make("APPDATA", "DoSmallPreview", FlagItem(s.smallPreview)));
    items.push_back(Make("APPDATA", "ZLVSvr.scr", PackedItem(OutsideModule(s.screenSaver, "screen saver ZLVSvr.scr"))));
  }
  if (type == 6) {
    items.push_back(Make("APPDATA", "StartupDirectory", TextItem(s.startupDir)));
    items.push_back(Make("APPDATA", "WinAmp.dll", PackedItem(OutsideModule(s.winAmp, "WinAmp plug-in WinAmp.dll"))));
  }
}

std::vector<Item> ProjectItems(const std::string& install, const std::string& project, int argc, char** argv,
                               int first) {
  uint32_t type = 1;
  uint8_t checkDx8 = 1;
  std::vector<NeededFile> channels, data;
  std::vector<std::string> modules;
  std::vector<std::string> extra;  // packed once every option is known
  InstallSettings settings;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw WriteError(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--type") type = ProjectType(value());
    else if (arg == "--checkdx8") checkDx8 = OptionFlag(arg, value());
    else if (arg == "--channel") channels.push_back(Given(value(), "\\Channels\\"));
    else if (arg == "--module") modules.push_back(value());
    else if (arg == "--data") data.push_back(Given(value(), "\\"));
    else if (arg == "--name") settings.name = value();
    else if (arg == "--install-path") settings.installPath = value();
    else if (arg == "--startup-dir") settings.startupDir = value();
    else if (arg == "--shortcut") settings.shortcut = value();
    else if (arg == "--run-after") settings.runAfter = OptionFlag(arg, value());
    else if (arg == "--quit-cgr") settings.quitCgr = OptionFlag(arg, value());
    else if (arg == "--small-preview") settings.smallPreview = OptionFlag(arg, value());
    else if (arg == "--uninstaller") settings.uninstaller = value();
    else if (arg == "--screensaver") settings.screenSaver = value();
    else if (arg == "--winamp") settings.winAmp = value();
    else if (arg == "--level") SetPackLevel(static_cast<int>(OptionNumber(arg, value(), 9)));
    else extra.push_back(arg);
  }

  AddProjectNeeds(install, project, channels, data);
  const std::string channelDir = install + "/channels";
  std::vector<Item> items;
  items.push_back(Make("APPDATA", "ProjectType", U32Item(type)));
  items.push_back(Make("APPDATA", "ZelvoViewer.exe", PackedItem(ReadWholeFile(FindIn(install, "ZelvoViewer")))));
  items.push_back(Make("APPDATA", "CheckDx8", FlagItem(checkDx8)));
  items.push_back(Make("APPDATA", "Tessary.dll", PackedItem(ReadWholeFile(FindIn(install, "Tessary.dll")))));
  for (const char* core : {"FileSaver.dll", "Directory.dll", "FileLoader.dll",
                           "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll", "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
                           "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll", "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll"}) {
    items.push_back(
        Make("APPDATA", std::string("channels\\") + core, PackedItem(ReadWholeFile(FindIn(channelDir, core)))));
  }
  items.push_back(Make("APPDATA", "ZLVStart.zlv", ReadWholeFile(project)));
  items.push_back(Make("CHANNELINFO", "ChannelCount", U32Item(static_cast<uint32_t>(channels.size()))));
  for (size_t i = 0; i < channels.size(); ++i) {
    const std::string& name = channels[i].itemName;
    items.push_back(Make("CHANNELINFO", "ChannelItemNameID" + std::to_string(i), TextItem(name)));
    items.push_back(Make("APPDATA", name, WrappedFileItem(channels[i].path)));
  }
  items.push_back(Make("CHANNELINFO", "ChannelDLLCount", U32Item(static_cast<uint32_t>(modules.size()))));
  for (size_t i = 0; i < modules.size(); ++i) {
    const std::string name = "\\" + BaseName(modules[i]);
    items.push_back(Make("CHANNELINFO", "ChannelDLLItemNameID" + std::to_string(i), TextItem(name)));
    items.push_back(Make("APPDATA", name, WrappedFileItem(modules[i])));
  }
  items.push_back(Make("FILEINFO", "FileCount", U32Item(static_cast<uint32_t>(data.size()))));
  for (size_t i = 0; i < data.size(); ++i) {
    const std::string& name = data[i].itemName;
    items.push_back(Make("FILEINFO", "ItemNameID" + std::to_string(i), TextItem(name)));
    items.push_back(Make("APPDATA", name, ReadWholeFile(data[i].path)));
  }
  AddInstallItems(type, settings, install, project, items);
  for (const std::string& description : extra) AddItems(description, items);
  return items;
}

const char kUsage[] =
    "usage: zlvbundle PUBLISHER OUTPUT ITEM...\n"
    "       zlvbundle project PUBLISHER OUTPUT INSTALLDIR PROJECT.zlv [option...] [ITEM...]\n"
    "\n"
    "Appends a bundle to a copy of PUBLISHER (the program Zelvo3DExe) and writes\n"
    "it to OUTPUT. The project form packs the project PROJECT.zlv with the viewer,\n"
    "the engine and the core plug-ins of INSTALLDIR, the channel modules of the\n"
    "types that the project file lists, its start group and every file of the\n"
    "project's folder that its groups name.\n"
    "\n"
    "  --type N            project type: 1 run (default), 2 install, 5 screen saver,\n"
    "                      6 WinAmp plug-in\n"
    "  --checkdx8 N        DirectX 8.1 test flag (default 1)\n"
    "  --channel F         a further channel plug-in, stored wrapped as \\Channels\\<name>\n"
    "  --module F          an extra module, stored wrapped as \\<name>\n"
    "  --data F            a further group or data file, stored as \\<name>\n"
    "  --level N           zlib level of the packed items, 0 to 9 (default 9, the\n"
    "                      smallest; 1 packs several times faster)\n"
    "  types 2, 5, 6: --name T, --install-path T, --startup-dir T, --shortcut T,\n"
    "  --run-after N, --quit-cgr N, --small-preview N, --uninstaller F,\n"
    "  --screensaver F, --winamp F; the install path proposed by default is\n"
    "  %USERPROFILE%\\Zelvo3D\\NAME, in the home of the user who installs, and\n"
    "  the uninstaller that of INSTALLDIR (ZLVUnInst.exe)\n"
    "\n"
    "ITEM: FORM:GROUP:NAME=VALUE with FORM u32, flag, text, stored, packed or\n"
    "wrapped (VALUE is then a file), or @LISTFILE with one ITEM per line.\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(
          argc, argv, "zlvbundle", kUsage,
          {"--type", "--checkdx8", "--channel", "--module", "--data", "--name", "--install-path", "--startup-dir",
           "--shortcut", "--run-after", "--quit-cgr", "--small-preview", "--uninstaller", "--screensaver", "--winamp",
           "--level"});
      code >= 0)
    return code;
  try {
    if (argc >= 2 && std::strcmp(argv[1], "project") == 0) {
      if (argc < 6) return Usage();
      WritePublished(argv[2], argv[3], ProjectItems(argv[4], argv[5], argc, argv, 6));
      return 0;
    }
    if (argc < 3 || argv[1][0] == '-') return Usage();
    std::vector<Item> items;
    for (int i = 3; i < argc; ++i) AddItems(argv[i], items);
    WritePublished(argv[1], argv[2], items);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zlvbundle: %s\n", e.what());
    return 1;
  }
}
