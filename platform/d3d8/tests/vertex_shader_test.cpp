// The vertex shader interpreter and the declaration reader, without OpenGL:
// programs assembled from text, run on one vertex, their outputs against
// values worked out here from the instructions' definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include "assemble.h"
#include "pixel_shader.h"
#include "vertex_shader.h"
#include "vertex_translation.h"

namespace {

using d3d8shader::Vec4;

// Assembles one vs.1.1 program, reads its tokens and runs it once on the given registers, leaving
// the result in out.
struct ShaderRun {
  std::array<Vec4, d3d8shader::kVertexInputs> inputs{};
  std::array<Vec4, d3d8shader::kVertexConstants> constants{};
  d3d8shader::VertexOutput out;

  // v fills v0 to v3, and c gives (register, value) pairs; every other input and constant is zero.
  // A failed token read is reported along with its error text.
  explicit ShaderRun(const std::string& body, std::array<Vec4, 4> v = {}, std::vector<std::pair<int, Vec4>> c = {}) {
    for (size_t i = 0; i < v.size(); ++i) inputs[i] = v[i];
    for (auto& [reg, value] : c) constants[size_t(reg)] = value;
    const std::vector<DWORD> tokens = AssembleShader("vs.1.1\n" + body);
    d3d8shader::ShaderProgram program;
    std::string error;
    EXPECT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, &error)) << error;
    d3d8shader::RunVertexShader(program, inputs, constants, out);
  }
};

