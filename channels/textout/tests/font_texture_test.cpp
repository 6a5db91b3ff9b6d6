// The font atlas: its size, the glyph rectangles and texels, the vertices it
// hands to DrawPrimitive, the states it leaves behind and the pixels it draws.
// The face is DejaVu Sans (scripts/deps.sh).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FontTexture.h"
#include "test_device.h"
#include "wingdi.h"

// The sanitizer's guess at dynamic TLS blocks (a block 16 bytes into a page
// is read as the old glibc layout) can crash LeakSanitizer's tracer at exit,
// depending on the memory layout: off here too, for runs outside the test
// preset, which sets it (testsupport/tests/dynamic_tls_test.cpp).
// (Exported: the sanitizer looks the function up in the program.)
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
  return "intercept_tls_get_addr=0";
}

namespace {

// Every font in these tests is built from this face, and both GDI comparisons select it too, so
// the atlas and the reference pixels come from one face.
constexpr const char* kFace = "DejaVu Sans";

// Mirrors the kFvf vertex (position with rhw, diffuse colour, one texture pair); the static_assert
// ties it to kStride, so the memcpy of logged bytes below lines up field by field.
struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};
static_assert(sizeof(Vertex) == 28);

// The vertices of every DrawPrimitive in the device's log, one list per call.
std::vector<std::vector<Vertex>> DrawnBatches(IDirect3DDevice8* device) {
  std::vector<std::vector<Vertex>> batches;
  for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(device)) {
    if (call.method != "DrawPrimitive") continue;
    // The first two arguments are the primitive type (4 is D3DPT_TRIANGLELIST) and the start
    // vertex; any other start would make the decoding below pair vertices with the wrong quads.
    EXPECT_EQ(call.args.substr(0, 4), "4,0,") << "triangle lists from the buffer's start";
    // The count is the logged byte count divided by 28; integer division drops a trailing partial
    // vertex.
    std::vector<Vertex> v(call.vertices.size() / sizeof(Vertex));
    std::memcpy(v.data(), call.vertices.data(), v.size() * sizeof(Vertex));
    batches.push_back(std::move(v));
  }
  return batches;
}

std::vector<Vertex> DrawnVertices(IDirect3DDevice8* device) {
  std::vector<Vertex> all;
  for (const auto& batch : DrawnBatches(device)) all.insert(all.end(), batch.begin(), batch.end());
  return all;
}

// EXPECT rather than ASSERT, so a failed build reports the point size and still hands back the
// object; the atlas comes first because CreateDrawObjects fails while no device is known.
std::unique_ptr<FontTexture> MakeFont(IDirect3DDevice8* device, int points, DWORD flags = 0,
                                      const char* face = kFace) {
  auto font = std::make_unique<FontTexture>(face, points, flags);
  EXPECT_EQ(font->CreateFontAtlas(device), S_OK) << points;
  EXPECT_EQ(font->CreateDrawObjects(), S_OK) << points;
  return font;
}

// New devices report this texture size limit while the object lives.
class CapsLimit {
 public:
  // A limit of 0 leaves the caps untouched, so table rows with 0 see the layer's own limit. Only
  // the two texture limits of adapter 0's HAL caps are replaced; every other cap keeps its value.
  explicit CapsLimit(DWORD maxTexture) {
    if (maxTexture == 0) return;
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DCAPS8 caps{};
    d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
    d3d->Release();
    caps.MaxTextureWidth = caps.MaxTextureHeight = maxTexture;
    ZelvoD3D8SetCaps(&caps);
    set_ = true;
  }
  // Restores the default caps only when this object changed them.
  ~CapsLimit() {
    if (set_) ZelvoD3D8SetCaps(nullptr);
  }

 private:
  bool set_ = false;
};

