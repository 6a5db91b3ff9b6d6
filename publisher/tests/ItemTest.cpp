// Packed items and the paths items are written to.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "BundleWriter.h"
#include "ItemPath.h"
#include "ItemUnpack.h"

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Sample(size_t n) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  return data;
}

void SetSize(Bytes& item, uint32_t size) {
  for (int i = 0; i < 4; ++i) item[item.size() - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
}

struct UnpackCase {
  const char* name;
  Bytes item;
  bool ok;
};
void PrintTo(const UnpackCase& c, std::ostream* os) { *os << c.name; }

Bytes Packed(size_t n) { return zlvbundle::PackedItem(Sample(n)); }

std::vector<UnpackCase> UnpackCases() {
  std::vector<UnpackCase> cases;
  cases.push_back({"Sound", Packed(5000), true});
  cases.push_back({"EmptyData", Packed(0), true});
  cases.push_back({"ThreeBytes", Bytes{1, 2, 3}, false});
  cases.push_back({"OnlyTheSize", Bytes{0, 0, 0, 0}, false});
  Bytes more = Packed(5000);
  SetSize(more, 4000);  // the stream holds more than announced
  cases.push_back({"MoreThanAnnounced", more, false});
  Bytes fewer = Packed(5000);
  SetSize(fewer, 6000);
  cases.push_back({"FewerThanAnnounced", fewer, false});
  Bytes huge = Packed(100);
  SetSize(huge, 0xFFFFFFF0);
  cases.push_back({"ImpossibleSize", huge, false});
  Bytes cut = Packed(5000);
  cut.erase(cut.begin() + static_cast<long>(cut.size() / 2), cut.end() - 4);
  cases.push_back({"CutStream", cut, false});
  Bytes garbage = Sample(200);
  SetSize(garbage, 1000);
  cases.push_back({"NoZlibStream", garbage, false});
  Bytes checksum = Packed(5000);
  checksum[checksum.size() - 5] ^= 0x01;  // the Adler-32's last byte
  cases.push_back({"WrongChecksum", checksum, false});
  Bytes header = Packed(5000);
  header[1] ^= 0x01;  // the header's check bits no longer add up
  cases.push_back({"WrongHeader", header, false});
  Bytes dictionary = Packed(5000);
  dictionary[1] = 0xBB;  // a preset dictionary asked for (check bits kept sound)
  cases.push_back({"PresetDictionary", dictionary, false});
  Bytes middle = Packed(5000);
  middle[middle.size() / 2] ^= 0x5A;
  cases.push_back({"DamagedInTheMiddle", middle, false});
  Bytes trailing = Packed(5000);  // bytes after the stream's end are not read
  trailing.insert(trailing.end() - 4, {1, 2, 3});
  cases.push_back({"BytesAfterTheStream", trailing, true});
  return cases;
}

class Unpack : public ::testing::TestWithParam<UnpackCase> {};

}  // namespace

TEST_P(Unpack, ChecksSizeAndStream) {
  const UnpackCase& c = GetParam();
  Bytes out{9, 9};
  std::string error;
  const bool ok = UnpackItem(c.item.data(), c.item.size(), out, error);
  EXPECT_EQ(ok, c.ok) << error;
  if (c.ok) {
    const uint32_t announced = c.item[c.item.size() - 4] | c.item[c.item.size() - 3] << 8 |
                               c.item[c.item.size() - 2] << 16 | uint32_t{c.item[c.item.size() - 1]} << 24;
    EXPECT_EQ(out, Sample(announced));
  } else {
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(error.empty());
  }
}

