// Fixed-function lighting done in OpenGL by a generated lighting program
// draws what the layer's CPU lighting draws (within one unit per channel);
// what no program covers stays on the CPU. And a run of draws with states
// changed between them draws what each draw draws on a fresh device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "assemble.h"
#include "d3dx8math.h"
#include "test_device.h"

namespace {

// Each side of the frame is 64 pixels. A 4 x 4 grid of cells then gives cells of 16 x 16 pixels.
constexpr UINT kSide = 64;
// Position and normal fill the first 24 bytes. Bulge copies the colours after them only where the
// format holds them.
struct Vertex {
  float x, y, z, nx, ny, nz;
  D3DCOLOR diffuse, specular;
};
constexpr DWORD kFullFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;

// A bulging square of n x n vertices in x, y in [-1, 1], facing the camera
// (-z), clockwise triangles; colours vary across it. Packed in the layout
// of `fvf` (which of the two colours it holds).
struct Mesh {
  // The vertices packed in the format's layout, `stride` bytes each.
  std::vector<uint8_t> bytes;
  UINT stride = 0;
  std::vector<uint16_t> indices;
  UINT vertices = 0;
};
// With n = 9 the mesh has 81 vertices, 64 quads and 384 indices. Its stride is 24, 28 or 32 bytes,
// depending on how many colours the format holds.
Mesh Bulge(DWORD fvf, int n = 9) {
  Mesh m;
  const bool diffuse = fvf & D3DFVF_DIFFUSE, specular = fvf & D3DFVF_SPECULAR;
  m.stride = 24 + (diffuse ? 4 : 0) + (specular ? 4 : 0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // x and y step by 0.25 for n = 9, from -1 to 1.
      const float x = -1.0f + 2.0f * float(i) / float(n - 1), y = -1.0f + 2.0f * float(j) / float(n - 1);
      // z is -0.3 at the centre, -0.15 at the middle of an edge and 0 at a corner, so the centre
      // bulges toward the camera.
      const float z = -0.3f * (1.0f - 0.5f * (x * x + y * y));
      // len is the length of (0.3 x, 0.3 y, -1), so each normal has unit length.
      const float len = std::sqrt(0.09f * x * x + 0.09f * y * y + 1.0f);
      // The diffuse colour has alpha 0xC0, red 40 + 25 i (up to 240), green 240 - 20 j (down to
      // 80) and blue 0x80. The specular colour has alpha 0x40, red 30 j, green 0x60 and blue 200 -
      // 20 i. Every channel stays in 0..255 for n = 9.
      const Vertex v{x, y, z, 0.3f * x / len, 0.3f * y / len, -1.0f / len,
                     D3DCOLOR(0xC0000000u | uint32_t(40 + 25 * i) << 16 | uint32_t(240 - 20 * j) << 8 | 0x80u),
                     D3DCOLOR(0x40000000u | uint32_t(30 * j) << 16 | 0x6000u | uint32_t(200 - 20 * i))};
      const size_t at = m.bytes.size();
      m.bytes.resize(at + m.stride);
      std::memcpy(&m.bytes[at], &v, 24);
      size_t off = at + 24;
      // The comma moves the offset past the diffuse colour, so the specular colour follows it.
      if (diffuse) std::memcpy(&m.bytes[off], &v.diffuse, 4), off += 4;
      if (specular) std::memcpy(&m.bytes[off], &v.specular, 4);
    }
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const auto v = uint16_t(j * n + i);
      // Each quad makes two triangles. For v = 0 and n = 9 they are (0, 9, 1) and (1, 9, 10).
      for (int d : {0, n, 1, 1, n, n + 1}) m.indices.push_back(uint16_t(v + d));
    }
  m.vertices = UINT(n * n);
  return m;
}

// A white specular light with no ambient part. Range and attenuation stay zero.
D3DLIGHT8 Directional(float r, float g, float b, D3DVECTOR direction) {
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {r, g, b, 1};
  l.Specular = {1, 1, 1, 1};
  l.Direction = direction;
  return l;
}
// Every attenuation factor is nonzero, so the light fades with distance within `range`.
D3DLIGHT8 Point(D3DVECTOR at, float range) {
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_POINT;
  l.Diffuse = {0.9f, 0.8f, 1.0f, 1};
  l.Specular = {0.7f, 0.7f, 0.7f, 1};
  l.Ambient = {0.1f, 0.05f, 0.0f, 1};
  l.Position = at;
  l.Range = range;
  l.Attenuation0 = 0.3f;
  l.Attenuation1 = 0.25f;
  l.Attenuation2 = 0.1f;
  return l;
}
// The light stands in front of the mesh and points mostly along +z toward it. Theta is the inner
// cone and Phi the outer one, so theta below phi leaves a fall-off band.
D3DLIGHT8 Spot(float theta, float phi, float falloff) {
  D3DLIGHT8 l = Point({0.3f, 0.2f, -2.0f}, 100.0f);
  l.Type = D3DLIGHT_SPOT;
  l.Direction = {-0.1f, -0.05f, 1.0f};
  l.Theta = theta;
  l.Phi = phi;
  l.Falloff = falloff;
  return l;
}

