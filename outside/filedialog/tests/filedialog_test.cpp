// The file-dialog stand-in: the terminal question and the channel's tenth
// own operation without a terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Nvk_Channel.h"
#include "ask.h"
#include "win32_ext.h"
#include "windlg.h"

// The shape that the engine calls: nine operations, then the file-open one.
// Outside the anonymous namespace: a class hierarchy closed to this file would
// let the compiler take the pure declaration as the only target.
class DialogShape : public Nvk_Channel {
 public:
  virtual void Operation1() = 0;
  virtual void Operation2() = 0;
  virtual void Operation3() = 0;
  virtual void Operation4() = 0;
  virtual void Operation5() = 0;
  virtual void Operation6() = 0;
  virtual void Operation7() = 0;
  virtual void Operation8() = 0;
  virtual void Operation9() = 0;
  virtual int OpenFileDialog(const char* filter, const char* defaultExtension, char* path) = 0;
};

namespace {

struct Asked {
  int result;
  std::string path;
  std::string prompt;
};

Asked Ask(const std::string& input) {
  std::string text = input;
  std::FILE* in = fmemopen(text.data(), text.size(), "r");
  if (in == nullptr) in = std::fopen("/dev/null", "r");  // fmemopen refuses an empty buffer
  char* promptText = nullptr;
  size_t promptSize = 0;
  std::FILE* out = open_memstream(&promptText, &promptSize);
  Asked asked;
  char path[MAX_PATH];
  std::memset(path, 'x', sizeof(path));
  asked.result = filedialog::AskForFile(in, out, "Zelvo3D file (*.zlv)", "zlv", path);
  std::fclose(in);
  std::fclose(out);
  asked.path = path;
  asked.prompt = promptText;
  std::free(promptText);
  return asked;
}

}  // namespace

TEST(FileDialog, AsksForAFileAndGivesItInWindowsForm) {
  const std::string cwd = win32::ToWindowsPath(std::filesystem::current_path().string());
  struct Case {
    std::string input;
    int result;
    std::string path;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"\n", 0, ""},
      {"  \t \n", 0, ""},
      {"/tmp/a.zlv\n", 1, "Z:\\tmp\\a.zlv"},
      {"  /tmp/a.zlv  \r\n", 1, "Z:\\tmp\\a.zlv"},
      {"/tmp/a.zlv", 1, "Z:\\tmp\\a.zlv"},
      {"/tmp/project\n", 1, "Z:\\tmp\\project.zlv"},
      {"/tmp/x.d/project\n", 1, "Z:\\tmp\\x.d\\project.zlv"},
      {"/tmp/../tmp/./b.zlv\n", 1, "Z:\\tmp\\b.zlv"},
      {"C:\\work\\p.zlv\n", 1, "C:\\work\\p.zlv"},
      {"sub/p.zlv\n", 1, cwd + "\\sub\\p.zlv"},
      {"/tmp/" + std::string(300, 'n') + ".zlv\n", 0, ""},
      {"/tmp/first.zlv\n/tmp/second.zlv\n", 1, "Z:\\tmp\\first.zlv"},
  };
  for (const auto& c : cases) {
    Asked asked = Ask(c.input);
    EXPECT_EQ(asked.result, c.result) << c.input;
    EXPECT_EQ(asked.path, c.path) << c.input;
    EXPECT_EQ(asked.prompt.rfind("Zelvo3D file (*.zlv) - file to open (empty to cancel): ", 0), 0u);
  }
}

TEST(FileDialog, ModuleGivesNoNameWithoutATerminal) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  HMODULE module = LoadLibraryA(win32::ToWindowsPath(FILEDIALOG_MODULE).c_str());
  ASSERT_NE(module, nullptr);
  auto getType = reinterpret_cast<GetTypeFunc>(GetProcAddress(module, "GetType"));
  auto initDll = reinterpret_cast<InitDLLFunc>(GetProcAddress(module, "InitDLL"));
  ASSERT_NE(getType, nullptr);
  ASSERT_NE(initDll, nullptr);
  ChannelType* type = getType();
  const GUID expected = {0xEBD84E0B, 0x137A, 0x45E2, {0xA6, 0x3E, 0xEC, 0x1D, 0x98, 0x85, 0x28, 0x28}};
  EXPECT_TRUE(type->typeGuid == expected);
  EXPECT_EQ(type->interfaceVersion, ZELVO_INTERFACE_VERSION);

  DllInterface* object = initDll();
  ASSERT_NE(object, nullptr);
  auto* dialog = static_cast<DialogShape*>(object);
  char path[MAX_PATH] = "left over";
  EXPECT_EQ(dialog->OpenFileDialog("Zelvo3D file (*.zlv)", "zlv", path), 0);
  EXPECT_STREQ(path, "");
  delete object;
}

namespace {

DialogShape* LoadDialog() {
  HMODULE module = LoadLibraryA(win32::ToWindowsPath(FILEDIALOG_MODULE).c_str());
  if (module == nullptr) return nullptr;
  auto initDll = reinterpret_cast<InitDLLFunc>(GetProcAddress(module, "InitDLL"));
  return initDll != nullptr ? static_cast<DialogShape*>(initDll()) : nullptr;
}

}  // namespace

// The file chooser's answer (scripted here, as a test drives the toolkit's
// chooser) is the dialog's: a chosen file in Windows form, a cancel without
// asking the terminal.
TEST(FileDialog, ChooserAnswersAreTheDialogs) {
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  const std::string cwd = win32::ToWindowsPath(std::filesystem::current_path().string());
  struct Case {
    const char* action;
    int result;
    std::string path;
  };
  const Case cases[] = {
      {"file /tmp/a.zlv", 1, "Z:\\tmp\\a.zlv"},
      {"file sub/p.zlv", 1, cwd + "\\sub\\p.zlv"},
      {"file /tmp/project", 1, "Z:\\tmp\\project.zlv"},
      {"nofile", 0, ""},
      {"click 1", 0, ""},  // not an answer of a file chooser: cancelled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    win32::ClearDialogActions();
    win32::QueueDialogAction(c.action);
    DialogShape* dialog = LoadDialog();
    ASSERT_NE(dialog, nullptr);
    char path[MAX_PATH] = "left over";
    EXPECT_EQ(dialog->OpenFileDialog("Zelvo3D file (*.zlv)", "zlv", path), c.result);
    EXPECT_EQ(std::string(path), c.path);
    delete dialog;
  }
  win32::ClearDialogActions();
}

TEST(FileDialog, ChooserShowsTheFilesOfTheFilter) {
  struct Case {
    const char* filter;
    const char* extension;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"Zelvo3D file (*.zlv)", "zlv", {"*.zlv"}},
      {"Pictures (*.png; *.bmp)", "png", {"*.png", "*.bmp"}},
      {"Projects", "zlv", {"*.zlv"}},
      {"Anything", "", {}},
      {nullptr, nullptr, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filedialog::FilterPatterns(c.filter, c.extension), c.patterns) << (c.filter ? c.filter : "(none)");
}
