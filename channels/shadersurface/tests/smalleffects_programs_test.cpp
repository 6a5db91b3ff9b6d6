// The programs of the small effects: each text assembles, and a run of each
// vertex program on the Direct3D layer's interpreter over a table of
// vertices gives what the program's header promises, worked out here with
// D3DX vector math.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ShaderTestRig.h"

namespace shader_test {
namespace {

// Runs each small effect's vertex program on the interpreter and compares the result with values
// worked out independently here using D3DX matrix and vector math. SmallEffectPrograms gives out a
// VertexProgram that holds a program text and its constant table. A test fills the table with Set,
// SetTransposed and SetRows, then calls Run once per vertex. Scene builds one fixed world, view
// and projection, and it derives the clip position, world normal and world position that every
// expectation is built from. ExpectNear compares the chosen components with a tolerance that grows
// with the size of the expected value.
Vec4 V4(const D3DXVECTOR3& v, float w) { return {v.x, v.y, v.z, w}; }
Vec4 V4(const D3DXVECTOR4& v) { return {v.x, v.y, v.z, v.w}; }
// v is taken by value, so the in-place D3DX normalisation changes only the copy that is returned.
D3DXVECTOR3 Normalized(D3DXVECTOR3 v) {
  D3DXVec3Normalize(&v, &v);
  return v;
}

// Fixture that reaches the rig's program texts and interpreter through ShaderRig.
class SmallEffectPrograms : public ShaderRig {
 public:
  // One vertex program with its constants, run vertex by vertex.
  struct VertexProgram {
    std::string text;
    Constants constants;

    // A later Set on the same register replaces the earlier value. The halo loop depends on this
    // when it changes c15 for each distance without rebuilding the program.
    void Set(int reg, Vec4 value) { constants[reg] = value; }
    // The tests put worldViewProjection here at c0 (halo, membrane, displacement) and at c2
    // (bump).
    void SetTransposed(int reg, const D3DXMATRIX& m) { PutTransposed(constants, reg, m); }
    // rows limits how much of m is written. Bump passes 3 for both world at c6 and
    // worldViewTransposed at c9, and SetCommon passes 4.
    void SetRows(int reg, const D3DXMATRIX& m, int rows) { PutRows(constants, reg, m, rows); }
    // The single input set is wrapped in a list for the interpreter. When it returns no output, a
    // default VertexOutput comes back, so the failure shows up as mismatched values instead of an
    // out-of-range read.
    VertexOutput Run(const VertexInputs& inputs) const {
      const std::vector<VertexOutput> out = RunVertexProgram(text, {inputs}, constants);
      return out.empty() ? VertexOutput{} : out.front();
    }
  };
 protected:
  // Each program starts with an empty constant table, so every register a test relies on must be
  // set explicitly.
  VertexProgram Program(const char* name) { return {ProgramText(name), {}}; }
};
using VertexProgram = SmallEffectPrograms::VertexProgram;

// Bit i of mask selects component i, and the default 0xF checks all four. The tolerance is 2e-4
// times max(1, |want|): want 0.3 allows 2e-4, and want 50 allows 0.01. A failure is labelled with
// the register and component, for example "oPos.y".
void ExpectNear(const Vec4& got, const Vec4& want, const char* what, int mask = 0xF) {
  for (int i = 0; i < 4; ++i) {
    if (mask & (1 << i)) {
      EXPECT_NEAR(got[i], want[i], 2e-4f * std::max(1.0f, std::fabs(want[i]))) << what << "." << "xyzw"[i];
    }
  }
}

// A moved and turned object seen by a camera off its axes.
struct Scene {
  D3DXMATRIX world, view, projection, worldViewProjection, inverseWorld, inverseView;
  D3DXVECTOR3 camera{2, 3, -6};
  // The matrices depend only on the constants below, so every test sees the same scene.
  Scene() {
    D3DXMATRIX turn, move, scale;
    D3DXMatrixRotationY(&turn, 0.6f);
    D3DXMatrixScaling(&scale, 1.5f, 1, 0.5f);
    D3DXMatrixTranslation(&move, 1, -2, 3);
    // D3DX uses row vectors, so world = scale × turn × move: a point is scaled by (1.5, 1, 0.5),
    // then rotated 0.6 rad about Y, then moved by (1, -2, 3).
    D3DXMatrixMultiply(&world, &scale, &turn);
    D3DXMatrixMultiply(&world, &world, &move);
    const D3DXVECTOR3 at(0, 0, 0), up(0, 1, 0);
    // The camera at (2, 3, -6) looks at the origin with Y up. Because it sits off every axis, no
    // component of an expectation drops to zero by accident.
    D3DXMatrixLookAtLH(&view, &camera, &at, &up);
    // Field of view 0.8 rad, aspect 4:3, near plane 0.5, far plane 100.
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 4.0f / 3, 0.5f, 100);
    // The product follows the order in which a vertex is transformed: world, then view, then
    // projection.
    D3DXMatrixMultiply(&worldViewProjection, &world, &view);
    D3DXMatrixMultiply(&worldViewProjection, &worldViewProjection, &projection);
    D3DXMatrixInverse(&inverseWorld, nullptr, &world);
    D3DXMatrixInverse(&inverseView, nullptr, &view);
  }
  Vec4 ClipPosition(const D3DXVECTOR3& p) const {
    D3DXVECTOR4 out;
    // D3DXVec3Transform treats p as w = 1 and keeps the resulting w without dividing, so the
    // output is homogeneous clip space, comparable with oPos.
    D3DXVec3Transform(&out, &p, &worldViewProjection);
    return V4(out);
  }
  // A normal goes through the inverse transpose of world so it stays perpendicular under the
  // non-uniform scale. The result is normalised, so the length of the input normal does not matter
  // here.
  D3DXVECTOR3 WorldNormal(const D3DXVECTOR3& n) const {
    D3DXMATRIX inverseTranspose;
    D3DXMatrixTranspose(&inverseTranspose, &inverseWorld);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &n, &inverseTranspose);
    return Normalized(out);
  }
  D3DXVECTOR3 WorldPosition(const D3DXVECTOR3& p) const {
    D3DXVECTOR3 out;
    // TransformCoord divides by w, which is 1 for the affine world matrix, so this is the plain
    // world position.
    D3DXVec3TransformCoord(&out, &p, &world);
    return out;
  }
  // The constants the membrane, halo and dynamic hair effects set.
  void SetCommon(VertexProgram& program) const {
    program.SetTransposed(0, worldViewProjection);
    program.SetRows(5, inverseWorld, 4);
    program.Set(9, {0, 0.5f, 1, -1});
    program.Set(10, V4(camera, 1));
    program.SetRows(11, world, 4);
  }
};

