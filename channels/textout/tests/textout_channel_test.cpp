// The text output channel: its record, the text, position and colour it takes
// from its links, when it builds its font, and what it does without a device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "DeviceTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_TextOutChannel.h"
#include "Vrc_StringChannel.h"
#include "Vrc_VectorChannel.h"
#include "zelvo_test/hex_bytes.h"

using namespace device_test;
using zelvo_test::Hex;

namespace {

// Module files the engine creates channels from; the text-out module is also loaded by its path in
// the type-record test, to call its exported GetType.
constexpr const char* kTextOutModule = "2CCC6C4B-CBB0-2B08-886F-E022FACDA322.dll";
constexpr const char* kStringModule = "37D36E80-CBEC-33D3-7716-25713B39E8A6.dll";

// The channel with its members in view.
class Probe : public Vrc_DX8_TextOutChannel {
 public:
  // Read-only views of the channel's protected state: the position taken from the position link,
  // the text last copied from the text link, and whether a font object exists and is marked as
  // built.
  const float* Position() const { return position; }
  const char* Text() const { return text.GetString(); }
  bool FontReady() const { return fontReady; }
  bool HasFont() const { return font != nullptr; }
};

// One logged vertex as the font draws it: screen x, y, z and rhw, a packed ARGB colour and texture
// coordinates. Drawn() cuts the logged bytes at this size, so the layout must match the font's
// vertex format byte for byte. Each glyph is six of them, which make two triangles.
struct DrawnVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// The test engine with a tree count the test steps.
class FrameEngine : public TestEngine {
 public:
  // The channel draws at most once per value of this count, so Frame() raises it before each call;
  // a bare CallChannel at the same count draws nothing.
  int GetTreeCalculateCount() override { return treeCount; }
  int treeCount = 1;
};

class TextOutTest : public ::testing::Test {
 protected:
  // The channel is deleted before its children. Tests that delete the channel themselves null the
  // pointer, so it is not deleted twice.
  ~TextOutTest() override {
    delete channel;
    for (Nvk_Channel* child : children) delete child;
  }

  Probe* NewChannel() {
    // The factory makes a Probe, so the tests see the channel's members; the name "T" is the one
    // kBaseRecord holds. The previous channel is not deleted here, so callers delete and null it
    // first.
    channel = engine.CreateAs(kTextOutModule, [] { return new Probe; });
    channel->SetChannelName("T");
    return channel;
  }
  // Children made from the stand-in modules and linked to the channel.
  Vrc_VectorChannel* LinkVector(int link, float x, float y, float z) {
    // The child is kept in children for the fixture to free, and SetChild returns a negative
    // result when the link refuses the child's type.
    auto* vector = static_cast<Vrc_VectorChannel*>(engine.Create(kVectorModule));
    vector->SetVector(D3DXVECTOR3(x, y, z));
    children.push_back(vector);
    EXPECT_GE(channel->SetChild(vector, 0, link), 0);
    return vector;
  }
  Vrc_StringChannel* LinkText(const char* text) {
    auto* string = static_cast<Vrc_StringChannel*>(engine.Create(kStringModule));
    string->SetString(text);
    children.push_back(string);
    EXPECT_GE(channel->SetChild(string, 0, kTextOutTextLink), 0);
    return string;
  }

  // The device the test engine records calls on; the log helpers and Calls() read from it.
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  // Runs the channel for a new frame.
  void Frame() {
    // Raised before the call, so CheckRenderCountFast sees a new count and lets the channel run.
    ++engine.treeCount;
    channel->CallChannel();
  }
  std::vector<DrawnVertex> Drawn() {
    std::vector<DrawnVertex> all;
    // Collects the vertices of every DrawPrimitive in call order, so a draw of "AB" gives twelve
    // vertices, the first six for "A".
    for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(D3D())) {
      if (call.method != "DrawPrimitive") continue;
      const size_t at = all.size();
      // The division drops any trailing bytes short of a whole vertex, and the copy takes exactly
      // the whole ones.
      all.resize(at + call.vertices.size() / sizeof(DrawnVertex));
      std::memcpy(all.data() + at, call.vertices.data(), (all.size() - at) * sizeof(DrawnVertex));
    }
    return all;
  }
  // Each font build creates one atlas texture, so this counts the builds since the log was last
  // cleared.
  size_t Atlases() { return Calls(D3D(), "CreateTexture").size(); }

