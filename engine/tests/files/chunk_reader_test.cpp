// NvkChunkReader over the file loader module: every read kind answers what it
// did (copied, missing, skipped, cut off), keeps its destination unless it
// copied, and never moves the position backwards or past the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "InPlaceChunks.h"
#include "NvkChunkReader.h"
#include "NvkFileLoader.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "TestSupport.h"

namespace {

// Picks the reader method a case calls and its destination: Value and Untagged fill a four-byte
// buffer, TextField a char array, TextString a std::string, Block a vector of char, and Skip has
// no destination.
enum class Kind { Value, Untagged, TextField, TextString, Block, Skip };

// One row of the table: the bytes handed to the loader, the answer expected, the destination
// afterwards and the bytes left. For "value copied" the data is the 12-byte VALU chunk plus the
// 12-byte kNext chunk, 24 bytes; copying the first leaves 12, which is exactly kNext.
struct ReaderCase {
  const char* name;
  Kind kind;
  Bytes data;
  uint32_t capacity;  // Text and Block; a Value or Untagged read fills an int32
  NvkChunkRead answer;
  std::string destination;  // after the read; "keep" (or "kkkk" for an int32) is the value before
  size_t left;              // bytes left after the read
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) Append(out, part);
  return out;
}
// Takes an explicit size so a terminating or embedded NUL can be part of the data: Text("abcd", 5)
// holds the NUL, and Text("ab\0cd", 5) keeps the bytes after it.
Bytes Text(const char* text, size_t size) { return Bytes(text, text + size); }

// Every case but the ones at the end has this chunk behind the read one.
const Bytes kNext = Chunk("NEXT", U32(1));

// Members are built in order, so sink exists before scope points at it. They are destroyed in
// reverse, so the engine frees its modules before the scope ends.
class ChunkReaderTest : public ::testing::Test {
 protected:
  RecordingSink sink;
  SinkScope scope{&sink};
  ModuleEngine engine;
};