struct Vertex {
  D3DXVECTOR3 position, normal;
};
// Two of the normals are far from unit length (2 and about 3), and one is tilted. This separates
// programs that normalise the normal from programs that use it as given.
const Vertex kVertices[] = {
    {{0, 0, 0}, {0, 0, -1}},
    {{1, 0.5f, -0.25f}, {2, 0, 0}},
    {{-0.5f, 1, 0.75f}, {0.3f, 0.8f, -0.5f}},
    {{0.2f, -1, 0.4f}, {0, -3, 0.1f}},
};

// The first token of each assembled text must be the version it declares, and the whole token
// stream must parse back.
TEST_F(SmallEffectPrograms, EveryTextAssemblesToItsVersion) {
  struct Case {
    const char* name;
    DWORD version;
    DWORD flags;
  };
  // The vertex texts are assembled with D3DXASM_DEBUG and the pixel text with no flags.
  const Case cases[] = {
      {"BUMPEFFECT.TXT", D3DVS_VERSION(1, 0), D3DXASM_DEBUG},
      {"BUMPPIXEL.TXT", D3DPS_VERSION(1, 0), 0},
      {"MEMBRANE.TXT", D3DVS_VERSION(1, 0), D3DXASM_DEBUG},
      {"HALO.TXT", D3DVS_VERSION(1, 0), D3DXASM_DEBUG},
      {"DISPLACEMENTMAP.TXT", D3DVS_VERSION(1, 1), D3DXASM_DEBUG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ProgramText(c.name);
    ASSERT_FALSE(text.empty());
    const std::vector<DWORD> tokens = Assemble(text, c.flags);
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0], c.version);
    d3d8shader::ShaderProgram program;
    std::string error;
    // error receives the reader's message, which is printed only if the parse fails.
    EXPECT_TRUE(d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, &error)) << error;
  }
}