  FrameEngine engine;
  Probe* channel = nullptr;
  std::vector<Nvk_Channel*> children;
};

// The record of a fresh channel named "T" (three links, none linked) up to its own chunks.
const char* const kBaseRecord =
    "'CHIC' 01000000 00  'CHNA' 02000000 'T' 00  'CHIT' 04000000 00000000  'CHLC' 04000000 03000000"
    "'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 00000000"
    "'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 01000000"
    "'CHLI' 04000000 FFFFFFFF 'CHUL' 04000000 02000000";

zelvo_test::Bytes Saved(Nvk_Channel* channel, TestEngine& engine) {
  // The bytes are copied out while the memory stream is still open, before CloseMemory.
  NvkFileSaver saver(&engine);
  saver.OpenMemory();
  EXPECT_TRUE(channel->SaveChannel(saver));
  zelvo_test::Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
  saver.CloseMemory();
  return written;
}

bool Load(Nvk_Channel* channel, TestEngine& engine, const zelvo_test::Bytes& record) {
  // The group and the loader live only for this load. SetBuffer is given a char buffer, so the
  // record's bytes are copied into one.
  Nvk_ChannelGroup group(&engine);
  std::vector<char> bytes(record.begin(), record.end());
  NvkFileLoader loader(&engine);
  loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
  return channel->LoadChannel(loader, &group);
}

}  // namespace

TEST_F(TextOutTest, TheTypeRecordAndTheLinks) {
  // Loads the module by its install path and calls its exported GetType directly, apart from the
  // engine; the type and the base type are the same GUID.
  HMODULE module = LoadLibraryA((std::string(ZELVO_INSTALL_DIR) + "/channels/" + kTextOutModule).c_str());
  ASSERT_NE(module, nullptr);
  auto getType = reinterpret_cast<GetTypeFunc>(GetProcAddress(module, "GetType"));
  ASSERT_NE(getType, nullptr);
  const ChannelType* type = getType();
  EXPECT_STREQ(type->name, "DX8 Textout");
  EXPECT_TRUE(IsEqualGUID(type->typeGuid, kTextOutChannelType));
  EXPECT_TRUE(IsEqualGUID(type->baseTypeGuid, kTextOutChannelType));
  EXPECT_EQ(type->version, 1);
  EXPECT_EQ(type->interfaceVersion, 25);
  EXPECT_EQ(type->subVersion, 1);
  EXPECT_EQ(type->flags, 0);
  FreeLibrary(module);

  // Arial at 8 points are the constructor's defaults.
  NewChannel();
  EXPECT_STREQ(channel->GetFontName(), "Arial");
  EXPECT_EQ(channel->GetFontSize(), 8);
  // A vector is refused on the text link, a text on the position link.
  auto* vector = static_cast<Vrc_VectorChannel*>(engine.Create(kVectorModule));
  auto* string = static_cast<Vrc_StringChannel*>(engine.Create(kStringModule));
  // Both go into children first, so the fixture frees them even when a link refuses them.
  children = {vector, string};
  // Each link accepts one channel type: a vector for position and colour, a text for the text
  // link. A mismatch gives a negative result and a match gives zero or more.
  EXPECT_LT(channel->SetChild(vector, 0, kTextOutTextLink), 0);
  EXPECT_LT(channel->SetChild(string, 0, kTextOutPosLink), 0);
  EXPECT_GE(channel->SetChild(string, 0, kTextOutTextLink), 0);
  EXPECT_GE(channel->SetChild(vector, 0, kTextOutColorLink), 0);
}

