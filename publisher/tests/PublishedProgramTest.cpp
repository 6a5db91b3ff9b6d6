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
#include "BundleWriter.h"
#include "ProjectScan.h"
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

  // An install folder of small stand-in files: the viewer, the engine and the
  // core plug-ins.
  void FakeInstall() {
    File("zelvo/ZelvoViewer", "VIEWER");
    File("zelvo/Tessary.dll", "ENGINE");
    for (const char* core : {"FileSaver.dll", "Directory.dll", "FileLoader.dll",
                             "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll", "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
                             "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll", "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll"})
      File(std::string("zelvo/channels/") + core, core);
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
  FakeInstall();
  // A project file with its start group and no type list.
  const zelvo_test::Bytes projectBytes = zelvo_test::Hex("'ZSPT' 04000000 00000000  'ZSGR' 0A000000 'scene.cgr' 00");
  const std::string project = File("demo/ZLVStart.zlv", std::string(projectBytes.begin(), projectBytes.end()));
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

// The project mode reads the project file and its groups: the modules of the
// listed types (through the install's channel.lst, else by the type id's
// name; a module carried in the project file stays out; the bases a module
// names come along), the start group and the files that groups name inside
// the project's folder, also from a group that a group names and from a
// wrapped group. What lies outside the folder, or names nothing, stays out.
TEST_F(Published, ProjectModeCarriesWhatTheProjectFileAndGroupsName) {
  using zelvo_test::Hex;
  auto write = [this](const std::string& name, const zelvo_test::Bytes& bytes) {
    return File(name, std::string(bytes.begin(), bytes.end()));
  };
  const std::string install = (dir_ / "zelvo").string();
  FakeInstall();
  // Type 11111111-2222-3333-4455-66778899AABB: listed in channel.lst as Listed.dll.
  // Type 01020304-0506-0708-090A-0B0C0D0E0F10: no entry, found by its id's name;
  // that module names its base Base.dll.
  write("zelvo/channels/Listed.dll", Hex("'LISTED'"));
  write("zelvo/channels/01020304-0506-0708-090A-0B0C0D0E0F10.dll", Hex("'ELF' 00 'libc.so.6' 00 'base.DLL' 00"));
  write("zelvo/channels/Base.dll", Hex("'BASE'"));
  write("zelvo/channels/Unused.dll", Hex("'UNUSED'"));
  write("zelvo/channel.lst", Hex(R"(
      'CLCC' 04000000 01000000
      'CHIX' 04000000 00000000
      'CHTY' 80000000 Z80  11111111 2222 3333 44 55 66 77 88 99 AA BB  Z16  01000000 19000000 01000000 00000000
      'CHFN' 1D000000 'Z:\zelvo\channels\Listed.dll' 00
      'CHDI' 04010000 Z260)"));
  const std::string project = write("demo/Game.zlv", Hex(R"(
      'ZSPT' 04000000 00000000
      'ZSGR' 0A000000 'start.cgr' 00
      'ZTSV' 04000000 A5860100
      'ZDDC' 04000000 04000000
      'ZFDB'
      'ZNDB' 10000000 11111111 2222 3333 44 55 66 77 88 99 AA BB  0C000000 01000000 19000000 01000000  04000000 00000000
      'ZNDB' 10000000 04030201 0605 0807 09 0A 0B 0C 0D 0E 0F 10  0C000000 01000000 19000000 01000000  04000000 00000000
      # Carried in the project file: not looked for.
      'ZNDB' 10000000 EEEEEEEE EEEE EEEE EE EE EE EE EE EE EE EE  0C000000 01000000 19000000 01000000  04000000 00000000
      'ZCAN' 08000000 'Own.dll' 00  'ZCAS' 04000000 02000000  'ZCAF' 02000000 'MZ')"));
  write("demo/start.cgr", Hex(R"('NVKG' 'CHCO' 04000000 00000000
      'TXFN' 0F000000 '.\tex\wood.bmp' 00  'CHES' 0A000000 'level.cgr' 00
      'NAME' 0D000000 '..\other.bmp' 00  'NAME' 06000000 'Frame' 00  'PATH' 0C000000 '/etc/passwd' 00)"));
  write("demo/tex/wood.bmp", Hex("'BM' 00"));
  File("other.bmp", "OUTSIDE");
  File("demo/Frame", "");
  fs::remove(dir_ / "demo" / "Frame");  // a name without a file
  // The nested group is wrapped with zlib, as the authoring side may store it.
  const zelvo_test::Bytes level = Hex("'NVKG' 'NAME' 08000000 'sky.png' 00  'NAME' 02000000 'x' 00");
  write("demo/level.cgr", zlvbundle::WrappedItem(level));
  write("demo/sky.png", Hex("89 'PNG'"));
  File("demo/unnamed.png", "NOT NAMED");

  const std::string output = (dir_ / "game").string();
  std::string out;
  ASSERT_EQ(Run(std::string(ZELVO_TEST_ZLVBUNDLE) + " project " + ZELVO_TEST_BUNDLE_HOST + " " + output + " " + install +
                    " " + project,
                out),
            0)
      << out;
  BundleReader reader(output);
  auto text = [&](const char* name, const char* group) {
    char value[400] = {};
    EXPECT_TRUE(reader.ReadItem(name, value, sizeof value, group)) << name;
    return std::string(value);
  };
  auto count = [&](const char* name, const char* group) {
    uint32_t value = 0;
    EXPECT_TRUE(reader.ReadItem(name, &value, 4, group)) << name;
    return value;
  };
  ASSERT_EQ(count("ChannelCount", "CHANNELINFO"), 3u);
  EXPECT_EQ(text("ChannelItemNameID0", "CHANNELINFO"), "\\Channels\\Listed.dll");
  EXPECT_EQ(text("ChannelItemNameID1", "CHANNELINFO"), "\\Channels\\01020304-0506-0708-090A-0B0C0D0E0F10.dll");
  EXPECT_EQ(text("ChannelItemNameID2", "CHANNELINFO"), "\\Channels\\Base.dll");
  ASSERT_EQ(count("FileCount", "FILEINFO"), 4u);
  EXPECT_EQ(text("ItemNameID0", "FILEINFO"), "\\start.cgr");
  EXPECT_EQ(text("ItemNameID1", "FILEINFO"), "\\tex\\wood.bmp");
  EXPECT_EQ(text("ItemNameID2", "FILEINFO"), "\\level.cgr");
  EXPECT_EQ(text("ItemNameID3", "FILEINFO"), "\\sky.png");
  ASSERT_TRUE(reader.ReadItem("\\level.cgr", nullptr, 0, nullptr));
  EXPECT_EQ(zelvo_test::Bytes(reader.GetBuffer(), reader.GetBuffer() + reader.GetSize()), zlvbundle::WrappedItem(level))
      << "a data file goes in as it is";
}

// A listed type without a module, and project files that are none or cut
// short, end the tool with a message and write nothing.
TEST_F(Published, ProjectModeRefusesWhatItCannotCarry) {
  using zelvo_test::Hex;
  const std::string install = (dir_ / "zelvo").string();
  File("zelvo/ZelvoViewer", "VIEWER");
  File("zelvo/Tessary.dll", "ENGINE");
  fs::create_directories(dir_ / "zelvo" / "channels");
  struct Case {
    const char* label;
    zelvo_test::Bytes project;
    std::string message;
  };
  const Case cases[] = {
      {"no module", Hex("'ZSPT' 04000000 00000000 'ZSGR' 06000000 'a.cgr' 00 'ZDDC' 04000000 01000000 "
                        "'ZNDB' 10000000 11111111 2222 3333 44 55 66 77 88 99 AA BB 0C000000 Z12 04000000 Z4"),
       "no module for the channel type {11111111-2222-3333-4455-66778899AABB}"},
      {"no project file", Hex("'NVKG' 'CHCO' 04000000 00000000"), "is not a project file (no ZSPT header)"},
      {"entry cut short", Hex("'ZSPT' 04000000 00000000 'ZDDC' 04000000 01000000 'ZNDB' 10000000 Z16 0C000000 Z4"),
       "a type entry is cut short"},
      {"no start group", Hex("'ZSPT' 04000000 00000000 'ZSGR' 06000000 'a.cgr' 00"), "the start group a.cgr"},
      {"wrapped wrongly", Hex("'NRKF' 10000000 Z16 'ZIOS' 04000000 01000000"), "a translator other than zlib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string project = File("demo/p.zlv", std::string(c.project.begin(), c.project.end()));
    const std::string output = (dir_ / "out").string();
    std::string out;
    EXPECT_EQ(Run(std::string(ZELVO_TEST_ZLVBUNDLE) + " project " + ZELVO_TEST_BUNDLE_HOST + " " + output + " " +
                      install + " " + project,
                  out),
              1);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(output));
  }
}

// Project files, groups and the registry file cut at every length: the tool
// reads none of them past its end (run under AddressSanitizer).
TEST_F(Published, ProjectReadingSurvivesEveryCut) {
  using zelvo_test::Hex;
  const zelvo_test::Bytes project = Hex(R"(
      'ZSPT' 04000000 00000000  'ZSGR' 06000000 'g.cgr' 00  'ZDDC' 04000000 02000000
      'ZNDB' 10000000 11111111 2222 3333 44 55 66 77 88 99 AA BB  0C000000 Z12  04000000 Z4
      'ZCAN' 04000000 'a.d' 00  'ZCAS' 04000000 02000000  'ZCAF' 02000000 'MZ'
      'ZFDB')");
  const zelvo_test::Bytes group = zlvbundle::WrappedItem(Hex("'NVKG' 'NAME' 06000000 'g.cgr' 00"));
  const zelvo_test::Bytes list = Hex(R"('CLCC' 04000000 01000000  'CHIX' 04000000 Z4
      'CHTY' 80000000 Z128  'CHFN' 06000000 'x.dll' 00  'CHDI' 04010000 Z260)");
  fs::create_directories(dir_ / "zelvo" / "channels");
  auto put = [](const fs::path& path, const zelvo_test::Bytes& bytes, size_t length) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
  };
  struct Cut {
    const char* label;
    const zelvo_test::Bytes& bytes;
    fs::path path;
  };
  const Cut cuts[] = {{"project", project, dir_ / "p.zlv"}, {"group", group, dir_ / "g.cgr"},
                      {"channel.lst", list, dir_ / "zelvo" / "channel.lst"}};
  for (const Cut& cut : cuts) {
    put(dir_ / "p.zlv", project, project.size());
    put(dir_ / "g.cgr", group, group.size());
    put(dir_ / "zelvo" / "channel.lst", list, list.size());
    for (size_t length = 0; length < cut.bytes.size(); ++length) {
      SCOPED_TRACE(std::string(cut.label) + " cut to " + std::to_string(length));
      put(cut.path, cut.bytes, length);
      try {
        zlvbundle::ScanProject((dir_ / "zelvo").string(), (dir_ / "p.zlv").string());
      } catch (const zlvbundle::WriteError&) {
        // a message is all that is asked for
      }
    }
  }
}