// OpenGL's lights cannot leave out attenuation: Direct3D lights fully then.
D3DLIGHT8 Unattenuated() {
  // A point light whose attenuation factors are all zero.
  D3DLIGHT8 l = Point({0.6f, 0.5f, -1.0f}, 30.0f);
  l.Attenuation0 = l.Attenuation1 = l.Attenuation2 = 0.0f;
  l.Diffuse = {0.5f, 0.4f, 0.3f, 1};
  return l;
}

// Diffuse alpha is 0.6, so the lit diffuse colour carries an alpha that is not 1.
D3DMATERIAL8 Plain() {
  D3DMATERIAL8 m{};
  m.Diffuse = {0.9f, 0.8f, 0.7f, 0.6f};
  m.Ambient = {0.5f, 0.5f, 0.5f, 1};
  m.Specular = {0.8f, 0.8f, 0.6f, 1};
  m.Power = 12.0f;
  return m;
}

// The camera: a perspective view from z = -3.5, slightly off the axis.
void SetCamera(IDirect3DDevice8* d) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0.3f, 0.2f, -3.5f), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // A field of view of 0.9 radians, a square aspect, and near and far planes at 0.5 and 20.
  D3DXMatrixPerspectiveFovLH(&projection, 0.9f, 1.0f, 0.5f, 20.0f);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);
}

// A world that turns and stretches the mesh, so that normals need the
// inverse transpose.
D3DMATRIX TurnedWorld() {
  // The scaling is not uniform (1.2, 0.8, 1), so transforming the normals by the world matrix
  // itself would skew them. D3DX's product applies its first matrix first: stretch, then yaw, then
  // pitch.
  D3DXMATRIX yaw, pitch, stretch, turned, world;
  D3DXMatrixRotationY(&yaw, 0.4f);
  D3DXMatrixRotationX(&pitch, -0.3f);
  D3DXMatrixScaling(&stretch, 1.2f, 0.8f, 1.0f);
  D3DXMatrixMultiply(&turned, &stretch, &yaw);
  D3DXMatrixMultiply(&world, &turned, &pitch);
  return world;
}

// Which way a lit draw goes.
enum class LitPath { kProgram, kCpu };

// The cases table below fills these fields by position, so their order is the order of its
// initialisers.
struct LightingCase {
  const char* name;
  std::vector<D3DLIGHT8> lights;
  std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
  DWORD fvf;
  LitPath path;  // the way it is expected to go
  D3DMATERIAL8 material = Plain();
  std::vector<std::pair<D3DTEXTURESTAGESTATETYPE, DWORD>> stage0 = {};
  // A smooth gradient texture modulates at stage 0, its coordinates through
  // kTextureTransform.
  bool textured = false;
  // Assembly of a pixel shader the draw goes through; none: the stages.
  const char* pixelShader = nullptr;
};

// Coordinates in -1..1 to the texture's 0..1 (as rows: u = 0.5 x + 0.5 and
// v = -0.5 y + 0.5, q = 1 - 0.2 z where a stage projects).
D3DMATRIX TextureTransform() {
  // _33 also carries z into the third output, scaled by 0.6.
  D3DMATRIX m{};
  m._11 = 0.5f;
  m._22 = -0.5f;
  m._33 = 0.6f;
  m._34 = -0.2f;
  m._41 = m._42 = 0.5f;
  m._44 = 1.0f;
  return m;
}

// 16 x 16 texels whose colours change smoothly, with linear filtering: a
// small difference in a coordinate stays a small difference in colour.
IDirect3DTexture8* Gradient(IDirect3DDevice8* d) {
  // On a failed creation this returns null, and DrawLit then draws the case untextured.
  IDirect3DTexture8* texture = nullptr;
  if (FAILED(d->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture))) return nullptr;
  D3DLOCKED_RECT r;
  texture->LockRect(0, &r, nullptr, 0);
  // At x = y = 15 a texel has red 235, green 70 and blue 240. No channel exceeds 255 or runs into
  // its neighbour.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(r.pBits) + y * UINT(r.Pitch)))[x] =
          0xFF000000u | (40 + 13 * x) << 16 | (250 - 12 * y) << 8 | (90 + 5 * (x + y));
  texture->UnlockRect(0);
  return texture;
}