// Compares component by component, with a tolerance of 1e-5 times the larger of 1 and the wanted
// magnitude: 300 allows 0.003, while 0.5 allows 1e-5.
void ExpectVec(const Vec4& got, const Vec4& want, const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    // An infinite wanted value is compared exactly, since a difference taken against infinity
    // would be NaN and never near.
    if (std::isinf(want[i])) {
      EXPECT_EQ(got[i], want[i]) << what << " component " << i;
    } else {
      EXPECT_NEAR(got[i], want[i], 1e-5f * std::max(1.0f, std::fabs(want[i]))) << what << " component " << i;
    }
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();

// Every instruction writes oT0 from v0 = (1, -2, 3, 0.5), r1 = (0.25, 4, -1, 2),
// c0 = (2, 0.5, -3, 4) and c1..c4 = the rows of a matrix.
TEST(VertexShaderTest, InstructionsGiveTheirDefinedResults) {
  // Example: mad gives v0*r1 + c0 = (0.25+2, -8+0.5, -3-3, 1+4) = (2.25, -7.5, -6, 5). slt sets 1
  // where v0 < r1, which is y (-2 < 4) and w (0.5 < 2).
  const Vec4 v0{1, -2, 3, 0.5f}, v1{0.25f, 4, -1, 2}, c0{2, 0.5f, -3, 4};
  // m4x4 takes dp4 of v0 with each of the rows c1 to c4; the 4x3, 3x4, 3x3 and 3x2 forms use fewer
  // rows or dp3. Components a masked write skips are expected as 0.
  const Vec4 m1{1, 2, 3, 4}, m2{5, 6, 7, 8}, m3{-1, 0, 1, 2}, m4{0.5f, 0.5f, 0.5f, 0.5f};
  auto dp3 = [](Vec4 a, Vec4 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  auto dp4 = [&](Vec4 a, Vec4 b) { return dp3(a, b) + a[3] * b[3]; };
  // rcp with no swizzle reads r1.w = 2 and gives 0.5. c5 is never set, so rcp of c5.x gives +inf
  // and log of it gives -inf. rsq takes the absolute value, so -r1.y still gives 1/sqrt(4).
  auto splat = [](float f) { return Vec4{f, f, f, f}; };
  // expp of -3 gives (2^-3, fraction 0, 2^-3, 1); expp of 0.5 gives (2^0, 0.5, sqrt 2, 1). logp
  // splits |x| into an exponent, a mantissa in [1, 2) and log2: 3 gives (1, 1.5, log2 3, 1), and
  // -1 is taken as 1, giving (0, 1, 0, 1).
  struct Case {
    std::string body;
    // lit with r1 = (0.25, 4, -1, 2) gives y = N.L = 0.25 and z = N.H^power = 4^2 = 16. Negating
    // r1 makes N.L negative, which zeroes both y and z; r1.xzzw makes N.H -1, which zeroes only z.
    Vec4 want;
  };
  // frc of -3 is 0 and of 0.5 is 0.5. dst gives (1, v0.y*r1.y, v0.z, r1.w) = (1, -8, 3, 2). The
  // last program scales only y and w of r3 by c0: (1, -2*0.5, 3, 0.5*4).
  const std::vector<Case> cases = {
      {"mov oT0, v0", v0},
      {"mov oT0, -v0.wzyx", {-0.5f, -3, 2, -1}},
      {"mov oT0, v0.y", splat(-2)},
      {"add oT0, v0, c0", {3, -1.5f, 0, 4.5f}},
      {"sub oT0, v0, c0", {-1, -2.5f, 6, -3.5f}},
      {"mul oT0, v0, r1", {0.25f, -8, -3, 1}},
      {"mad oT0, v0, r1, c0", {2.25f, -7.5f, -6, 5}},
      {"dp3 oT0, v0, r1", splat(dp3(v0, v1))},
      {"dp4 oT0, v0, r1", splat(dp4(v0, v1))},
      {"min oT0, v0, r1", {0.25f, -2, -1, 0.5f}},
      {"max oT0, v0, r1", {1, 4, 3, 2}},
      {"slt oT0, v0, r1", {0, 1, 0, 1}},
      {"sge oT0, v0, r1", {1, 0, 1, 0}},
      {"sge oT0, v0, v0", {1, 1, 1, 1}},
      // Scalar instructions read w, or the replicated component.
      {"rcp oT0, r1", splat(0.5f)},
      {"rcp oT0, r1.x", splat(4)},
      {"rcp oT0, c5.x", splat(kInf)},
      {"rsq oT0, r1.y", splat(0.5f)},
      {"rsq oT0, -r1.y", splat(0.5f)},
      {"exp oT0, r1.w", splat(4)},
      {"log oT0, r1.y", splat(2)},
      {"log oT0, c5.x", splat(-kInf)},
      {"expp oT0, c0.z", {std::exp2(-3.0f), 0, std::exp2(-3.0f), 1}},
      {"expp oT0, v0.w", {1, 0.5f, std::sqrt(2.0f), 1}},
      {"logp oT0, c0.w", {2, 1, 2, 1}},
      {"logp oT0, r1.z", {0, 1, 0, 1}},
      {"logp oT0, c0.x", {1, 1, 1, 1}},
      {"logp oT0, v0.z", {1, 1.5f, std::log2(3.0f), 1}},
      {"frc oT0.xy, c0.zy", {0, 0.5f, 0, 0}},
      {"frc oT0.xy, v0.w", {0.5f, 0.5f, 0, 0}},
      // lit: (N.L, N.H, -, power).
      {"lit oT0, r1.xyzw", {1, 0.25f, 16, 1}},
      {"lit oT0, -r1", {1, 0, 0, 1}},
      {"lit oT0, r1.xzzw", {1, 0.25f, 0, 1}},
      {"dst oT0, v0, r1", {1, -8, 3, 2}},
      {"m4x4 oT0, v0, c1", {dp4(v0, m1), dp4(v0, m2), dp4(v0, m3), dp4(v0, m4)}},
      {"m4x3 oT0.xyz, v0, c1", {dp4(v0, m1), dp4(v0, m2), dp4(v0, m3), 0}},
      {"m3x4 oT0, v0, c1", {dp3(v0, m1), dp3(v0, m2), dp3(v0, m3), dp3(v0, m4)}},
      {"m3x3 oT0.xyz, v0, c1", {dp3(v0, m1), dp3(v0, m2), dp3(v0, m3), 0}},
      {"m3x2 oT0.xy, v0, c1", {dp3(v0, m1), dp3(v0, m2), 0, 0}},
      {"mov oT0.xz, v0", {1, 0, 3, 0}},
      {"nop\nmov r3, v0\nmul r3.yw, r3, c0\nmov oT0, r3", {1, -1, 3, 2}},
  };
  for (const Case& c : cases) {
    // One input and one constant register per instruction: v1's values come
    // in c6 through r1.
    ShaderRun run("mov r1, c6\n" + c.body, {v0}, {{0, c0}, {1, m1}, {2, m2}, {3, m3}, {4, m4}, {6, v1}});
    // Each case's result is read from oT0 and labelled with its program text.
    ExpectVec(run.out.texcoords[0], c.want, c.body);
  }
}

// a0.x is loaded rounded to the nearest whole number; c[a0.x + n] outside
// 0..95 reads 0.
TEST(VertexShaderTest, AddressRegisterIndexesTheConstants) {
  struct Case {
    float address;
    int offset;
    Vec4 want;
  };
  const Vec4 c10{10, 11, 12, 13}, c11{20, 21, 22, 23}, c95{95, 95, 95, 95}, c0{1, 2, 3, 4};
  // 10.4 rounds to 10 and 10.6 to 11, while 9.5 lands on 10, so adding 1 reads c11. -5 + 5 reads
  // c0, so the offset is added before the range check. 95 + 1 = 96 and -1 read zero, as do huge
  // values, infinity and NaN, none of which may wrap into the valid range.
  const std::vector<Case> cases = {
      {10.0f, 0, c10}, {10.4f, 0, c10}, {10.6f, 0, c11}, {9.5f, 1, c11},  {-0.4f, 0, c0},
      {94.0f, 1, c95}, {95.0f, 1, {}},  {-1.0f, 0, {}},  {-5.0f, 5, c0}, {1e9f, 0, {}}, {-1e30f, 0, {}}, {kInf, 0, {}}, {std::nanf(""), 0, {}},
  };
  for (const Case& c : cases) {
    const std::string body = "mov a0.x, v0.x\nmov oT0, c[a0.x + " + std::to_string(c.offset) + "]";
    // a0.x is loaded from v0.x, and only c0, c10, c11 and c95 hold nonzero values.
    ShaderRun run(body, {Vec4{c.address, 0, 0, 0}}, {{0, c0}, {10, c10}, {11, c11}, {95, c95}});
    ExpectVec(run.out.texcoords[0], c.want, body + " with a0.x from " + std::to_string(c.address));
  }
  // A matrix macro steps through the rows from the relative address.
  ShaderRun matrix("mov a0.x, v0.x\nm3x2 oT1.xy, v1, c[a0.x + 0]", {Vec4{10, 0, 0, 0}, Vec4{1, 1, 1, 0}},
             {{10, c10}, {11, c11}});
  // With a0.x = 10, m3x2 takes dp3 of v1 = (1, 1, 1, 0) with c10 and c11: 10+11+12 = 33 and
  // 20+21+22 = 63.
  ExpectVec(matrix.out.texcoords[1], {33, 63, 0, 0}, "m3x2 from c[a0.x]");
}

TEST(VertexShaderTest, OutputsReachTheirRegisters) {
  // oT7 is written from v0.w, which replicates 4; oFog and oPts take their x component.
  ShaderRun run("mov oPos, v0\nmov oD0, v1\nmov oD1, c0\nmov oFog.x, c0.y\nmov oPts.x, c0.w\nmov oT7, v0.w",
          {Vec4{1, 2, 3, 4}, Vec4{0.1f, 0.2f, 0.3f, 0.4f}}, {{0, Vec4{0.5f, 0.25f, 0, 8}}});
  ExpectVec(run.out.position, {1, 2, 3, 4}, "oPos");
  ExpectVec(run.out.colors[0], {0.1f, 0.2f, 0.3f, 0.4f}, "oD0");
  ExpectVec(run.out.colors[1], {0.5f, 0.25f, 0, 8}, "oD1");
  EXPECT_FLOAT_EQ(run.out.fog, 0.25f);
  EXPECT_FLOAT_EQ(run.out.pointSize, 8.0f);
  ExpectVec(run.out.texcoords[7], {4, 4, 4, 4}, "oT7");
  // Outputs the program leaves alone.
  ShaderRun none("mov oPos, v0");
  ExpectVec(none.out.colors[0], {1, 1, 1, 1}, "unwritten oD0");
  ExpectVec(none.out.colors[1], {0, 0, 0, 0}, "unwritten oD1");
  EXPECT_FLOAT_EQ(none.out.fog, 1.0f);
}

TEST(VertexShaderTest, DeclarationElementsAndTheirValues) {
  // FLOAT3 takes 12 bytes at offset 0, and SKIP(2) passes two DWORDs (8 bytes), so the colour
  // starts at 20 and stream 0's vertex is 24 bytes. In stream 2, SHORT2 takes 4 bytes and UBYTE4 4
  // more, 8 in all. CONST(4, 2) loads c4 and c5 from the eight words after it.
  const DWORD decl[] = {D3DVSD_STREAM(0),
                        D3DVSD_REG(3, D3DVSDT_FLOAT3),
                        D3DVSD_SKIP(2),
                        D3DVSD_REG(0, D3DVSDT_D3DCOLOR),
                        D3DVSD_STREAM(2),
                        D3DVSD_REG(7, D3DVSDT_SHORT2),
                        D3DVSD_REG(1, D3DVSDT_UBYTE4),
                        D3DVSD_CONST(4, 2),
                        0x3F800000, 0x40000000, 0x40400000, 0x40800000,  // 1, 2, 3, 4
                        0, 0, 0, 0x3F000000,                             // 0, 0, 0, 0.5
                        D3DVSD_NOP(),
                        D3DVSD_END(),
                        0x12345678};
  d3d8shader::VertexDeclaration d;
  std::string error;
  ASSERT_TRUE(d3d8shader::ReadDeclaration(decl, std::size(decl), d, &error)) << error;
  // The word after END is not part of the declaration, so the count stops one short of the array.
  EXPECT_EQ(d.tokenCount, std::size(decl) - 1);
  struct Want {
    unsigned stream, offset, type, reg;
  };
  const Want want[] = {{0, 0, D3DVSDT_FLOAT3, 3}, {0, 20, D3DVSDT_D3DCOLOR, 0}, {2, 0, D3DVSDT_SHORT2, 7},
                       {2, 4, D3DVSDT_UBYTE4, 1}};
  ASSERT_EQ(d.elements.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(d.elements[i].stream, want[i].stream) << i;
    EXPECT_EQ(d.elements[i].offset, want[i].offset) << i;
    EXPECT_EQ(d.elements[i].type, want[i].type) << i;
    EXPECT_EQ(d.elements[i].reg, want[i].reg) << i;
  }
  EXPECT_EQ(d.streamSizes[0], 24u);
  EXPECT_EQ(d.streamSizes[2], 8u);
  ASSERT_EQ(d.constants.size(), 2u);
  // The constants keep their order, so the second one sits at register 5.
  EXPECT_EQ(d.constants[1].reg, 5u);
  ExpectVec(d.constants[0].value, {1, 2, 3, 4}, "constant 4");
  ExpectVec(d.constants[1].value, {0, 0, 0, 0.5f}, "constant 5");

  // The element types, with (0, 0, 0, 1) where a type has fewer components.
  const uint8_t colour[4] = {0x33, 0x66, 0x99, 0xFF};  // B, G, R, A
  // D3DCOLOR is normalised and reordered from the B, G, R, A byte order in memory: red is 0x99/255
  // = 0.6, green 0x66/255 = 0.4 and blue 0x33/255 = 0.2.
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_D3DCOLOR, colour), {0.6f, 0.4f, 0.2f, 1.0f}, "D3DCOLOR");
  // UBYTE4 keeps the bytes in memory order without scaling, so 0x33 reads as 51.
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_UBYTE4, colour), {51, 102, 153, 255}, "UBYTE4");
  const int16_t shorts[4] = {-3, 7, 300, -32768};
  // SHORT2 uses the first two shorts and fills the rest with (0, 1); SHORT4 keeps all four, with
  // -32768 unscaled.
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_SHORT2, reinterpret_cast<const uint8_t*>(shorts)), {-3, 7, 0, 1},
            "SHORT2");
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_SHORT4, reinterpret_cast<const uint8_t*>(shorts)),
            {-3, 7, 300, -32768}, "SHORT4");
  const float floats[4] = {1.5f, -2, 3, 4};
  // FLOAT1 to FLOAT3 fill their missing components from (0, 0, 0, 1).
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_FLOAT1, reinterpret_cast<const uint8_t*>(floats)), {1.5f, 0, 0, 1},
            "FLOAT1");
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_FLOAT2, reinterpret_cast<const uint8_t*>(floats)), {1.5f, -2, 0, 1},
            "FLOAT2");
  ExpectVec(d3d8shader::DecodeElement(D3DVSDT_FLOAT3, reinterpret_cast<const uint8_t*>(floats)), {1.5f, -2, 3, 1},
            "FLOAT3");
}

