// The project argument: joined POSIX arguments in Windows form, then made
// absolute against the current folder.
#include <gtest/gtest.h>

#include <string>

#include "zelvo_test/temp_folder.h"
#include "viewer.h"
#include "win32_ext.h"

using zelvo_test::TempFolder;

TEST(MakeAbsolute, JoinsRelativeArgumentsToTheCurrentFolder) {
  TempFolder folder;
  char previous[1000];
  ASSERT_GT(GetCurrentDirectoryA(sizeof(previous), previous), 0u);
  ASSERT_TRUE(SetCurrentDirectoryA(win32::ToWindowsPath(folder.Path()).c_str()));
  const std::string cwd = win32::ToWindowsPath(folder.Path());
  struct Case {
    const char* argument;
    std::string expected;  // "" = returned unchanged
  };
  const Case cases[] = {
      {"p.zlv", cwd + "\\p.zlv"},
      {".\\p.zlv", cwd + "\\p.zlv"},
      {"./p.zlv", cwd + "\\p.zlv"},
      {"..\\p.zlv", cwd + "\\..\\p.zlv"},
      {".x.zlv", cwd + "\\.x.zlv"},
      {"sub\\p.zlv", cwd + "\\sub\\p.zlv"},
      {"\"quoted name.zlv\"", cwd + "\\\"quoted name.zlv\""},
      {"C:\\a\\p.zlv", ""},
      {"\\\\server\\share\\p.zlv", ""},
      {"a\\\\b.zlv", ""},
  };
  for (const auto& c : cases) {
    const char* result = MakeAbsolute(c.argument);
    if (c.expected.empty())
      EXPECT_EQ(result, c.argument) << c.argument;
    else
      EXPECT_EQ(std::string(result), c.expected) << c.argument;
  }
  EXPECT_EQ(MakeAbsolute(nullptr), nullptr);
  // The result is held in 1000 characters.
  std::string longName(1500, 'n');
  EXPECT_EQ(std::string(MakeAbsolute(longName.c_str())).size(), 999u);
  SetCurrentDirectoryA(previous);
}

TEST(ProjectArgument, JoinsArgumentsInWindowsForm) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"p.zlv"}, "p.zlv"},
      {{"my", "project.zlv"}, "my project.zlv"},
      {{"a/b.zlv"}, "a\\b.zlv"},
      {{"/tmp/x", "y.zlv"}, "Z:\\tmp\\x y.zlv"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage{"ZelvoViewer"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : storage) argv.push_back(s.data());
    EXPECT_EQ(ProjectArgument(static_cast<int>(argv.size()), argv.data()), c.expected);
  }
}