struct LitDraws {
  unsigned program = 0, cpu = 0;
};

// Draws the case's mesh lit; returns the frame and counts the lit draws.
std::vector<uint32_t> DrawLit(const LightingCase& c, bool glLighting, LitDraws& draws) {
  // The device uses hardware vertex processing, which lets lit draws take the OpenGL lighting
  // program.
  TestDevice t(kSide, kSide, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  if (!d) return {};
  // With true the device may light in OpenGL. With false every lit draw is lit on the CPU, and
  // that draw is the reference.
  ZelvoD3D8UseGlLighting(d, glLighting);
  SetCamera(d);
  const D3DMATRIX world = TurnedWorld();
  d->SetTransform(D3DTS_WORLD, &world);
  d->SetMaterial(&c.material);
  d->SetRenderState(D3DRS_AMBIENT, 0xFF181410u);
  // Lights take indices 0 upward, one per entry.
  for (DWORD i = 0; i < c.lights.size(); ++i) {
    d->SetLight(i, &c.lights[i]);
    d->LightEnable(i, TRUE);
  }
  for (auto [state, value] : c.states) d->SetRenderState(state, value);
  IDirect3DTexture8* texture = c.textured ? Gradient(d) : nullptr;
  if (texture) {
    d->SetTexture(0, texture);
    d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    const D3DMATRIX transform = TextureTransform();
    d->SetTransform(D3DTS_TEXTURE0, &transform);
  }
  for (auto [state, value] : c.stage0) d->SetTextureStageState(0, state, value);
  DWORD ps = 0;
  if (c.pixelShader) {
    // An assembly error gives an empty token list and a test failure. Creating the shader from it
    // is then expected to fail too.
    const std::vector<DWORD> code = AssembleShader(c.pixelShader);
    EXPECT_EQ(d->CreatePixelShader(code.data(), &ps), D3D_OK);
    d->SetPixelShader(ps);
  }
  d->SetVertexShader(c.fvf);
  const Mesh mesh = Bulge(c.fvf);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  d->BeginScene();
  // For the default 9 x 9 mesh this draws 384 / 3 = 128 triangles.
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, mesh.vertices, UINT(mesh.indices.size() / 3),
                                      mesh.indices.data(), D3DFMT_INDEX16, mesh.bytes.data(), mesh.stride),
            D3D_OK);
  d->EndScene();
  // The counts are read after the scene ends, before anything is released.
  ZelvoD3D8LitDrawCounts(d, draws.program, draws.cpu);
  // The frame is taken before the shader and texture are released.
  std::vector<uint32_t> frame = t.Frame();
  if (ps) {
    d->SetPixelShader(0);
    d->DeletePixelShader(ps);
  }
  if (texture) {
    d->SetTexture(0, nullptr);
    texture->Release();
  }
  return frame;
}

