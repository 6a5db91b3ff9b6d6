// A program with a bundle appended by zlvbundle reads it from its own file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "BundleReader.h"
#include "ItemUnpack.h"
#include "zelvo_test/hex_bytes.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class Published : public ::testing::Test {
 protected:

  // Runs a command, returns its exit code; its output (stdout and stderr) in out.
  static int Run(const std::string& command, std::string& out) {
    out.clear();
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.append(chunk, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string File(const std::string& name, const std::string& content) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  zelvo_test::TempFolder temp_;
  fs::path dir_ = temp_.Path();
};

}  // namespace

TEST_F(Published, TheBareProgramFindsNoBundleInItsOwnCode) {
  std::string out;
  EXPECT_EQ(Run(ZELVO_TEST_BUNDLE_HOST, out), 3) << out;
  EXPECT_NE(out.find("no bundle"), std::string::npos) << out;
  EXPECT_NE(out.find("Data header not found!"), std::string::npos) << out;
}

TEST_F(Published, TheProgramHoldsNoPlainMagicText) {
  std::ifstream in(ZELVO_TEST_BUNDLE_HOST, std::ios::binary);
  const std::string program((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.find("D4CC6D9D-3ED9-4B26-8192-DC9A8C5160FA"), std::string::npos);
}

TEST_F(Published, ReadsTheBundleAppendedToItsOwnFile) {
  const std::string viewer = File("ZelvoViewer", "viewer program bytes");
  const std::string program = (dir_ / "published").string();
  std::string out;
  ASSERT_EQ(Run(std::string(ZELVO_TEST_ZLVBUNDLE) + " " + ZELVO_TEST_BUNDLE_HOST + " " + program +
                    " u32:APPDATA:ProjectType=2 packed:APPDATA:ZelvoViewer.exe=" + viewer,
                out),
            0)
      << out;
  ASSERT_EQ(Run(program, out), 0) << out;
  EXPECT_NE(out.find("ProjectType=2"), std::string::npos) << out;
  EXPECT_NE(out.find("viewer=viewer program bytes"), std::string::npos) << out;
}

TEST_F(Published, ToolRefusesBadItems) {
  std::string out;
  for (const char* item : {"u32:APPDATA:ProjectType=x", "nope:APPDATA:A=1", "text:APPDATA", "flag:APPDATA:F=256",
                           "stored:APPDATA:F=/nonexistent/file"}) {
    EXPECT_EQ(Run(std::string(ZELVO_TEST_ZLVBUNDLE) + " " + ZELVO_TEST_BUNDLE_HOST + " " +
                      (dir_ / "out").string() + " '" + item + "'",
                  out),
              1)
        << item;
  }
  EXPECT_EQ(Run(std::string(ZELVO_TEST_ZLVBUNDLE) + " " + ZELVO_TEST_BUNDLE_HOST + " " + (dir_ / "out").string() +
                    " text:APPDATA:" + std::string(260, 'n') + "=x",
                out),
            1);
}

TEST_F(Published, ProjectModeWritesTheRunModeItems) {
  const std::string install = (dir_ / "zelvo").string();
  File("zelvo/ZelvoViewer", "VIEWER");
  File("zelvo/Tessary.dll", "ENGINE");
  for (const char* core : {"FileSaver.dll", "Directory.dll", "FileLoader.dll", "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
                           "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll", "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
                           "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll"})
    File(std::string("zelvo/channels/") + core, core);
  const std::string project = File("demo/ZLVStart.zlv", "PROJECT");
  const std::string channel = File("demo/AAAA.dll", "CHANNEL");
  const std::string group = File("demo/scene.cgr", "GROUP");
  const std::string output = (dir_ / "demo.exe").string();
  std::string out;
  ASSERT_EQ(Run(std::string(ZELVO_TEST_ZLVBUNDLE) + " project " + ZELVO_TEST_BUNDLE_HOST + " " + output + " " +
                    install + " " + project + " --channel " + channel + " --data " + group +
                    " text:APPDATA:ProjectName=Demo",
                out),
            0)
      << out;

  BundleReader reader(output);
  std::vector<std::string> names;
  for (const BundleEntry& entry : reader.Entries()) names.push_back(entry.name);
  const std::vector<std::string> expected = {
      "ProjectType", "ZelvoViewer.exe", "CheckDx8", "Tessary.dll", "channels\\FileSaver.dll",
      "channels\\Directory.dll", "channels\\FileLoader.dll", "channels\\2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
      "channels\\CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll", "channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
      "channels\\4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll", "ZLVStart.zlv", "ChannelCount", "ChannelItemNameID0",
      "\\Channels\\AAAA.dll", "ChannelDLLCount", "FileCount", "ItemNameID0", "\\scene.cgr", "ProjectName"};
  EXPECT_EQ(names, expected);

  ASSERT_TRUE(reader.ReadItem("ZelvoViewer.exe", nullptr, 0, nullptr));
  std::vector<uint8_t> viewer;
  std::string error;
  ASSERT_TRUE(UnpackItem(reader.GetBuffer(), reader.GetSize(), viewer, error)) << error;
  EXPECT_EQ(std::string(viewer.begin(), viewer.end()), "VIEWER");

  char text[399];
  ASSERT_TRUE(reader.ReadItem("ChannelItemNameID0", text, sizeof(text), "CHANNELINFO"));
  EXPECT_STREQ(text, "\\Channels\\AAAA.dll");
  ASSERT_TRUE(reader.ReadItem(text, nullptr, 0, nullptr));
  // Wrapped: "NRKF", 16, the zlib translator's id in Windows byte order.
  const zelvo_test::Bytes wrappedHead = zelvo_test::Hex(
      "'NRKF' 10000000 A18ECF1A EE8E78C7 7745D2C5 A196BB7A  'ZIOS' 04000000 07000000  'ZINS' 04000000");
  ASSERT_GT(reader.GetSize(), wrappedHead.size());
  EXPECT_EQ(std::memcmp(reader.GetBuffer(), wrappedHead.data(), wrappedHead.size()), 0);

  uint32_t count = 0;
  ASSERT_TRUE(reader.ReadItem("FileCount", &count, 4, "FILEINFO"));
  EXPECT_EQ(count, 1u);
  ASSERT_TRUE(reader.ReadItem("\\scene.cgr", nullptr, 0, nullptr));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reader.GetBuffer()), reader.GetSize()), "GROUP");
}
