// Windows paths at the boundary (drives, separators, letter case), and the
// file calls and find searches that go through it.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zelvo_test/temp_folder.h"
#include "win32_ext.h"

namespace fs = std::filesystem;

using zelvo_test::CurrentFolder;
using zelvo_test::TempFolder;

namespace {

// Maps drive T: to a temporary folder with names in mixed case.
class Win32Paths : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Write("MixedCase/SubDir/File.TXT", "x");
    folder_.Write("Twin/a.txt", "lower");
    folder_.Write("Twin/A.TXT", "upper");
    win32::SetDriveMapping('T', folder_.Path());
  }
  void TearDown() override { win32::SetDriveMapping('T', ""); }
  TempFolder folder_;
};

}  // namespace

TEST_F(Win32Paths, ToPosixPathResolvesDrivesAndLetterCase) {
  const std::string t = folder_.Path();
  struct Row {
    std::string windows, posix;
  };
  const Row rows[] = {
      {"T:\\mixedcase\\subdir\\file.txt", t + "/MixedCase/SubDir/File.TXT"},
      {"t:/MIXEDCASE/SubDir/FILE.txt", t + "/MixedCase/SubDir/File.TXT"},
      {"T:\\MixedCase\\SubDir\\new.txt", t + "/MixedCase/SubDir/new.txt"},  // to be created: as written
      {"T:\\missing\\Sub\\x.txt", t + "/missing/Sub/x.txt"},
      {"T:\\mixedcase\\", t + "/MixedCase/"},
      {"T:\\Twin\\a.txt", t + "/Twin/a.txt"},  // exact names win
      {"T:\\Twin\\A.TXT", t + "/Twin/A.TXT"},
      {"T:\\Twin\\A.txt", t + "/Twin/A.TXT"},  // several matches: the smallest name
      {"T:\\MixedCase\\..\\mixedcase", t + "/MixedCase/../MixedCase"},
      {"T:", t},
      {"Z:\\", "/"},
      {"z:\\tmp", "/tmp"},
      {"Q:\\unmapped", ""},
      {"/tmp", "/tmp"},
      {"a\\b.zlv", "a/b.zlv"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.windows);
    EXPECT_EQ(win32::ToPosixPath(row.windows), row.posix);
  }
}

TEST_F(Win32Paths, RelativePathsResolveInTheCurrentFolder) {
  CurrentFolder cwd(folder_.Path());
  EXPECT_EQ(win32::ToPosixPath("mixedcase\\SUBDIR\\file.txt"), "MixedCase/SubDir/File.TXT");
  EXPECT_EQ(win32::ToPosixPath(".\\MIXEDCASE"), "./MixedCase");
}

TEST_F(Win32Paths, ToWindowsPathUsesTheLongestMappedFolder) {
  const std::string t = folder_.Path();
  struct Row {
    std::string posix, windows;
  };
  const Row rows[] = {
      {"/a/b.zlv", "Z:\\a\\b.zlv"},
      {"a/b.zlv", "a\\b.zlv"},
      {"/", "Z:\\"},
      {t, "T:\\"},
      {t + "/MixedCase/x.zlv", "T:\\MixedCase\\x.zlv"},
      {"C:\\already\\windows", "C:\\already\\windows"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.posix);
    EXPECT_EQ(win32::ToWindowsPath(row.posix), row.windows);
  }
  // A sibling folder that merely starts with the same letters is not inside T:.
  std::string sibling = "Z:";
  for (char c : t + "x/y") sibling += c == '/' ? '\\' : c;
  EXPECT_EQ(win32::ToWindowsPath(t + "x/y"), sibling);
}

TEST_F(Win32Paths, CurrentDirectoryInWindowsForm) {
  CurrentFolder cwd(folder_ / "MixedCase");
  char buffer[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  EXPECT_EQ(std::string(buffer, length), "T:\\MixedCase");
  EXPECT_EQ(GetCurrentDirectoryA(3, buffer), length + 1);
  ASSERT_TRUE(SetCurrentDirectoryA("T:\\mixedcase\\subdir"));
  length = GetCurrentDirectoryA(sizeof(buffer), buffer);
  EXPECT_EQ(std::string(buffer, length), "T:\\MixedCase\\SubDir");
  EXPECT_FALSE(SetCurrentDirectoryA("T:\\nowhere"));
}

TEST_F(Win32Paths, CreateFileDispositions) {
  struct Row {
    const char* name;
    DWORD disposition;
    bool succeeds;
    DWORD error;
  };
  const Row rows[] = {
      {"T:\\mixedcase\\subdir\\file.txt", CREATE_NEW, false, ERROR_FILE_EXISTS},
      {"T:\\mixedcase\\subdir\\new1.txt", CREATE_NEW, true, ERROR_SUCCESS},
      {"T:\\mixedcase\\subdir\\file.txt", OPEN_EXISTING, true, ERROR_SUCCESS},
      {"T:\\mixedcase\\subdir\\none.txt", OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"T:\\nofolder\\none.txt", OPEN_EXISTING, false, ERROR_PATH_NOT_FOUND},
      {"T:\\mixedcase\\subdir\\file.txt", OPEN_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {"T:\\mixedcase\\subdir\\new2.txt", OPEN_ALWAYS, true, ERROR_SUCCESS},
      {"T:\\mixedcase\\subdir\\new2.txt", CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS},
      {"T:\\mixedcase\\subdir\\none.txt", TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND},
      {"T:\\mixedcase", OPEN_EXISTING, false, ERROR_ACCESS_DENIED},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.disposition));
    HANDLE file = CreateFileA(row.name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, row.disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(file != INVALID_HANDLE_VALUE, row.succeeds);
    EXPECT_EQ(GetLastError(), row.error);
    if (file != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(file));
    }
  }
  EXPECT_TRUE(fs::exists(folder_ / "MixedCase/SubDir/new1.txt"));
}