// Small items are inflated whole by another inflater: it takes and refuses
// exactly what the streaming one does.
TEST_P(Unpack, TheWholeInflaterAgrees) {
  const UnpackCase& c = GetParam();
  if (c.item.size() < 4) return;
  const size_t packed = c.item.size() - 4;
  const uint32_t announced = c.item[packed] | c.item[packed + 1] << 8 | c.item[packed + 2] << 16 |
                             uint32_t{c.item[packed + 3]} << 24;
  std::string error;
  if (!BelievableUnpackedSize(packed, announced, error)) return;
  // Exact sizes, so that a read or write past either shows under the sanitizer.
  const Bytes in(c.item.begin(), c.item.end() - 4);
  Bytes out(announced);
  const UnpackOutcome outcome = InflateWhole(in.data(), in.size(), out.data(), announced, error);
  EXPECT_EQ(outcome == UnpackOutcome::Done, c.ok) << error;
  if (c.ok) {
    EXPECT_EQ(out, Sample(announced));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Unpack, ::testing::ValuesIn(UnpackCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UnpackItem, HighlyCompressibleDataWithinTheRatio) {
  const Bytes zeros(4 << 20, 0);
  const Bytes item = zlvbundle::PackedItem(zeros);
  Bytes out;
  std::string error;
  ASSERT_TRUE(UnpackItem(item.data(), item.size(), out, error)) << error;
  EXPECT_EQ(out, zeros);
}

// Streams cut at every length, read short or declared short, and streams
// holding more than they announce: never accepted, never more than the
// announced bytes handed on.
TEST(InflateStream, CutOrOverlongStreamsAreRefusedWithinTheAnnouncedSize) {
  const Bytes data = Sample(5000);
  const Bytes item = zlvbundle::PackedItem(data);
  const size_t packed = item.size() - 4;
  for (size_t cut = 0; cut <= packed; ++cut) {
    for (const bool declaredShort : {false, true}) {
      size_t at = 0, received = 0;
      const UnpackSource source = [&](uint8_t* out, size_t count) {
        const size_t n = std::min(count, cut - at);
        std::memcpy(out, item.data() + at, n);
        at += n;
        return n;
      };
      const UnpackSink sink = [&](const uint8_t*, size_t n) {
        received += n;
        return true;
      };
      std::string error;
      const UnpackOutcome outcome =
          InflateStream(declaredShort ? cut : packed, static_cast<uint32_t>(data.size()), source, sink, error);
      EXPECT_EQ(outcome == UnpackOutcome::Done, cut == packed) << cut << " " << declaredShort;
      EXPECT_LE(received, data.size());
    }
  }
  for (const uint32_t announced : {0u, 1u, 4999u}) {
    size_t at = 0, received = 0;
    std::string error;
    const UnpackOutcome outcome = InflateStream(
        packed, announced,
        [&](uint8_t* out, size_t count) {
          const size_t n = std::min(count, packed - at);
          std::memcpy(out, item.data() + at, n);
          at += n;
          return n;
        },
        [&](const uint8_t*, size_t n) {
          received += n;
          return true;
        },
        error);
    EXPECT_EQ(outcome, UnpackOutcome::Damaged) << announced;
    EXPECT_LE(received, announced);
  }
}

TEST(InflateWhole, AStreamCutAtAnyLengthIsRefused) {
  const Bytes data = Sample(5000);
  const Bytes item = zlvbundle::PackedItem(data);
  Bytes out(data.size());
  for (size_t cut = 1; cut < item.size() - 4; ++cut) {
    const Bytes in(item.begin(), item.begin() + static_cast<long>(cut));
    std::string error;
    EXPECT_EQ(InflateWhole(in.data(), in.size(), out.data(), static_cast<uint32_t>(out.size()), error),
              UnpackOutcome::Damaged)
        << cut;
  }
}

TEST(ScratchBuffer, GrowsOnlyWhenAskedForMore) {
  ScratchBuffer scratch;
  uint8_t* first = scratch.Get(1000);
  ASSERT_NE(first, nullptr);
  std::memset(first, 1, 1000);
  EXPECT_EQ(scratch.Get(500), first);  // the same memory serves a smaller item
  uint8_t* larger = scratch.Get(5u << 20);
  ASSERT_NE(larger, nullptr);
  larger[(5u << 20) - 1] = 2;
  scratch.Release();
  EXPECT_NE(scratch.Get(1), nullptr);
}

struct PathCase {
  const char* name;
  const char* target;
  const char* item;
  std::optional<std::string> path;
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class ItemPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ItemPaths, StayInsideTheTarget) {
  const PathCase& c = GetParam();
  EXPECT_EQ(ItemPath(c.target, c.item), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ItemPaths,
    ::testing::Values(
        PathCase{"Plain", "Z:\\tmp\\Zelvo3D0", "Tessary.dll", "Z:\\tmp\\Zelvo3D0\\Tessary.dll"},
        PathCase{"SubFolder", "Z:\\t", "channels\\FileLoader.dll", "Z:\\t\\channels\\FileLoader.dll"},
        PathCase{"LeadingSeparatorDropped", "Z:\\t", "\\Channels\\X.dll", "Z:\\t\\Channels\\X.dll"},
        PathCase{"GroupFile", "Z:\\t", "\\scene.cgr", "Z:\\t\\scene.cgr"},
        PathCase{"SlashesTurned", "Z:\\t\\", "//a/b.cgr", "Z:\\t\\a\\b.cgr"},
        PathCase{"DotsInANameAreFine", "Z:\\t", "a..b\\..c", "Z:\\t\\a..b\\..c"},
        PathCase{"ParentComponent", "Z:\\t", "..\\x.dll", std::nullopt},
        PathCase{"ParentInside", "Z:\\t", "a\\..\\..\\x.dll", std::nullopt},
        PathCase{"ParentAtEnd", "Z:\\t", "a/..", std::nullopt},
        PathCase{"DriveColon", "Z:\\t", "C:\\Windows\\x.dll", std::nullopt},
        PathCase{"StreamColon", "Z:\\t", "x.dll:stream", std::nullopt},
        PathCase{"Empty", "Z:\\t", "", std::nullopt},
        PathCase{"OnlySeparators", "Z:\\t", "\\\\", std::nullopt},
        PathCase{"Null", "Z:\\t", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemPath, LengthLimitIs399Characters) {
  const std::string target = "Z:\\t";  // 4 characters and the separator
  EXPECT_TRUE(ItemPath(target, std::string(394, 'a').c_str()).has_value());
  EXPECT_EQ(ItemPath(target, std::string(394, 'a').c_str())->size(), 399u);
  EXPECT_FALSE(ItemPath(target, std::string(395, 'a').c_str()).has_value());
}
