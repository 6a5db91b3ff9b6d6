// The shell on the desktop's conventions: shell links written as .desktop
// entries whose Exec line a launcher splits back into the same words, the
// Programs folder and the folder picker's scripted answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "shlobj.h"
#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves a link through the COM interfaces as the installer does; the file
// that GetCurFile names (Windows form), or "" when nothing was saved.
std::string SaveLink(const std::string& target, const char* arguments, const std::string& folder,
                     const std::string& description, const std::string& linkPath) {
  CoInitialize(nullptr);
  std::string written;
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    link->SetPath(target.c_str());
    if (arguments != nullptr) link->SetArguments(arguments);
    link->SetWorkingDirectory(folder.c_str());
    link->SetDescription(description.c_str());
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      WCHAR wide[MAX_PATH] = {};
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH);
      LPOLESTR current = nullptr;
      if (SUCCEEDED(file->Save(wide, TRUE)) && file->GetCurFile(&current) == S_OK) {
        char narrow[MAX_PATH * 4] = {};
        WideCharToMultiByte(CP_ACP, 0, current, -1, narrow, sizeof narrow, nullptr, nullptr);
        written = narrow;
      }
      CoTaskMemFree(current);
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return written;
}

struct EntryCase {
  const char* label;
  std::string folder;     // below the test folder
  const char* arguments;  // NULL: none
  std::string description;
  std::string exec;     // "@" stands for the POSIX folder
  std::string comment;  // as written in the entry
};
void PrintTo(const EntryCase& c, std::ostream* os) { *os << c.label; }

class DesktopEntry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(DesktopEntry, ExecQuotesWhatALauncherWouldSplitOrExpand) {
  zelvo_test::TempFolder temp;
  const fs::path folder = fs::path(temp.Path()) / GetParam().folder;
  fs::create_directories(folder);
  const std::string windowsFolder = win32::ToWindowsPath(folder.string());
  const std::string written = SaveLink(windowsFolder + "\\Viewer.exe", GetParam().arguments, windowsFolder,
                                       GetParam().description, win32::ToWindowsPath(temp.Path()) + "\\Game.lnk");
  EXPECT_EQ(written, win32::ToWindowsPath(temp.Path()) + "\\Game.desktop");
  std::string exec = GetParam().exec;
  for (size_t at; (at = exec.find('@')) != std::string::npos;) exec.replace(at, 1, folder.string());
  std::string path = folder.string();
  for (size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) path.replace(at, 1, "\\\\");
  EXPECT_EQ(ReadText(fs::path(temp.Path()) / "Game.desktop"),
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Game\nComment=" + GetParam().comment +
                "\nExec=" + exec + "\nPath=" + path + "\nTerminal=false\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DesktopEntry,
    ::testing::Values(
        EntryCase{"Plain", "game", "ZLVStart.zlv", "Link", "@/Viewer.exe ZLVStart.zlv", "Link"},
        EntryCase{"NoArguments", "game", nullptr, "Link", "@/Viewer.exe", "Link"},
        EntryCase{"Blank", "My Game", "ZLVStart.zlv", "Link", "\"@/Viewer.exe\" ZLVStart.zlv", "Link"},
        // '%' starts a launcher's field code.
        EntryCase{"Percent", "game", "50%", "Link", "@/Viewer.exe 50%%", "Link"},
        EntryCase{"QuotedArguments", "game", "\"two words\" one", "Link", "@/Viewer.exe \"two words\" one", "Link"},
        EntryCase{"NewlineInDescription", "game", nullptr, "two\nlines", "@/Viewer.exe", "two\\nlines"}),
    [](const auto& info) { return std::string(info.param.label); });

// The folder with '$' and '`' needs its own expectation: each escaped inside
// the quotes, then every backslash doubled by the entry's string escaping.
TEST(DesktopEntryExec, ShellCharactersAreEscapedInsideTheQuotes) {
  zelvo_test::TempFolder temp;
  const fs::path folder = fs::path(temp.Path()) / "a$b`c";
  fs::create_directories(folder);
  const std::string windowsFolder = win32::ToWindowsPath(folder.string());
  ASSERT_FALSE(SaveLink(windowsFolder + "\\Viewer.exe", nullptr, windowsFolder, "d",
                        win32::ToWindowsPath(temp.Path()) + "\\Game.lnk")
                   .empty());
  const std::string text = ReadText(fs::path(temp.Path()) / "Game.desktop");
  EXPECT_NE(text.find("Exec=\"" + temp.Path() + "/a\\\\$b\\\\`c/Viewer.exe\"\n"), std::string::npos) << text;
}

TEST(DesktopEntryFile, NamesAndPlacement) {
  zelvo_test::TempFolder temp;
  const std::string base = win32::ToWindowsPath(temp.Path());
  // A name without ".lnk" keeps it and gets ".desktop".
  EXPECT_EQ(SaveLink(base + "\\v.exe", nullptr, base, "d", base + "\\Other.txt"), base + "\\Other.txt.desktop");
  EXPECT_TRUE(fs::exists(fs::path(temp.Path()) / "Other.txt.desktop"));
  // A link planted where the entry goes is replaced, not followed.
  const fs::path victim = fs::path(temp.Path()) / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, fs::path(temp.Path()) / "Planted.desktop");
  EXPECT_EQ(SaveLink(base + "\\v.exe", nullptr, base, "d", base + "\\Planted.lnk"), base + "\\Planted.desktop");
  EXPECT_EQ(ReadText(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(fs::path(temp.Path()) / "Planted.desktop"));
  // A folder that does not exist: nothing saved, no current file.
  EXPECT_EQ(SaveLink(base + "\\v.exe", nullptr, base, "d", base + "\\missing\\X.lnk"), "");
  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(temp.Path())) entries += entry.path().extension() == ".desktop";
  EXPECT_EQ(entries, 2u);
}

