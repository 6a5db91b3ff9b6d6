// The ocean's programs: the vertex program run on the Direct3D layer's CPU
// interpreter against its contract worked out here; both texts assemble with
// validation (AssembleShader passes no flags).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "assemble.h"
#include "vertex_shader.h"

namespace {

using d3d8shader::Vec4;

// Reads the program in binary mode so the assembler gets the file's bytes with no line-end
// translation; a file that cannot be opened yields an empty text.
std::string ProgramText(const std::string& name) {
  std::ifstream in(std::string(OCEAN_PROGRAMS_DIR) + "/" + name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Doubles keep the reference values' own rounding well below the float interpreter's, so the
// tolerance only has to cover the interpreter.
struct V3 {
  double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// Callers pass only non-zero vectors: each case's normal has y = 64, so its cross product with the
// x axis never vanishes.
V3 Normalise(V3 a) {
  const double l = std::sqrt(Dot(a, a));
  return {a.x / l, a.y / l, a.z / l};
}

// The tolerance is 2e-4 absolute up to magnitude 1 and relative above it: for want = 1500 it is
// 0.3.
void ExpectNear(float got, double want, const char* what) {
  EXPECT_NEAR(got, want, 2e-4 * std::max(1.0, std::fabs(want))) << what;
}

// Reading the tokens back with an error string reports the first thing validation rejects, per
// program.
TEST(OceanProgramsTest, TextsAssembleWithValidation) {
  for (const char* name : {"OCEAN.QZV", "OCEAN.QZP"}) {
    const std::vector<DWORD> tokens = AssembleShader(ProgramText(name));
    d3d8shader::ShaderProgram program;
    std::string error;
    EXPECT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, &error)) << name << ": " << error;
  }
}

TEST(OceanProgramsTest, VertexProgramKeepsItsContract) {
  d3d8shader::ShaderProgram program;
  const std::vector<DWORD> tokens = AssembleShader(ProgramText("OCEAN.QZV"));
  ASSERT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, nullptr));

  // A projection-like matrix (row vectors: clip = P * M).
  const double M[4][4] = {{0.8, 0.1, 0.0, 0.0}, {0.0, 1.2, 0.3, 0.0}, {0.2, 0.0, 1.0, 1.0}, {5.0, -7.0, 3.0, 9.0}};
  struct Case {
    V3 position, normal;
    float u, v;
    V3 eye;
    int tileX, tileZ;
    float offset, intensity;
  } cases[] = {
      // Seen from high above: V.N near 1, f below 1.
      {{0.25, 0.3, 0.75}, {3, 64, -5}, 0.25f, 0.75f, {-300, 900, 200}, -1, 0, 10, 4},
      // Grazing: V.N small, f = 4 / (1 + V.N)^8 has a whole part.
      {{0.5, -1.0, 0.1}, {-10, 64, 20}, 0.5f, 0.9f, {2000, 30, -1500}, 0, -1, 3, 4},
      // Far away: the curvature bends the sea down.
      {{0.9, 2.0, 0.4}, {0, 64, 0}, 0.9f, 0.6f, {-5000, 100, 4000}, 0, 0, 10, 2},
  };
  // The registers follow the program's layout: v0 position, v1 normal, v2 texture coordinates.
  // Constants: c0-c3 the matrix, c4 the eye, c5 small numbers, c10 the texture offset, c11 the
  // scale, c12 the tile shift, c13 the curvature, c14 the exponent, c15 the intensity and oD1
  // scale.
  for (const Case& c : cases) {
    std::array<Vec4, d3d8shader::kVertexInputs> in{};
    in[0] = {float(c.position.x), float(c.position.y), float(c.position.z), 1.0f};
    in[1] = {float(c.normal.x), float(c.normal.y), float(c.normal.z), 1.0f};
    in[2] = {c.u, c.v, 0.0f, 1.0f};
    std::array<Vec4, d3d8shader::kVertexConstants> k{};
    // Register col holds column col of M, so a dp4 of the position with it gives clip component
    // col of the row vector times M.
    for (int col = 0; col < 4; ++col)
      k[size_t(col)] = {float(M[0][col]), float(M[1][col]), float(M[2][col]), float(M[3][col])};
    k[4] = {float(c.eye.x), float(c.eye.y), float(c.eye.z), 0.0f};
    k[5] = {0.0f, 0.5f, 1.0f, 2.0f};
    k[10] = {c.offset, c.offset, 0.0f, 0.0f};
    k[11] = {512.0f, 8.0f, 512.0f, 1.0f};
    k[12] = {512.0f * float(c.tileX), 0.0f, 512.0f * float(c.tileZ), 0.0f};
    k[13] = {0.00001f, 0.0f, 0.0f, 0.0f};
    k[14] = {8.0f, 0.0f, 0.0f, 0.0f};
    k[15] = {c.intensity, 0.25f, 0.0f, 0.0f};
    d3d8shader::VertexOutput out;
    d3d8shader::RunVertexShader(program, in, k, out);

    // Scaled by c11 and shifted by c12: the first case gives (0.25·512 − 512, 0.3·8, 0.75·512) =
    // (−384, 2.4, 384).
    V3 P{c.position.x * 512 + 512 * c.tileX, c.position.y * 8, c.position.z * 512 + 512 * c.tileZ};
    // The drop grows with the squared horizontal distance to the eye. The third case is about 6650
    // away, so y goes from 16 to about −426.
    P.y -= 0.00001 * ((P.x - c.eye.x) * (P.x - c.eye.x) + (P.z - c.eye.z) * (P.z - c.eye.z));
    const V3 N = Normalise(c.normal);
    // The basis is T = N × x axis and S = T × N; the program writes S, N and T as rows into
    // oT1-oT3.
    const V3 T = Normalise(Cross(N, {1, 0, 0}));
    const V3 S = Normalise(Cross(T, N));
    const V3 toEye = c.eye - P;
    const V3 V = Normalise(toEye);
    const double vn = Dot(V, N);
    const double f = c.intensity / std::pow(1.0 + vn, 8.0);
    const double whole = std::floor(f);

    const V3 rows[3] = {S, N, T};
    // The w components carry the unnormalised vector to the eye, one component per row.
    const double eyeParts[3] = {toEye.x, toEye.y, toEye.z};
    for (int r = 0; r < 3; ++r) {
      const Vec4& t = out.texcoords[size_t(r + 1)];
      ExpectNear(t[0], rows[r].x, "basis x");
      ExpectNear(t[1], rows[r].y, "basis y");
      ExpectNear(t[2], rows[r].z, "basis z");
      ExpectNear(t[3], eyeParts[r], "eye vector");
    }
    ExpectNear(out.texcoords[0][0], c.u * c.offset, "oT0.x");
    ExpectNear(out.texcoords[0][1], c.v * c.offset, "oT0.y");
    // oD0.w keeps the fraction of f and oD1 keeps its whole part times c15.y. In the grazing case
    // the whole part is non-zero, so both get checked.
    for (int i = 0; i < 3; ++i) ExpectNear(out.colors[0][size_t(i)], vn, "oD0.xyz");
    ExpectNear(out.colors[0][3], f - whole, "oD0.w");
    for (int i = 0; i < 4; ++i) ExpectNear(out.colors[1][size_t(i)], whole * 0.25, "oD1");
    const double p4[4] = {P.x, P.y, P.z, 1.0};
    for (int col = 0; col < 4; ++col) {
      double clip = 0.0;
      for (int row = 0; row < 4; ++row) clip += p4[row] * M[row][col];
      ExpectNear(out.position[size_t(col)], clip, "oPos");
    }
  }
}

}  // namespace