// A character's rectangle in texels (x1, y1 exclusive).
struct Cell {
  long x0, y0, x1, y1;
};
// Normalised coordinates times the atlas size, rounded: u 0.5 in a 256 atlas is texel 128. The
// character must be 32..126, because GetTexCoords returns NULL otherwise and t is dereferenced.
Cell CellOf(const FontTexture& font, unsigned char c) {
  const float* t = font.GetTexCoords(c);
  const float w = float(font.GetTextureWidth()), h = float(font.GetTextureHeight());
  return {std::lround(t[0] * w), std::lround(t[1] * h), std::lround(t[2] * w), std::lround(t[3] * h)};
}

// The six vertices a glyph of `font` gives at (sx, sy), `factor` screen pixels per texel.
void ExpectQuad(const Vertex* v, const FontTexture& font, unsigned char c, float sx, float sy, float factor, float z,
                uint32_t color) {
  // The six vertices are two triangles: bottom-left, top-left, bottom-right, then top-right,
  // bottom-right, top-left. Width and height are the texel rectangle times factor.
  const float* t = font.GetTexCoords(c);
  const float w = (t[2] - t[0]) * float(font.GetTextureWidth()) * factor;
  const float h = (t[3] - t[1]) * float(font.GetTextureHeight()) * factor;
  const float expected[6][4] = {{sx, sy + h, t[0], t[3]},     {sx, sy, t[0], t[1]},     {sx + w, sy + h, t[2], t[3]},
                                {sx + w, sy, t[2], t[1]}, {sx + w, sy + h, t[2], t[3]}, {sx, sy, t[0], t[1]}};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE("character '" + std::string(1, char(c)) + "' vertex " + std::to_string(i));
    // Positions sit half a pixel up and left, so texel centres meet pixel centres: a glyph at x
    // 10.25 starts at 9.75.
    EXPECT_NEAR(v[i].x, expected[i][0] - 0.5f, 1e-3);
    EXPECT_NEAR(v[i].y, expected[i][1] - 0.5f, 1e-3);
    EXPECT_FLOAT_EQ(v[i].u, expected[i][2]);
    EXPECT_FLOAT_EQ(v[i].v, expected[i][3]);
    EXPECT_EQ(v[i].z, z);
    EXPECT_EQ(v[i].rhw, 1.0f);
    EXPECT_EQ(v[i].color, color);
  }
}

// Vertex 2 is bottom-right and vertex 0 bottom-left; in QuadHeight vertex 0 (bottom) minus vertex
// 1 (top) is positive because screen y grows downwards.
float QuadWidth(const Vertex* quad) { return quad[2].x - quad[0].x; }
float QuadHeight(const Vertex* quad) { return quad[0].y - quad[1].y; }

}  // namespace

// Point sizes up to 20 get 256 texels, 21 to 40 get 512, and 41 gets 1024. A caps limit of 512 or
// 128 caps the atlas, and the scale of 0.5 records the halving.
TEST(FontTextureAtlas, SizeFollowsThePointSizeAndTheCapsLimit) {
  struct Row {
    int points;
    DWORD capsLimit;  // 0: the layer's own
    DWORD size;
    float scale;
  } rows[] = {
      {20, 0, 256, 1.0f}, {21, 0, 512, 1.0f}, {40, 0, 512, 1.0f}, {41, 0, 1024, 1.0f},
      {41, 512, 512, 0.5f}, {12, 128, 128, 0.5f},
  };
  for (const Row& row : rows) {
    // Declared before the device, so the device is created under the limit and destroyed before
    // the limit is lifted (reverse declaration order).
    CapsLimit limit(row.capsLimit);
    TestDevice d;
    auto font = MakeFont(d.device, row.points);
    EXPECT_EQ(font->GetTextureWidth(), row.size) << row.points << " pt, limit " << row.capsLimit;
    EXPECT_EQ(font->GetTextureHeight(), row.size) << row.points << " pt, limit " << row.capsLimit;
    EXPECT_EQ(font->GetTextScale(), row.scale) << row.points << " pt, limit " << row.capsLimit;
  }
}

