// The bundle reader against bundles written byte by byte from the format,
// bundles of the writer, and damaged ones.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BundleReader.h"
#include "BundleWriter.h"
#include "win32_ext.h"
#include "zelvo_test/hex_bytes.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const std::string kMagic = "D4CC6D9D-3ED9-4B26-8192-DC9A8C5160FA";

void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }
void AppendU32(Bytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutU32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A publisher of 8 bytes followed by a bundle of three items, as the format
// table lays it out.
Bytes HandWrittenFixture() {
  return zelvo_test::Hex(R"(
    'PUBLISH!'                                  # the program, B = 8
    'D4CC6D9D-3ED9-4B26-8192-DC9A8C5160FA'
    03000000                                    # N
    08000000 'APPDATA' 00  0C000000 'ProjectType' 00  04000000   # group, name, item size
    08000000 'APPDATA' 00  09000000 'CheckDx8' 00     01000000
    09000000 'FILEINFO' 00 0C000000 'ItemNameID0' 00  07000000
    8A000000                                    # D = 36 + 4 + 32 + 29 + 33 + 4
    01000000                                    # ProjectType = 1
    01                                          # CheckDx8
    '\a.cgr' 00
    08000000                                    # B
  )");
}

std::vector<zlvbundle::Item> FixtureItems() {
  return {{"APPDATA", "ProjectType", zlvbundle::U32Item(1)},
          {"APPDATA", "CheckDx8", zlvbundle::FlagItem(1)},
          {"FILEINFO", "ItemNameID0", zlvbundle::TextItem("\\a.cgr")}};
}

class BundleFiles : public ::testing::Test {
 protected:
  void SetUp() override { win32::ClearMessageBoxRecords(); }

  std::string Write(const Bytes& bytes, const std::string& name = "bundle.exe") {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // A publisher of prefixSize bytes with the writer's bundle appended.
  static Bytes Published(const std::vector<zlvbundle::Item>& items, size_t prefixSize) {
    Bytes file(prefixSize, 0xCC);
    const Bytes bundle = zlvbundle::BuildBundle(items, static_cast<uint32_t>(prefixSize));
    file.insert(file.end(), bundle.begin(), bundle.end());
    return file;
  }
  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& record : win32::MessageBoxRecords()) texts.push_back(record.text);
    return texts;
  }

  zelvo_test::TempFolder temp_;
  fs::path dir_ = temp_.Path();
};

uint32_t ReadU32(BundleReader& reader, const char* name, const char* group = nullptr) {
  uint32_t value = 0xDEADBEEF;
  EXPECT_TRUE(reader.ReadItem(name, &value, 4, group)) << name;
  return value;
}

}  // namespace

TEST_F(BundleFiles, WriterMatchesTheHandWrittenFixtureByteForByte) {
  const Bytes fixture = HandWrittenFixture();
  Bytes written(8);
  std::memcpy(written.data(), "PUBLISH!", 8);
  const Bytes bundle = zlvbundle::BuildBundle(FixtureItems(), 8);
  written.insert(written.end(), bundle.begin(), bundle.end());
  EXPECT_EQ(written, fixture);
}

TEST_F(BundleFiles, ReaderReadsTheHandWrittenFixture) {
  BundleReader reader(Write(HandWrittenFixture()));
  EXPECT_EQ(reader.BundleOffset(), 8u);
  EXPECT_EQ(reader.DataOffset(), 0x8Au);
  ASSERT_EQ(reader.Entries().size(), 3u);
  EXPECT_EQ(ReadU32(reader, "PROJECTTYPE", "appdata"), 1u);

  uint8_t flag = 0;
  EXPECT_TRUE(reader.ReadItem("CheckDx8", &flag, 1, nullptr));
  EXPECT_EQ(flag, 1);

  // The item offset counts the earlier items of every group.
  ASSERT_TRUE(reader.ReadItem("ItemNameID0", nullptr, 0, "FILEINFO"));
  EXPECT_EQ(reader.GetSize(), 7u);
  EXPECT_STREQ(reinterpret_cast<const char*>(reader.GetBuffer()), "\\a.cgr");

  // Not in the default group.
  EXPECT_FALSE(reader.ReadItem("ItemNameID0", nullptr, 0, nullptr));
  EXPECT_FALSE(reader.ReadItem("Missing", &flag, 1, nullptr));
  EXPECT_FALSE(reader.ReadItem(nullptr, &flag, 1, nullptr));
  EXPECT_TRUE(Messages().empty());
}

