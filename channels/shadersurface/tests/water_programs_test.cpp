// The water simulation's and the Dot3 bump's program texts: each assembles,
// and each simulation pass, drawn on a small known field through the quad
// program and the sampling offsets, gives what the same computation gives
// here, within 8-bit rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "WaterMath.h"
#include "assemble.h"
#include "d3dx8core.h"
#include "test_device.h"

namespace {

// Reads the whole program file from ZELVO_PROGRAMS_DIR as bytes. A file that cannot be opened
// gives an empty text, which Assemble then reports as a failure.
std::string ProgramText(const std::string& name) {
  std::ifstream in(std::string(ZELVO_PROGRAMS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Assembled tokens, or none with a test failure carrying the assembler's messages.
std::vector<DWORD> Assemble(const std::string& name, DWORD flags) {
  // Every failure raised while assembling, including the assembler's own messages, carries the
  // program's name.
  SCOPED_TRACE(name);
  const std::string text = ProgramText(name);
  EXPECT_FALSE(text.empty()) << name;
  return AssembleShader(text, flags);
}

// The first token of an assembled program is its version token, so each text must declare the
// vertex or pixel version listed for it here.
TEST(WaterPrograms, EveryTextAssemblesWithValidation) {
  struct Case {
    const char* name;
    DWORD version;
  };
  const Case cases[] = {
      {"BLINREFLECT2.TXT", D3DVS_VERSION(1, 0)},
      {"TEXCOORDOFFSET.TXT", D3DVS_VERSION(1, 1)},
      {"DOT3_DIRECTIONAL.QZV", D3DVS_VERSION(1, 0)},
      {"DOT3_DIRECTIONALSKIN.QZV", D3DVS_VERSION(1, 1)},
      {"EQUALWEIGHTCOMBINE_POSTMULT2.QZP", D3DPS_VERSION(1, 1)},
      {"NEIGHBORFORCECALC2.QZP", D3DPS_VERSION(1, 1)},
      {"QZFORCECALC22.QZP", D3DPS_VERSION(1, 1)},
      {"APPLYFORCESHADER2.QZP", D3DPS_VERSION(1, 1)},
      {"APPLYVELOCITYSHADER2.QZP", D3DPS_VERSION(1, 1)},
      {"NORMALMAPCREATE2_SCALE2.QZP", D3DPS_VERSION(1, 1)},
      {"PS_DOT3.QZP", D3DPS_VERSION(1, 1)},
  };
  for (const Case& c : cases) {
    const std::vector<DWORD> tokens = Assemble(c.name, 0);
    ASSERT_FALSE(tokens.empty()) << c.name;
    EXPECT_EQ(tokens.front(), c.version) << c.name;
  }
}

// ---- the simulation passes on an 8 x 8 field ----------------------------------

constexpr int kSize = 8;
using Field = std::vector<float>;  // one grey value a texel, row by row

// Holds each intermediate of the expected computations to [-1, 1], step by step as the passes are
// written.
float Clamp(float v) { return std::clamp(v, -1.0f, 1.0f); }
// Turns a channel value into the byte a target stores, clamped to [0, 1] and rounded: 0.5 gives
// 127.5, which rounds to 128.
int Byte(float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// A field of bytes between 90 and 166, a stand-in for heights around rest.
Field MakeField(unsigned seed) {
  // A linear congruential step per texel, using the high bits modulo 77, so bytes run 90..166. For
  // seed 1 the first step gives 1103527590; shifted right by 16 that is 16838, and 16838 % 77 =
  // 52, so the first texel is 142 / 255.
  Field f(kSize * kSize);
  for (float& v : f) {
    seed = seed * 1103515245u + 12345u;
    v = float(90 + (seed >> 16) % 77) / 255.0f;
  }
  return f;
}

// Bilinear sample with wrap at (u, v), the texels' centres at (i + 0.5) / size.
float Sample(const Field& f, float u, float v) {
  // Moves to texel index space, where texel i's centre is at i. For example u = 0 gives x = -0.5,
  // so x0 = -1 and fx = 0.5: an even mix of texel 7 and texel 0 through the wrap.
  const float x = u * kSize - 0.5f, y = v * kSize - 0.5f;
  const float x0 = std::floor(x), y0 = std::floor(y);
  const float fx = x - x0, fy = y - y0;
  // The double modulo keeps negative indices in 0..7, so -1 becomes 7, as WRAP addressing does on
  // the device.
  auto at = [&](int i, int j) { return f[size_t(((j % kSize + kSize) % kSize) * kSize + (i % kSize + kSize) % kSize)]; };
  const int i = int(x0), j = int(y0);
  return (at(i, j) * (1 - fx) + at(i + 1, j) * fx) * (1 - fy) + (at(i, j + 1) * (1 - fx) + at(i + 1, j + 1) * fx) * fy;
}

// One value per texture stage; stages a pass does not use stay zero.
struct Samples {
  float t[4];
};

// Runs one pass on the device and computes the same samples here. Both sides read the one offsets
// table: Run passes it to the vertex program and At reads it directly.
class PassRig {
 public:
  // The declaration's position (three floats) and texture coordinate (two floats) match the
  // five-float vertices that Run draws.
  PassRig() {
    d = t.device;
    const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(1, D3DVSDT_FLOAT2),
                                     D3DVSD_END()};
    const std::vector<DWORD> code = Assemble("TEXCOORDOFFSET.TXT", 1);
    EXPECT_EQ(d->CreateVertexShader(decl.data(), code.data(), &vs, 0), D3D_OK);
    EXPECT_EQ(d->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
              D3D_OK);
    // Zeroes the table first, so any slot NeighbourOffsets does not write holds zero.
    offsets = {};
    water::NeighbourOffsets(offsets, 1.0f / kSize, 1.0f / kSize);
  }
  // Textures are unbound from every stage before they are released.
  ~PassRig() {
    for (DWORD s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
    for (IDirect3DTexture8* tex : fields) tex->Release();
    if (target) target->Release();
    if (ps) d->DeletePixelShader(ps);
    if (vs) d->DeleteVertexShader(vs);
  }

  // Stores the field's byte in red, green and blue, with opaque alpha. Pitch is in bytes, so it is
  // divided by 4 to index 32-bit texels. The texture stays owned by the rig.
  IDirect3DTexture8* Upload(const Field& f) {
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(d->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT r{};
    tex->LockRect(0, &r, nullptr, 0);
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i) {
        const uint32_t b = uint32_t(Byte(f[size_t(j * kSize + i)]));
        static_cast<uint32_t*>(r.pBits)[j * r.Pitch / 4 + i] = 0xFF000000u | b << 16 | b << 8 | b;
      }
    tex->UnlockRect(0);
    fields.push_back(tex);
    return tex;
  }

  // Draws the quad into the target through `program` with the stages' textures
  // and offset set; the target's pixels (0xAARRGGBB) come back.
  std::vector<uint32_t> Run(const char* program, const std::vector<IDirect3DTexture8*>& stages, int set,
                            const std::vector<std::pair<DWORD, D3DXVECTOR4>>& constants) {
    // Each Run replaces the pixel program of the run before.
    if (ps) d->DeletePixelShader(ps);
    ps = 0;
    const std::vector<DWORD> code = Assemble(program, 2);
    EXPECT_EQ(d->CreatePixelShader(code.data(), &ps), D3D_OK) << program;
    IDirect3DSurface8* level = nullptr;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* depth = nullptr;
    // Keeps the caller's render target and depth surface, restored at the end. The references
    // these calls return are released there.
    d->GetRenderTarget(&back);
    d->GetDepthStencilSurface(&depth);
    target->GetSurfaceLevel(0, &level);
    // No depth surface is attached; depth testing is turned off below.
    EXPECT_EQ(d->SetRenderTarget(level, nullptr), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // All four stages are set, with stages past the list left empty. WRAP makes edge samples reach
    // the far side, and LINEAR filtering matches Sample's bilinear mix.
    for (DWORD s = 0; s < 4; ++s) {
      d->SetTexture(s, s < stages.size() ? stages[s] : nullptr);
      d->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP);
      d->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP);
      d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
      d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
      d->SetTextureStageState(s, D3DTSS_MIPFILTER, D3DTEXF_NONE);
      d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    }
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    const D3DXMATRIX quad = water::FullTargetTransform();
    // Constants 2 through 5 hold the four rows of the full-target transform.
    d->SetVertexShaderConstant(2, &quad, 4);
    d->SetVertexShaderConstant(water::kFirstOffsetConstant, offsets.data(), DWORD(offsets.size()));
    const D3DXVECTOR4 selected(float(set), 0, 0, 0);
    // The offset set number goes in the x of constant 50.
    d->SetVertexShaderConstant(50, &selected, 1);
    for (const auto& [reg, value] : constants) d->SetPixelShaderConstant(reg, &value, 1);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    // Position x, y, z, then u, v. v runs opposite to y, so the top edge (y = 1) samples v = 0,
    // where row 0 of the field lies.
    const float vertices[4][5] = {{-1, -1, 0, 0, 1}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}, {-1, 1, 0, 0, 0}};
    // Stride 20 is five floats per vertex.
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices, 20), D3D_OK);
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    // The read-back must report the 8-texel-wide target that was just drawn.
    EXPECT_TRUE(ZelvoD3D8ReadBack(d, pixels, w, h));
    EXPECT_EQ(w, UINT(kSize));
    d->SetPixelShader(0);
    d->SetRenderTarget(back, depth);
    level->Release();
    back->Release();
    depth->Release();
    return pixels;
  }

  // The four stages' samples of texel (i, j) with offset set `set`.
  Samples At(const std::vector<const Field*>& stages, int set, int i, int j) const {
    // Samples at i / kSize plus the stage's offset, without the half-texel centre shift. So offset
    // (0.5, 0.5) texels lands on texel i's centre exactly, while (-1, -1) lands between four
    // texels and mixes them.
    Samples s{};
    for (size_t k = 0; k < stages.size(); ++k) {
      const D3DXVECTOR4& o = offsets[size_t(water::OffsetSlot(set, int(k)))];
      s.t[k] = Sample(*stages[k], float(i) / kSize + o.x, float(j) / kSize + o.y);
    }
    return s;
  }

  // A 16 x 16 device; passes draw into the separate 8 x 8 target.
  TestDevice t{16, 16};
  IDirect3DDevice8* d = nullptr;
  DWORD vs = 0, ps = 0;
  IDirect3DTexture8* target = nullptr;
  std::vector<IDirect3DTexture8*> fields;
  water::SampleOffsets offsets{};
};

// Every texel's red, green and blue against the expected (r, g, b).
// `tolerance`: one 8-bit step, and one more for each filtered sample that
// lies between texels (the filter's own result is rounded to 8 bits).
void ExpectPass(const std::vector<uint32_t>& got, const std::function<D3DXVECTOR3(int, int)>& want,
                const char* what, int tolerance = 1) {
  ASSERT_EQ(got.size(), size_t(kSize * kSize)) << what;
  // Reports at most four wrong texels in detail, then checks the total count.
  int wrong = 0;
  for (int j = 0; j < kSize; ++j)
    for (int i = 0; i < kSize; ++i) {
      const uint32_t c = got[size_t(j * kSize + i)];
      const D3DXVECTOR3 w = want(i, j);
      const bool near = std::abs(Red(c) - Byte(w.x)) <= tolerance && std::abs(Green(c) - Byte(w.y)) <= tolerance &&
                        std::abs(Blue(c) - Byte(w.z)) <= tolerance;
      if (!near && ++wrong <= 4)
        ADD_FAILURE() << what << " texel " << i << "," << j << ": got " << Red(c) << "," << Green(c) << ","
                      << Blue(c) << " want " << Byte(w.x) << "," << Byte(w.y) << "," << Byte(w.z);
    }
  EXPECT_EQ(wrong, 0) << what;
}

D3DXVECTOR3 Grey(float v) { return D3DXVECTOR3(v, v, v); }

// Four different seeds, so that a pass reading the wrong stage's field shows up.
TEST(WaterPrograms, SimulationPassesMatchTheirComputation) {
  PassRig rig;
  const Field height = MakeField(1), partial = MakeField(2), velocity = MakeField(3), force = MakeField(4);
  IDirect3DTexture8* h = rig.Upload(height);
  IDirect3DTexture8* p = rig.Upload(partial);
  IDirect3DTexture8* v = rig.Upload(velocity);
  IDirect3DTexture8* f = rig.Upload(force);
  const float restore = 0.5f, waveSpeed = 0.25f, waterSpeed = 0.5f;
  const D3DXVECTOR4 rest(0.5f, 0.5f, 0.5f, 1.0f);

  // Offset set 0 is the texel itself: with no force the velocity pass copies.
  ExpectPass(rig.Run("APPLYFORCESHADER2.QZP", {v, h}, 0, {{0, D3DXVECTOR4(0.7f, 0.7f, 0.7f, 1)}}),
             [&](int i, int j) { return Grey(velocity[size_t(j * kSize + i)] + (0.7f * (height[size_t(j * kSize + i)] - 0.5f))); },
             "velocity, exact texels");

  // Neighbour force: the three neighbour samples' clamped differences from the centre are summed,
  // the restoring pull toward 0.5 is added, and the result is biased back by 0.5. Tolerance 4 is
  // one step plus one for each of the three samples that fall between texels.
  ExpectPass(rig.Run("NEIGHBORFORCECALC2.QZP", {h, h, h, h}, 1,
                     {{2, D3DXVECTOR4(restore, restore, restore, 1)}, {4, rest}}),
             [&](int i, int j) {
               const Samples s = rig.At({&height, &height, &height, &height}, 1, i, j);
               float r = Clamp(s.t[1] - s.t[0]);
               r = Clamp(r + Clamp(s.t[2] - s.t[0]));
               r = Clamp(r + Clamp(s.t[3] - s.t[0]));
               r = Clamp(Clamp(0.5f - s.t[0]) * restore + r);
               return Grey(r + 0.5f);
             },
             "neighbour force", 4);

  // Total force: the clamped difference of two height samples plus the partial force. Tolerance 2
  // allows for one sample between texels.
  ExpectPass(rig.Run("QZFORCECALC22.QZP", {h, h, p}, 2, {}),
             [&](int i, int j) {
               const Samples s = rig.At({&height, &height, &partial}, 2, i, j);
               return Grey(Clamp(s.t[1] - s.t[0]) + s.t[2]);
             },
             "total force", 2);

  // For example, force 0.7 with waveSpeed 0.25 adds (0.7 - 0.5) * 0.25 = 0.05 to the velocity.
  ExpectPass(rig.Run("APPLYFORCESHADER2.QZP", {v, f}, 0, {{0, D3DXVECTOR4(waveSpeed, waveSpeed, waveSpeed, 1)}}),
             [&](int i, int j) {
               const size_t k = size_t(j * kSize + i);
               return Grey(velocity[k] + (force[k] - 0.5f) * waveSpeed);
             },
             "velocity");

  // Set 0 samples texel centres exactly, so one 8-bit step is enough.
  ExpectPass(rig.Run("APPLYVELOCITYSHADER2.QZP", {h, v}, 0, {{0, D3DXVECTOR4(waterSpeed, waterSpeed, waterSpeed, 1)}}),
             [&](int i, int j) {
               const size_t k = size_t(j * kSize + i);
               return Grey(height[k] + (velocity[k] - 0.5f) * waterSpeed);
             },
             "height");

  // Overwrites the table with smoothing offsets for set 3, used only by the runs that follow.
  water::SmoothingOffsets(rig.offsets, 1.0f / kSize, 1.0f / kSize, 0.5f);
  ExpectPass(rig.Run("EQUALWEIGHTCOMBINE_POSTMULT2.QZP", {h, h, h, h}, 3, {}),
             [&](int i, int j) {
               const Samples s = rig.At({&height, &height, &height, &height}, 3, i, j);
               // The mean of four deviations from rest, rebiased by 0.5. All four of set 3's
               // samples fall between texels, hence tolerance 5.
               return Grey(((s.t[0] - 0.5f + s.t[1] - 0.5f) / 2 + (s.t[2] - 0.5f + s.t[3] - 0.5f) / 2) / 2 + 0.5f);
             },
             "smoothing", 5);

  // k goes in the x of constant 5 and the y of constant 6.
  const float k = 0.8f;
  ExpectPass(rig.Run("NORMALMAPCREATE2_SCALE2.QZP", {h, h, h, h}, 4,
                     {{5, D3DXVECTOR4(k, 0, 0, 0)}, {6, D3DXVECTOR4(0, k, 0, 0)}}),
             [&](int i, int j) {
               const Samples s = rig.At({&height, &height, &height, &height}, 4, i, j);
               const float su = Clamp(Clamp(4 * (s.t[0] - s.t[1])) * k);
               const float tv = Clamp(Clamp(4 * (s.t[3] - s.t[2])) * k);
               // Slopes centred at 0.5 in red and green, and 1 minus the squared slopes in blue.
               // Set 4's half-texel offsets land on texel centres, so the samples are exact.
               return D3DXVECTOR3(0.5f + su, 0.5f + tv, 1 - su * su - tv * tv);
             },
             "normal map");
}

// A step in height at the left edge pulls on the right edge: the passes wrap.
TEST(WaterPrograms, NeighbourForceWrapsAtTheEdges) {
  // Column 0 is raised to 0.9 while everything else rests at 0.5.
  PassRig rig;
  Field edge(kSize * kSize, 0.5f);
  for (int j = 0; j < kSize; ++j) edge[size_t(j * kSize)] = 0.9f;
  IDirect3DTexture8* h = rig.Upload(edge);
  const std::vector<uint32_t> force = rig.Run("NEIGHBORFORCECALC2.QZP", {h, h, h, h}, 1,
                                              {{2, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 1)},
                                               {4, D3DXVECTOR4(0.5f, 0.5f, 0.5f, 1)}});
  ASSERT_EQ(force.size(), size_t(kSize * kSize));
  for (int j = 0; j < kSize; ++j) {
    // Column 7's neighbour samples wrap into column 0, so its force rises above rest (128).
    EXPECT_GT(Red(force[size_t(j * kSize + kSize - 1)]), 140) << "right edge, row " << j;
    // Column 4 sees only resting heights: every difference and the restoring term are zero,
    // leaving 0.5, which is 128.
    EXPECT_NEAR(Red(force[size_t(j * kSize + 4)]), 128, 1) << "middle, row " << j;
  }
}