// A limited device halves the atlas and the text scale: glyphs and lines keep
// their screen size.
TEST(FontTextureAtlas, LimitedAtlasDrawsAtTheSameScreenSize) {
  // Returns the first W's width and height and the line feed: v[1] and v[7] are the top-left
  // corners of the two quads, so their y difference is the line step.
  auto measure = [](DWORD capsLimit) {
    CapsLimit limit(capsLimit);
    TestDevice d(320, 240);
    auto font = MakeFont(d.device, 41);
    ZelvoD3D8EnableLog(d.device, true);
    EXPECT_EQ(font->DrawFontText(0, 0, 0xFFFFFFFF, "W\nW", 0), S_OK);
    std::vector<Vertex> v = DrawnVertices(d.device);
    EXPECT_EQ(v.size(), 12u);
    // An empty result stops the indexing below from running past a short list; the ASSERTs on its
    // size then end the test.
    if (v.size() < 12) return std::vector<float>{};
    return std::vector<float>{QuadWidth(&v[0]), QuadHeight(&v[0]), v[7].y - v[1].y};
  };
  std::vector<float> full = measure(0), halved = measure(512);
  ASSERT_EQ(full.size(), 3u);
  ASSERT_EQ(halved.size(), 3u);
  const char* what[] = {"glyph width", "glyph height", "line feed"};
  // Three pixels of tolerance allow for the rounding of glyph rectangles in an atlas of half the
  // size.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(halved[i], full[i], 3.0f) << what[i];
  EXPECT_NEAR(full[2], 64.0f, 0.01f) << "the line feed is the cell height: 51 + 13 at 55 pixels";
}

// Every rectangle lies inside [0, 1] and one texel clear of every other, also
// where the glyphs would have overflowed the atlas's bottom.
TEST(FontTextureAtlas, GlyphRectanglesInsideDisjointWithGaps) {
  // Includes bold with italic, and 150 points, which overflows the largest atlas and takes the
  // shrinking path.
  struct Row {
    int points;
    DWORD flags;
  } rows[] = {{8, 0}, {20, 0}, {20, FontTexture::kBold | FontTexture::kItalic}, {40, FontTexture::kBold},
              {150, 0}};
  // One device serves every row; each row's font is released by its unique_ptr at the end of the
  // iteration.
  TestDevice d;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.points) + " pt, flags " + std::to_string(row.flags));
    auto font = MakeFont(d.device, row.points, row.flags);
    const long size = long(font->GetTextureWidth());
    std::vector<Cell> cells;
    for (int c = 32; c <= 126; ++c) {
      const float* t = font->GetTexCoords(static_cast<unsigned char>(c));
      for (int i = 0; i < 4; ++i) {
        EXPECT_GE(t[i], 0.0f) << char(c);
        EXPECT_LE(t[i], 1.0f) << char(c);
      }
      Cell cell = CellOf(*font, static_cast<unsigned char>(c));
      EXPECT_LT(cell.x0, cell.x1) << char(c);
      EXPECT_LT(cell.y0, cell.y1) << char(c);
      EXPECT_LE(cell.x1, size) << char(c);
      EXPECT_LE(cell.y1, size) << char(c);
      cells.push_back(cell);
    }
    for (size_t i = 0; i < cells.size(); ++i)
      for (size_t j = i + 1; j < cells.size(); ++j) {
        const Cell &a = cells[i], &b = cells[j];
        // The rectangles must be one texel apart on at least one axis. Since x1 is exclusive, a.x1
        // = 10 and b.x0 = 11 leave column 10 empty, so a filtered sample at an edge does not reach
        // the neighbour.
        bool apart = a.x1 + 1 <= b.x0 || b.x1 + 1 <= a.x0 || a.y1 + 1 <= b.y0 || b.y1 + 1 <= a.y0;
        // Cells were pushed in character order, so index i is character 32 + i.
        EXPECT_TRUE(apart) << char(32 + i) << " and " << char(32 + j);
      }
  }
}