TEST_F(BundleFiles, ACallerBufferGetsOnlyTheItemsBytes) {
  BundleReader reader(Write(HandWrittenFixture()));
  // A 4-byte read of the 1-byte flag: the rest is zero, not the next item.
  uint8_t four[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  ASSERT_TRUE(reader.ReadItem("CheckDx8", four, 4, nullptr));
  EXPECT_EQ(four[0], 1);
  EXPECT_EQ(four[1], 0);
  EXPECT_EQ(four[2], 0);
  EXPECT_EQ(four[3], 0);
  // A text read into a larger buffer ends inside it.
  char text[399];
  std::memset(text, 'x', sizeof(text));
  ASSERT_TRUE(reader.ReadItem("ItemNameID0", text, sizeof(text), "FILEINFO"));
  EXPECT_STREQ(text, "\\a.cgr");
  EXPECT_EQ(text[398], 0);
}

TEST_F(BundleFiles, SameNameInTwoGroupsAndEmptyItems) {
  const std::vector<zlvbundle::Item> items = {{"CHANNELINFO", "Count", zlvbundle::U32Item(7)},
                                              {"APPDATA", "Count", zlvbundle::U32Item(3)},
                                              {"APPDATA", "Empty", {}},
                                              {"FILEINFO", "Count", zlvbundle::U32Item(5)}};
  BundleReader reader(Write(Published(items, 100)));
  EXPECT_EQ(ReadU32(reader, "count"), 3u);
  EXPECT_EQ(ReadU32(reader, "Count", "ChannelInfo"), 7u);
  EXPECT_EQ(ReadU32(reader, "Count", "FILEINFO"), 5u);

  ASSERT_TRUE(reader.ReadItem("Count", nullptr, 0, "FILEINFO"));
  ASSERT_TRUE(reader.ReadItem("Empty", nullptr, 0, nullptr));
  EXPECT_EQ(reader.GetSize(), 0u);
  ASSERT_NE(reader.GetBuffer(), nullptr);
  EXPECT_EQ(reader.GetBuffer()[0], 0);
}

// Where the bundle lies and how the reader finds it.
struct LocateCase {
  const char* name;
  size_t magicAt;       // file offset of the bundle
  bool storeOffset;     // the last four bytes hold the right offset
  bool lowerCaseMagic;
  bool found;
};
void PrintTo(const LocateCase& c, std::ostream* os) { *os << c.name; }

class BundleLocation : public BundleFiles, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(BundleLocation, IsFoundOrReported) {
  const LocateCase& c = GetParam();
  Bytes file = Published({{"APPDATA", "ProjectType", zlvbundle::U32Item(2)}}, c.magicAt);
  if (c.lowerCaseMagic)
    for (size_t i = 0; i < kMagic.size(); ++i) file[c.magicAt + i] = static_cast<uint8_t>(std::tolower(file[c.magicAt + i]));
  if (!c.storeOffset) PutU32(file, file.size() - 4, 0x7FFFFFF0);

  BundleReader reader(Write(file));
  if (c.found) {
    EXPECT_EQ(reader.BundleOffset(), c.magicAt);
    EXPECT_EQ(ReadU32(reader, "ProjectType"), 2u);
    EXPECT_TRUE(Messages().empty());
  } else {
    uint32_t value = 0;
    EXPECT_FALSE(reader.ReadItem("ProjectType", &value, 4, nullptr));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], "Data header not found!");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BundleLocation,
    ::testing::Values(
        LocateCase{"StoredOffset", 500, true, false, true},
        // Beyond the searched range, so only the stored offset can find it.
        LocateCase{"StoredOffsetLowerCaseMagic", 250000, true, true, true},
        LocateCase{"SearchInsideThirteenthPass", 122880, false, false, true},
        LocateCase{"SearchAtPassStart", 9999, false, false, true},
        LocateCase{"SearchLastFittingPlace", 9999 + 9963 - 1, false, false, true},
        // The magic still fits whole into the pass here, but the search stops one offset earlier.
        LocateCase{"SearchOneOffsetPastTheLast", 9999 + 9963, false, false, false},
        LocateCase{"SearchAcrossPassBorder", 9980, false, false, false},
        LocateCase{"SearchIsCaseSensitive", 500, false, true, false},
        LocateCase{"SearchEndsAfterTwentyPasses", 20 * 9999 + 10, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Damaged bundles: the directory stays empty and the damage is reported.
struct DamageCase {
  const char* name;
  void (*damage)(Bytes& file, size_t bundleAt);
  bool found;  // the bundle is still found (elsewhere)
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

constexpr size_t kAt = 64;                            // bundle offset of the damage cases
constexpr size_t kFirstEntry = kAt + 36 + 4;          // group length of entry 0
constexpr size_t kEntryBytes = 4 + 8 + 4 + 7 + 4;        // APPDATA / Item_n / size
constexpr size_t kDataOffsetField = kFirstEntry + 2 * kEntryBytes;

class DamagedBundle : public BundleFiles, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedBundle, NeverReadsOutsideTheFile) {
  const DamageCase& c = GetParam();
  // Two entries: APPDATA/Item_1 (4 bytes), APPDATA/Item_2 (4 bytes).
  Bytes file = Published(
      {{"APPDATA", "Item_1", zlvbundle::U32Item(11)}, {"APPDATA", "Item_2", zlvbundle::U32Item(22)}}, kAt);
  ASSERT_EQ(file.size(), kDataOffsetField + 4 + 8 + 4);
  c.damage(file, kAt);
  BundleReader reader(Write(file));
  uint32_t value = 0;
  if (c.found) {
    EXPECT_TRUE(reader.ReadItem("Item_2", &value, 4, nullptr));
    EXPECT_EQ(value, 22u);
    return;
  }
  EXPECT_TRUE(reader.Entries().empty());
  EXPECT_FALSE(reader.ReadItem("Item_1", &value, 4, nullptr));
  EXPECT_FALSE(reader.ReadItem("Item_1", nullptr, 0, nullptr));
  EXPECT_EQ(Messages().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DamagedBundle,
    ::testing::Values(
        DamageCase{"HugeCount", [](Bytes& f, size_t at) { PutU32(f, at + 36, 0xFFFFFFFF); }, false},
        DamageCase{"CountOneTooMany", [](Bytes& f, size_t at) { PutU32(f, at + 36, 3); }, false},
        DamageCase{"GroupLengthOver260", [](Bytes& f, size_t) { PutU32(f, kFirstEntry, 261); }, false},
        DamageCase{"NameLengthPastTheEnd", [](Bytes& f, size_t) { PutU32(f, kFirstEntry + 12, 0xFFFFFFF0); }, false},
        DamageCase{"ItemSizePastTheEnd", [](Bytes& f, size_t) { PutU32(f, kFirstEntry + 23, 9); }, false},
        DamageCase{"ItemSizeWraps", [](Bytes& f, size_t) { PutU32(f, kFirstEntry + 23, 0xFFFFFFFF); }, false},
        DamageCase{"DataOffsetInsideDirectory", [](Bytes& f, size_t) { PutU32(f, kDataOffsetField, 8); }, false},
        DamageCase{"DataOffsetPastTheEnd", [](Bytes& f, size_t) { PutU32(f, kDataOffsetField, 0xFFFFFF00); },
                   false},
        DamageCase{"CutInsideDirectory",
                   [](Bytes& f, size_t) {
                     f.resize(kFirstEntry + 30);
                     AppendU32(f, kAt);
                   },
                   false},
        DamageCase{"CutInsideData",
                   [](Bytes& f, size_t) {
                     f.resize(f.size() - 4 - 2);
                     AppendU32(f, kAt);
                   },
                   false},
        // The search then finds the bundle.
        DamageCase{"StoredOffsetPastTheEnd", [](Bytes& f, size_t) { PutU32(f, f.size() - 4, 0xFFFFFFFF); }, true},
        DamageCase{"EmptyFile", [](Bytes& f, size_t) { f.clear(); }, false},
        DamageCase{"ThreeByteFile", [](Bytes& f, size_t) { f.resize(3); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BundleFiles, NameWithoutNulIsEndedInsideItsField) {
  Bytes b;
  Append(b, "XX");
  Append(b, kMagic);
  AppendU32(b, 1);
  AppendU32(b, 7);
  Append(b, "APPDATA");  // no NUL
  AppendU32(b, 260);
  Append(b, std::string(260, 'N'));  // 260 characters, no NUL
  AppendU32(b, 1);
  AppendU32(b, 36 + 4 + 4 + 7 + 4 + 260 + 4 + 4);
  b.push_back(9);
  AppendU32(b, 2);
  BundleReader reader(Write(b));
  ASSERT_EQ(reader.Entries().size(), 1u);
  EXPECT_STREQ(reader.Entries()[0].group, "APPDATA");
  EXPECT_EQ(std::strlen(reader.Entries()[0].name), 259u);
  uint8_t value = 0;
  EXPECT_TRUE(reader.ReadItem(std::string(259, 'n').c_str(), &value, 1, nullptr));
  EXPECT_EQ(value, 9);
}

TEST_F(BundleFiles, MissingFileIsReported) {
  BundleReader reader((dir_ / "absent.exe").string());
  EXPECT_TRUE(reader.Entries().empty());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0], "Data header not found!");
}

TEST_F(BundleFiles, ASearchHitWithoutASoundDirectoryIsPassedOver) {
  // A stray copy of the magic before the real bundle, followed by nonsense.
  Bytes file = Published({{"APPDATA", "ProjectType", zlvbundle::U32Item(6)}}, 4000);
  std::memcpy(file.data() + 100, kMagic.data(), kMagic.size());
  PutU32(file, 136, 0xFFFFFFFF);
  PutU32(file, file.size() - 4, 0x12345678);
  BundleReader reader(Write(file));
  EXPECT_EQ(reader.BundleOffset(), 4000u);
  EXPECT_EQ(ReadU32(reader, "ProjectType"), 6u);
}
