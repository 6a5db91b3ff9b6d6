// The program texts of the filter, radial blur, fur and toon effects: each
// assembles; each vertex program, run on the layer's vertex interpreter over a
// table of vertices, gives the outputs worked out here from its contract; each
// pixel program, drawn over a known image on the layer's device, gives the
// filter computed here on the CPU within one unit of 8-bit rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "d3d8_ext.h"
#include "assemble.h"
#include "d3dx8core.h"
#include "d3dx8math.h"
#include "test_device.h"
#include "vertex_shader.h"

namespace {

using d3d8shader::Vec4;

// Reads the named program text from the ZELVO_EFFECT_PROGRAMS directory in binary mode. A file
// that cannot be opened is recorded as a non-fatal failure naming the file, and the caller
// continues with whatever text was read.
std::string ProgramText(const std::string& name) {
  std::ifstream in(std::string(ZELVO_EFFECT_PROGRAMS) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Tokens of a program; none (and a failure with the assembler's messages)
// when it does not assemble.
std::vector<DWORD> Assemble(const std::string& name, DWORD flags = 0) {
  // The trace labels any failure reported inside AssembleShader with the file name, so an
  // assembler message says which program it belongs to.
  SCOPED_TRACE(name);
  return AssembleShader(ProgramText(name), flags);
}

// One catalogue entry: the program's file name and the version token its assembled stream must
// begin with.
struct Program {
  const char* name;
  DWORD version;
};

// Pixel and vertex programs are told apart only by the high word of this version token, so each
// entry's version macro must match its kind.
const Program kPrograms[] = {
    {"FILTERBLIT.QZV", D3DVS_VERSION(1, 1)},
    {"BLURBLIT.QZP", D3DPS_VERSION(1, 1)},
    {"SHARPENBLIT.QZP", D3DPS_VERSION(1, 1)},
    {"LUMINANCEBLIT.QZP", D3DPS_VERSION(1, 1)},
    {"LUMINANCEDIAGEDGEBLIT.QZP", D3DPS_VERSION(1, 1)},
    {"LUMINANCESENSITIVEDIAGEDGEBLIT.QZP", D3DPS_VERSION(1, 1)},
    {"RADIALBLUR.TXT", D3DVS_VERSION(1, 1)},
    {"RADIALPIXEL.TXT", D3DPS_VERSION(1, 1)},
    {"FUREFFECT.TXT", D3DVS_VERSION(1, 0)},
    {"FUREFFECTSKIN.TXT", D3DVS_VERSION(1, 1)},
    {"TOONSHADE.TXT", D3DVS_VERSION(1, 0)},
    {"TOONSHADESKINNED.QZV", D3DVS_VERSION(1, 1)},
};

// Every text assembles with the full validation and with the flags the effects
// use (debug for vertex programs, no validation for pixel programs), to the
// version of the catalogue.
TEST(FilterPrograms, EveryProgramAssemblesToItsVersion) {
  for (const Program& p : kPrograms) {
    // D3DPS_VERSION sets the high word to 0xFFFF and D3DVS_VERSION sets it to 0xFFFE. For example,
    // D3DPS_VERSION(1, 1) is 0xFFFF0101 and passes this mask test, while D3DVS_VERSION(1, 1) is
    // 0xFFFE0101, which masks to 0xFFFE0000 and does not.
    const bool pixel = (p.version & 0xFFFF0000u) == 0xFFFF0000u;
    // Two passes per program: flags 0 for full validation, then the flag its effect assembles
    // with.
    for (DWORD flags : {DWORD{0}, pixel ? DWORD{D3DXASM_SKIPVALIDATION} : DWORD{D3DXASM_DEBUG}}) {
      const std::vector<DWORD> tokens = Assemble(p.name, flags);
      ASSERT_FALSE(tokens.empty()) << p.name;
      EXPECT_EQ(tokens.front(), p.version) << p.name;
      // 0x0000FFFF is the end token of a D3D8 shader stream, so the stream must be terminated and
      // not merely start correctly.
      EXPECT_EQ(tokens.back(), 0x0000FFFFu) << p.name;
      d3d8shader::ShaderProgram program;
      std::string error;
      // The tokens must also parse into the interpreter's program form. The parser's error text is
      // added to the failure message.
      EXPECT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, &error)) << p.name << error;
    }
  }
}

// ---- vertex programs on the interpreter --------------------------------------

struct VertexRun {
  // Input registers v0 onward and constant registers c0 onward, value-initialised. Values persist
  // between Run calls, so a test sets only what changes between runs.
  std::array<Vec4, d3d8shader::kVertexInputs> inputs{};
  std::array<Vec4, d3d8shader::kVertexConstants> constants{};

  void Constant(int reg, Vec4 v) { constants[size_t(reg)] = v; }
  // Copies the first `rows` rows of m, each as one register, into reg, reg + 1, and so on.
  void Rows(int reg, const D3DXMATRIX& m, int rows) {
    for (int r = 0; r < rows; ++r) constants[size_t(reg + r)] = {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
  }
  // After the transpose, register reg + c holds column c of m. Four dot products of a w = 1
  // position against these registers therefore equal the row vector times m, which is what
  // Transform computes.
  void Transposed(int reg, const D3DXMATRIX& m) {
    D3DXMATRIX t;
    D3DXMatrixTranspose(&t, &m);
    Rows(reg, t, 4);
  }
  // Assembles with flags 0 on every call, parses the tokens, and runs the interpreter once over
  // the current inputs and constants.
  d3d8shader::VertexOutput Run(const std::string& name) const {
    const std::vector<DWORD> tokens = Assemble(name);
    d3d8shader::ShaderProgram program;
    std::string error;
    EXPECT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, &error)) << error;
    d3d8shader::VertexOutput out;
    d3d8shader::RunVertexShader(program, inputs, constants, out);
    return out;
  }
};

// Compares only the first `components` entries. The tolerance is relative above magnitude 1: a
// wanted 10 allows 2e-3, and a wanted 0.1 allows 2e-4.
void ExpectNear(const Vec4& got, const Vec4& want, int components, const std::string& what) {
  for (int i = 0; i < components; ++i) {
    EXPECT_NEAR(got[size_t(i)], want[size_t(i)], 2e-4f * std::max(1.0f, std::fabs(want[size_t(i)])))
        << what << " component " << i;
  }
}

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Divides by the length, so the result has unit length.
V3 Normalized(V3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
// The first three entries of row r; the fourth column is left out.
V3 Row(const D3DXMATRIX& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
// Position (w = 1) times m, the clip position a transform by transpose(m) gives.
Vec4 Transform(V3 p, const D3DXMATRIX& m) {
  // With an identity m, the result is (p.x, p.y, p.z, 1).
  Vec4 r{};
  for (int c = 0; c < 4; ++c) r[size_t(c)] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
  return r;
}

// Builds a rotation about y by `angle`, scaled by `scale` in x and z and by 1.5 × scale in y. It
// adds a 0.25 shear in m[1][0] and puts `move` in the bottom row. With angle 0 and scale 1, (0, 1,
// 0) maps to (0.25, 1.5, 0) + move.
D3DXMATRIX SomeMatrix(float angle, V3 move, float scale) {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  m.m[0][0] = std::cos(angle) * scale, m.m[0][2] = -std::sin(angle) * scale;
  m.m[1][1] = scale * 1.5f;
  m.m[2][0] = std::sin(angle) * scale, m.m[2][2] = std::cos(angle) * scale;
  m.m[1][0] = 0.25f;  // a shear, so that rows and columns differ
  m.m[3][0] = move.x, m.m[3][1] = move.y, m.m[3][2] = move.z;
  return m;
}

// The quad projection of the filter and radial-blur effects puts the quad's
// corners on the target's corners; each stage gets the same coordinate
// shifted by its offset of the chosen set (sets 0 to 4 of a 64 x 32 source).
TEST(FilterPrograms, FilterBlitShiftsTheCoordinateByTheChosenSet) {
  // tw and th are one texel of a 64 x 32 source; k is two thirds.
  const float tw = 1.0f / 64, th = 1.0f / 32, k = 0.6666667f;
  // Expected shift per [set][stage]. Set 0 is no shift. Set 1 is the four half-texel diagonals.
  // Set 3 places stage 0 at the centre and the other three one texel out, 120° apart (0.8660254 is
  // sin 60°). Set 4 is the diagonals at two thirds of a texel.
  const float offsets[5][4][2] = {
      {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
      {{-tw / 2, -th / 2}, {-tw / 2, th / 2}, {tw / 2, -th / 2}, {tw / 2, th / 2}},
      {{0.001f - tw / 2, 0.001f - th / 2},
       {0.001f - tw / 2, 1.5f * th - 0.001f},
       {1.5f * tw - 0.001f, 1.5f * th - 0.001f},
       {1.5f * tw - 0.001f, 0.001f - th / 2}},
      {{0, 0}, {0, -th}, {0.8660254f * tw, 0.5f * th}, {-0.8660254f * tw, 0.5f * th}},
      {{-tw * k, -th * k}, {-tw * k, th * k}, {tw * k, th * k}, {tw * k, -th * k}},
  };
  // wvp = scale × view × ortho. The corner (1, 1, 0) scales to (2, 2, 0); the view from z = -5
  // moves it to (2, 2, 5); the 4 x 4 ortho gives clip (1, 1). Each ±1 corner therefore lands on a
  // target corner.
  D3DXMATRIX scale, view, ortho, wvp, tmp;
  const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixScaling(&scale, 2, 2, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixOrthoLH(&ortho, 4, 4, 0.2f, 20);
  D3DXMatrixMultiply(&tmp, &scale, &view);
  D3DXMatrixMultiply(&wvp, &tmp, &ortho);

  VertexRun run;
  run.Transposed(0, wvp);
  for (int stage = 0; stage < 4; ++stage)
    for (int set = 0; set < 5; ++set) run.Constant(8 + 5 * stage + set, {offsets[set][stage][0], offsets[set][stage][1], 0, 0});
  // One input vertex: position and texture coordinate, plus the clip x, y it must reach.
  struct Corner {
    V3 position;
    float u, v;
    float clipX, clipY;
  };
  // The fifth entry, the quad's centre, checks an interior point as well as the corners.
  const Corner corners[] = {{{-1, -1, 0}, 0, 1, -1, -1}, {{1, -1, 0}, 1, 1, 1, -1}, {{1, 1, 0}, 1, 0, 1, 1},
                            {{-1, 1, 0}, 0, 0, -1, 1},   {{0, 0, 0}, 0.5f, 0.5f, 0, 0}};
  for (int set = 0; set < 5; ++set) {
    for (const Corner& c : corners) {
      run.inputs[0] = {c.position.x, c.position.y, c.position.z, 1};
      run.inputs[1] = {c.u, c.v, 0, 1};
      // c4.x selects the offset set.
      run.Constant(4, {float(set), 0, 0, 0});
      const d3d8shader::VertexOutput out = run.Run("FILTERBLIT.QZV");
      const std::string what = "set " + std::to_string(set) + " corner " + std::to_string(c.u) + "," + std::to_string(c.v);
      // The division by w gives device coordinates; with this orthographic projection, w is 1.
      EXPECT_NEAR(out.position[0] / out.position[3], c.clipX, 1e-5f) << what;
      EXPECT_NEAR(out.position[1] / out.position[3], c.clipY, 1e-5f) << what;
      for (int stage = 0; stage < 4; ++stage)
        ExpectNear(out.texcoords[size_t(stage)], {c.u + offsets[set][stage][0], c.v + offsets[set][stage][1], 0, 1}, 4,
                   what + " stage " + std::to_string(stage));
    }
  }
}

// Texture coordinates scaled about the centre in c4.yz by c4.x.
TEST(FilterPrograms, RadialBlurScalesAboutTheCentre) {
  struct Case {
    float scale, cx, cy, u, v;
  };
  // Scale 1 leaves (u, v) unchanged, and scale 0 collapses it onto the centre. For example, scale
  // 0.5275 about 0.5 sends u = 0 to (0 − 0.5) × 0.5275 + 0.5 = 0.23625.
  const Case cases[] = {{1, 0.5f, 0.5f, 0, 1},       {0.5275f, 0.5f, 0.5f, 0, 0},  {0.5275f, 0.5f, 0.5f, 1, 1},
                        {0.9f, 0.25f, 0.75f, 1, 0},   {0, 0.3f, 0.6f, 0.9f, 0.1f}, {1.2f, 0, 0, 0.5f, 0.5f}};
  VertexRun run;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // An identity transform, so the position must come out exactly as it went in.
  run.Transposed(0, identity);
  for (const Case& c : cases) {
    run.inputs[0] = {0.25f, -0.5f, 0, 1};
    run.inputs[1] = {c.u, c.v, 0, 1};
    run.Constant(4, {c.scale, c.cx, c.cy, 2});
    const d3d8shader::VertexOutput out = run.Run("RADIALBLUR.TXT");
    const std::string what = "scale " + std::to_string(c.scale);
    // Only u and v are compared.
    ExpectNear(out.texcoords[0], {(c.u - c.cx) * c.scale + c.cx, (c.v - c.cy) * c.scale + c.cy, 0, 0}, 2, what);
    ExpectNear(out.position, {0.25f, -0.5f, 0, 1}, 4, what);
  }
}

struct MeshVertex {
  V3 position, normal;
  float u, v;
};
// Two of the normals are not unit length: (0, 2, 0), and the third with length √1.09. The
// expectations therefore normalise after the world transform.
const MeshVertex kVertices[] = {
    {{1, 0, 0}, {1, 0, 0}, 0.25f, 0.75f},
    {{0.5f, -1, 2}, {0, 2, 0}, 1, 0},
    {{-0.3f, 0.7f, -1.2f}, {-0.6f, 0.8f, 0.3f}, 0.5f, 0.5f},
};

// One shared scene: the matrices, light and camera are loaded into the constant layout that the
// unskinned and skinned programs read.
struct Scene {
  D3DXMATRIX world = SomeMatrix(0.7f, {0.5f, -1, 2}, 1.25f);
  D3DXMATRIX inverse;
  D3DXMATRIX wvp = SomeMatrix(-0.3f, {0.1f, 0.2f, 4}, 0.8f);
  V3 light = Normalized({0.3f, -0.8f, 0.5f});
  V3 camera{1, 2, -6};
  // D3DXMatrixInverse accepts a null determinant pointer. The inverse is computed once here, and
  // the const accessors reuse it.
  Scene() { D3DXMatrixInverse(&inverse, nullptr, &world); }
  // The world-space normal of the contracts: rows of inverse(world).
  V3 WorldNormal(V3 n) const { return Normalized({Dot(n, Row(inverse, 0)), Dot(n, Row(inverse, 1)), Dot(n, Row(inverse, 2))}); }
  // The world position of the contracts: rows of world, w = 1.
  V3 WorldPosition(V3 p) const {
    // Dots p with the first three entries of row r, then adds that row's fourth entry.
    auto row = [&](int r) { return Dot(p, Row(world, r)) + world.m[r][3]; };
    return {row(0), row(1), row(2)};
  }
  // The layout is: c0–c3 transposed wvp, c4 light, c5–c8 rows of the inverse, c9 the listed
  // values, c10 camera, c11–c14 rows of world.
  void Load(VertexRun& run) const {
    run.Transposed(0, wvp);
    run.Constant(4, {light.x, light.y, light.z, 0});
    run.Rows(5, inverse, 4);
    run.Constant(9, {0, 0.5f, 1, -1});
    run.Constant(10, {camera.x, camera.y, camera.z, 0});
    run.Rows(11, world, 4);
  }
};

// Shells: pushed along the normal by c15.x and bent by c16, alpha from c15.y,
// lit by the world normal; the bare surface (c15 = 0) stays in place.
TEST(FilterPrograms, FurShellFollowsItsContract) {
  const Scene scene;
  struct Shell {
    float offset, alpha;
    V3 bend;
  };
  // The first shell, with zero offset and bend, is the bare surface. The third has alpha 0.9 −
  // 1.6/3 ≈ 0.3667.
  const Shell shells[] = {{0, 0, {0, 0, 0}}, {0.01f, 0.9f, {0, 0, 0}}, {0.03f, 0.9f - 1.6f / 3, {0.1f, -0.2f, 0.05f}}};
  VertexRun run;
  scene.Load(run);
  for (const Shell& s : shells) {
    for (const MeshVertex& v : kVertices) {
      run.inputs[0] = {v.position.x, v.position.y, v.position.z, 1};
      run.inputs[1] = {v.normal.x, v.normal.y, v.normal.z, 1};
      run.inputs[2] = {v.u, v.v, 0, 1};
      // c15.x is the shell offset and c15.y the alpha. c16 is the bend added after the push.
      run.Constant(15, {s.offset, s.alpha, 0, 0});
      run.Constant(16, {s.bend.x, s.bend.y, s.bend.z, 0});
      const d3d8shader::VertexOutput out = run.Run("FUREFFECT.TXT");
      const std::string what = "offset " + std::to_string(s.offset) + " vertex " + std::to_string(v.u);
      // The push uses the object-space normal as given, unnormalised. Vertex 1's normal (0, 2, 0)
      // at offset 0.01 moves it by (0, 0.02, 0).
      ExpectNear(out.position, Transform(v.position + v.normal * s.offset + s.bend, scene.wvp), 4, what);
      ExpectNear(out.texcoords[0], {v.u, v.v, 0, 1}, 4, what);
      // The world normal dotted with the light, unclamped: negative values on the far side are
      // expected as they are.
      const float lit = Dot(scene.WorldNormal(v.normal), scene.light);
      ExpectNear(out.colors[0], {lit, lit, lit, s.alpha}, 4, what);
    }
  }
}

// Toon: the shading lookup by the light angle, the edge lookup by the angle
// between the normal and the eye direction.
TEST(FilterPrograms, ToonShadeFollowsItsContract) {
  const Scene scene;
  VertexRun run;
  scene.Load(run);
  for (const MeshVertex& v : kVertices) {
    run.inputs[0] = {v.position.x, v.position.y, v.position.z, 1};
    run.inputs[1] = {v.normal.x, v.normal.y, v.normal.z, 1};
    const d3d8shader::VertexOutput out = run.Run("TOONSHADE.TXT");
    const V3 n = scene.WorldNormal(v.normal);
    // The unit direction from the vertex's world position towards the camera.
    const V3 e = Normalized(scene.camera - scene.WorldPosition(v.position));
    const std::string what = "vertex " + std::to_string(v.u);
    ExpectNear(out.position, Transform(v.position, scene.wvp), 4, what);
    // Texture coordinate u is n · l; v is fixed at 0.5.
    ExpectNear(out.texcoords[0], {Dot(n, scene.light), 0.5f, 0, 1}, 4, what);
    ExpectNear(out.texcoords[1], {Dot(n, e), 0.5f, 0, 1}, 4, what);
  }
}

// Skinned sources: four influences, each bone's three rows from c20 + 3 b.
struct Skin {
  std::array<D3DXMATRIX, 3> bones{SomeMatrix(0.4f, {1, 0, 0}, 1), SomeMatrix(-1.1f, {0, 2, -1}, 0.9f),
                                  SomeMatrix(2.0f, {-0.5f, 0.5f, 3}, 1.1f)};
  // Bone b's transpose puts its first three columns in c20 + 3b to c22 + 3b: bone 0 in c20–c22,
  // bone 1 in c23–c25, bone 2 in c26–c28.
  void Load(VertexRun& run) const {
    for (size_t b = 0; b < bones.size(); ++b) {
      D3DXMATRIX t;
      D3DXMatrixTranspose(&t, &bones[b]);
      run.Rows(20 + 3 * int(b), t, 3);
    }
  }
  // Blended position (w = 1) and normal over (weight, bone) pairs.
  std::pair<V3, V3> Blend(const MeshVertex& v, const std::array<std::pair<float, int>, 4>& influences) const {
    V3 p{0, 0, 0}, n{0, 0, 0};
    for (auto [w, b] : influences) {
      const D3DXMATRIX& m = bones[size_t(b)];
      const Vec4 moved = Transform(v.position, m);
      const V3 turned{Dot(v.normal, {m.m[0][0], m.m[1][0], m.m[2][0]}), Dot(v.normal, {m.m[0][1], m.m[1][1], m.m[2][1]}),
                      Dot(v.normal, {m.m[0][2], m.m[1][2], m.m[2][2]})};
      p = p + V3{moved[0], moved[1], moved[2]} * w;
      n = n + turned * w;
    }
    return {p, n};
  }
};

TEST(FilterPrograms, SkinnedProgramsBlendFourInfluences) {
  const Scene scene;
  const Skin skin;
  // Each vertex's weights total 1. The first uses bone 0 alone. The second names bone 1 twice, so
  // their weights add. The third gives its fourth influence weight 0.
  const std::array<std::array<std::pair<float, int>, 4>, 3> influences = {{
      {{{1, 0}, {0, 1}, {0, 2}, {0, 0}}},
      {{{0.5f, 1}, {0.25f, 2}, {0.125f, 0}, {0.125f, 1}}},
      {{{0.2f, 2}, {0.3f, 0}, {0.5f, 1}, {0, 2}}},
  }};
  VertexRun run;
  scene.Load(run);
  skin.Load(run);
  const V3 bend{0.05f, 0.1f, -0.02f};
  // The fur constants are set once for all three vertices: offset 0.02 and alpha 0.5.
  run.Constant(15, {0.02f, 0.5f, 0, 0});
  run.Constant(16, {bend.x, bend.y, bend.z, 0});
  for (size_t i = 0; i < std::size(kVertices); ++i) {
    const MeshVertex& v = kVertices[i];
    run.inputs[0] = {v.position.x, v.position.y, v.position.z, 1};
    run.inputs[1] = {v.normal.x, v.normal.y, v.normal.z, 1};
    Vec4 weights{}, registers{};
    for (size_t k = 0; k < 4; ++k) {
      weights[k] = influences[i][k].first;
      // Each influence is passed as its first register number, stored as a float. For example,
      // bone 2 is 26.
      registers[k] = float(20 + 3 * influences[i][k].second);
    }
    // The skinned input layout is v2 weights, v3 register numbers, v4 texture coordinate. The
    // unskinned layout had the coordinate in v2.
    run.inputs[2] = weights;
    run.inputs[3] = registers;
    run.inputs[4] = {v.u, v.v, 0, 1};
    const auto [p, blendedNormal] = skin.Blend(v, influences[i]);
    const std::string what = "vertex " + std::to_string(i);

    const d3d8shader::VertexOutput fur = run.Run("FUREFFECTSKIN.TXT");
    // The skinned fur expectations use the blended normal only normalised, with no inverse-world
    // step. Lighting and the push both use this unit normal.
    const V3 n = Normalized(blendedNormal);
    ExpectNear(fur.position, Transform(p + n * 0.02f + bend, scene.wvp), 4, "fur " + what);
    ExpectNear(fur.texcoords[0], {v.u, v.v, 0, 1}, 4, "fur " + what);
    const float lit = Dot(n, scene.light);
    ExpectNear(fur.colors[0], {lit, lit, lit, 0.5f}, 4, "fur " + what);

    const d3d8shader::VertexOutput toon = run.Run("TOONSHADESKINNED.QZV");
    // Skinned toon uses the world-normal contract on the blended normal, as the unskinned toon
    // does.
    const V3 worldNormal = scene.WorldNormal(blendedNormal);
    const V3 e = Normalized(scene.camera - scene.WorldPosition(p));
    ExpectNear(toon.position, Transform(p, scene.wvp), 4, "toon " + what);
    ExpectNear(toon.texcoords[0], {Dot(worldNormal, scene.light), 0.5f, 0, 1}, 4, "toon " + what);
    ExpectNear(toon.texcoords[1], {Dot(worldNormal, e), 0.5f, 0, 1}, 4, "toon " + what);
  }
}

// ---- pixel programs on the device --------------------------------------------

constexpr UINT kSize = 16;

struct Texel {
  float r, g, b, a;
};
using Image = std::vector<D3DCOLOR>;

// Clamps the coordinates to the edge, matching D3DTADDRESS_CLAMP, and splits A8R8G8B8 into
// fractions of 255. For example, 0xFF808080 gives r = g = b ≈ 0.502 and a = 1.
Texel At(const Image& image, int x, int y) {
  x = std::clamp(x, 0, int(kSize) - 1), y = std::clamp(y, 0, int(kSize) - 1);
  const D3DCOLOR c = image[size_t(y) * kSize + size_t(x)];
  return {float((c >> 16) & 255) / 255, float((c >> 8) & 255) / 255, float(c & 255) / 255, float(c >> 24) / 255};
}

// A deterministic image with every level of contrast: hashed colours on a
// few flat blocks.
Image KnownImage() {
  Image image(kSize * kSize);
  for (UINT y = 0; y < kSize; ++y)
    for (UINT x = 0; x < kSize; ++x) {
      uint32_t h = (x * 73856093u) ^ (y * 19349663u);
      h = (h ^ (h >> 13)) * 0x5bd1e995u;
      h ^= h >> 15;
      // The 6 x 6 grey block and the 4 x 4 white block do not overlap. Every other texel keeps its
      // hashed bytes, alpha included.
      if (x >= 10 && y >= 10) h = 0xFF808080u;  // a flat block
      if (x < 4 && y < 4) h = 0xFFFFFFFFu;
      image[size_t(y) * kSize + x] = h;
    }
  return image;
}

// Draws the quad over a kSize x kSize target with FilterBlit.qzv and the
// pixel program, the four stages sampling `image` at whole-texel offsets, point
// filtered, and reads the target back.
std::vector<uint32_t> DrawFiltered(const std::string& pixelProgram, const Image& image,
                                   const std::array<std::array<int, 2>, 4>& offsets,
                                   const std::vector<std::pair<int, Vec4>>& pixelConstants = {}) {
  TestDevice t(kSize, kSize);
  IDirect3DDevice8* d = t.device;
  IDirect3DTexture8* source = nullptr;
  IDirect3DTexture8* target = nullptr;
  // The source is a managed texture that can be locked. The target is a render-target texture in
  // the default pool.
  EXPECT_EQ(d->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &source), D3D_OK);
  EXPECT_EQ(d->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target), D3D_OK);
  // Returning empty makes each caller's size assertion fail instead of drawing with null textures.
  if (!source || !target) return {};
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(source->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < kSize; ++y)
    std::copy_n(&image[y * kSize], kSize, reinterpret_cast<D3DCOLOR*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch));
  source->UnlockRect(0);

  IDirect3DSurface8* level = nullptr;
  target->GetSurfaceLevel(0, &level);
  EXPECT_EQ(d->SetRenderTarget(level, nullptr), D3D_OK);
  // An opaque red clear: any pixel the quad fails to cover shows up as red.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);

  // Stream 0 holds a float3 position in v0 and a float2 coordinate in v1. That is 5 floats, the
  // 20-byte stride given to DrawPrimitiveUP.
  DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT2), D3DVSD_END()};
  const std::vector<DWORD> vs = Assemble("FILTERBLIT.QZV"), ps = Assemble(pixelProgram, D3DXASM_SKIPVALIDATION);
  DWORD vsHandle = 0, psHandle = 0;
  EXPECT_EQ(d->CreateVertexShader(decl, vs.data(), &vsHandle, 0), D3D_OK);
  EXPECT_EQ(d->CreatePixelShader(ps.data(), &psHandle), D3D_OK);
  // Clip-space corners straight through; texel centres at the pixel centres.
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetVertexShaderConstant(0, &identity, 4);
  // With the D3D8 rasterizer's pixel centres at whole screen coordinates, pixel x samples u = x/16
  // + 1/32. For pixel 3 this is 3.5/16, the centre of texel 3.
  const float half = 0.5f / kSize;
  for (int stage = 0; stage < 4; ++stage) {
    // Whole-texel offsets in texture units: an offset of 1 is 1/16 = 0.0625.
    const float o[4] = {float(offsets[size_t(stage)][0]) / kSize, float(offsets[size_t(stage)][1]) / kSize, 0, 0};
    // Only set 0 of each stage is loaded (c8, c13, c18, c23), and c4 = 0 below selects it.
    d->SetVertexShaderConstant(DWORD(8 + 5 * stage), o, 1);
    d->SetTexture(DWORD(stage), source);
    d->SetTextureStageState(DWORD(stage), D3DTSS_MINFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(DWORD(stage), D3DTSS_MAGFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(DWORD(stage), D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(DWORD(stage), D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
  }
  const float set0[4] = {0, 0, 0, 0};
  d->SetVertexShaderConstant(4, set0, 1);
  for (auto& [reg, value] : pixelConstants) d->SetPixelShaderConstant(DWORD(reg), value.data(), 1);
  // Rows are x, y, z, u, v. The top edge (y = 1) takes v = half, so image row 0 lands on the top
  // row of the target.
  const float quad[4][5] = {{-1, -1, 0, half, 1 + half}, {1, -1, 0, 1 + half, 1 + half}, {1, 1, 0, 1 + half, half}, {-1, 1, 0, half, half}};
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetVertexShader(vsHandle);
  d->SetPixelShader(psHandle);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, 20), D3D_OK);
  std::vector<uint32_t> pixels;
  UINT w = 0, h = 0;
  EXPECT_TRUE(ZelvoD3D8ReadBack(d, pixels, w, h));
  // The shader and textures are unbound before they are deleted or released. The back buffer
  // becomes the render target again before the target texture is released.
  d->SetPixelShader(0);
  for (int stage = 0; stage < 4; ++stage) d->SetTexture(DWORD(stage), nullptr);
  d->DeletePixelShader(psHandle);
  d->DeleteVertexShader(vsHandle);
  level->Release();
  IDirect3DSurface8* back = nullptr;
  d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back);
  d->SetRenderTarget(back, nullptr);
  back->Release();
  target->Release();
  source->Release();
  return pixels;
}

// Defaults to [-1, 1], which the edge filter applies after each arithmetic step.
float Clamp(float v, float lo = -1, float hi = 1) { return std::clamp(v, lo, hi); }
// The weights total 1, so white gives 1.
float Luminance(Texel t) { return t.r * 0.3f + t.g * 0.59f + t.b * 0.11f; }

// The CPU filter of a program for one pixel, from its four samples.
using CpuFilter = std::function<Texel(const std::array<Texel, 4>&)>;

// a and c are the two diagonal luminance differences, scaled by 4 and clamped. For example,
// lum(s0) = 0.6 and lum(s2) = 0.5 give a = 0.4; factor 4 makes 0.64; with c = 0 the colour is
// 0.36. Flat areas give 1, which is white.
Texel Edge(const std::array<Texel, 4>& s, float factor, bool sensitive) {
  const float a = Clamp(4 * Luminance(s[0]) - 4 * Luminance(s[2]));
  const float c = Clamp(4 * Luminance(s[1]) - 4 * Luminance(s[3]));
  const float a2 = Clamp(factor * a * a), c2 = Clamp(factor * c * c);
  const float colour = Clamp(1 - c2 - a2, 0, 1);
  if (!sensitive) return {colour, colour, colour, colour};
  // The sensitive variant scales the colour by twice the luminance of s[3] for rgb and of s[2] for
  // alpha.
  const float rgb = Clamp(colour * 2 * Luminance(s[3]), 0, 1), alpha = Clamp(colour * 2 * Luminance(s[2]), 0, 1);
  return {rgb, rgb, rgb, alpha};
}

TEST(FilterPrograms, PixelProgramsMatchTheirCpuFilters) {
  const Image image = KnownImage();
  struct Case {
    const char* program;
    std::array<std::array<int, 2>, 4> offsets;
    CpuFilter filter;
  };
  const std::vector<Case> cases = {
      {"BLURBLIT.QZP", {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
       [](const std::array<Texel, 4>& s) {
         return Texel{(s[0].r + s[1].r + s[2].r + s[3].r) / 4, (s[0].g + s[1].g + s[2].g + s[3].g) / 4,
                      (s[0].b + s[1].b + s[2].b + s[3].b) / 4, (s[0].a + s[1].a + s[2].a + s[3].a) / 4};
       }},
      {"SHARPENBLIT.QZP", {{{0, 0}, {0, -1}, {1, 1}, {-1, 1}}},
       [](const std::array<Texel, 4>& s) {
         // On a flat area, 4c − 3c = c, so sharpening leaves it unchanged.
         auto f = [](float c, float n1, float n2, float n3) { return Clamp(4 * c - n1 - n2 - n3, 0, 1); };
         return Texel{f(s[0].r, s[1].r, s[2].r, s[3].r), f(s[0].g, s[1].g, s[2].g, s[3].g), f(s[0].b, s[1].b, s[2].b, s[3].b),
                      f(s[0].a, s[1].a, s[2].a, s[3].a)};
       }},
      {"LUMINANCEBLIT.QZP", {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
       [](const std::array<Texel, 4>& s) {
         // Only stage 0's sample counts, and alpha also takes the luminance.
         const float l = Luminance(s[0]);
         return Texel{l, l, l, l};
       }},
      {"LUMINANCEDIAGEDGEBLIT.QZP", {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
       [](const std::array<Texel, 4>& s) { return Edge(s, 4, false); }},
      {"LUMINANCESENSITIVEDIAGEDGEBLIT.QZP", {{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}}},
       [](const std::array<Texel, 4>& s) { return Edge(s, 2, true); }},
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> pixels = DrawFiltered(c.program, image, c.offsets);
    ASSERT_EQ(pixels.size(), size_t(kSize * kSize)) << c.program;
    int wrong = 0;
    for (int y = 0; y < int(kSize); ++y)
      for (int x = 0; x < int(kSize); ++x) {
        std::array<Texel, 4> samples;
        // The samples use the same clamped addressing as the device.
        for (size_t k = 0; k < 4; ++k) samples[k] = At(image, x + c.offsets[k][0], y + c.offsets[k][1]);
        const Texel want = c.filter(samples);
        const uint32_t got = pixels[size_t(y) * kSize + size_t(x)];
        // For example, want 0.5 rounds to byte 128, and a device byte of 127 is off by 1, which is
        // accepted.
        auto off = [](int byte, float f) { return std::abs(byte - int(std::lround(Clamp(f, 0, 1) * 255))); };
        const int worst = std::max({off(Red(got), want.r), off(Green(got), want.g), off(Blue(got), want.b), off(Alpha(got), want.a)});
        // Every pixel more than 1 off is counted, but only the first three are described.
        if (worst > 1 && ++wrong <= 3) {
          ADD_FAILURE() << c.program << " at " << x << "," << y << ": got " << std::hex << got << std::dec << " want " << want.r
                        << " " << want.g << " " << want.b << " " << want.a;
        }
      }
    EXPECT_EQ(wrong, 0) << c.program;
  }
}

// The radial-blur pass weights the sample by the pixel constant c0.
TEST(FilterPrograms, RadialPixelWeightsTheSample) {
  const Image image = KnownImage();
  const Vec4 weight{0.75f, 0.5f, 0.25f, 0.125f};
  // Empty offsets mean every stage samples the pixel's own texel, and c0 carries one weight per
  // channel. A white texel's red channel should come out as 0.75 × 255 ≈ 191.
  const std::vector<uint32_t> pixels = DrawFiltered("RADIALPIXEL.TXT", image, {}, {{0, weight}});
  ASSERT_EQ(pixels.size(), size_t(kSize * kSize));
  int wrong = 0;
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      const Texel s = At(image, x, y);
      const uint32_t got = pixels[size_t(y) * kSize + size_t(x)];
      auto off = [](int byte, float f) { return std::abs(byte - int(std::lround(f * 255))); };
      wrong += std::max({off(Red(got), s.r * weight[0]), off(Green(got), s.g * weight[1]), off(Blue(got), s.b * weight[2]),
                         off(Alpha(got), s.a * weight[3])}) > 1;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