TEST(D3D8Lighting, OpenGLLightsAsTheCpuPathDoes) {
  // Meshes in this format carry no vertex colours, so the material gives every colour.
  constexpr DWORD kNoColours = D3DFVF_XYZ | D3DFVF_NORMAL;
  constexpr DWORD kDiffuse = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
  const D3DLIGHT8 sun = Directional(0.9f, 0.7f, 0.5f, {0.3f, -0.5f, 1.0f});
  const D3DLIGHT8 side = Directional(0.2f, 0.4f, 0.9f, {-1.0f, 0.2f, 0.3f});
  std::vector<D3DLIGHT8> nine;
  // Nine dim directional lights whose directions run in x from -4 to 4.
  for (int i = 0; i < 9; ++i) nine.push_back(Directional(0.1f, 0.1f, 0.1f, {float(i) - 4, -1, 2}));
  D3DMATERIAL8 glowing = Plain();
  glowing.Emissive = {0.1f, 0.2f, 0.05f, 1};
  std::vector<D3DLIGHT8> mixed, seventeen;
  // The kind follows i % 3: lights 0, 3 and 6 are directional; 1, 4 and 7 are point lights with
  // ranges 1.7, 2.3 and 2.9; 2, 5 and 8 are spot lights. Every light then gets the same diffuse
  // colour.
  for (int i = 0; i < 9; ++i) {
    D3DLIGHT8 l = i % 3 == 0 ? Directional(0.15f, 0.1f, 0.2f, {float(i) - 4, -1, 2})
                  : i % 3 == 1 ? Point({0.2f * float(i) - 0.8f, 0.5f, -1.2f}, 1.5f + 0.2f * float(i))
                               : Spot(0.1f * float(i), 0.2f * float(i), 0.5f * float(i));
    l.Diffuse = {0.3f, 0.25f, 0.2f, 1};
    mixed.push_back(l);
  }
  // Seventeen directional lights, the count the table below expects to stay on the CPU.
  for (int i = 0; i < 17; ++i) seventeen.push_back(Directional(0.05f, 0.05f, 0.06f, {float(i) - 8, -1, 2}));
  D3DMATERIAL8 sharp = Plain();
  // The specular power is 200, which the table below marks as above OpenGL's.
  sharp.Power = 200.0f;
  // Each case names the way its lit draw is expected to take when OpenGL lighting is allowed. Its
  // frame is then compared with the CPU-lit frame.
  const LightingCase cases[] = {
      {"directional, default states", {sun}, {}, kFullFvf, LitPath::kProgram},
      {"directional with specular", {sun}, {{D3DRS_SPECULARENABLE, TRUE}}, kDiffuse, LitPath::kProgram},
      {"specular with a distant viewer",
       {sun},
       {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_LOCALVIEWER, FALSE}},
       kDiffuse,
       LitPath::kProgram},
      {"no vertex colours, normals normalised",
       {sun, side},
       {{D3DRS_NORMALIZENORMALS, TRUE}, {D3DRS_SPECULARENABLE, TRUE}},
       kNoColours,
       LitPath::kProgram},
      {"point light with attenuation and ambient", {Point({-0.5f, 0.8f, -1.5f}, 50.0f)}, {}, kDiffuse, LitPath::kProgram},
      {"point light whose range ends inside the mesh", {Point({-0.5f, 0.8f, -1.5f}, 2.0f)}, {}, kDiffuse, LitPath::kProgram},
      {"spot light with an even cone", {Spot(0.5f, 0.5f, 1.0f)}, {{D3DRS_SPECULARENABLE, TRUE}}, kDiffuse, LitPath::kProgram},
      {"spot light with a fall-off band", {Spot(0.3f, 0.7f, 1.0f)}, {}, kDiffuse, LitPath::kProgram},
      {"three lights, emissive material",
       {sun, side, Point({0.5f, -0.5f, -1.0f}, 40.0f)},
       {{D3DRS_SPECULARENABLE, TRUE}},
       kDiffuse,
       LitPath::kProgram,
       glowing},
      {"ambient from the vertices",
       {sun},
       {{D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL}},
       kDiffuse,
       LitPath::kProgram},
      {"ambient and diffuse from the vertices",
       {sun, Point({-0.5f, 0.8f, -1.5f}, 50.0f)},
       {{D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1}},
       kDiffuse,
       LitPath::kProgram},
      {"emissive from the vertices",
       {side},
       {{D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL}},
       kDiffuse,
       LitPath::kProgram},
      {"specular from the vertices' diffuse colour",
       {sun},
       {{D3DRS_SPECULARENABLE, TRUE},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL}},
       kDiffuse,
       LitPath::kProgram},
      {"vertex colours ignored", {sun}, {{D3DRS_COLORVERTEX, FALSE}}, kFullFvf, LitPath::kProgram},
      {"diffuse from the vertices' specular colour",
       {sun},
       {{D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR2}},
       kFullFvf,
       LitPath::kProgram},
      {"nine lights", nine, {}, kDiffuse, LitPath::kProgram},
      {"specular power above OpenGL's", {sun}, {{D3DRS_SPECULARENABLE, TRUE}}, kDiffuse, LitPath::kProgram, sharp},
      // What OpenGL's lighting cannot express, by the program.
      {"fall-off band with a falloff power and specular, distant viewer",
       {Spot(0.25f, 0.9f, 3.0f), side},
       {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_LOCALVIEWER, FALSE}},
       kDiffuse,
       LitPath::kProgram},
      {"range inside the mesh with specular and normals normalised",
       {Point({0.4f, -0.3f, -1.2f}, 1.6f), Spot(0.2f, 0.6f, 0.5f)},
       {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_NORMALIZENORMALS, TRUE}},
       kFullFvf,
       LitPath::kProgram},
      {"specular and ambient from the vertices' specular colour",
       {sun, Point({-0.5f, 0.8f, -1.5f}, 50.0f)},
       {{D3DRS_SPECULARENABLE, TRUE},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR2}},
       kFullFvf,
       LitPath::kProgram},
      {"point light without attenuation", {Unattenuated()}, {}, kDiffuse, LitPath::kProgram},
      {"directional light without a direction, beside another",
       {Directional(0.5f, 0.5f, 0.5f, {0, 0, 0}), side},
       {},
       kDiffuse,
       LitPath::kProgram},
      {"nine lights of every kind", mixed, {{D3DRS_SPECULARENABLE, TRUE}}, kFullFvf, LitPath::kProgram},
      {"fall-off band under linear fog",
       {Spot(0.3f, 0.7f, 1.0f)},
       {{D3DRS_FOGENABLE, TRUE},
        {D3DRS_FOGCOLOR, 0xFF20C0A0u},
        {D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
        {D3DRS_FOGSTART, F2DW(2.8f)},
        {D3DRS_FOGEND, F2DW(4.6f)}},
       kDiffuse,
       LitPath::kProgram},
      // What neither expresses stays on the CPU.
      {"seventeen lights", seventeen, {}, kDiffuse, LitPath::kCpu},
      // Texture coordinates generated in camera space, by the program.
      {"camera-space normals through the texture transform",
       {Spot(0.3f, 0.7f, 1.0f), side},
       {},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL}, {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}},
       true},
      {"camera-space normals as they are, normals normalised",
       {Spot(0.3f, 0.7f, 1.0f)},
       {{D3DRS_NORMALIZENORMALS, TRUE}},
       kFullFvf,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL}},
       true},
      {"camera-space positions projected",
       {Point({-0.5f, 0.8f, -1.5f}, 2.0f)},
       {{D3DRS_SPECULARENABLE, TRUE}},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION | 1},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT3 | D3DTTFF_PROJECTED}},
       true},
      {"reflection vectors with specular and normals normalised",
       {sun, Spot(0.2f, 0.6f, 0.5f)},
       {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_NORMALIZENORMALS, TRUE}},
       kFullFvf,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR}, {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}},
       true},
      {"reflection vectors as they are, distant viewer",
       {Spot(0.25f, 0.9f, 3.0f)},
       {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_LOCALVIEWER, FALSE}},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR}},
       true},
      {"camera-space normals under one directional light",
       {sun},
       {},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL}, {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}},
       true},
      // Under a pixel shader: the program's vertex stage linked with it.
      {"under a pixel shader, a fall-off band with specular",
       {Spot(0.3f, 0.7f, 1.0f), side},
       {{D3DRS_SPECULARENABLE, TRUE}},
       kFullFvf,
       LitPath::kProgram,
       Plain(),
       {},
       false,
       "ps.1.1\nmov r0, v0\nadd r0.rgb, r0, v1"},
      {"under a pixel shader, reflection vectors sampled",
       {sun, Point({0.4f, -0.3f, -1.2f}, 1.6f)},
       {{D3DRS_SPECULARENABLE, TRUE}, {D3DRS_NORMALIZENORMALS, TRUE}},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR}, {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}},
       true,
       "ps.1.1\ntex t0\nmul r0, v0, t0\nadd r0.rgb, r0, v1"},
      {"under a pixel shader, one directional light with specular",
       {sun},
       {{D3DRS_SPECULARENABLE, TRUE}},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {},
       false,
       "ps.1.1\nadd r0, v0, v1"},
      // A pixel shader reads its four stages' coordinates whatever their
      // colour operations: a stage after the cascade's end still generates
      // its camera-space ones (texture coordinate generation is vertex
      // processing; the operations are the pixel shader's to replace).
      {"under a pixel shader, camera-space positions at a stage past the cascade's end",
       {sun, Point({0.4f, -0.3f, -1.2f}, 1.6f)},
       {{D3DRS_SPECULARENABLE, TRUE}},
       kDiffuse,
       LitPath::kProgram,
       Plain(),
       {{D3DTSS_COLOROP, D3DTOP_DISABLE},
        {D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION},
        {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}},
       true,
       "ps.1.1\ntex t0\nmul r0, v0, t0"},
      {"under a pixel shader, seventeen lights",
       seventeen,
       {},
       kDiffuse,
       LitPath::kCpu,
       Plain(),
       {},
       false,
       "ps.1.1\nmov r0, v0"},
      {"camera-space positions with seventeen lights",
       seventeen,
       {},
       kDiffuse,
       LitPath::kCpu,
       Plain(),
       {{D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION}, {D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LitDraws draws;
    // With OpenGL lighting allowed, the one lit draw must be counted on the expected path alone.
    const std::vector<uint32_t> byDefault = DrawLit(c, true, draws);
    EXPECT_EQ(draws.program, c.path == LitPath::kProgram ? 1u : 0u);
    EXPECT_EQ(draws.cpu, c.path == LitPath::kCpu ? 1u : 0u);
    // The same case forced onto the CPU gives the reference frame, and its single lit draw must be
    // counted there.
    const std::vector<uint32_t> onCpu = DrawLit(c, false, draws);
    EXPECT_EQ(draws.cpu, 1u);
    ASSERT_EQ(byDefault.size(), onCpu.size());
    int drawn = 0, differing = 0;
    for (size_t i = 0; i < onCpu.size(); ++i) {
      // The clear colour is black, so a nonzero RGB in the reference frame marks a pixel the mesh
      // covers.
      drawn += (onCpu[i] & 0xFFFFFFu) != 0;
      const uint32_t a = byDefault[i], b = onCpu[i];
      // Each channel may differ by at most one unit between the two frames.
      if (std::abs(Red(a) - Red(b)) > 1 || std::abs(Green(a) - Green(b)) > 1 || std::abs(Blue(a) - Blue(b)) > 1) {
        // Only the first three differing pixels are reported, by their x, y position in the frame.
        if (++differing <= 3)
          ADD_FAILURE() << "pixel " << i % kSide << "," << i / kSide << ": " << std::hex << a << " against " << b;
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(drawn, 1200);  // the mesh covers about a third of the frame
  }
}

// One step of a run: state changes, then a draw of the mesh in cell `cell`
// of a 4 x 4 grid over the frame.
struct Step {
  // `set` makes the step's state changes on the device it is given.
  const char* name;
  std::function<void(IDirect3DDevice8*)> set;
};

// The world scales the mesh to span ±0.4 and centres it on its cell. Cell 5 is column 1, row 1, so
// it lands at (-0.5, 0.5), one unit per cell across [-2, 2].
void DrawInCell(IDirect3DDevice8* d, int cell, const Mesh& mesh) {
  // The frame spans x, y in [-2, 2] at z = 0 for this camera.
  D3DXMATRIX world;
  D3DXMatrixScaling(&world, 0.4f, 0.4f, 0.4f);
  world._41 = -1.5f + float(cell % 4);
  world._42 = 1.5f - float(cell / 4);
  d->SetTransform(D3DTS_WORLD, &world);
  EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, mesh.vertices, UINT(mesh.indices.size() / 3),
                                      mesh.indices.data(), D3DFMT_INDEX16, mesh.bytes.data(), mesh.stride),
            D3D_OK);
}

void StartRun(IDirect3DDevice8* d) {
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // At the eye's distance of 5, a half angle of atan(0.4) reaches ±2, so the frame spans [-2, 2]
  // at z = 0.
  D3DXMatrixPerspectiveFovLH(&projection, 2.0f * std::atan(0.4f), 1.0f, 0.5f, 20.0f);
  d->SetTransform(D3DTS_VIEW, &view);
  d->SetTransform(D3DTS_PROJECTION, &projection);
  // Draws start without texture coordinates. The texture steps switch the format and switch it
  // back.
  d->SetVertexShader(kFullFvf);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
}

TEST(D3D8Lighting, StatesChangedBetweenDrawsReachTheNextDraw) {
  // Steps create these through the references they capture. Each device's cleanup releases them
  // and resets them, so the next device creates its own.
  IDirect3DTexture8* texture = nullptr;
  DWORD block = 0;
  const D3DLIGHT8 red = Directional(1.0f, 0.2f, 0.1f, {0.2f, -0.3f, 1.0f});
  const D3DLIGHT8 blue = Directional(0.1f, 0.3f, 1.0f, {-0.4f, 0.1f, 1.0f});
  const Step steps[] = {
      {"a directional light",
       [&](IDirect3DDevice8* d) {
         const D3DMATERIAL8 m = Plain();
         d->SetMaterial(&m);
         d->SetLight(0, &red);
         d->LightEnable(0, TRUE);
       }},
      {"the light changed", [&](IDirect3DDevice8* d) { d->SetLight(0, &blue); }},
      {"the material changed",
       [&](IDirect3DDevice8* d) {
         D3DMATERIAL8 m = Plain();
         m.Emissive = {0.0f, 0.4f, 0.0f, 1};
         m.Ambient = {1, 1, 1, 1};
         d->SetMaterial(&m);
       }},
      {"another light instead",
       [&](IDirect3DDevice8* d) {
         const D3DLIGHT8 point = Point({-1.0f, 1.0f, -1.0f}, 100.0f);
         d->LightEnable(0, FALSE);
         d->SetLight(1, &point);
         d->LightEnable(1, TRUE);
       }},
      {"lighting off", [&](IDirect3DDevice8* d) { d->SetRenderState(D3DRS_LIGHTING, FALSE); }},
      {"lighting on, the view moved",
       [&](IDirect3DDevice8* d) {
         d->SetRenderState(D3DRS_LIGHTING, TRUE);
         D3DXMATRIX view;
         const D3DXVECTOR3 eye(0.05f, -0.04f, -5), at(0.05f, -0.04f, 0), up(0, 1, 0);
         D3DXMatrixLookAtLH(&view, &eye, &at, &up);
         d->SetTransform(D3DTS_VIEW, &view);
       }},
      {"specular on", [&](IDirect3DDevice8* d) { d->SetRenderState(D3DRS_SPECULARENABLE, TRUE); }},
      {"a texture modulates",
       [&](IDirect3DDevice8* d) {
         // The texture is made anew each time the step runs, because every device replays the
         // steps.
         d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture);
         D3DLOCKED_RECT r;
         texture->LockRect(0, &r, nullptr, 0);
         for (int y = 0; y < 2; ++y)
           for (int x = 0; x < 2; ++x)
             static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(r.pBits) + y * r.Pitch))[x] =
                 x == y ? 0xFFFFFF40u : 0xFF40FFFFu;
         texture->UnlockRect(0);
         d->SetTexture(0, texture);
         // The format now includes TEX1, so meshFor picks the mesh with texture coordinates.
         d->SetVertexShader(kFullFvf | D3DFVF_TEX1);
       }},
      {"the stage adds", [&](IDirect3DDevice8* d) { d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_ADD); }},
      {"no texture",
       [&](IDirect3DDevice8* d) {
         d->SetTexture(0, nullptr);
         d->SetVertexShader(kFullFvf);
       }},
      {"the global ambient changed", [&](IDirect3DDevice8* d) { d->SetRenderState(D3DRS_AMBIENT, 0xFF603010u); }},
      {"a spot light the CPU lights",
       [&](IDirect3DDevice8* d) {
         const D3DLIGHT8 spot = Spot(0.2f, 1.2f, 1.0f);
         d->SetLight(2, &spot);
         d->LightEnable(2, TRUE);
       }},
      {"back to lights OpenGL lights",
       [&](IDirect3DDevice8* d) {
         d->LightEnable(2, FALSE);
         d->SetLight(1, &red);
       }},
      {"a state block sets the light",
       [&](IDirect3DDevice8* d) {
         d->BeginStateBlock();
         d->SetLight(1, &blue);
         d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
         d->EndStateBlock(&block);
         d->ApplyStateBlock(block);
       }},
      {"fog on",
       [&](IDirect3DDevice8* d) {
         d->SetRenderState(D3DRS_FOGENABLE, TRUE);
         d->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FFFFu);
         d->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
         d->SetRenderState(D3DRS_FOGSTART, F2DW(4.0f));
         d->SetRenderState(D3DRS_FOGEND, F2DW(6.0f));
       }},
      {"flat shading", [&](IDirect3DDevice8* d) { d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT); }},
  };
  // The steps fill the 4 x 4 grid, one cell each.
  constexpr int kSteps = int(sizeof steps / sizeof steps[0]);
  // The mesh has texture coordinates for the textured steps: the layout with
  // TEX1 is the full one plus (u, v), which Bulge does not write, so the
  // draws use a copy with them.
  Mesh mesh = Bulge(kFullFvf);
  // The copy keeps the plain layout and adds (u, v) after it, so each vertex grows by 8 bytes.
  Mesh textured = mesh;
  textured.stride = mesh.stride + 8;
  textured.bytes.assign(size_t(mesh.vertices) * textured.stride, 0);
  for (UINT v = 0; v < mesh.vertices; ++v) {
    std::memcpy(&textured.bytes[v * textured.stride], &mesh.bytes[v * mesh.stride], mesh.stride);
    // The 9 here matches Bulge's default n, so u and v run from 0 to 1 in steps of 1/8.
    const float uv[2] = {float(v % 9) / 8.0f, float(v / 9) / 8.0f};
    std::memcpy(&textured.bytes[v * textured.stride + mesh.stride], uv, 8);
  }
  // The vertex shader set here is an FVF code, so its TEX1 bit decides which mesh matches the
  // layout.
  auto meshFor = [&](IDirect3DDevice8* d) -> const Mesh& {
    DWORD fvf = 0;
    d->GetVertexShader(&fvf);
    return fvf & D3DFVF_TEX1 ? textured : mesh;
  };

  // The whole run on one device.
  std::vector<uint32_t> run;
  {
    TestDevice t(kSide, kSide, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ASSERT_NE(t.device, nullptr);
    StartRun(t.device);
    t.device->BeginScene();
    // The steps pile up on one device, and draw k goes into cell k.
    for (int k = 0; k < kSteps; ++k) {
      steps[k].set(t.device);
      DrawInCell(t.device, k, meshFor(t.device));
    }
    t.device->EndScene();
    run = t.Frame();
    // The texture and state block are released while their device still exists.
    t.device->SetTexture(0, nullptr);
    if (block) t.device->DeleteStateBlock(block);
    if (texture) texture->Release();
    texture = nullptr;
    block = 0;
  }
  // Each draw alone on a fresh device that received the same calls before it.
  for (int k = 0; k < kSteps; ++k) {
    SCOPED_TRACE(steps[k].name);
    TestDevice t(kSide, kSide, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    ASSERT_NE(t.device, nullptr);
    StartRun(t.device);
    // Replaying steps 0..k gives this device the same state that draw k had in the run.
    for (int i = 0; i <= k; ++i) steps[i].set(t.device);
    t.device->BeginScene();
    DrawInCell(t.device, k, meshFor(t.device));
    t.device->EndScene();
    const std::vector<uint32_t> alone = t.Frame();
    t.device->SetTexture(0, nullptr);
    if (block) t.device->DeleteStateBlock(block);
    if (texture) texture->Release();
    texture = nullptr;
    block = 0;
    ASSERT_EQ(alone.size(), run.size());
    int differing = 0, drawn = 0;
    // For k = 5, the cell covers pixels x and y from 16 to 31.
    const UINT x0 = UINT(k % 4) * 16, y0 = UINT(k / 4) * 16;
    for (UINT y = y0; y < y0 + 16; ++y)
      for (UINT x = x0; x < x0 + 16; ++x) {
        const size_t i = size_t(y) * kSide + x;
        drawn += (alone[i] & 0xFFFFFFu) != 0;
        // The cell must match the run exactly, with no tolerance.
        differing += alone[i] != run[i];
      }
    EXPECT_EQ(differing, 0);
    // At least 60 of the cell's 256 pixels must be lit.
    EXPECT_GT(drawn, 60);
  }
}

// A change that a draw through a vertex shader sees first (and marks as
// applied) still reaches the next draw the lighting program lights.
TEST(D3D8Lighting, ChangesAShaderDrawSawFirstReachTheLightingProgram) {
  // The shader copies its input straight to oPos.
  const std::vector<DWORD> function = AssembleShader("vs.1.1\nmov oPos, v0\n");
  // One float3 from stream 0 into v0, which matches the 12-byte stride of the triangle drawn
  // below.
  const DWORD declaration[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  const D3DLIGHT8 banded = Spot(0.3f, 0.9f, 2.0f);
  const std::vector<Step> changes = {
      {"the global ambient", [](IDirect3DDevice8* d) { d->SetRenderState(D3DRS_AMBIENT, 0xFF405020u); }},
      {"the view",
       [](IDirect3DDevice8* d) {
         D3DXMATRIX view;
         const D3DXVECTOR3 eye(0.1f, -0.1f, -5), at(0.1f, -0.1f, 0), up(0, 1, 0);
         D3DXMatrixLookAtLH(&view, &eye, &at, &up);
         d->SetTransform(D3DTS_VIEW, &view);
       }},
      {"specular on", [](IDirect3DDevice8* d) { d->SetRenderState(D3DRS_SPECULARENABLE, TRUE); }},
  };
  const Mesh mesh = Bulge(kFullFvf);
  // The camera, material and a spot light with a fall-off band, the same on both devices.
  auto lit = [&](IDirect3DDevice8* d) {
    StartRun(d);
    const D3DMATERIAL8 m = Plain();
    d->SetMaterial(&m);
    d->SetLight(0, &banded);
    d->LightEnable(0, TRUE);
  };
  for (const Step& change : changes) {
    SCOPED_TRACE(change.name);
    std::vector<uint32_t> frames[2];
    // With fresh = 0 the device draws, takes the change, draws through the vertex shader and then
    // draws the mesh again. With fresh = 1 it only takes the change and draws the mesh. Both
    // frames must match.
    for (int fresh = 0; fresh < 2; ++fresh) {
      TestDevice t(kSide, kSide, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
      IDirect3DDevice8* d = t.device;
      ASSERT_NE(d, nullptr);
      lit(d);
      d->BeginScene();
      if (!fresh) {
        DrawInCell(d, 5, mesh);
        change.set(d);
        // The clear erases the first draw, so only the draw after the change reaches the frame.
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // Outside the clip volume: nothing shows, but the draw applies the states.
        DWORD vs = 0;
        ASSERT_EQ(d->CreateVertexShader(declaration, function.data(), &vs, 0), D3D_OK);
        const float outside[9] = {5, 5, 0.5f, 6, 5, 0.5f, 5, 6, 0.5f};
        d->SetVertexShader(vs);
        // The vertex shader draw is the one that sees the change first.
        EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, outside, 12), D3D_OK);
        d->SetVertexShader(kFullFvf);
        d->DeleteVertexShader(vs);
      } else {
        change.set(d);
      }
      DrawInCell(d, 5, mesh);
      d->EndScene();
      LitDraws draws;
      ZelvoD3D8LitDrawCounts(d, draws.program, draws.cpu);
      // The draw through the vertex shader is not a lit draw, so the first device counts only its
      // two mesh draws.
      EXPECT_EQ(draws.program, fresh ? 1u : 2u);
      frames[fresh] = t.Frame();
    }
    int differing = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) differing += frames[0][i] != frames[1][i];
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