// 150 points do not fit the largest atlas: the glyphs shrink, the text scale
// with them, and the text still draws at its size (a cell of 186 + 47 pixels
// at 200 pixels per em).
TEST(FontTextureAtlas, TooLargeForTheLargestAtlasShrinksTheTextScale) {
  TestDevice d(320, 240);
  auto font = MakeFont(d.device, 150);
  EXPECT_EQ(font->GetTextureWidth(), 1024u);
  // The bounds keep the shrink real but moderate: below 1, above 0.3.
  EXPECT_LT(font->GetTextScale(), 1.0f);
  EXPECT_GT(font->GetTextScale(), 0.3f);
  ZelvoD3D8EnableLog(d.device, true);
  ASSERT_EQ(font->DrawFontText(0, 0, 0xFFFFFFFF, "A\nA", 0), S_OK);
  std::vector<Vertex> v = DrawnVertices(d.device);
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(QuadHeight(&v[0]), 233.0f, 233.0f * 0.05f);
  // Every glyph rectangle has the cell height, the space's included, so the A quad's height must
  // equal the line step.
  EXPECT_NEAR(v[7].y - v[1].y, QuadHeight(&v[0]), 0.01f) << "a line feed honours the text scale";
}

// Texels are white with the glyph's coverage in four bits of alpha (the high
// nibble of the GDI pixel's blue byte), and clear outside the glyphs.
TEST(FontTextureAtlas, TexelsFollowTheGdiPixels) {
  TestDevice d;
  auto font = MakeFont(d.device, 20);
  ASSERT_EQ(font->GetTextureWidth(), 256u);
  D3DLOCKED_RECT locked{};
  // Read-only lock over the whole top level; it is released at the end of the test.
  ASSERT_EQ(font->GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto texel = [&](long x, long y) {
    // Each texel is 16 bits: four bits of alpha over twelve bits of colour, read row by row
    // through the lock's pitch.
    return reinterpret_cast<const uint16_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
  };
  std::vector<Cell> cells;
  for (int c = 32; c <= 126; ++c) cells.push_back(CellOf(*font, static_cast<unsigned char>(c)));
  long lit = 0;
  for (long y = 0; y < 256; ++y)
    for (long x = 0; x < 256; ++x) {
      uint16_t t = texel(x, y);
      if (t == 0) continue;
      ++lit;
      // Any lit texel must have all twelve colour bits set, that is, be white, and lie inside some
      // glyph cell.
      ASSERT_EQ(t & 0x0FFF, 0x0FFF) << x << "," << y;
      bool inGlyph = std::any_of(cells.begin(), cells.end(),
                                 [&](const Cell& c) { return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1; });
      ASSERT_TRUE(inGlyph) << x << "," << y;
    }
  // More than 1000 lit texels rules out an atlas that is nearly empty but still passes the checks
  // above.
  EXPECT_GT(lit, 1000);

  // The same glyphs drawn with GDI at 20 points = 27 pixels per em.
  HDC dc = CreateCompatibleDC(nullptr);
  BITMAPINFO info{};
  // Header size 40, width 64, and height -64, which makes the DIB top-down so that row 0 is the
  // top row, as the indexing below assumes; 1 plane, 32 bits.
  info.bmiHeader = {40, 64, -64, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // A negative height asks for a 27-pixel em, the size 20 points gives (points x 4 / 3, rounded).
  HFONT gdiFont = CreateFontA(-27, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                              CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, kFace);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HGDIOBJ oldFont = SelectObject(dc, gdiFont);
  SetTextColor(dc, RGB(255, 255, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  for (char c : std::string("Ag@W~")) {
    // ETO_OPAQUE repaints the black background on every call, so the previous character leaves
    // nothing behind. Drawing at (0, 0) puts the bitmap's origin at the cell's top-left.
    ASSERT_TRUE(ExtTextOutA(dc, 0, 0, ETO_OPAQUE, nullptr, &c, 1, nullptr));
    Cell cell = CellOf(*font, static_cast<unsigned char>(c));
    for (long y = cell.y0; y < cell.y1; ++y)
      for (long x = cell.x0; x < cell.x1; ++x) {
        // The offset inside the cell indexes the 64-pixel-wide bitmap, which is wide enough for
        // cells at 20 points.
        uint32_t pixel = static_cast<const uint32_t*>(bits)[(y - cell.y0) * 64 + (x - cell.x0)];
        // Blue 0xB7 gives alpha 0xB and texel 0xBFFF; blue 0x0F gives 0, which must leave the
        // texel at 0.
        uint16_t alpha = uint16_t((pixel & 0xFF) >> 4);
        ASSERT_EQ(texel(x, y), alpha ? uint16_t(alpha << 12 | 0x0FFF) : 0) << c << " at " << x << "," << y;
      }
  }
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(gdiFont);
  DeleteObject(bitmap);
  DeleteDC(dc);
  font->GetTexture()->UnlockRect(0);
}

TEST(FontTextureDraw, VerticesAtDrawPrimitive) {
  TestDevice d(320, 240);
  auto font = MakeFont(d.device, 20);
  const uint32_t color = 0x80FF4020;
  const float x = 10.25f, y = 20.0f;
  // The line height is the space cell's height in texels, taken from the 256-texel atlas.
  const float line = (font->GetTexCoords(' ')[3] - font->GetTexCoords(' ')[1]) * 256.0f;
  EXPECT_EQ(line, 31.0f) << "the cell height at 27 pixels per em";
  ZelvoD3D8EnableLog(d.device, true);

  {
    SCOPED_TRACE("two characters: one draw of two quads, the pen moving by the first's width");
    ZelvoD3D8ClearLog(d.device);
    ASSERT_EQ(font->DrawFontText(x, y, color, "AB", 0), S_OK);
    auto batches = DrawnBatches(d.device);
    ASSERT_EQ(batches.size(), 1u);
    ASSERT_EQ(batches[0].size(), 12u);
    // DrawFontText puts vertices at z 0.9 with a scale of 1, so the quad is the texel rectangle in
    // pixels.
    ExpectQuad(&batches[0][0], *font, 'A', x, y, 1.0f, 0.9f, color);
    ExpectQuad(&batches[0][6], *font, 'B', x + QuadWidth(&batches[0][0]), y, 1.0f, 0.9f, color);
  }
  {
    // The first batch holds 49 quads, 294 of the buffer's 300 vertices, and the second holds the
    // remaining 11.
    SCOPED_TRACE("60 characters: 49 quads, then 11");
    ZelvoD3D8ClearLog(d.device);
    ASSERT_EQ(font->DrawFontText(x, y, color, std::string(60, 'i').c_str(), 0), S_OK);
    auto batches = DrawnBatches(d.device);
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].size(), 49u * 6);
    EXPECT_EQ(batches[1].size(), 11u * 6);
    const float advance = QuadWidth(&batches[0][0]);
    // The pen carries over from one batch to the next: the 50th i starts 49 advances from x.
    ExpectQuad(&batches[1][0], *font, 'i', x + 49 * advance, y, 1.0f, 0.9f, color);
  }
  {
    SCOPED_TRACE("a line feed returns to x and moves down by the space glyph's height");
    ZelvoD3D8ClearLog(d.device);
    ASSERT_EQ(font->DrawFontText(x, y, color, "A\nB\n\nC", 0), S_OK);
    std::vector<Vertex> v = DrawnVertices(d.device);
    ASSERT_EQ(v.size(), 18u);
    ExpectQuad(&v[6], *font, 'B', x, y + line, 1.0f, 0.9f, color);
    ExpectQuad(&v[12], *font, 'C', x, y + 3 * line, 1.0f, 0.9f, color);
  }
  {
    SCOPED_TRACE("characters below 32 other than the line feed, and from 127 on, give nothing");
    ZelvoD3D8ClearLog(d.device);
    // The literal is split after \x01 because A is a hex digit, and "\x01A" would be one
    // character.
    ASSERT_EQ(font->DrawFontText(x, y, color, "\x01" "A\t\x7f\x80\xff\rB\x1f", 0), S_OK);
    std::vector<Vertex> v = DrawnVertices(d.device);
    ASSERT_EQ(v.size(), 12u);
    ExpectQuad(&v[0], *font, 'A', x, y, 1.0f, 0.9f, color);
    ExpectQuad(&v[6], *font, 'B', x + QuadWidth(&v[0]), y, 1.0f, 0.9f, color);
  }
  {
    SCOPED_TRACE("spaces are quads; empty text draws nothing");
    ZelvoD3D8ClearLog(d.device);
    ASSERT_EQ(font->DrawFontText(x, y, color, " ", 0), S_OK);
    EXPECT_EQ(DrawnVertices(d.device).size(), 6u);
    ZelvoD3D8ClearLog(d.device);
    ASSERT_EQ(font->DrawFontText(x, y, color, "", 0), S_OK);
    EXPECT_TRUE(DrawnBatches(d.device).empty());
  }
  {
    // The line is 240 / 4 = 60 pixels, so each texel becomes 60 / 31 pixels and the second line
    // starts at 6 + 60 = 66.
    SCOPED_TRACE("scaled: a line of 240 / 4 = 60 pixels, z 0");
    ZelvoD3D8ClearLog(d.device);
    ASSERT_EQ(font->DrawScaledFontText(5, 6, 4.0f, color, "A\nA", 0), S_OK);
    std::vector<Vertex> v = DrawnVertices(d.device);
    ASSERT_EQ(v.size(), 12u);
    ExpectQuad(&v[0], *font, 'A', 5, 6, 60.0f / line, 0.0f, color);
    ExpectQuad(&v[6], *font, 'A', 5, 66, 60.0f / line, 0.0f, color);
    EXPECT_NEAR(QuadHeight(&v[0]), 60.0f, 1e-3);
    ZelvoD3D8ClearLog(d.device);
    // A scale of 0 is not an error: the quad is still emitted, with no size.
    ASSERT_EQ(font->DrawScaledFontText(5, 6, 0.0f, color, "A", 0), S_OK);
    v = DrawnVertices(d.device);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(QuadWidth(&v[0]), 0.0f) << "scale 0: no size";
  }
  {
    // Across the StartDraw/FinishDraw pair the log holds one state capture and two applies,
    // whatever the number of quick draws between them.
    SCOPED_TRACE("quick text between StartDraw and FinishDraw: the same quads, no state block of its own");
    ZelvoD3D8ClearLog(d.device);
    font->StartDraw();
    ASSERT_EQ(font->DrawQuickFontText(x, y, color, "AB", 0), S_OK);
    ASSERT_EQ(font->DrawQuickFontText(x, y + 40, color, "A", 0), S_OK);
    font->FinishDraw();
    std::vector<Vertex> v = DrawnVertices(d.device);
    ASSERT_EQ(v.size(), 18u);
    ExpectQuad(&v[0], *font, 'A', x, y, 1.0f, 0.9f, color);
    ExpectQuad(&v[12], *font, 'A', x, y + 40, 1.0f, 0.9f, color);
    int captures = 0, applies = 0;
    for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(d.device)) {
      captures += call.method == "CaptureStateBlock";
      applies += call.method == "ApplyStateBlock";
    }
    EXPECT_EQ(captures, 1);
    EXPECT_EQ(applies, 2);
  }
}

// Every render and stage state, and the stage-0 texture, are as they were.
TEST(FontTextureDraw, StatesAreRestored) {
  TestDevice d(64, 64);
  auto font = MakeFont(d.device, 12);
  IDirect3DDevice8* dev = d.device;
  // Non-default values, so a draw that reset states to their defaults instead of restoring them
  // would change the snapshot.
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  dev->SetRenderState(D3DRS_ZENABLE, TRUE);
  dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
  dev->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);

  auto snapshot = [&] {
    std::vector<DWORD> values;
    // Only render states that GetRenderState accepts are recorded, so the snapshot's length is the
    // same on every call.
    for (DWORD s = 0; s < 256; ++s) {
      DWORD v = 0xDEADBEEF;
      if (SUCCEEDED(dev->GetRenderState(D3DRENDERSTATETYPE(s), &v))) values.push_back(v);
    }
    for (DWORD stage = 0; stage < 8; ++stage)
      for (DWORD type = 1; type < 29; ++type) {
        DWORD v = 0xDEADBEEF;
        dev->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &v);
        values.push_back(v);
      }
    IDirect3DBaseTexture8* texture = nullptr;
    dev->GetTexture(0, &texture);
    // Only whether a texture is bound is compared. GetTexture adds a reference under COM rules,
    // hence the Release.
    values.push_back(texture != nullptr);
    if (texture != nullptr) texture->Release();
    return values;
  };
  const std::vector<DWORD> before = snapshot();
  // More than 200 values guards against a snapshot that records almost nothing and so compares
  // equal trivially.
  ASSERT_GT(before.size(), 200u);
  ASSERT_EQ(font->DrawFontText(1, 1, 0xFFFFFFFF, "Abc", 0), S_OK);
  EXPECT_EQ(snapshot(), before) << "DrawFontText";
  ASSERT_EQ(font->DrawFontText(1, 1, 0xFFFFFFFF, "Abc", FontTexture::kFiltered), S_OK);
  EXPECT_EQ(snapshot(), before) << "DrawFontText, filtered";
  ASSERT_EQ(font->DrawScaledFontText(1, 1, 8.0f, 0xFFFFFFFF, "Abc", FontTexture::kFiltered), S_OK);
  EXPECT_EQ(snapshot(), before) << "DrawScaledFontText";
  font->StartDraw();
  font->DrawQuickFontText(1, 1, 0xFFFFFFFF, "Abc", FontTexture::kFiltered);
  font->FinishDraw();
  EXPECT_EQ(snapshot(), before) << "StartDraw, DrawQuickFontText, FinishDraw";
}

