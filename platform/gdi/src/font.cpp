#include "font.h"

#include <dlfcn.h>

#include <fontconfig/fontconfig.h>

#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <string>

namespace gdi {

namespace {

// Sizes beyond this many pixels per em are refused: a glyph's bitmap grows
// with the square of the size.
constexpr int64_t kMaxPixelsPerEm = 4096;
constexpr int kDefaultPixelsPerEm = 16;

// Made on first use, under the layer's lock; freed by ReleaseFontLibraries.
FT_Library library = nullptr;
bool fontconfigStarted = false;

FT_Library Library() {
  if (library == nullptr && FT_Init_FreeType(&library) != 0) library = nullptr;
  return library;
}

// Windows-1252 at 0x80..0x9F; the other bytes are Latin-1. Holes map to
// themselves, as Windows' own conversion does.
uint32_t AnsiToUnicode(unsigned char c) {
  static constexpr uint16_t k80[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                       0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

struct Match {
  std::string file;
  int index = 0;
  bool hasMatrix = false;
  FT_Matrix matrix{};
  bool embolden = false;
};

// The face fontconfig picks for a family name. The name goes in as a family
// value only, never through the pattern parser, so it cannot name a file or
// any other property; a family fontconfig does not know yields its default
// sans face.
bool FindFace(std::string_view faceName, int weight, bool italic, Match& match) {
  std::string family;
  for (char c : faceName.substr(0, std::min<size_t>(faceName.size(), LF_FACESIZE - 1)))
    AppendUtf8(family, AnsiToUnicode(static_cast<unsigned char>(c)));

  if (!fontconfigStarted && !FcInit()) return false;
  fontconfigStarted = true;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight == FW_DONTCARE ? FW_NORMAL : weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (found == nullptr) return false;

  FcChar8* file = nullptr;
  bool ok = FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file != nullptr;
  if (ok) {
    match.file = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(found, FC_INDEX, 0, &match.index) != FcResultMatch) match.index = 0;
    // Oblique and bold that the face lacks, as fontconfig's rules synthesise them.
    FcMatrix* m = nullptr;
    if (FcPatternGetMatrix(found, FC_MATRIX, 0, &m) == FcResultMatch && m != nullptr) {
      match.hasMatrix = true;
      match.matrix = {FT_Fixed(m->xx * 65536.0), FT_Fixed(m->xy * 65536.0), FT_Fixed(m->yx * 65536.0),
                      FT_Fixed(m->yy * 65536.0)};
    }
    FcBool embolden = FcFalse;
    match.embolden = FcPatternGetBool(found, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden;
  }
  FcPatternDestroy(found);
  return ok;
}

int64_t Scale(int64_t units, int64_t pixelsPerEm, int64_t unitsPerEm) {
  return (units * pixelsPerEm * 2 + unitsPerEm) / (unitsPerEm * 2);
}

}  // namespace

namespace {

// Whether pango (loaded with the dialogs' toolkit) has made a fontconfig font
// map in this process. The window layer loads the toolkit into a scope of its
// own when a dialog first shows, so GObject is looked for by its name among
// the loaded libraries, never loaded here.
bool ToolkitUsesFontconfig() {
  void* gobject = dlopen("libgobject-2.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (gobject == nullptr) return false;
  using TypeFromName = unsigned long (*)(const char*);
  const auto typeFromName = reinterpret_cast<TypeFromName>(dlsym(gobject, "g_type_from_name"));
  const bool made = typeFromName != nullptr && typeFromName("PangoFcFontMap") != 0;
  dlclose(gobject);
  return made;
}

}  // namespace

void ReleaseFontLibraries() {
  if (library != nullptr) FT_Done_FreeType(library);
  library = nullptr;
  // fontconfig keeps its configuration until FcFini. The toolkit of the
  // dialogs (a file chooser shown in this process) may use it too, through
  // pango's fontconfig font map, and still hold its caches: then it is left
  // to the end of the process. The map's type exists once pango made one.
  if (fontconfigStarted && !ToolkitUsesFontconfig()) FcFini();
  fontconfigStarted = false;
}

std::unique_ptr<Font> Font::Create(int height, int weight, bool italic, bool mono, std::string_view faceName) {
  if (Library() == nullptr) return nullptr;
  Match match;
  if (!FindFace(faceName, weight, italic, match)) return nullptr;

  std::unique_ptr<Font> font(new Font);
  font->mono_ = mono;
  font->embolden_ = match.embolden;
  if (FT_New_Face(Library(), match.file.c_str(), match.index, &font->face_) != 0) {
    font->face_ = nullptr;
    return nullptr;
  }
  FT_Face face = font->face_;
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) return nullptr;

  // The cell as GDI measures a TrueType face: the Windows ascent and descent
  // of the OS/2 table, else the horizontal header's.
  int64_t up = face->units_per_EM;
  int64_t ascentUnits = face->ascender, descentUnits = -int64_t(face->descender);
  auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    ascentUnits = os2->usWinAscent;
    descentUnits = os2->usWinDescent;
  }
  if (ascentUnits + descentUnits <= 0) return nullptr;

  int64_t ppem = kDefaultPixelsPerEm;
  if (height < 0) ppem = -int64_t(height);
  if (height > 0) ppem = (int64_t(height) * up * 2 + (ascentUnits + descentUnits)) / ((ascentUnits + descentUnits) * 2);
  if (ppem < 1) ppem = 1;
  if (ppem > kMaxPixelsPerEm) return nullptr;
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(ppem)) != 0) return nullptr;
  if (match.hasMatrix) FT_Set_Transform(face, &match.matrix, nullptr);

  font->ascent_ = int(Scale(ascentUnits, ppem, up));
  font->descent_ = int(Scale(descentUnits, ppem, up));
  return font;
}

Font::~Font() {
  if (face_ != nullptr) FT_Done_Face(face_);
}

const Glyph& Font::GlyphFor(unsigned char c) {
  auto& glyph = glyphs_[c];
  if (!glyph) glyph = std::make_unique<Glyph>(Render(AnsiToUnicode(c)));
  return *glyph;
}

Glyph Font::Render(uint32_t codePoint) {
  Glyph g;
  // A character the face lacks draws its missing-glyph shape, as GDI's does.
  FT_UInt index = FT_Get_Char_Index(face_, codePoint);
  if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT | (mono_ ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL)) != 0)
    return g;
  FT_GlyphSlot slot = face_->glyph;
  if (embolden_) FT_GlyphSlot_Embolden(slot);
  g.advance = int((slot->advance.x + 32) >> 6);
  if (FT_Render_Glyph(slot, mono_ ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) != 0) return g;

  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return g;
  g.left = slot->bitmap_left;
  g.top = slot->bitmap_top;
  g.width = int(bitmap.width);
  g.rows = int(bitmap.rows);
  g.coverage.assign(size_t(g.width) * size_t(g.rows), 0);
  int pitch = bitmap.pitch;
  for (int y = 0; y < g.rows; ++y) {
    // A negative pitch stores the bottom row first.
    const unsigned char* src = bitmap.buffer + (pitch >= 0 ? ptrdiff_t(y) * pitch : ptrdiff_t(g.rows - 1 - y) * -pitch);
    uint8_t* dst = g.coverage.data() + size_t(y) * size_t(g.width);
    for (int x = 0; x < g.width; ++x) {
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        dst[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      else if (bitmap.num_grays > 1)
        dst[x] = uint8_t(std::min(255, src[x] * 255 / (bitmap.num_grays - 1)));
      else
        dst[x] = src[x] ? 255 : 0;
    }
  }
  return g;
}

}  // namespace gdi