TEST_F(TextOutTest, TheRecordIsWrittenByteExact) {
  NewChannel();
  // Each chunk is a four-letter tag, a little-endian 32-bit length and the data. "Arial" with its
  // NUL is 6 bytes, so its length is 06000000; "DejaVu Serif" is 13 bytes (0D) and 31 points is
  // 1F.
  EXPECT_EQ(Saved(channel, engine),
            Hex(std::string(kBaseRecord) + "'FNTN' 06000000 'Arial' 00  'FNTS' 04000000 08000000"));
  channel->SetFontName("DejaVu Serif");
  channel->SetFontSize(31);
  EXPECT_EQ(Saved(channel, engine),
            Hex(std::string(kBaseRecord) + "'FNTN' 0D000000 'DejaVu Serif' 00  'FNTS' 04000000 1F000000"));
  // Without a font name "Noname" is stored, and kept.
  channel->SetFontName(nullptr);
  EXPECT_EQ(Saved(channel, engine),
            Hex(std::string(kBaseRecord) + "'FNTN' 07000000 'Noname' 00  'FNTS' 04000000 1F000000"));
  // Saving writes "Noname" into the channel's own name as well, so the getter reports it
  // afterwards.
  EXPECT_STREQ(channel->GetFontName(), "Noname");
}

TEST_F(TextOutTest, TheRecordIsReadFromBytesWrittenByHand) {
  struct Case {
    const char* name;
    std::string own;  // the chunks after the base record
    const char* fontName;
    int fontSize;
  } const cases[] = {
      {"both chunks", "'FNTN' 06000000 'Times' 00 'FNTS' 04000000 0C000000", "Times", 12},
      {"none keeps the defaults", "", "Arial", 8},
      {"only the size", "'FNTS' 04000000 30000000", "Arial", 48},
      {"a name without its NUL is ended", "'FNTN' 03000000 'Sym' 'FNTS' 04000000 0C000000", "Sym", 12},
      {"a name of 260 bytes is read",
       "'FNTN' 04010000 " + std::string(259 * 2, '6') + " 00 'FNTS' 04000000 0C000000", nullptr, 12},
      {"a name of 261 bytes is passed over",
       "'FNTN' 05010000 " + std::string(260 * 2, '6') + " 00 'FNTS' 04000000 0C000000", "Arial", 12},
      {"a size of another length is passed over", "'FNTN' 02000000 'A' 00 'FNTS' 08000000 0C000000 00000000",
       "A", 8},
      {"a short size is passed over", "'FNTS' 02000000 0C00", "Arial", 8},
      {"size 0 is kept", "'FNTS' 04000000 00000000", "Arial", 0},
      {"a negative size is kept", "'FNTS' 04000000 00000080", "Arial", std::numeric_limits<int32_t>::min()},
      {"a huge size is kept", "'FNTS' 04000000 FFFFFF7F", "Arial", std::numeric_limits<int32_t>::max()},
      {"401 is kept", "'FNTS' 04000000 91010000", "Arial", 401},
      {"a name cut off by the end", "'FNTN' 10000000 'Tim'", "Arial", 8},
      {"a size past the end", "'FNTN' 02000000 'A' 00 'FNTS' FFFFFFFF 0C000000", "A", 8},
  };
  // Each case loads into a fresh channel. The font chunks are optional, so the load succeeds
  // whatever they hold, and a refused chunk leaves its default. For example, the 261-byte name
  // does not fit the 260-byte buffer, so Arial stays, while the size 12 that follows is still
  // read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewChannel();
    ASSERT_TRUE(Load(channel, engine, Hex(std::string(kBaseRecord) + c.own)));
    EXPECT_STREQ(channel->GetChannelName(), "T");
    // A null fontName in a case means the 259-byte name of 'f's, too long to write as a literal;
    // those 259 bytes plus the NUL exactly fill the buffer.
    EXPECT_EQ(std::string(channel->GetFontName()), c.fontName != nullptr ? c.fontName : std::string(259, 'f'));
    EXPECT_EQ(channel->GetFontSize(), c.fontSize);
    // Deleted and nulled, so neither the next NewChannel nor the destructor reaches it.
    delete channel;
    channel = nullptr;
  }
}