// Text pixels lie inside the quads' rectangle, and a string drawn at two
// scales has widths in the ratio of the scales.
TEST(FontTextureDraw, PixelsInsideTheTextRectangle) {
  TestDevice d(256, 128);
  auto font = MakeFont(d.device, 20);
  // A pixel counts as lit when its red exceeds 64. The box is inclusive, starts empty (1 << 20 and
  // -1), and the count is returned.
  auto litBox = [&](std::vector<uint32_t> frame, int& x0, int& y0, int& x1, int& y1) {
    x0 = y0 = 1 << 20;
    x1 = y1 = -1;
    int lit = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 256; ++x)
        if (Red(frame[size_t(y) * 256 + x]) > 64) {
          ++lit;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    return lit;
  };
  auto draw = [&](auto&& call) {
    // Each frame is cleared to opaque black, so one draw's pixels cannot leak into the next
    // measurement.
    d.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d.device->BeginScene();
    call();
    d.device->EndScene();
    return d.Frame();
  };

  // The GDI extent of "Hello" at 27 pixels bounds where the drawn word may lie.
  SIZE extent{};
  {
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT gdiFont = CreateFontA(-27, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, kFace);
    HGDIOBJ old = SelectObject(dc, gdiFont);
    GetTextExtentPoint32A(dc, "Hello", 5, &extent);
    SelectObject(dc, old);
    DeleteObject(gdiFont);
    DeleteDC(dc);
  }
  int x0, y0, x1, y1;
  auto frame = draw([&] { EXPECT_EQ(font->DrawFontText(20, 30, 0xFFFFFFFF, "Hello", 0), S_OK); });
  EXPECT_GT(litBox(frame, x0, y0, x1, y1), 40);
  EXPECT_GE(x0, 20);
  EXPECT_GE(y0, 30);
  EXPECT_LT(x1, 20 + extent.cx);
  EXPECT_LT(y1, 30 + extent.cy);
  EXPECT_GT(x1 - x0, extent.cx / 2) << "the whole word, not one letter";

  int a0, b0, a1, b1;
  // Flag 4 is kFiltered. Scale 8 gives a 128 / 8 = 16-pixel line and scale 4 a 32-pixel one, hence
  // the expected ratio of 2.
  frame = draw([&] { EXPECT_EQ(font->DrawScaledFontText(10, 10, 8.0f, 0xFFFFFFFF, "Hello", 4), S_OK); });
  ASSERT_GT(litBox(frame, a0, b0, a1, b1), 20);
  const float small = float(a1 - a0 + 1);
  frame = draw([&] { EXPECT_EQ(font->DrawScaledFontText(10, 10, 4.0f, 0xFFFFFFFF, "Hello", 4), S_OK); });
  ASSERT_GT(litBox(frame, a0, b0, a1, b1), 40);
  const float large = float(a1 - a0 + 1);
  EXPECT_NEAR(large / small, 2.0f, 0.15f) << small << " and " << large << " pixels";
}

