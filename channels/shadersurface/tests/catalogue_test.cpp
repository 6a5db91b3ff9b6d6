// The module's program catalogue: every text is an "EFFECTS" resource of the
// shader surface module, of its kind and version, and assembles with the
// flags the effect base uses for its kind.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "ShaderTestRig.h"

namespace {

// Checks a fixed list of thirty-one program texts against the shader surface module's resources.
// kCatalogue pairs each resource name with the version its text must declare. One plain test
// counts the versions and matches the .QZV and .QZP endings to vertex and pixel. A parameterised
// test per entry looks the text up, reads its first non-comment token with VersionToken, and
// assembles it; the first assembled token must carry the entry's kind and minor version.
struct Program {
  const char* name;
  const char* version;
};
// Lets gtest print a failing parameter as its name and version.
void PrintTo(const Program& p, std::ostream* out) { *out << p.name << " " << p.version; }

constexpr Program kCatalogue[] = {
    {"APPLYFORCESHADER2.QZP", "ps.1.1"},
    {"APPLYVELOCITYSHADER2.QZP", "ps.1.1"},
    {"BLINREFLCTP.TXT", "ps.1.0"},
    {"BLINREFLECT2.TXT", "vs.1.0"},
    {"BLURBLIT.QZP", "ps.1.1"},
    {"BUMPEFFECT.TXT", "vs.1.0"},
    {"BUMPPIXEL.TXT", "ps.1.0"},
    {"DISPLACEMENTMAP.TXT", "vs.1.1"},
    {"DOT3_DIRECTIONAL.QZV", "vs.1.0"},
    {"DOT3_DIRECTIONALSKIN.QZV", "vs.1.1"},
    {"EQUALWEIGHTCOMBINE_POSTMULT2.QZP", "ps.1.1"},
    {"FILTERBLIT.QZV", "vs.1.1"},
    {"FUREFFECT.TXT", "vs.1.0"},
    {"FUREFFECTSKIN.TXT", "vs.1.1"},
    {"HALO.TXT", "vs.1.0"},
    {"LUMINANCEBLIT.QZP", "ps.1.1"},
    {"LUMINANCEDIAGEDGEBLIT.QZP", "ps.1.1"},
    {"LUMINANCESENSITIVEDIAGEDGEBLIT.QZP", "ps.1.1"},
    {"MEMBRANE.TXT", "vs.1.0"},
    {"NEIGHBORFORCECALC2.QZP", "ps.1.1"},
    {"NORMALMAPCREATE2_SCALE2.QZP", "ps.1.1"},
    {"OCEAN.QZP", "ps.1.1"},
    {"OCEAN.QZV", "vs.1.1"},
    {"PS_DOT3.QZP", "ps.1.1"},
    {"QZFORCECALC22.QZP", "ps.1.1"},
    {"RADIALBLUR.TXT", "vs.1.1"},
    {"RADIALPIXEL.TXT", "ps.1.1"},
    {"SHARPENBLIT.QZP", "ps.1.1"},
    {"TEXCOORDOFFSET.TXT", "vs.1.1"},
    {"TOONSHADE.TXT", "vs.1.0"},
    {"TOONSHADESKINNED.QZV", "vs.1.1"},
};

TEST(ProgramCatalogue, HoldsThirtyOneTextsOfTheStatedKinds) {
  int vs10 = 0, vs11 = 0, ps10 = 0, ps11 = 0;
  for (const Program& p : kCatalogue) {
    const std::string v = p.version, name = p.name;
    // Each comparison adds one or zero, and 7 + 8 + 2 + 14 = 31, so no entry can carry a version
    // outside these four.
    vs10 += v == "vs.1.0", vs11 += v == "vs.1.1", ps10 += v == "ps.1.0", ps11 += v == "ps.1.1";
    // The name's ending tells the kind where it is not ".TXT".
    if (name.ends_with(".QZV")) {
      EXPECT_EQ(v[0], 'v') << name;
    }
    if (name.ends_with(".QZP")) {
      EXPECT_EQ(v[0], 'p') << name;
    }
  }
  EXPECT_EQ(std::size(kCatalogue), 31u);
  EXPECT_EQ(vs10, 7);
  EXPECT_EQ(vs11, 8);
  EXPECT_EQ(ps10, 2);
  EXPECT_EQ(ps11, 14);
}

// The first token of the text that is not a comment.
std::string VersionToken(const std::string& text) {
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    // A line starting with ; or // is skipped up to its newline; such a comment on the last line,
    // with no newline, ends the search with an empty token.
    if (text.compare(at, 1, ";") == 0 || text.compare(at, 2, "//") == 0) {
      at = text.find('\n', at);
      if (at == std::string::npos) return {};
      continue;
    }
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])) && text[end] != ';') ++end;
    std::string token = text.substr(at, end - at);
    for (char& c : token) c = char(std::tolower(static_cast<unsigned char>(c)));
    return token;
  }
  return {};
}

class CatalogueText : public shader_test::ShaderRig, public ::testing::WithParamInterface<Program> {};

TEST_P(CatalogueText, IsInTheModuleWithItsVersionAndAssembles) {
  const Program& p = GetParam();
  bool found = false;
  const std::string text = ProgramText(p.name, &found);
  ASSERT_TRUE(found) << p.name << " is not in the module";
  ASSERT_FALSE(text.empty()) << p.name;
  EXPECT_EQ(VersionToken(text), p.version) << p.name;
  // Plain ASCII, no NUL of its own.
  for (char c : text) ASSERT_TRUE(c != '\0' && static_cast<unsigned char>(c) < 0x80) << p.name;

  const bool pixel = p.version[0] == 'p';
  // Pixel texts are assembled with validation skipped and vertex texts with the debug flag, the
  // same flags the effect base uses for each kind.
  const std::vector<DWORD> tokens = Assemble(text, pixel ? D3DXASM_SKIPVALIDATION : D3DXASM_DEBUG);
  ASSERT_FALSE(tokens.empty()) << p.name;
  // version[5] is the minor digit: "ps.1.1" expects 0xFFFF0101 and "vs.1.0" expects 0xFFFE0100.
  const DWORD minor = p.version[5] == '1' ? 1 : 0;
  EXPECT_EQ(tokens[0], (pixel ? 0xFFFF0100u : 0xFFFE0100u) | minor) << p.name;
}

// Test names may hold only letters, digits and underscores, so OCEAN.QZP and OCEAN.QZV become
// OCEAN_QZP and OCEAN_QZV, still distinct.
INSTANTIATE_TEST_SUITE_P(All, CatalogueText, ::testing::ValuesIn(kCatalogue),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