// Whatever size a record holds is stored and written back as it was; the
// font's atlas is built at a size from 1 to 400 points, and the text drawn
// as at the nearest of them.
TEST_F(TextOutTest, AnyStoredSizeIsKeptAndTheAtlasIsBoundedWhereItIsBuilt) {
  struct Case {
    const char* size;  // the stored int32
    int32_t value;
    int32_t drawnAs;   // points of a channel that draws the same
    const char* atlas; // CreateTexture's width and height
  } const cases[] = {
      {"FFFFFF7F", std::numeric_limits<int32_t>::max(), 400, "1024,1024"},
      {"91010000", 401, 400, "1024,1024"},
      {"00000000", 0, 1, "256,256"},
      {"00000080", std::numeric_limits<int32_t>::min(), 1, "256,256"},
      {"1E000000", 30, 30, "512,512"},
  };
  // Links a fresh "A" text child and clears the log first, so this frame's CreateTexture and
  // DrawPrimitive calls are the only ones counted.
  auto drawA = [this] {
    LinkText("A");
    ZelvoD3D8ClearLog(D3D());
    Frame();
    return Drawn();
  };
  // Children are made per case, so the channel and its children both go, and the list is emptied
  // for the next case.
  auto release = [this] {
    delete channel;
    channel = nullptr;
    for (Nvk_Channel* child : children) delete child;
    children.clear();
  };
  // Each case draws "A" twice: first with a channel set to drawnAs points, then with one loaded
  // from a record holding the raw size. For INT32_MAX the record is written back unchanged, the
  // atlas is built as for 400 points (1024 by 1024), and the six vertices match those of the
  // 400-point channel byte for byte.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    NewChannel();
    channel->SetFontSize(c.drawnAs);
    const std::vector<DrawnVertex> expected = drawA();
    release();

    NewChannel();
    const zelvo_test::Bytes record = Hex(std::string(kBaseRecord) + "'FNTN' 06000000 'Arial' 00 'FNTS' 04000000 " + c.size);
    ASSERT_TRUE(Load(channel, engine, record));
    EXPECT_EQ(channel->GetFontSize(), c.value);
    EXPECT_EQ(Saved(channel, engine), record);
    const std::vector<DrawnVertex> drawn = drawA();
    ASSERT_EQ(Atlases(), 1u);
    // The logged arguments start with the width and height. Matching them together with the comma
    // after them stops "256,256" from matching a longer height.
    EXPECT_EQ(Calls(D3D(), "CreateTexture").back().substr(0, std::strlen(c.atlas) + 1), std::string(c.atlas) + ",");
    ASSERT_EQ(drawn.size(), 6u);
    ASSERT_EQ(expected.size(), 6u);
    EXPECT_EQ(std::memcmp(drawn.data(), expected.data(), sizeof(DrawnVertex) * 6), 0) << "drawn as " << c.drawnAs;
    EXPECT_EQ(channel->GetFontSize(), c.value) << "drawing keeps the stored size";
    release();
  }
}