TEST(VertexShaderTest, MalformedDeclarationsAreRefused) {
  // In the CONST(0, 2) case the END word is taken as the eighth value, so no end token remains.
  // CONST(94, 3) would reach c96.
  const std::vector<std::vector<DWORD>> bad = {
      {},                                                                  // nothing at all
      {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3)},                   // no end token
      {D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},                       // data before a stream
      {D3DVSD_STREAM(0), D3DVSD_REG(16, D3DVSDT_FLOAT3), D3DVSD_END()},    // register out of range
      {D3DVSD_STREAM(0), D3DVSD_REG(0, 8), D3DVSD_END()},                  // unknown type
      {D3DVSD_STREAM(0), D3DVSD_REG(1, 0), D3DVSD_REG(1, 1), D3DVSD_END()},  // register twice
      {D3DVSD_STREAM(0) | 0x100, D3DVSD_END()},                            // reserved bits
      {D3DVSD_STREAM_TESS(), D3DVSD_END()},                                // tessellator stream
      {D3DVSD_TESSUV(4), D3DVSD_END()},                                    // tessellator data
      {D3DVSD_CONST(94, 3), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, D3DVSD_END()},  // beyond c95
      {D3DVSD_CONST(0, 2), 0, 0, 0, 0, 0, 0, 0, D3DVSD_END()},             // values run past the data
      {D3DVSD_EXT(5, 0), 0, 0, D3DVSD_END()},                              // extension runs past
      {0xC0000000u, D3DVSD_END()},                                         // token type 6
      {0x00000001u, D3DVSD_END()},                                         // a nop with bits set
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    d3d8shader::VertexDeclaration d;
    std::string error;
    // Each case in a buffer of exactly its size, so that AddressSanitizer
    // sees any read beyond it.
    std::unique_ptr<DWORD[]> exact(new DWORD[std::max<size_t>(bad[i].size(), 1)]);
    std::copy(bad[i].begin(), bad[i].end(), exact.get());
    // The empty case still allocates one word but passes a length of 0, so it must be refused from
    // the length alone. Every refusal must also set a non-empty error text.
    EXPECT_FALSE(d3d8shader::ReadDeclaration(exact.get(), bad[i].size(), d, &error)) << "case " << i;
    EXPECT_FALSE(error.empty()) << "case " << i;
  }
}

}  // namespace