// Texel sizes differ in u and v, so swapped axes fail. Each expected offset is its texel count
// times the texel size.
TEST(WaterPrograms, SampleOffsetTable) {
  water::SampleOffsets o{};
  water::NeighbourOffsets(o, 0.25f, 0.5f);
  water::SmoothingOffsets(o, 0.25f, 0.5f, 0.5f);
  struct Case {
    int set, stage;
    float u, v;  // texels
  };
  const Case cases[] = {{0, 3, 0.5f, 0.5f},  {1, 0, 0.5f, 0.5f},    {1, 1, -1, -1},      {1, 2, 2, -1},
                        {1, 3, 2, 2},        {2, 1, -1, 2},         {2, 2, 0.5f, 0.5f},  {3, 0, 0.25f, 0.0f},
                        {3, 1, 1.0f, 0.25f}, {3, 2, 0.75f, 1.0f},   {3, 3, 0.0f, 0.75f}, {4, 0, -0.5f, 0.5f},
                        {4, 1, 1.5f, 0.5f},  {4, 2, 0.5f, 1.5f},    {4, 3, 0.5f, -0.5f}};
  for (const Case& c : cases) {
    const D3DXVECTOR4& got = o[size_t(water::OffsetSlot(c.set, c.stage))];
    EXPECT_FLOAT_EQ(got.x, c.u * 0.25f) << c.set << "/" << c.stage;
    EXPECT_FLOAT_EQ(got.y, c.v * 0.5f) << c.set << "/" << c.stage;
    EXPECT_EQ(got.z, 0.0f);
    EXPECT_EQ(got.w, 0.0f);
  }
  // The last slot must land in constant 27, below constant 50 where Run puts the set number.
  EXPECT_EQ(water::OffsetSlot(4, 3) + water::kFirstOffsetConstant, 27);
}

}  // namespace