// Every prefix of a record loads without reading past it, and what it holds
// whole is taken.
TEST_F(TextOutTest, ARecordCutAtEveryOffsetLoadsSafely) {
  const zelvo_test::Bytes full =
      Hex(std::string(kBaseRecord) + "'FNTN' 06000000 'Times' 00  'FNTS' 04000000 0C000000");
  // The size of the base record alone; the font chunks follow it.
  const size_t base = Hex(kBaseRecord).size();
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    NewChannel();
    const zelvo_test::Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
    const bool loaded = Load(channel, engine, cut);
    // Shorter prefixes may fail to load, so for them only the font values are checked.
    if (length >= base) {
      EXPECT_TRUE(loaded);
    }
    // The name counts once its chunk is whole: 4 bytes of tag, 4 of length and 6 of "Times" with
    // its NUL, 14 bytes past the base. The size chunk is the last 12 bytes, so only the full
    // record sets 12.
    EXPECT_STREQ(channel->GetFontName(), length >= base + 14 ? "Times" : "Arial");
    EXPECT_EQ(channel->GetFontSize(), length == full.size() ? 12 : 8);
    delete channel;
    channel = nullptr;
  }
}

TEST_F(TextOutTest, TheColourComesFromTheColorLink) {
  // Each component becomes trunc(c × 255), keeping its low 8 bits: 0.5 gives 127 (7F), 2 gives 510
  // (FE), −0.5 gives −127 (81) and 0.25 gives 63 (3F). NaN and 1e30 give 0, and the alpha is
  // always FF.
  struct Case {
    const char* name;
    bool linked;
    float r, g, b;
    uint32_t color;
  } const cases[] = {
      {"no colour child: opaque black", false, 0, 0, 0, 0xFF000000u},
      {"(1, 0.5, 0)", true, 1.0f, 0.5f, 0.0f, 0xFFFF7F00u},
      {"components beyond 0..1 keep their low 8 bits", true, 2.0f, -0.5f, 0.25f, 0xFFFE813Fu},
      {"no number gives 0", true, std::numeric_limits<float>::quiet_NaN(), 1e30f, 1.0f, 0xFF0000FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewChannel();
    // The z of 5 is not used for drawing.
    LinkVector(kTextOutPosLink, 10.0f, 20.0f, 5.0f);
    LinkText("Hi");
    if (c.linked) LinkVector(kTextOutColorLink, c.r, c.g, c.b);
    ZelvoD3D8ClearLog(D3D());
    Frame();
    const std::vector<DrawnVertex> drawn = Drawn();
    // "Hi" is two glyphs of six vertices each.
    ASSERT_EQ(drawn.size(), 12u);
    for (const DrawnVertex& v : drawn) EXPECT_EQ(v.color, c.color);
    EXPECT_FLOAT_EQ(drawn[1].x, 9.5f) << "the first glyph's top left at the position";
    EXPECT_FLOAT_EQ(drawn[1].y, 19.5f);
    EXPECT_STREQ(channel->Text(), "Hi");
    // At the same tree count the channel returns early, so the uncleared log still holds only the
    // first twelve vertices.
    channel->CallChannel();
    EXPECT_EQ(Drawn().size(), 12u) << "once per tree count";
    // A new count draws again, adding twelve vertices to the uncleared log.
    Frame();
    EXPECT_EQ(Drawn().size(), 24u);
    delete channel;
    channel = nullptr;
    for (Nvk_Channel* child : children) delete child;
    children.clear();
  }
}

TEST_F(TextOutTest, WithoutATextChildNothingIsDrawnButThePositionIsRead) {
  NewChannel();
  // The position is taken before the text link is checked, so it is stored even though nothing is
  // drawn.
  Vrc_VectorChannel* pos = LinkVector(kTextOutPosLink, 3.0f, 4.0f, 5.0f);
  ZelvoD3D8ClearLog(D3D());
  Frame();
  EXPECT_EQ(channel->Position()[0], 3.0f);
  EXPECT_EQ(channel->Position()[1], 4.0f);
  EXPECT_EQ(channel->Position()[2], 5.0f);
  EXPECT_TRUE(Drawn().empty());
  EXPECT_FALSE(channel->HasFont()) << "no font is built for nothing";
  // Without a position child the text stands at (0, 0).
  LinkText("A");
  // Removes the position child from whichever slot holds it; the child stays in children for the
  // fixture to free.
  for (int slot = 0; slot < channel->GetChildCount(); ++slot)
    if (channel->GetChild(slot) == pos) channel->RemoveChild(slot);
  // The first frame logged no draws, so what Drawn() returns next is this frame's six vertices.
  Frame();
  const std::vector<DrawnVertex> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 6u);
  // Position (0, 0) less the half-pixel offset that turns an x of 10 into 9.5 elsewhere.
  EXPECT_FLOAT_EQ(drawn[1].x, -0.5f);
  EXPECT_EQ(channel->Position()[0], 0.0f);
}