TEST_F(SmallEffectPrograms, HaloInflatesAlongTheNormalAndFadesByTheAngleToTheEye) {
  const Scene scene;
  VertexProgram halo = Program("HALO.TXT");
  scene.SetCommon(halo);
  // The three distances move the halo outward, leave it in place, and pull it inward.
  for (float distance : {0.5f, 0.0f, -0.2f}) {
    halo.Set(15, {distance, 0, 0, 0});
    halo.Set(16, {0.9f, 0.8f, 0.7f, 0});
    for (const Vertex& v : kVertices) {
      SCOPED_TRACE(testing::Message() << distance << " at " << v.position.x << ", " << v.position.y);
      // The normal as it is (not normalised) moves the position.
      const D3DXVECTOR3 inflated = v.position + v.normal * distance;
      const VertexOutput out = halo.Run({{0, V4(v.position, 1)}, {1, V4(v.normal, 1)}});
      ExpectNear(out.position, scene.ClipPosition(inflated), "oPos");
      // The eye vector starts from the inflated world position, not the original one.
      const D3DXVECTOR3 eye = Normalized(scene.camera - scene.WorldPosition(inflated));
      const D3DXVECTOR3 normal = scene.WorldNormal(v.normal);
      // The dot product is not clamped. A normal facing away from the camera must give a negative
      // alpha exactly as computed.
      const float alpha = D3DXVec3Dot(&eye, &normal);
      // The colour's rgb comes straight from c16. The w of 0 that was set there must not reach
      // alpha.
      ExpectNear(out.colors[0], {0.9f, 0.8f, 0.7f, alpha}, "oD0");
    }
  }
}

TEST_F(SmallEffectPrograms, MembraneLooksUpByTheAngleBetweenEyeAndNormalPlusTheOffset) {
  const Scene scene;
  VertexProgram membrane = Program("MEMBRANE.TXT");
  scene.SetCommon(membrane);
  for (float offset : {0.0f, 0.25f}) {
    // Only c20.x is the offset. The 7s in yzw must not appear in oT0, whose yzw are expected to be
    // 0, 0, 1.
    membrane.Set(20, {offset, 7, 7, 7});
    for (const Vertex& v : kVertices) {
      SCOPED_TRACE(testing::Message() << offset << " at " << v.position.x << ", " << v.position.y);
      // The normal comes in v3 (v1 is not read), v7 holds the unused u.
      const VertexOutput out =
          membrane.Run({{0, V4(v.position, 1)}, {1, {9, 9, 9, 9}}, {3, V4(v.normal, 1)}, {7, {0.3f, 0, 0, 1}}});
      ExpectNear(out.position, scene.ClipPosition(v.position), "oPos");
      const D3DXVECTOR3 eye = Normalized(scene.camera - scene.WorldPosition(v.position));
      const D3DXVECTOR3 normal = scene.WorldNormal(v.normal);
      // oT0.x is the cosine between the eye and the world normal, shifted by the offset.
      ExpectNear(out.texcoords[0], {D3DXVec3Dot(&eye, &normal) + offset, 0, 0, 1}, "oT0");
      ExpectNear(out.texcoords[1], {0, 0, 0, 1}, "oT1");
    }
  }
}

TEST_F(SmallEffectPrograms, DisplacementGivesTheFresnelTermAndTheReflectionVector) {
  const Scene scene;
  VertexProgram displacement = Program("DISPLACEMENTMAP.TXT");
  displacement.SetTransposed(0, scene.worldViewProjection);
  // The camera goes into c12 with w = 0.
  displacement.Set(12, V4(scene.camera, 0));
  displacement.Set(18, {0, 0.5f, 1, 2});
  for (const Vertex& v : kVertices) {
    SCOPED_TRACE(testing::Message() << v.position.x << ", " << v.position.y);
    const Vec4 uv{0.25f, 0.75f, 0, 1};
    const VertexOutput out =
        displacement.Run({{0, V4(v.position, 1)}, {1, V4(v.normal, 1)}, {2, uv}, {3, {0.5f, 0.5f, 0, 1}}});
    ExpectNear(out.position, scene.ClipPosition(v.position), "oPos");
    ExpectNear(out.texcoords[0], uv, "oT0");
    // Object-space normal, eye vector to the camera from the untransformed position.
    const D3DXVECTOR3 n = Normalized(v.normal);
    const D3DXVECTOR3 e = Normalized(scene.camera - v.position);
    const float en = D3DXVec3Dot(&e, &n);
    // Fresnel term (1 − e·n)²: for example, e·n = 0.6 gives 0.16, repeated in all four channels of
    // oD0.
    const float fresnel = (1 - en) * (1 - en);
    ExpectNear(out.colors[0], {fresnel, fresnel, fresnel, fresnel}, "oD0");
    // Reflection of e about the unit normal n: 2(e·n)n − e.
    const D3DXVECTOR3 reflection = n * (2 * en) - e;
    ExpectNear(out.texcoords[1], V4(reflection, 1), "oT1");
    // The reflection keeps the angle: as long as the eye vector.
    EXPECT_NEAR(D3DXVec3Length(&reflection), 1, 1e-5f);
  }
}