namespace {

// ps_dot3.qzp: the normal map's texel (as 2 Nm - 1) dotted with the light and
// half vectors of stages 2 and 3 addresses the lighting texture; the result is
// Lt * base + Lt.a^2.
TEST(Dot3Programs, PixelProgramLooksUpTheLightingTexture) {
  TestDevice t(8, 8);
  IDirect3DDevice8* d = t.device;
  auto texture = [&](UINT w, UINT h, auto pixel) {
    IDirect3DTexture8* tex = nullptr;
    EXPECT_EQ(d->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
    D3DLOCKED_RECT r{};
    tex->LockRect(0, &r, nullptr, 0);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) static_cast<uint32_t*>(r.pBits)[y * UINT(r.Pitch) / 4 + x] = pixel(x, y);
    tex->UnlockRect(0);
    return tex;
  };
  // Base colour: red 0xC0, green 0x80, blue 0x40.
  IDirect3DTexture8* base = texture(1, 1, [](UINT, UINT) { return 0xFFC08040u; });
  IDirect3DTexture8* normal = texture(1, 1, [](UINT, UINT) { return 0xFF8080FFu; });  // (0, 0, 1)
  // Red follows u, green follows v, alpha 0.5 (specular 0.25).
  IDirect3DTexture8* lighting = texture(16, 16, [](UINT x, UINT y) { return 0x80000000u | (x * 16 + 8) << 16 | (y * 16 + 8) << 8; });
  // Stage 2 has no texture; its coordinates carry the light vector.
  IDirect3DTexture8* stages[4] = {base, normal, nullptr, lighting};
  for (DWORD s = 0; s < 4; ++s) {
    d->SetTexture(s, stages[s]);
    d->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
    d->SetTextureStageState(s, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(s, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
  }
  const std::vector<DWORD> code = Assemble("PS_DOT3.QZP", 0);
  DWORD ps = 0;
  ASSERT_EQ(d->CreatePixelShader(code.data(), &ps), D3D_OK);
  d->SetPixelShader(ps);
  d->SetRenderState(D3DRS_ZENABLE, FALSE);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  struct Vertex {
    float x, y, z, rhw;
    float t0[2], t1[2], t2[3], t3[3];
  };
  const DWORD fvf = D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE2(1) |
                    D3DFVF_TEXCOORDSIZE3(2) | D3DFVF_TEXCOORDSIZE3(3);
  struct Case {
    float l[3], h[3];  // the light and half vectors (only z meets the flat normal)
  };
  const Case cases[] = {{{0.3f, -0.2f, 0.2f}, {0.1f, 0.4f, 0.7f}}, {{0.0f, 0.0f, 0.9f}, {0.2f, 0.0f, 0.1f}}};
  for (const Case& c : cases) {
    Vertex v[4];
    // Strip order that covers the whole 8 x 8 target.
    const float xy[4][2] = {{0, 0}, {8, 0}, {0, 8}, {8, 8}};
    for (int i = 0; i < 4; ++i)
      v[i] = {xy[i][0], xy[i][1], 0.5f, 1.0f, {0.5f, 0.5f}, {0.5f, 0.5f}, {c.l[0], c.l[1], c.l[2]}, {c.h[0], c.h[1], c.h[2]}};
    d->SetVertexShader(fvf);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    const uint32_t got = t.Pixel(4, 4);
    // Byte 128 decodes to 1/255, not zero, so x and y still add a little. In the first case, u =
    // 0.2004 gives tx = 3 and red 56; w = 0.702 gives ty = 11 and green 184.
    const float nz = (255.0f / 255.0f) * 2 - 1, nxy = (128.0f / 255.0f) * 2 - 1;
    const float u = nxy * (c.l[0] + c.l[1]) + nz * c.l[2], w = nxy * (c.h[0] + c.h[1]) + nz * c.h[2];
    // Point filtering with CLAMP addressing picks texel int(u * 16), held to 0..15.
    const int tx = std::clamp(int(u * 16), 0, 15), ty = std::clamp(int(w * 16), 0, 15);
    const float lr = float(tx * 16 + 8) / 255.0f, lg = float(ty * 16 + 8) / 255.0f, la = 128.0f / 255.0f;
    // For the first case: 56/255 * 192/255 + (128/255)^2 is about 0.417, which is byte 106.
    EXPECT_NEAR(Red(got), Byte(lr * (0xC0 / 255.0f) + la * la), 2) << u;
    EXPECT_NEAR(Green(got), Byte(lg * (0x80 / 255.0f) + la * la), 2) << w;
    // The lighting texture's blue is zero, so only the alpha squared remains.
    EXPECT_NEAR(Blue(got), Byte(la * la), 2);
  }
  // Unbinds the program and the textures before deleting and releasing them.
  d->SetPixelShader(0);
  d->DeletePixelShader(ps);
  for (DWORD s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
  base->Release();
  normal->Release();
  lighting->Release();
}

}  // namespace