TEST_F(TextOutTest, TheFontIsRebuiltOnlyForANewNameSizeOrDevice) {
  NewChannel();
  LinkText("A");
  ZelvoD3D8ClearLog(D3D());
  Frame();
  Frame();
  EXPECT_EQ(Atlases(), 1u) << "built once";
  EXPECT_TRUE(channel->FontReady());
  // Setters given the current value return early, so the built font stays.
  channel->SetFontSize(8);
  channel->SetFontName("Arial");
  Frame();
  EXPECT_EQ(Atlases(), 1u) << "the same size and name keep the font";
  channel->SetFontName("arial");
  EXPECT_FALSE(channel->FontReady()) << "names compare with case";
  Frame();
  EXPECT_EQ(Atlases(), 2u);
  // A new size drops the font at once, before any frame.
  channel->SetFontSize(41);
  EXPECT_FALSE(channel->HasFont());
  Frame();
  ASSERT_EQ(Atlases(), 3u);
  EXPECT_EQ(Calls(D3D(), "CreateTexture").back().substr(0, 9), "1024,1024") << "41 points";

  // The device channel's reset drops the font first (its buffer is in the
  // default pool), and the next frame builds it again.
  EXPECT_TRUE(engine.Device()->ResetDevice());
  EXPECT_FALSE(channel->HasFont());
  // The log is cleared, so the count below covers only the rebuild after the reset.
  ZelvoD3D8ClearLog(D3D());
  Frame();
  EXPECT_EQ(Atlases(), 1u);
  EXPECT_EQ(Drawn().size(), 6u);
}

TEST_F(TextOutTest, DirectCallsDrawWithTheirOwnArguments) {
  NewChannel();
  ZelvoD3D8ClearLog(D3D());
  // Vertex indices: "AB" fills 0 to 11, "C" 12 to 17, "D" 18 to 23 and "E" 24 to 29.
  channel->DrawTextA(1, 2, "AB");
  channel->DrawTextA(1, 2, 0x80112233u, "C", 4 /* filtered */);
  channel->StartFontDraw();
  channel->DrawQuickText(5, 6, "D");
  channel->EndFontDraw();
  channel->DrawScaledText(0, 0, 0xFFFFFFFFu, "E", 4.0f);
  const std::vector<DrawnVertex> drawn = Drawn();
  ASSERT_EQ(drawn.size(), 30u);
  // The three-argument draw and the quick draw use opaque black, while the five-argument draw
  // keeps the colour it is given, its alpha of 80 included.
  EXPECT_EQ(drawn[0].color, 0xFF000000u);
  EXPECT_EQ(drawn[12].color, 0x80112233u);
  EXPECT_EQ(drawn[18].color, 0xFF000000u);
  // Vertex 19 is the top left of "D": its x of 5 less half a pixel.
  EXPECT_FLOAT_EQ(drawn[19].x, 4.5f);
  EXPECT_EQ(drawn[24].z, 0.0f) << "scaled text";
  EXPECT_NEAR(drawn[24].y - drawn[25].y, 240.0f / 4, 1e-3) << "a line of the viewport height / scale";
  // The filtered draws set linear filtering, the plain ones leave the point filter.
  std::vector<std::string> filters = Calls(D3D(), "SetTextureStageState");
  // In Direct3D 8, states 16 and 17 on stage 0 are the magnification and minification filters, and
  // 2 is linear. The filtered DrawTextA and DrawScaledText each set both, four calls in all.
  size_t linear = 0;
  for (const std::string& args : filters) linear += args == "0,16,2" || args == "0,17,2";
  EXPECT_EQ(linear, 4u);
}