TEST_F(SmallEffectPrograms, BumpCarriesTheTangentSpaceRowsAndTheEyeVector) {
  const Scene scene;
  VertexProgram bump = Program("BUMPEFFECT.TXT");
  D3DXMATRIX worldView, worldViewTransposed;
  D3DXMatrixMultiply(&worldView, &scene.world, &scene.view);
  D3DXMatrixTranspose(&worldViewTransposed, &worldView);
  // Row 2 of the inverse view is the view's z axis in world space, which is the camera's forward
  // direction.
  const D3DXVECTOR3 direction = Normalized({scene.inverseView.m[2][0], scene.inverseView.m[2][1], scene.inverseView.m[2][2]});
  // c1 is all ones and is expected to come out unchanged as oD0.
  bump.Set(0, {0, 0, 0, 0});
  bump.Set(1, {1, 1, 1, 1});
  bump.SetTransposed(2, scene.worldViewProjection);
  bump.SetRows(6, scene.world, 3);
  bump.SetRows(9, worldViewTransposed, 3);
  bump.Set(12, V4(direction, 0));
  struct Basis {
    D3DXVECTOR3 tangent, binormal;
  };
  // The three bases are a unit pair, a perpendicular pair with lengths 2 and 3, and a
  // non-perpendicular pair. The last one shows the normal comes from the cross product of the
  // normalised vectors, not from v1.
  const Basis bases[] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 2}, {0, 3, 0}}, {{1, 1, 0}, {-0.5f, 0.5f, 1}}};
  for (float scale : {0.25f, 1.0f}) {
    // Only c13.w carries the scale.
    bump.Set(13, {0, 0, 0, scale});
    for (const Vertex& v : kVertices) {
      for (const Basis& basis : bases) {
        SCOPED_TRACE(testing::Message() << scale << " at " << v.position.x << ", " << v.position.y << " tangent "
                                        << basis.tangent.x << basis.tangent.y << basis.tangent.z);
        const Vec4 uv{0.125f, 0.5f, 0, 1};
        const VertexOutput out =
            bump.Run({{0, V4(v.position, 1)}, {1, V4(v.normal, 1)}, {2, {9, 9, 9, 9}}, {3, uv},
                      {4, {9, 9, 9, 9}}, {5, V4(basis.tangent, 1)}, {6, V4(basis.binormal, 1)}});
        ExpectNear(out.position, scene.ClipPosition(v.position), "oPos");
        ExpectNear(out.texcoords[0], uv, "oT0");
        ExpectNear(out.colors[0], {1, 1, 1, 1}, "oD0");
        // The expectation normalises the tangent and binormal, crosses them, and normalises the
        // result. Only s and t are then scaled, so the normal column keeps unit length.
        D3DXVECTOR3 s = Normalized(basis.tangent), t = Normalized(basis.binormal), n;
        D3DXVec3Cross(&n, &s, &t);
        n = Normalized(n);
        s *= scale;
        t *= scale;
        // The position is dotted with the first three entries of each world row, not with the
        // columns a D3DX transform would use, and world's translation is left out.
        const D3DXVECTOR3 rowPosition(D3DXVec3Dot(&v.position, reinterpret_cast<const D3DXVECTOR3*>(scene.world.m[0])),
                                      D3DXVec3Dot(&v.position, reinterpret_cast<const D3DXVECTOR3*>(scene.world.m[1])),
                                      D3DXVec3Dot(&v.position, reinterpret_cast<const D3DXVECTOR3*>(scene.world.m[2])));
        const D3DXVECTOR3 eye = direction - rowPosition;
        for (int r = 0; r < 3; ++r) {
          const auto* row = reinterpret_cast<const D3DXVECTOR3*>(worldViewTransposed.m[r]);
          // For row r, xyz are s, t and n dotted with row r of worldViewTransposed, which is
          // column r of worldView. w is component r of the eye vector. Together oT1 to oT3 carry
          // the basis taken into view space, plus the eye vector.
          const Vec4 want{D3DXVec3Dot(&s, row), D3DXVec3Dot(&t, row), D3DXVec3Dot(&n, row), (&eye.x)[r]};
          ExpectNear(out.texcoords[size_t(1 + r)], want, r == 0 ? "oT1" : r == 1 ? "oT2" : "oT3");
        }
      }
    }
  }
}

}  // namespace
}  // namespace shader_test