TEST(FontTextureLifecycle, FailuresAndRelease) {
  TestDevice d(64, 64);
  FontTexture font(kFace, 12, 0);
  // Before CreateFontAtlas no device is known, so drawing and making draw objects both fail.
  EXPECT_EQ(font.DrawFontText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL) << "no device";
  EXPECT_EQ(font.CreateDrawObjects(), E_FAIL) << "no device";
  EXPECT_EQ(font.CreateFontAtlas(nullptr), E_FAIL);
  ASSERT_EQ(font.CreateFontAtlas(d.device), S_OK);
  EXPECT_EQ(font.DrawFontText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL) << "no draw objects yet";
  EXPECT_EQ(font.DrawScaledFontText(0, 0, 1.0f, 0xFFFFFFFF, "A", 0), E_FAIL);
  EXPECT_EQ(font.DrawQuickFontText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL);
  // Without draw objects these must return without harm; they report no result.
  font.StartDraw();
  font.FinishDraw();
  ASSERT_EQ(font.CreateDrawObjects(), S_OK);
  // NULL text fails even with everything built.
  EXPECT_EQ(font.DrawFontText(0, 0, 0xFFFFFFFF, nullptr, 0), E_FAIL);
  EXPECT_EQ(font.DrawFontText(0, 0, 0xFFFFFFFF, "A", 0), S_OK) << "leaves its buffer on stream 0";
  // The atlas and the vertex buffer count as default-pool resources of the device.
  EXPECT_GT(ZelvoD3D8DefaultPoolCount(d.device), 0u);

  // After a device loss the owner releases both; the buffer leaves stream 0
  // with them, so nothing of the font is left and the device can be reset.
  font.ReleaseDrawObjects();
  // Draw objects first, then the atlas. After both the pool count is 0 and stream 0 is unbound,
  // which the D3D8 Reset below needs.
  font.ReleaseFontAtlas();
  EXPECT_EQ(ZelvoD3D8DefaultPoolCount(d.device), 0u);
  IDirect3DVertexBuffer8* bound = nullptr;
  UINT stride = 0;
  EXPECT_EQ(d.device->GetStreamSource(0, &bound, &stride), D3D_OK);
  EXPECT_EQ(bound, nullptr);
  EXPECT_EQ(d.device->Reset(&d.pp), D3D_OK);
  // The release forgot the device, so drawing fails until the atlas is rebuilt.
  EXPECT_EQ(font.DrawFontText(0, 0, 0xFFFFFFFF, "A", 0), E_FAIL);
  ASSERT_EQ(font.CreateFontAtlas(d.device), S_OK);
  ASSERT_EQ(font.CreateDrawObjects(), S_OK);
  EXPECT_EQ(font.DrawFontText(0, 0, 0xFFFFFFFF, "A", 0), S_OK);

  // A name longer than the 79 characters kept, and an unknown one, still give
  // a font (the default sans face).
  const std::string longName(300, 'x');
  // Only the first 79 characters of the 300-character name are kept.
  FontTexture longFont(longName.c_str(), 10, FontTexture::kBold);
  EXPECT_EQ(longFont.CreateFontAtlas(d.device), S_OK);
  // A NULL name is accepted and still yields an atlas.
  FontTexture noName(nullptr, 10, 0);
  EXPECT_EQ(noName.CreateFontAtlas(d.device), S_OK);
}