TEST_F(TextOutTest, WithoutADeviceNothingIsDrawnAndTheNextDrawTriesAgain) {
  // An engine that finds no unique channel, so the text channel never gets a device channel.
  struct NoDevice : TestEngine {
    Nvk_Channel* GetUniqueChannel(GUID, const char*) override { return nullptr; }
  } local;
  auto* lonely = local.CreateAs(kTextOutModule, [] { return new Probe; });
  // Each call checks the device first, finds none and draws nothing. fontReady stays false, so
  // every later draw tries again.
  lonely->DrawTextA(0, 0, "A");
  lonely->StartFontDraw();
  lonely->DrawQuickText(0, 0, "A");
  lonely->EndFontDraw();
  lonely->DrawScaledText(0, 0, 0xFFFFFFFFu, "A", 1.0f);
  EXPECT_FALSE(lonely->HasFont());
  EXPECT_FALSE(lonely->FontReady());
  // Made by the local engine, outside the fixture's cleanup, so it is deleted here.
  delete lonely;

  // The device channel going away drops the font; later draws do nothing.
  NewChannel();
  LinkText("A");
  Frame();
  EXPECT_TRUE(channel->HasFont());
  // Removing the device channel drops the channel's font.
  engine.DeleteDevice();
  EXPECT_FALSE(channel->HasFont());
  // With no device, the draw builds nothing.
  channel->DrawTextA(0, 0, "A");
  EXPECT_FALSE(channel->HasFont());
}

// The text value stand-in that the "Text" link reads: its record by hand.
TEST_F(TextOutTest, TheTextStandInRecordByHand) {
  // A string channel's record: the channel chunks with no links, then its own STRV chunk.
  const std::string base = "'CHIC' 01000000 00  'CHNA' 02000000 'S' 00  'CHIT' 04000000 00000000  'CHLC' 04000000 00000000";
  auto* string = static_cast<Vrc_StringChannel*>(engine.Create(kStringModule));
  children.push_back(string);
  string->SetChannelName("S");
  EXPECT_EQ(Saved(string, engine), Hex(base + "'STRV' 01000000 00")) << "no text is stored empty";
  string->SetString("Frame 7");
  // "Frame 7" is 7 bytes plus the NUL, so its length is 08.
  EXPECT_EQ(Saved(string, engine), Hex(base + "'STRV' 08000000 'Frame 7' 00"));

  struct Case {
    const char* name;
    std::string own;
    const char* text;  // NULL: none
  } const cases[] = {
      {"a text", "'STRV' 03000000 'Hi' 00", "Hi"},
      {"none", "", nullptr},
      {"no NUL", "'STRV' 02000000 'Hi'", "Hi"},
      {"up to the first NUL", "'STRV' 05000000 'Hi' 00 'x' 00", "Hi"},
      {"cut off", "'STRV' 09000000 'Hi'", nullptr},
      {"a size past the end", "'STRV' FFFFFFFF 'Hi' 00", nullptr},
      {"longer than a text can be: passed over", "'STRV' 00000100 Z65536", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case loads into a new channel kept in children for cleanup; a null text in a case means
    // GetString returns null.
    auto* loaded = static_cast<Vrc_StringChannel*>(engine.Create(kStringModule));
    children.push_back(loaded);
    ASSERT_TRUE(Load(loaded, engine, Hex(base + c.own)));
    if (c.text == nullptr) {
      EXPECT_EQ(loaded->GetString(), nullptr);
    } else {
      EXPECT_STREQ(loaded->GetString(), c.text);
    }
  }
}
