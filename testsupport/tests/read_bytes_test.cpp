// zelvo_test::ReadBytes: a regular file whole, and nothing (not a part, not a
// wait) for what is no readable regular file.
#include "zelvo_test/read_bytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "zelvo_test/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ReadBytes, TakesARegularFileWhole) {
  zelvo_test::TempFolder folder;
  // Larger than one read of a pipe or a page; every byte value.
  Bytes data(3 * 1024 * 1024 + 1);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  std::ofstream(folder / "large", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  EXPECT_EQ(zelvo_test::ReadBytes(folder / "large"), data);
  folder.Write("small", std::string("a\0b", 3));
  EXPECT_EQ(zelvo_test::ReadBytes(folder / "small"), Bytes({'a', 0, 'b'}));
}

TEST(ReadBytes, IsEmptyForWhatIsNoReadableRegularFile) {
  zelvo_test::TempFolder folder;
  folder.Write("empty", "");
  std::filesystem::create_directory(folder / "folder");
  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);  // no writer: opening it to read would wait
  for (const char* name : {"empty", "missing", "folder", "fifo"})
    EXPECT_TRUE(zelvo_test::ReadBytes(folder / name).empty()) << name;
}

}  // namespace