TEST_F(ChunkReaderTest, AnswersForEachReadKind) {
  using R = NvkChunkRead;
  // Worked cases. "value smaller than its field" copies its 2 bytes and leaves "kk" behind them.
  // "value missing" meets OTHR and consumes nothing, so 24 bytes remain. "value oversized" has 8
  // bytes for a 4-byte field and is skipped whole, leaving 12. A size of 0x80000000 cannot be
  // satisfied, so the answer is CutOff with 0 left. "value of a tag cut off" has only 3 bytes,
  // answers Missing and leaves all 3.
  const ReaderCase cases[] = {
      {"value copied", Kind::Value, Cat({Chunk("VALU", U32(7)), kNext}), 0, R::Copied, std::string("\7\0\0\0", 4), 12},
      {"value smaller than its field", Kind::Value, Cat({Chunk("VALU", {7, 0}), kNext}), 0, R::Copied,
       std::string("\7\0kk", 4), 12},
      {"value missing", Kind::Value, Cat({Chunk("OTHR", U32(7)), kNext}), 0, R::Missing, "kkkk", 24},
      {"value oversized", Kind::Value, Cat({Chunk("VALU", Bytes(8, 1)), kNext}), 0, R::Skipped, "kkkk", 12},
      {"value data cut off", Kind::Value, Cat({Tag("VALU"), U32(8), Bytes(3, 1)}), 0, R::CutOff, "kkkk", 0},
      {"value of its size cut off", Kind::Value, Cat({Tag("VALU"), U32(4), Bytes(3, 1)}), 0, R::CutOff, "kkkk", 0},
      {"value copied at the end", Kind::Value, Chunk("VALU", U32(7)), 0, R::Copied, std::string("\7\0\0\0", 4), 0},
      {"value size cut off", Kind::Value, Cat({Tag("VALU"), Bytes(2, 0)}), 0, R::CutOff, "kkkk", 0},
      {"value size of 2 GiB", Kind::Value, Cat({Tag("VALU"), U32(0x80000000u), U32(7), kNext}), 0, R::CutOff, "kkkk",
       0},
      {"value at the end", Kind::Value, {}, 0, R::Missing, "kkkk", 0},
      {"value of a tag cut off", Kind::Value, Text("VAL", 3), 0, R::Missing, "kkkk", 3},
      {"untagged copied", Kind::Untagged, Cat({U32(4), U32(7), kNext}), 0, R::Copied, std::string("\7\0\0\0", 4), 12},
      {"untagged oversized", Kind::Untagged, Cat({U32(5), Bytes(5, 1), kNext}), 0, R::Skipped, "kkkk", 12},
      {"untagged size of 4 GiB - 1", Kind::Untagged, Cat({U32(0xFFFFFFFFu), kNext}), 0, R::CutOff, "kkkk", 0},
      {"untagged at the end", Kind::Untagged, {}, 0, R::CutOff, "kkkk", 0},
      {"text fits with its NUL", Kind::TextField, Cat({Chunk("TEXT", Text("abcd", 5)), kNext}), 5, R::Copied, "abcd",
       12},
      {"text without NUL is ended in its field", Kind::TextField, Cat({Chunk("TEXT", Text("abcde", 5)), kNext}), 5,
       R::Copied, "abcd", 12},
      {"text oversized", Kind::TextField, Cat({Chunk("TEXT", Text("abcdef", 7)), kNext}), 5, R::Skipped, "keep", 12},
      {"text cut off", Kind::TextField, Cat({Tag("TEXT"), U32(5), Text("ab", 2)}), 5, R::CutOff, "keep", 0},
      {"text missing", Kind::TextField, kNext, 5, R::Missing, "keep", 12},
      {"string up to its NUL", Kind::TextString, Cat({Chunk("TEXT", Text("ab\0cd", 5)), kNext}), 5, R::Copied, "ab",
       12},
      {"string of no bytes", Kind::TextString, Cat({Chunk("TEXT", {}), kNext}), 5, R::Copied, "", 12},
      {"string oversized", Kind::TextString, Cat({Chunk("TEXT", Text("abcdef", 6)), kNext}), 5, R::Skipped, "keep",
       12},
      {"string cut off", Kind::TextString, Cat({Tag("TEXT"), U32(0x7FFFFFFF), Text("ab", 2)}), 5, R::CutOff, "keep",
       0},
      {"block copied", Kind::Block, Cat({Chunk("BLOC", Text("wxyz", 4)), kNext}), 4, R::Copied, "wxyz", 12},
      {"block of no bytes", Kind::Block, Cat({Chunk("BLOC", {}), kNext}), 4, R::Copied, "", 12},
      {"block oversized", Kind::Block, Cat({Chunk("BLOC", Text("vwxyz", 5)), kNext}), 4, R::Skipped, "keep", 12},
      {"block cut off", Kind::Block, Cat({Tag("BLOC"), U32(5), Text("vw", 2)}), 4, R::CutOff, "keep", 0},
      {"block at the end", Kind::Block, {}, 4, R::Missing, "keep", 0},
      {"skip of any size", Kind::Skip, Cat({Chunk("SKIP", Bytes(1000, 1)), kNext}), 0, R::Skipped, "", 12},
      {"skip missing", Kind::Skip, kNext, 0, R::Missing, "", 12},
      {"skip cut off", Kind::Skip, Cat({Tag("SKIP"), U32(0x80000000u), kNext}), 0, R::CutOff, "", 0},
      {"skip of no bytes", Kind::Skip, Cat({Chunk("SKIP", {}), kNext}), 0, R::Skipped, "", 12},
      {"skip size cut off", Kind::Skip, Cat({Tag("SKIP"), Bytes(3, 0)}), 0, R::CutOff, "", 0},
      {"skip of a tag cut off", Kind::Skip, Text("SK", 2), 0, R::Missing, "", 2},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    NvkFileLoader loader(&engine);
    // Owned makes a new[] copy and the true hands it over to the loader. For empty data the copy
    // is 1 byte, but the loader is given size 0.
    loader.SetBuffer(Owned(c.data), static_cast<int>(c.data.size()), true);
    NvkChunkReader reader(loader);
    std::string destination;
    NvkChunkRead answer = R::Missing;
    switch (c.kind) {
      case Kind::Value:
      case Kind::Untagged: {
        // The 'k' filler shows which bytes a read left alone: untouched is "kkkk", and a 2-byte
        // copy is "\7\0kk".
        char value[4] = {'k', 'k', 'k', 'k'};
        answer = c.kind == Kind::Value ? reader.Value("VALU", value) : reader.Untagged(value);
        destination.assign(value, 4);
        // Only Value cases are checked against the in-place ByteChunkReader over the raw case
        // bytes. Both readers must agree on the answer, the destination and the bytes left.
        if (c.kind == Kind::Value) {
          // The engine's in-place reader answers the same over the bytes.
          ByteLoader bytes(reinterpret_cast<const char*>(c.data.data()), static_cast<uint32_t>(c.data.size()), 0);
          ByteChunkReader inPlace(bytes);
          char same[4] = {'k', 'k', 'k', 'k'};
          EXPECT_EQ(inPlace.Value("VALU", same), c.answer);
          EXPECT_EQ(std::string(same, 4), c.destination);
          EXPECT_EQ(bytes.Size() - bytes.Position(), c.left);
        }
        break;
      }
      case Kind::TextField: {
        // The array is 8 bytes, wider than capacity 5, and reading it back stops at the first NUL.
        // A 5-byte chunk without a NUL is therefore expected to come back as "abcd", cut at its
        // capacity.
        char field[8] = "keep";
        answer = reader.Text("TEXT", field, c.capacity);
        destination = field;
        break;
      }
      case Kind::TextString:
        // Starts as "keep", so a read that does not copy shows up as the old value. A copied empty
        // chunk must leave "".
        destination = "keep";
        answer = reader.Text("TEXT", destination, c.capacity);
        break;
      case Kind::Block: {
        // Starts with four bytes, so "block of no bytes" expecting "" proves a copy replaces the
        // whole contents, size included.
        std::vector<char> block{'k', 'e', 'e', 'p'};
        answer = reader.Block("BLOC", block, c.capacity);
        destination.assign(block.begin(), block.end());
        break;
      }
      case Kind::Skip: {
        answer = reader.Skip("SKIP");
        // Skip has no destination, so destination stays "". Only the answer and the bytes left are
        // compared with the in-place reader.
        ByteLoader bytes(reinterpret_cast<const char*>(c.data.data()), static_cast<uint32_t>(c.data.size()), 0);
        ByteChunkReader inPlace(bytes);
        EXPECT_EQ(inPlace.Skip("SKIP"), c.answer);
        EXPECT_EQ(bytes.Size() - bytes.Position(), c.left);
        break;
      }
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(destination, c.destination);
    EXPECT_EQ(reader.Left(), c.left);
    // AtEnd must agree with Left reaching zero in every case, including the ones cut off.
    EXPECT_EQ(reader.AtEnd(), c.left == 0);
    // Whatever happened, the chunk behind is read in step or the data is over.
    int32_t next = 0;
    // Readers do not search, so NEXT is read only when exactly the 12-byte kNext chunk remains.
    // With 24 left, OTHR stands in front of it; with 0 or 3 left there is nothing to read; both
    // expect Missing.
    EXPECT_EQ(reader.Value("NEXT", next), c.left == 12 ? R::Copied : R::Missing);
  }
}

TEST_F(ChunkReaderTest, ReadsFromThePositionTheLoaderIsAt) {
  // Layout: a 4-byte NVKG header, CHCO (12 bytes), ZCAN with "a" and its NUL (10), and ZCAS (12),
  // 38 bytes in all.
  const Bytes data = Cat({Tag("NVKG"), Chunk("CHCO", U32(3)), Chunk("ZCAN", Text("a", 2)), Chunk("ZCAS", U32(5))});
  NvkFileLoader loader(&engine);
  loader.SetBuffer(Owned(data), static_cast<int>(data.size()), true);
  // The true makes the check consume the header, so the reader starts with 34 bytes left.
  ASSERT_TRUE(loader.CheckHeader("NVKG", true));
  NvkChunkReader reader(loader);
  EXPECT_EQ(reader.Left(), data.size() - 4);
  EXPECT_FALSE(reader.Tag("CHCX"));
  int32_t count = 0;
  EXPECT_EQ(reader.Value("CHCO", count), NvkChunkRead::Copied);
  EXPECT_EQ(count, 3);

  // A search moves to the chunk further on; one that finds nothing moves nothing.
  EXPECT_FALSE(reader.Seek("ZZZZ"));
  // After CHCO there are 22 bytes: ZCAN (10) and ZCAS (12). The failed Seek must leave all of
  // them.
  EXPECT_EQ(reader.Left(), 22u);
  ASSERT_TRUE(reader.Seek("ZCAS"));
  int32_t size = 0;
  // Seek consumed ZCAN and the "ZCAS" tag, 14 bytes, leaving 8: the size and the value. Untagged
  // reads both, so the reader is at its end.
  EXPECT_EQ(reader.Untagged(size), NvkChunkRead::Copied);
  EXPECT_EQ(size, 5);
  EXPECT_TRUE(reader.AtEnd());

  // Without a loader channel every read finds nothing.
  ModuleEngine bare({"fileloader.dll"});
  NvkFileLoader none(&bare);
  NvkChunkReader nothing(none);
  EXPECT_EQ(nothing.Value("CHCO", count), NvkChunkRead::Missing);
  EXPECT_EQ(nothing.Untagged(count), NvkChunkRead::CutOff);
  EXPECT_EQ(nothing.Left(), 0u);
}

TEST_F(ChunkReaderTest, ASearchWithinARecordEndsWhereTheNextRecordBegins) {
  struct Case {
    const char* name;
    Bytes data;
    bool found;
    int32_t value;  // the found chunk's data
  };
  // CHIX starts the following record. The WANT after it must stay out of reach of a search within
  // this record.
  const Bytes next = Cat({Chunk("CHIX", U32(1)), Chunk("WANT", U32(9))});
  const Case cases[] = {
      {"next chunk", Cat({Chunk("WANT", U32(5)), next}), true, 5},
      {"after other chunks", Cat({Chunk("OTHR", U32(1)), Chunk("MORE", Bytes(9, 1)), Chunk("WANT", U32(6)), next}),
       true, 6},
      {"not in this record", Cat({Chunk("OTHR", U32(1)), next}), false, 0},
      {"not before the group's own chunks", Cat({Chunk("CHSC", U32(0)), Chunk("WANT", U32(7))}), false, 0},
      {"a size that would wrap", Cat({Tag("OTHR"), U32(0xFFFFFFF8u), Chunk("WANT", U32(8))}), false, 0},
      {"a chunk cut off", Cat({Tag("OTHR"), U32(100), Chunk("WANT", U32(8))}), false, 0},
      {"a tag with a zero byte", Cat({Chunk(std::string("O\0TH", 4).c_str(), U32(1)), Chunk("WANT", U32(8))}), false,
       0},
      {"at the end", {}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NvkFileLoader loader(&engine);
    loader.SetBuffer(Owned(c.data), static_cast<int>(c.data.size()), true);
    NvkChunkReader reader(loader);
    // CHIX and CHSC are the tags at which the search stops, not counting them as part of the
    // record.
    EXPECT_EQ(reader.SeekWithin("WANT", {"CHIX", "CHSC"}), c.found);
    if (!c.found) {
      EXPECT_EQ(reader.Left(), c.data.size()) << "nothing moved";
      continue;
    }
    int32_t value = 0;
    // A found search leaves the reader just after the tag. Untagged then reads the size and the
    // value, and the next record's CHIX must follow at once.
    EXPECT_EQ(reader.Untagged(value), NvkChunkRead::Copied);
    EXPECT_EQ(value, c.value);
    EXPECT_TRUE(reader.Tag("CHIX"));
  }
}

// A plug-in's channel: the base record, then a chunk of its own read through
// the loader.
class OwnChunkChannel : public Nvk_Channel {
 public:
  // Returns true only if both the base record and the OWNV chunk after it were read. The second
  // reader is made on the same loader and starts where the base record ended.
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override {
    if (!Nvk_Channel::LoadChannel(loader, group)) return false;
    NvkChunkReader reader(loader);
    return reader.Value("OWNV", own) == NvkChunkRead::Copied;
  }
  // -1 marks that no OWNV chunk was copied.
  int32_t own = -1;
};

// The base record is read in place; whoever reads the loader next finds it
// where the record ended: the plug-in's own reading, a reader of this loader
// after another loader's record was read, and never a loader made later at
// the same address.
TEST_F(ChunkReaderTest, ABaseRecordReadInPlaceLeavesTheLoaderAfterIt) {
  auto record = [](int32_t own) {
    return Cat({Chunk("CHIC", {0}), Chunk("CHNA", Text("n", 2)), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(0)),
                Chunk("OWNV", U32(static_cast<uint32_t>(own)))});
  };
  // Reads OWNV at the loader's current position, giving -1 on anything but Copied.
  auto own = [](NvkFileLoader& loader) {
    int32_t value = -1;
    NvkChunkReader reader(loader);
    return reader.Value("OWNV", value) == NvkChunkRead::Copied ? value : -1;
  };
  Nvk_ChannelGroup group(&engine);
  // Fixed slots for placement new, so a later loader can be built at exactly the address of one
  // already destroyed. Their destructors are therefore called by hand.
  alignas(NvkFileLoader) unsigned char storage[2][sizeof(NvkFileLoader)];
  auto make = [&](int at, const Bytes& data) {
    auto* loader = new (storage[at]) NvkFileLoader(&engine);
    loader->SetBuffer(Owned(data), static_cast<int>(data.size()), true);
    return loader;
  };

  NvkFileLoader* first = make(0, Cat({record(1), record(2)}));
  // Each LoadChannel consumes one whole record including OWNV, so the second channel must find 2,
  // not 1 again.
  for (int32_t expected : {1, 2}) {
    OwnChunkChannel channel;
    EXPECT_TRUE(channel.LoadChannel(*first, &group));
    EXPECT_EQ(channel.own, expected) << "the plug-in reads on from its record";
  }

  first->ResetPosition();
  NvkFileLoader* second = make(1, record(3));
  // A plain Nvk_Channel reads only the base record and leaves OWNV for own() to read.
  Nvk_Channel plain;
  EXPECT_TRUE(plain.LoadChannel(*first, &group));
  EXPECT_TRUE(plain.LoadChannel(*second, &group));
  // Reading second's record in between must not disturb where first stands.
  EXPECT_EQ(own(*first), 1) << "after another loader's record";
  EXPECT_EQ(own(*second), 3);
  second->~NvkFileLoader();

  first->ResetPosition();
  EXPECT_TRUE(plain.LoadChannel(*first, &group));
  first->~NvkFileLoader();
  // The new data begins with OWNV 4. Reading it from the start, and not from where the old loader
  // at this address stopped, gives 4.
  first = make(0, Cat({Chunk("OWNV", U32(4)), record(5)}));
  EXPECT_EQ(own(*first), 4) << "a new loader at the old one's address starts at its start";
  first->~NvkFileLoader();
}

// A link slot's chunks read in one go answer what three Value reads answer:
// the values, and where the reading stands afterwards.
TEST(ByteChunkReaderTest, LeadingWordsReadAsValueReadsWould) {
  const Bytes next = Chunk("NEXT", U32(1));
  const struct Case {
    const char* name;
    Bytes data;
    int leading;  // chunks taken in one go
  } cases[] = {
      {"a linked slot", Cat({Chunk("CHLI", U32(3)), Chunk("CHUL", U32(1)), Chunk("CHRP", U32(0)), next}), 3},
      {"a linked slot at the end", Cat({Chunk("CHLI", U32(3)), Chunk("CHUL", U32(1)), Chunk("CHRP", U32(9))}), 3},
      {"a slot with a record, no child", Cat({Chunk("CHLI", U32(-1)), Chunk("CHUL", U32(1)), Chunk("CHLI", U32(2))}),
       2},
      {"a slot without a record", Cat({Chunk("CHLI", U32(-1)), Chunk("CHLI", U32(4)), next}), 1},
      {"an index of eight bytes", Cat({Chunk("CHLI", Bytes(8, 1)), Chunk("CHUL", U32(1)), Chunk("CHRP", U32(0))}), 0},
      {"a link of two bytes", Cat({Chunk("CHLI", U32(5)), Chunk("CHUL", {1, 0}), Chunk("CHRP", U32(0))}), 1},
      {"a position of eight bytes", Cat({Chunk("CHLI", U32(5)), Chunk("CHUL", U32(1)), Chunk("CHRP", Bytes(8, 2))}),
       2},
      {"the position cut off", Cat({Chunk("CHLI", U32(5)), Chunk("CHUL", U32(1)), Tag("CHRP"), U32(4), Bytes(2, 7)}),
       2},
      {"the position's size cut off", Cat({Chunk("CHLI", U32(5)), Chunk("CHUL", U32(1)), Tag("CHRP"), Bytes(2, 0)}), 2},
      {"the link's tag cut off", Cat({Chunk("CHLI", U32(5)), Bytes{'C', 'H'}}), 1},
      {"the chunks in another order", Cat({Chunk("CHUL", U32(1)), Chunk("CHLI", U32(5)), Chunk("CHRP", U32(0))}), 0},
      {"nothing", {}, 0},
  };
  const char tags[3][5] = {"CHLI", "CHUL", "CHRP"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly the case's bytes, so that a read past them shows under AddressSanitizer.
    const std::unique_ptr<char[]> data(new char[c.data.size() + 1]);
    std::copy(c.data.begin(), c.data.end(), data.get());
    const auto size = static_cast<uint32_t>(c.data.size());
    // Two loaders over the same bytes, each with its own position, so one-by-one reading and
    // reading in one go can be compared.
    ByteLoader oneByOneBytes(data.get(), size, 0), inOneGoBytes(data.get(), size, 0);
    ByteChunkReader oneByOne(oneByOneBytes), inOneGo(inOneGoBytes);
    // Both start alike, so a slot that neither way copies still compares equal.
    int32_t expected[3] = {-1, -1, 0}, got[3] = {-1, -1, 0};
    NvkChunkRead expectedAnswers[3], gotAnswers[3];
    for (int i = 0; i < 3; ++i) expectedAnswers[i] = oneByOne.Value(tags[i], expected[i]);
    // For "a slot without a record" one chunk is taken. The following Value reads for CHUL and
    // CHRP then meet the second CHLI and miss, just as the one-by-one reads do. An 8-byte CHLI is
    // not a word, so none are taken.
    const int leading = inOneGo.LeadingWords("CHLI", "CHUL", "CHRP", got);
    EXPECT_EQ(leading, c.leading);
    for (int i = 0; i < 3; ++i)
      gotAnswers[i] = i < leading ? NvkChunkRead::Copied : inOneGo.Value(tags[i], got[i]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(got[i], expected[i]) << tags[i];
      EXPECT_EQ(gotAnswers[i], expectedAnswers[i]) << tags[i];
    }
    // LeadingWords must consume exactly the bytes the Value reads did.
    EXPECT_EQ(inOneGoBytes.Position(), oneByOneBytes.Position());
  }
}

}  // namespace