namespace {

// The translation declares the constants up to the highest register read
// (a matrix instruction reads the rows after the one it names), and all 96
// where a read relative to a0 can reach any.
TEST(VertexShaderTest, TheTranslationDeclaresTheConstantsItReads) {
  // The count is one more than the highest constant read. c7 gives 8, and m4x4 c10 reads c10 to
  // c13, giving 14. m4x3 c20 reads up to c22, giving 23, since m3x3 c4 reaches only c6. m3x2 c94
  // reads c95, giving 96. A program that reads no constant still declares one.
  const struct {
    const char* body;
    int count;
  } cases[] = {
      {"mov oPos, v0", 1},
      {"mov oPos, v0\nmov oD0, c0", 1},
      {"mov r0, c7\nadd oD0, r0, c2\nmov oPos, v0", 8},
      {"m4x4 oPos, v0, c10", 14},
      {"m3x2 oT0, v0, c94\nmov oPos, v0", 96},
      {"m4x3 r0, v0, c20\nm3x3 r1, v0, c4\nmov oPos, r0", 23},
      {"mov a0.x, v1.x\nmov oPos, c[a0.x + 3]", 96},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::vector<DWORD> tokens = AssembleShader(std::string("vs.1.1\n") + c.body);
    d3d8shader::ShaderProgram program;
    ASSERT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program));
    EXPECT_EQ(d3d8shader::ConstantsRead(program), c.count);
    // v0 and v1 are marked declared, which covers the v1 read in the relative case, and sets is
    // left zero.
    std::array<bool, d3d8shader::kVertexInputs> declared{};
    declared[0] = declared[1] = true;
    std::array<uint8_t, 8> sets{};
    std::string glsl;
    ASSERT_TRUE(d3d8shader::TranslateVertexShader(program, declared, sets, glsl));
    // The declared length of the uniform array must equal the count, as zvc[14] does for m4x4 c10.
    EXPECT_NE(glsl.find("uniform vec4 zvc[" + std::to_string(c.count) + "];"), std::string::npos) << glsl;
  }
}