// A name that leads to a pipe or a device is no file: opening it neither
// blocks (a pipe without a writer) nor gives an endless stream.
TEST_F(Win32Paths, OnlyPlainFilesOpen) {
  ASSERT_EQ(mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  win32::SetDriveMapping('D', "/dev");
  for (const char* name : {"T:\\pipe", "D:\\zero", "D:\\null"}) {
    SCOPED_TRACE(name);
    for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
      HANDLE file = CreateFileA(name, access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      EXPECT_EQ(file, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  win32::SetDriveMapping('D', "");
}

// The error log's pattern: open-or-create, move to the end, write, close.
TEST_F(Win32Paths, AppendReadSeekAndSize) {
  for (const char* line : {"first\r\n", "second\r\n"}) {
    HANDLE file = CreateFileA("T:\\LOG.txt", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_NE(SetFilePointer(file, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr));
    EXPECT_EQ(written, strlen(line));
    CloseHandle(file);
  }
  EXPECT_EQ(folder_.Read("LOG.txt"), "first\r\nsecond\r\n");

  HANDLE file = CreateFileA("T:\\log.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD high = 1;
  EXPECT_EQ(GetFileSize(file, &high), 15u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(file, 7, nullptr, FILE_BEGIN), 7u);
  char buffer[32] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "second\r\n");
  EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));  // end of file
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(SetFilePointer(file, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  CloseHandle(file);

  // A closed or made-up handle is refused, not followed.
  EXPECT_FALSE(ReadFile(file, buffer, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(0x1234)));
}

TEST_F(Win32Paths, FolderAndFileOperations) {
  EXPECT_TRUE(CreateDirectoryA("T:\\NewFolder", nullptr));
  EXPECT_FALSE(CreateDirectoryA("T:\\newfolder", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA("T:\\a\\b\\c", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA("T:\\NEWFOLDER") & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesA("T:\\nothing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_TRUE(CopyFileA("T:\\twin\\a.txt", "T:\\newfolder\\copy.txt", TRUE));
  EXPECT_EQ(folder_.Read("NewFolder/copy.txt"), "lower");
  EXPECT_FALSE(CopyFileA("T:\\twin\\A.TXT", "T:\\newfolder\\copy.txt", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileA("T:\\twin\\A.TXT", "T:\\newfolder\\copy.txt", FALSE));
  EXPECT_EQ(folder_.Read("NewFolder/copy.txt"), "upper");

  EXPECT_FALSE(MoveFileExA("T:\\newfolder\\copy.txt", "T:\\twin\\a.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExA("T:\\newfolder\\copy.txt", "T:\\newfolder\\moved.txt", 0));
  EXPECT_FALSE(RemoveDirectoryA("T:\\newfolder"));  // not empty
  EXPECT_FALSE(DeleteFileA("T:\\newfolder"));       // a folder
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DeleteFileA("T:\\NEWFOLDER\\MOVED.TXT"));
  EXPECT_FALSE(DeleteFileA("T:\\newfolder\\moved.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryA("T:\\newfolder"));

  char temp[MAX_PATH];
  DWORD length = GetTempPathA(sizeof(temp), temp);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(temp[length - 1], '\\');
  EXPECT_EQ(GetTempPathA(2, temp), length + 1);
}

TEST_F(Win32Paths, FindFirstFilePatterns) {
  folder_.Write("Find/Alpha.dll", "1");
  folder_.Write("Find/beta.DLL", "22");
  folder_.Write("Find/gamma.txt", "333");
  folder_.Write("Find/noext", "");
  fs::create_directories(folder_ / "Find/Sub");
  struct Row {
    const char* pattern;
    std::vector<std::string> names;
    DWORD error;
  };
  const Row rows[] = {
      {"T:\\find\\*", {".", "..", "Alpha.dll", "beta.DLL", "gamma.txt", "noext", "Sub"}, 0},
      {"T:\\FIND\\*.*", {".", "..", "Alpha.dll", "beta.DLL", "gamma.txt", "noext", "Sub"}, 0},
      {"T:\\find\\*.dll", {"Alpha.dll", "beta.DLL"}, 0},
      {"T:/find/?AMMA.*", {"gamma.txt"}, 0},
      {"T:\\find\\BETA.dll", {"beta.DLL"}, 0},
      {"T:\\find\\*a*.d?l", {"Alpha.dll", "beta.DLL"}, 0},
      {"T:\\find\\none*", {}, ERROR_FILE_NOT_FOUND},
      {"T:\\nofolder\\*", {}, ERROR_PATH_NOT_FOUND},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.pattern);
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(row.pattern, &data);
    std::vector<std::string> names;
    if (find == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), row.error);
    } else {
      do {
        names.push_back(data.cFileName);
        if (names.back() == "gamma.txt") {
          EXPECT_EQ(data.nFileSizeLow, 3u);
        }
        if (names.back() == "Sub") {
          EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
        }
      } while (FindNextFileA(find, &data));
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
      EXPECT_TRUE(FindClose(find));
    }
    EXPECT_EQ(names, row.names);
  }
}