TEST(ProgramsFolder, IsTheXdgApplicationsFolder) {
  zelvo_test::TempFolder temp;
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_DATA_HOME", temp.Path().c_str(), 1);
  LPITEMIDLIST list = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_PROGRAMS, &list), S_OK);
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(list, path));
  ILFree(list);
  EXPECT_EQ(std::string(path), win32::ToWindowsPath(temp.Path() + "/applications"));
  EXPECT_TRUE(fs::is_directory(temp.Path() + "/applications"));
  EXPECT_NE(SHGetSpecialFolderLocation(nullptr, 0x0005, &list), S_OK);  // only the Programs folder
  EXPECT_EQ(list, nullptr);
  if (old != nullptr)
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
}

TEST(FolderPicker, TakesTheScriptedAnswer) {
  win32::ClearDialogActions();
  struct Case {
    std::vector<std::string> script;
    const char* folder;  // NULL: none chosen
    const char* name;
  };
  const Case cases[] = {{{"folder C:\\Games\\"}, "C:\\Games", "Games"},
                        {{"folder /srv/data"}, "Z:\\srv\\data", "data"},
                        {{"nofolder"}, nullptr, ""},
                        {{}, nullptr, ""},
                        // An answer meant for a dialog is left for it.
                        {{"click 1"}, nullptr, ""}};
  for (const Case& c : cases) {
    win32::ClearDialogActions();
    for (const std::string& line : c.script) win32::QueueDialogAction(line);
    char name[MAX_PATH] = {};
    BROWSEINFOA info{};
    info.pszDisplayName = name;
    info.lpszTitle = "Pick";
    LPITEMIDLIST list = SHBrowseForFolderA(&info);
    if (c.folder == nullptr) {
      EXPECT_EQ(list, nullptr);
      continue;
    }
    ASSERT_NE(list, nullptr);
    char path[MAX_PATH] = {};
    EXPECT_TRUE(SHGetPathFromIDListA(list, path));
    EXPECT_STREQ(path, c.folder);
    EXPECT_STREQ(name, c.name);
    CoTaskMemFree(list);
  }
  win32::ClearDialogActions();
  char path[MAX_PATH] = {};
  int notAList = 0;
  EXPECT_FALSE(SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(&notAList), path));
}

// The caller's callback hears BFFM_INITIALIZED once, with its own lParam,
// while the picker's window is there to take BFFM_SETSELECTIONA; the scripted
// answer still decides.
TEST(FolderPicker, CallsItsCallbackBeforeItAnswers) {
  struct Heard {
    int calls = 0;
    UINT message = 0;
    bool windowThere = false;
  } heard;
  win32::ClearDialogActions();
  win32::QueueDialogAction("folder C:\\Games");
  BROWSEINFOA info{};
  info.lpszTitle = "Pick";
  info.lParam = reinterpret_cast<LPARAM>(&heard);
  info.lpfn = [](HWND picker, UINT message, LPARAM, LPARAM data) {
    auto* h = reinterpret_cast<Heard*>(data);
    ++h->calls;
    h->message = message;
    h->windowThere = IsWindow(picker) != FALSE;
    SendMessageA(picker, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>("C:\\Nowhere\\Zelvo3D"));
    return 0;
  };
  LPITEMIDLIST list = SHBrowseForFolderA(&info);
  ASSERT_NE(list, nullptr);
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListA(list, path));
  EXPECT_STREQ(path, "C:\\Games");
  CoTaskMemFree(list);
  EXPECT_EQ(heard.calls, 1);
  EXPECT_EQ(heard.message, static_cast<UINT>(BFFM_INITIALIZED));
  EXPECT_TRUE(heard.windowThere);
  win32::ClearDialogActions();
}

}  // namespace
