// Relative names of referenced group files and their completion, with the
// worked examples as given, and the folder helpers they are built from.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FilePathFind.h"
#include "TestSupport.h"

namespace {

struct PathCase {
  const char* input;
  const char* expected;
};

class FilePathFindTest : public ::testing::Test {
 protected:
  void SetUp() override { paths.SetSourcePath("C:\\proj\\a\\main.cgr"); }
  // A path finder takes its engine from globalEngine when it is made.
  struct GlobalEngine {
    explicit GlobalEngine(EngineInterface* engine) { globalEngine = engine; }
    ~GlobalEngine() { globalEngine = nullptr; }
  };
  RecordingSink sink;
  SinkScope scope{&sink};
  EngineInterface engine;
  GlobalEngine global{&engine};
  FilePathFind paths;
};

TEST_F(FilePathFindTest, RelativeNamesOfTheWorkedExamples) {
  const PathCase cases[] = {
      {"C:\\proj\\a\\x.cgr", ".\\x.cgr"},         {"C:\\proj\\a\\sub\\x.cgr", ".\\sub\\x.cgr"},
      {"C:\\proj\\b\\x.cgr", "..\\b\\x.cgr"},     {"C:\\x.cgr", "..\\..\\x.cgr"},
      {"C:\\proj\\a\\main.cgr", ".\\main.cgr"},   {"C:\\Proj\\b\\x.cgr", "..\\b\\x.cgr"},
      {"C:\\proj\\b\\c\\x.cgr", "..\\b\\c\\x.cgr"}, {"C:/proj/a/sub/x.cgr", ".\\sub\\x.cgr"},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(paths.GetValidRelativeDir(c.input), c.expected) << c.input;
  EXPECT_TRUE(sink.messages.empty());
}

TEST_F(FilePathFindTest, TargetOnAnotherDriveIsReturnedWithItsMessage) {
  for (const char* target : {"D:\\x.cgr", "c:\\x.cgr"}) {
    sink.messages.clear();
    EXPECT_EQ(paths.GetValidRelativeDir(target), target);
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].second, "Autoload group is on different drive");
  }
  EXPECT_EQ(paths.GetValidRelativeDir(nullptr), nullptr);
}

TEST_F(FilePathFindTest, CompletePathsOfTheWorkedExamples) {
  const PathCase cases[] = {
      {".\\x.cgr", "C:\\proj\\a\\x.cgr"},       {"x.cgr", "C:\\proj\\a\\x.cgr"},
      {"sub\\x.cgr", "C:\\proj\\a\\sub\\x.cgr"}, {"..\\b\\x.cgr", "C:\\proj\\b\\x.cgr"},
      {"..\\..\\x.cgr", "C:\\x.cgr"},            {"..\\..\\..\\x.cgr", "C:\\x.cgr"},
      {"D:\\other\\x.cgr", "D:\\other\\x.cgr"},  {"./sub/x.cgr", "C:\\proj\\a\\sub\\x.cgr"},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(paths.GetCompleteFilePath(c.input), c.expected) << c.input;
  EXPECT_EQ(paths.GetCompleteFilePath(nullptr), nullptr);
}

TEST_F(FilePathFindTest, RelativeAndCompleteAreInverse) {
  for (const char* target : {"C:\\proj\\a\\x.cgr", "C:\\proj\\b\\c\\x.cgr", "C:\\x.cgr", "C:\\proj\\a\\s\\t\\x.cgr"}) {
    const std::string relative = paths.GetValidRelativeDir(target);
    EXPECT_STREQ(paths.GetCompleteFilePath(relative.c_str()), target) << relative;
  }
}

TEST_F(FilePathFindTest, FolderHelpers) {
  EXPECT_EQ(paths.GetDirCount("C:\\a\\b\\"), 1);
  EXPECT_EQ(paths.GetDirCount("C:\\a\\b\\f"), 2);
  EXPECT_EQ(paths.GetDirCount("C:\\a"), 0);
  EXPECT_EQ(paths.GetDirCount(nullptr), 0);
  EXPECT_EQ(paths.GetBackDirCount("..\\..\\x"), -2);
  EXPECT_EQ(paths.GetBackDirCount("x"), 0);
  EXPECT_EQ(paths.GetDirCountFromBackDir("..\\b\\x"), 1);
  char out[FilePathFind::kResultMax + 1];
  EXPECT_STREQ(paths.GetDirName(out, "C:\\proj\\a\\main.cgr", 1), "a");
  EXPECT_EQ(paths.GetDirName(out, "C:\\proj\\a\\main.cgr", 2), nullptr);
  EXPECT_STREQ(out, "");
  EXPECT_STREQ(paths.GetDirNameFromBackDir(out, "..\\..\\b\\c\\x", 1), "c");
  EXPECT_EQ(paths.GetDirShareCount("C:\\Proj\\b\\x", "C:\\proj\\a\\y"), 1);
  EXPECT_EQ(paths.GetRelativeDirCount("C:\\proj\\b\\x", "C:\\proj\\a\\y"), -1);
  EXPECT_TRUE(paths.CheckValidDrive("C:\\x", "C:\\y"));
  EXPECT_FALSE(paths.CheckValidDrive(".\\x", ".\\x"));
  char name[] = "C:\\a\\b.cgr";
  EXPECT_STREQ(paths.GetFileName(name), "b.cgr");
  char folder[] = "C:\\a/b.cgr";
  EXPECT_STREQ(paths.GetFilePath(folder), "C:\\a");
  char rooted[] = "\\x";
  EXPECT_STREQ(paths.GetFileName(rooted), "\\x");  // a separator in front does not count
}

TEST_F(FilePathFindTest, ValidFilePathsAndTheSourcePath) {
  char path[FilePathFind::kSourceMax + 1] = ".\\sub\\a.cgr";
  paths.CreateValidFilePath(path, "C:\\proj");
  EXPECT_STREQ(path, "C:\\proj\\sub\\a.cgr");
  std::strcpy(path, ".");
  paths.CreateValidFilePath(path, "C:\\proj");
  EXPECT_STREQ(path, "C:\\proj");
  std::strcpy(path, "C:/proj//a\\\\b.cgr");
  paths.CreateValidFilePath(path, "C:\\");
  EXPECT_STREQ(path, "C:\\proj\\a\\b.cgr");
  std::strcpy(path, "/x/y");
  paths.CreateValidFilePath(path, "C:\\");
  EXPECT_STREQ(path, "/x\\y");  // the first character is kept

  // A source given with forward slashes counts them as separators.
  FilePathFind slashed;
  slashed.SetSourcePath("C:/proj/a/main.cgr");
  EXPECT_STREQ(slashed.GetValidRelativeDir("C:\\proj\\b\\x.cgr"), "..\\b\\x.cgr");
  // A long source is cut to its capacity rather than overrun.
  FilePathFind longSource;
  std::string deep = "C:";
  for (int i = 0; i < 150; ++i) deep += "\\abc";
  longSource.SetSourcePath((deep + "\\x.cgr").c_str());
  EXPECT_EQ(std::strlen(longSource.GetCompleteFilePath("y.cgr")), static_cast<size_t>(FilePathFind::kResultMax));
}

}  // namespace