// What a pixel program reads of the vertex stage: the coordinates of each
// stage a texture instruction writes, and v1 wherever it is a source.
TEST(VertexShaderTest, APixelProgramReadsTheCoordinatesOfItsTextureStagesAndV1) {
  // coordinates is a bit mask with bit n for stage n: tex t2 gives 4, and texcoord t1 with texkill
  // t3 gives 2 + 8 = 10. texbem, texreg2ar and the texm3x2 and texm3x3 forms add the stages they
  // write, so t0 to t2 give 7 and t0 to t3 give 15. secondary is set whenever v1 is read, v1.a
  // included.
  const struct {
    const char* body;
    unsigned coordinates;
    bool secondary;
  } cases[] = {
      {"mul r0, v0, c0", 0, false},
      {"mov r0, v1", 0, true},
      {"tex t0\nmul r0, v0, t0", 1, false},
      {"tex t2\nmad r0, t2, c1, v1.a", 4, true},
      {"texcoord t1\ntexkill t3\nmov r0, t1", 10, false},
      {"tex t0\ntexbem t1, t0\nmov r0, t1", 3, false},
      {"tex t0\ntexreg2ar t1, t0\nmov r0, t1", 3, false},
      {"tex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", 7, false},
      {"tex t0\ntexm3x3pad t1, t0\ntexm3x3pad t2, t0\ntexm3x3vspec t3, t0\nmov r0, t3", 15, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::vector<DWORD> tokens = AssembleShader(std::string("ps.1.1\n") + c.body);
    d3d8shader::ShaderProgram program;
    ASSERT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program));
    const d3d8shader::PixelInputs in = d3d8shader::InputsRead(program);
    EXPECT_EQ(in.coordinates, c.coordinates);
    EXPECT_EQ(in.secondary, c.secondary);
  }
}

// Outputs the pixel side does not read are left out of the translation.
TEST(VertexShaderTest, TheTranslationWritesTheOutputsAskedFor) {
  // A single program writing position, both colours, oT0, oT5 and fog.
  const std::vector<DWORD> tokens =
      AssembleShader("vs.1.1\nmov oPos, v0\nmov oD0, v0\nmov oD1, v0\nmov oT0, v0\nmov oT5, v0\nmov oFog.x, v0.x");
  d3d8shader::ShaderProgram program;
  ASSERT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program));
  std::array<bool, d3d8shader::kVertexInputs> declared{};
  declared[0] = true;
  // sets maps each stage to its own coordinate set, and every w slot is kKeepW.
  std::array<uint8_t, 8> sets = {0, 1, 2, 3, 4, 5, 6, 7}, w{};
  w.fill(d3d8shader::kKeepW);
  // Bit n of the mask asks for oTn, and the named flags ask for the secondary colour, fog and the
  // clip vertex. kAllOutputs also assigns gl_TexCoord[7], even though the program never writes
  // oT7.
  const struct {
    unsigned outputs;
    std::vector<const char*> written;
  } cases[] = {
      {0, {}},
      {d3d8shader::kAllOutputs,
       {"gl_TexCoord[0]", "gl_TexCoord[5]", "gl_TexCoord[7]", "gl_FrontSecondaryColor", "gl_FogFragCoord",
        "gl_ClipVertex"}},
      {1u << 5 | d3d8shader::kOutputFog, {"gl_TexCoord[5]", "gl_FogFragCoord"}},
      {1u << 0 | d3d8shader::kOutputSecondary | d3d8shader::kOutputClipVertex,
       {"gl_TexCoord[0]", "gl_FrontSecondaryColor", "gl_ClipVertex"}},
  };
  const char* all[] = {"gl_TexCoord[0]", "gl_TexCoord[5]", "gl_TexCoord[7]", "gl_FrontSecondaryColor",
                       "gl_FogFragCoord", "gl_ClipVertex"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.outputs);
    std::string glsl;
    ASSERT_TRUE(d3d8shader::TranslateVertexShader(program, declared, sets, w, c.outputs, glsl));
    // Position and the front colour are written in every case, whatever the mask, including 0.
    EXPECT_NE(glsl.find("gl_Position ="), std::string::npos);
    EXPECT_NE(glsl.find("gl_FrontColor ="), std::string::npos);
    for (const char* name : all) {
      const bool wanted = std::find_if(c.written.begin(), c.written.end(), [&](const char* n) {
                            return std::string(n) == name;
                          }) != c.written.end();
      // Each name must appear as an assignment exactly when the case asks for it.
      EXPECT_EQ(glsl.find(std::string(name) + " =") != std::string::npos, wanted) << name << "\n" << glsl;
    }
  }
}

// A pixel shader's constant as the program reads it: within [-1, 1], NaN
// as -1, the sign of zero kept.
TEST(VertexShaderTest, PixelShaderConstantsAreClamped) {
  // 1.5 and +inf go to 1, -3 and -inf go to -1, and NaN of either sign goes to -1.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in, out;
  } cases[] = {{0.25f, 0.25f}, {-0.75f, -0.75f}, {1.0f, 1.0f},   {-1.0f, -1.0f}, {1.5f, 1.0f},
               {-3.0f, -1.0f}, {kInf, 1.0f},     {-kInf, -1.0f}, {nan, -1.0f},   {-nan, -1.0f}};
  for (const auto& c : cases) EXPECT_EQ(d3d8shader::ClampConstant(c.in), c.out) << c.in;
  // -0.0 compares equal to 0.0, so the kept sign is checked with signbit.
  EXPECT_TRUE(std::signbit(d3d8shader::ClampConstant(-0.0f)));
  EXPECT_FALSE(std::signbit(d3d8shader::ClampConstant(0.0f)));
}

}  // namespace
