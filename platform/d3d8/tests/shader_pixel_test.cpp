// Vertex and pixel shaders, render targets and the shader calls of the
// device, drawn on Mesa's software renderer and compared with values worked
// out here from the instructions' definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assemble.h"
#include "d3dx8tex.h"
#include "test_device.h"

namespace {

using Vec4 = std::array<float, 4>;

// Row-major 4 by 4 product: r[i][j] sums a's row i against b's column j. Under Direct3D's
// row-vector convention, Product(world, view) applies world first, which is the order the first
// test builds its world-view-projection in.
D3DMATRIX Product(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a.m[i][k] * b.m[k][j];
      r.m[i][j] = v;
    }
  return r;
}

// m4x4 oPos, v0, c0 takes dp4 of v0 with c0..c3 in turn, so column j of a row-vector matrix has to
// land in register j. Transposing the product before loading it as four constants does that.
D3DMATRIX Transposed(const D3DMATRIX& a) {
  D3DMATRIX r{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = a.m[j][i];
  return r;
}

// Assembles the text and creates a shader over the given declaration with no usage flags; an empty
// assembly result is handed over as a null function. A failed creation is recorded with the shader
// text, and the test goes on with whatever handle the device wrote, or the starting 0.
DWORD CreateVs(IDirect3DDevice8* d, const std::vector<DWORD>& decl, const std::string& text) {
  const std::vector<DWORD> code = AssembleShader(text);
  DWORD handle = 0;
  EXPECT_EQ(d->CreateVertexShader(decl.data(), code.empty() ? nullptr : code.data(), &handle, 0), D3D_OK) << text;
  return handle;
}

// The pixel counterpart: there is no declaration, and the code pointer is passed as it is even
// when assembly yields no tokens.
DWORD CreatePs(IDirect3DDevice8* d, const std::string& text) {
  const std::vector<DWORD> code = AssembleShader(text);
  DWORD handle = 0;
  EXPECT_EQ(d->CreatePixelShader(code.data(), &handle), D3D_OK) << text;
  return handle;
}

// A texture of two texels, 0xAARRGGBB, left and right.
IDirect3DTexture8* TwoTexels(IDirect3DDevice8* d, uint32_t left, uint32_t right) {
  IDirect3DTexture8* texture = nullptr;
  // One level of 2 by 1 texels, managed. With point sampling, a u below 0.5 reads the left texel
  // and one above reads the right, which is how coordinates of 0.25 and 0.75 pick them later. On
  // failure the EXPECT is already recorded and nullptr goes back.
  EXPECT_EQ(d->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  if (!texture) return nullptr;
  D3DLOCKED_RECT r;
  EXPECT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
  const uint32_t texels[2] = {left, right};
  // The level has a single row, so both texels go in one copy without the pitch. A uint32_t laid
  // out in memory on a little-endian host gives the B, G, R, A byte order A8R8G8B8 keeps.
  std::memcpy(r.pBits, texels, sizeof texels);
  texture->UnlockRect(0);
  return texture;
}

// Maps a channel value to the 0..255 a target stores. It clamps first, so 1.3 and -0.5 give 255
// and 0, then rounds to nearest, so 0.2 gives 51 and 0.225 gives 57. Expected values may therefore
// run past [0, 1] and still meet saturated pixels.
int Byte(float f) { return int(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

// Two triangles covering the frame at depth 0.5, for declarations of one
// FLOAT3 position and for D3DFVF_XYZ.
struct XyzVertex {
  float x, y, z;
};
// The triangles (-1,-1),(-1,1),(1,1) and (-1,-1),(1,1),(1,-1) share the diagonal and cover the
// whole clip square. A FLOAT3 declaration or D3DFVF_XYZ gives w 1, so mov oPos, v0 lays them
// straight over the frame at depth 0.5.
constexpr XyzVertex kScreen[6] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f},
                                  {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};

// Compares each channel of a packed pixel with Byte(want) within `tolerance` units and tags any
// failure with `what`. Alpha is skipped when `alpha` is false, and every caller in the file passes
// false because the back buffer keeps no alpha.
void ExpectColour(uint32_t got, const Vec4& want, int tolerance, const std::string& what, bool alpha = true) {
  EXPECT_NEAR(Red(got), Byte(want[0]), tolerance) << what;
  EXPECT_NEAR(Green(got), Byte(want[1]), tolerance) << what;
  EXPECT_NEAR(Blue(got), Byte(want[2]), tolerance) << what;
  if (alpha) {
    EXPECT_NEAR(Alpha(got), Byte(want[3]), tolerance) << what;
  }
}

// A lit-free mesh of coloured triangles drawn with a world-view-projection
// through the fixed-function path and through a vertex shader, on the
// interpreter and in OpenGL: the same frame.
TEST(ShaderPixels, VertexShaderDrawsWhatTheFixedFunctionPathDraws) {
  struct Vertex {
    float x, y, z;
    D3DCOLOR c;
  };
  // Two triangles in world space, each corner with its own opaque colour; their corners reach past
  // the unit square, so the projection decides where they land.
  const Vertex tris[] = {{-1.2f, -0.7f, 0.3f, 0xFFFF0000}, {0.9f, -0.9f, 0.1f, 0xFF00FF00}, {0.1f, 1.1f, -0.4f, 0xFF0000FF},
                         {-0.3f, -0.2f, -0.8f, 0xFFFFFF00}, {0.7f, 0.4f, 0.6f, 0xFF00FFFF}, {-0.6f, 0.8f, 0.2f, 0xFFFF00FF}};
  D3DMATRIX world = Identity(), view = Identity(), proj{};
  // A rotation of 0.4 radians about y. For a row vector, x' = x cos + z sin and z' = -x sin + z
  // cos.
  world._11 = std::cos(0.4f), world._13 = -std::sin(0.4f), world._31 = std::sin(0.4f), world._33 = std::cos(0.4f);
  // The view only moves the scene 3 units along z, which puts the rotated corners between about
  // 2.4 and 3.8 units in front of the eye.
  view._43 = 3.0f;
  // Perspective with w equal to the view z and z' = (10/9)(z - 1). A view z of 1 maps to depth 0,
  // and a view z of 10 maps to (100/9 - 10/9) / 10 = 1; x and y are scaled by 1.5.
  proj._11 = 1.5f, proj._22 = 1.5f, proj._33 = 10.0f / 9.0f, proj._34 = 1.0f, proj._43 = -10.0f / 9.0f;

  // Each call builds its own device, so nothing set for one draw reaches the next. `shader` picks
  // the vertex program over the FVF, and `behavior` picks the creation flag that the traces below
  // name interpreter or OpenGL.
  auto draw = [&](bool shader, DWORD behavior) {
    TestDevice t(48, 48, D3DFMT_D24S8, behavior);
    IDirect3DDevice8* d = t.device;
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020, 1.0f, 0);
    d->SetTransform(D3DTS_WORLD, &world);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &proj);
    // SetVertexShader takes either an FVF code or a shader handle in one DWORD, so vs starts as
    // the FVF and is replaced by the handle when a program is used.
    DWORD vs = D3DFVF_XYZ | D3DFVF_DIFFUSE;
    if (shader) {
      // The declaration reads the same 16-byte vertex the FVF describes, the position into v0 and
      // the D3DCOLOR into v5. The program copies v5 to oD0 unlit, as the fixed path does with
      // lighting off.
      vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()},
                    "vs.1.1\nm4x4 oPos, v0, c0\nmov oD0, v5");
      // world * view * proj in row-vector order, transposed so that m4x4 can read its columns from
      // c0..c3.
      const D3DMATRIX wvp = Transposed(Product(Product(world, view), proj));
      EXPECT_EQ(d->SetVertexShaderConstant(0, &wvp, 4), D3D_OK);
    }
    EXPECT_EQ(d->SetVertexShader(vs), D3D_OK);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, tris, sizeof(Vertex)), D3D_OK);
    return t.Frame();
  };
  // The reference frame comes from the fixed-function path on a software-processing device; both
  // shader frames are compared with it pixel by pixel.
  const std::vector<uint32_t> fixed = draw(false, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
  for (DWORD behavior : {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING}) {
    SCOPED_TRACE(behavior == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? "interpreter" : "OpenGL");
    const std::vector<uint32_t> shaded = draw(true, behavior);
    ASSERT_EQ(fixed.size(), shaded.size());
    int differing = 0, covered = 0;
    for (size_t i = 0; i < fixed.size(); ++i) {
      // Counts pixels that left the clear colour, so a frame empty on both sides cannot pass; more
      // than 200 of the 48 * 48 = 2304 pixels must be covered.
      covered += fixed[i] != 0xFF202020u;
      // Only colour is compared. One unit per channel allows for rounding that differs between the
      // paths.
      const bool near = std::abs(Red(fixed[i]) - Red(shaded[i])) <= 1 &&
                        std::abs(Green(fixed[i]) - Green(shaded[i])) <= 1 && std::abs(Blue(fixed[i]) - Blue(shaded[i])) <= 1;
      differing += !near;
    }
    EXPECT_GT(covered, 200);
    EXPECT_EQ(differing, 0);
  }
}

// Positions straight into clip space from stream 0, colours from stream 1
// behind a skipped DWORD; a register the declaration does not fill reads
// (0, 0, 0, 1).
TEST(ShaderPixels, DeclarationStreamsSkipsAndMissingRegisters) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  struct Colour {
    DWORD skipped;
    D3DCOLOR c;
  };
  // Four FLOAT4 clip positions (x, y, 0.5, 1) in strip order: top-left, top-right, bottom-left,
  // bottom-right. A two-triangle strip over them covers the 16 by 16 frame; 64 bytes at a stride
  // of 16 make exactly four vertices.
  const float positions[] = {-1, 1, 0.5f, 1, 1, 1, 0.5f, 1, -1, -1, 0.5f, 1, 1, -1, 0.5f, 1};
  // Each colour sits behind one unused DWORD, 8 bytes a vertex. 0xFF336699 reads in v5 as (0x33,
  // 0x66, 0x99) / 255 = (0.2, 0.4, 0.6).
  const Colour colours[] = {{0, 0xFF336699}, {0, 0xFF336699}, {0, 0xFF336699}, {0, 0xFF336699}};
  IDirect3DVertexBuffer8* vb[2] = {};
  const void* data[2] = {positions, colours};
  const UINT sizes[2] = {sizeof positions, sizeof colours};
  // Both buffers are created, filled through a lock of their whole size and unlocked before any
  // draw; a failure here ends the test.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(d->CreateVertexBuffer(sizes[i], 0, 0, D3DPOOL_MANAGED, &vb[i]), D3D_OK);
    BYTE* p = nullptr;
    ASSERT_EQ(vb[i]->Lock(0, 0, &p, 0), D3D_OK);
    std::memcpy(p, data[i], sizes[i]);
    vb[i]->Unlock();
  }
  d->SetStreamSource(0, vb[0], 16);
  d->SetStreamSource(1, vb[1], sizeof(Colour));
  // Stream 0 fills v0. In stream 1, D3DVSD_SKIP(1) steps over the DWORD, so v5 reads the colour at
  // offset 4. v7 and v9 appear in no entry, and those are the registers the cases read.
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_STREAM(1), D3DVSD_SKIP(1),
                                   D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
  struct Case {
    const char* body;
    Vec4 want;
  };
  // Adding v7 = (0, 0, 0, 1) to v5 changes only alpha, which is not compared. v7.wzyx becomes (1,
  // 0, 0, 0), which is red, and v9 alone gives black.
  const Case cases[] = {
      {"mov oD0, v5", {0.2f, 0.4f, 0.6f, 1}},
      {"mov r0, v7\nadd oD0, v5, r0", {0.2f, 0.4f, 0.6f, 1}},  // v7 = (0, 0, 0, 1)
      {"mov oD0, v7.wzyx", {1, 0, 0, 0}},
      {"mov oD0, v9", {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // Every case builds its own program over the same declaration and deletes it after its check.
    const DWORD vs = CreateVs(d, decl, std::string("vs.1.1\nmov oPos, v0\n") + c.body);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
    ASSERT_EQ(d->SetVertexShader(vs), D3D_OK);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Pixel (8, 8) lies inside the strip, and alpha is not compared.
    ExpectColour(t.Pixel(8, 8), c.want, 1, c.body, false);
    EXPECT_EQ(d->DeleteVertexShader(vs), D3D_OK);
  }
  // Software vertex processing, asked for by the render state or by the
  // shader's usage, draws the same.
  {
    const std::vector<DWORD> code = AssembleShader("vs.1.1\nmov oPos, v0\nmov oD0, v5");
    DWORD vs = 0;
    // Both requests are made at once: D3DUSAGE_SOFTWAREPROCESSING at creation and the
    // D3DRS_SOFTWAREVERTEXPROCESSING render state. The state goes back to FALSE afterwards, so
    // later draws run as before.
    ASSERT_EQ(d->CreateVertexShader(decl.data(), code.data(), &vs, D3DUSAGE_SOFTWAREPROCESSING), D3D_OK);
    ASSERT_EQ(d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE), D3D_OK);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
    d->SetVertexShader(vs);
    ASSERT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ExpectColour(t.Pixel(8, 8), {0.2f, 0.4f, 0.6f, 1}, 1, "software processing", false);
    d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
    d->DeleteVertexShader(vs);
  }
  // A stream the declaration reads must hold the vertices drawn.
  const DWORD vs = CreateVs(d, decl, "vs.1.1\nmov oPos, v0\nmov oD0, v5");
  d->SetVertexShader(vs);
  // Starting at vertex 1, two strip triangles need vertices 1 to 4, and each stream holds only
  // vertices 0 to 3, so the call is refused.
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  // With stream 1 unbound, the declaration still reads v5 from it, so even a draw within range is
  // refused.
  d->SetStreamSource(1, nullptr, 0);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  // Stream 0 is unbound as well before the buffers are released.
  d->SetStreamSource(0, nullptr, 0);
  d->DeleteVertexShader(vs);
  vb[0]->Release();
  vb[1]->Release();
}

// The vertices carry only a number; positions and colours come from constant
// tables through the address register, indexed from a base vertex.
TEST(ShaderPixels, AddressRegisterTablesInAnIndexedDraw) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  // One FLOAT1 per vertex at a stride of 4. With a base vertex of 2, index 0 reads numbers[2] = 0
  // and index 3 reads numbers[5] = 3, so the two 99s are never fetched.
  const float numbers[] = {99, 99, 0, 1, 2, 3};  // two unused vertices before the base
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(sizeof numbers, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
  BYTE* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, numbers, sizeof numbers);
  vb->Unlock();
  IDirect3DIndexBuffer8* ib = nullptr;
  // 12 bytes hold the six 16-bit indices.
  ASSERT_EQ(d->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  // Two triangles over vertices 0..3, which the constant tables place at the quad's corners.
  const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices, sizeof indices);
  ib->Unlock();
  d->SetStreamSource(0, vb, 4);
  // The second argument is the base vertex index added to every index read.
  d->SetIndices(ib, 2);
  // a0.x takes the vertex's number, so vertex n reads its position from c[10 + n] and its colour
  // from c[20 + n].
  const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT1), D3DVSD_END()},
                            "vs.1.1\nmov a0.x, v0.x\nmov oPos, c[a0.x + 10]\nmov oD0, c[a0.x + 20]");
  // Left half of the quad red, right half green (the colour of the first vertex
  // counts only under flat shading; here two colours each side).
  const float positions[4][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}, {1, -1, 0, 1}};
  const float colours[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}};
  // c10..c13 are top-left, top-right, bottom-left and bottom-right in clip space at depth 0 with w
  // 1. c20..c23 are red on the left and green on the right.
  d->SetVertexShaderConstant(10, positions, 4);
  d->SetVertexShaderConstant(20, colours, 4);
  d->SetVertexShader(vs);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  // Minimum index 0, four vertices, starting at index 0, two triangles.
  ASSERT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  // Columns 0 and 15 lie within a pixel of the left and right edges, where the interpolated colour
  // is nearly pure. The bounds 230 and 25 leave room for the little mix there.
  const uint32_t left = t.Pixel(0, 8), right = t.Pixel(15, 8);
  EXPECT_GT(Red(left), 230);
  EXPECT_LT(Green(left), 25);
  EXPECT_GT(Green(right), 230);
  EXPECT_LT(Red(right), 25);
  // An index that reaches past the buffer is refused.
  d->SetIndices(ib, 3);
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3DERR_INVALIDCALL);
  // Indices and stream are unbound before their buffers are released.
  d->SetIndices(nullptr, 0);
  d->SetStreamSource(0, nullptr, 0);
  ib->Release();
  vb->Release();
  d->DeleteVertexShader(vs);
}

TEST(ShaderPixels, ShaderHandlesDeclarationsAndFunctions) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  D3DCAPS8 caps{};
  d->GetDeviceCaps(&caps);
  // The caps must report vs.1.1 with 96 constant registers and ps.1.1.
  EXPECT_EQ(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  EXPECT_EQ(caps.MaxVertexShaderConst, 96u);
  EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(1, 1));

  // D3DVSD_CONST(7, 1) is followed by c7's four components as raw float bits. The checks below
  // read them back as 1 in x and 2 in w.
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3),
                                   D3DVSD_CONST(7, 1), 0x3F800000, 0, 0, 0x40000000, D3DVSD_END()};
  const std::vector<DWORD> code = AssembleShader("vs.1.1\nmov oPos, v0");
  DWORD vs = 0;
  ASSERT_EQ(d->CreateVertexShader(decl.data(), code.data(), &vs, 0), D3D_OK);
  // A created handle must be odd. SetVertexShader takes FVF codes and handles through the same
  // DWORD.
  EXPECT_EQ(vs & 1, 1u);
  // The declaration's constants load when the shader is set.
  float c7[4] = {};
  ASSERT_EQ(d->SetVertexShader(vs), D3D_OK);
  // c7 is read back only after SetVertexShader, because the declaration's constants are expected
  // to load when the shader is set.
  d->GetVertexShaderConstant(7, c7, 1);
  EXPECT_EQ(c7[0], 1.0f);
  EXPECT_EQ(c7[3], 2.0f);
  DWORD got = 0;
  d->GetVertexShader(&got);
  EXPECT_EQ(got, vs);

  DWORD size = 0;
  // A null buffer asks for the size alone, in bytes. The declaration has eight tokens, so the size
  // is 32.
  ASSERT_EQ(d->GetVertexShaderDeclaration(vs, nullptr, &size), D3D_OK);
  EXPECT_EQ(size, decl.size() * 4);
  std::vector<DWORD> copy(decl.size());
  // A 4-byte buffer is smaller than the 32 needed. The call reports D3DERR_MOREDATA and writes the
  // needed size back into `small`.
  DWORD small = 4;
  EXPECT_EQ(d->GetVertexShaderDeclaration(vs, copy.data(), &small), D3DERR_MOREDATA);
  EXPECT_EQ(small, size);
  ASSERT_EQ(d->GetVertexShaderDeclaration(vs, copy.data(), &size), D3D_OK);
  EXPECT_EQ(copy, decl);
  ASSERT_EQ(d->GetVertexShaderFunction(vs, nullptr, &size), D3D_OK);
  // The function's size is also in bytes, and the copy must match what was assembled token for
  // token.
  EXPECT_EQ(size, code.size() * 4);
  copy.assign(code.size(), 0);
  ASSERT_EQ(d->GetVertexShaderFunction(vs, copy.data(), &size), D3D_OK);
  EXPECT_EQ(copy, code);

  // Constants beyond the 96 registers are refused.
  float four[4][4] = {};
  // Registers 94 and 95 are the last two of 96 and are accepted. Starting at 95, a count of two
  // would reach register 96, and the whole call is refused. For pixel shaders, register 7 alone
  // passes, while 7 and 8 are refused.
  EXPECT_EQ(d->SetVertexShaderConstant(94, four, 2), D3D_OK);
  EXPECT_EQ(d->SetVertexShaderConstant(95, four, 2), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetPixelShaderConstant(7, four, 1), D3D_OK);
  EXPECT_EQ(d->SetPixelShaderConstant(7, four, 2), D3DERR_INVALIDCALL);

  // A deleted shader can neither be set nor drawn with.
  ASSERT_EQ(d->DeleteVertexShader(vs), D3D_OK);
  // A second delete of the same handle is refused.
  EXPECT_EQ(d->DeleteVertexShader(vs), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->SetVertexShader(vs), D3DERR_INVALIDCALL);
  const float tri[3][3] = {};
  // The device still names the deleted handle it was given earlier, so a draw through it is
  // refused.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, tri, 12), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->GetVertexShaderFunction(vs, nullptr, &size), D3DERR_INVALIDCALL);

  // Pixel shaders: the function comes back; 0 unsets; unknown handles are refused.
  const std::vector<DWORD> pcode = AssembleShader("ps.1.1\ntex t0\nmov r0, t0");
  DWORD ps = 0;
  ASSERT_EQ(d->CreatePixelShader(pcode.data(), &ps), D3D_OK);
  ASSERT_EQ(d->GetPixelShaderFunction(ps, nullptr, &size), D3D_OK);
  EXPECT_EQ(size, pcode.size() * 4);
  EXPECT_EQ(d->SetPixelShader(ps), D3D_OK);
  // The handle ps + 100 was never created.
  EXPECT_EQ(d->SetPixelShader(ps + 100), D3DERR_INVALIDCALL);
  // 0 is accepted and leaves no pixel shader set.
  EXPECT_EQ(d->SetPixelShader(0), D3D_OK);
  EXPECT_EQ(d->DeletePixelShader(ps), D3D_OK);
  EXPECT_EQ(d->SetPixelShader(ps), D3DERR_INVALIDCALL);
  // A vertex program is no pixel shader and the other way round.
  EXPECT_EQ(d->CreatePixelShader(code.data(), &ps), D3DERR_INVALIDCALL);
  // A refused creation leaves the out-handle at 0. The same holds for vertex creation from pixel
  // code below.
  EXPECT_EQ(ps, 0u);
  EXPECT_EQ(d->CreateVertexShader(decl.data(), pcode.data(), &vs, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vs, 0u);
}

// Token streams a caller may hand over by mistake or on purpose: each in a
// buffer of exactly its length, refused without a read past it.
TEST(ShaderPixels, HostileTokenStreamsAreRefused) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  // kVs and kPs are the version tokens used for the vertex and pixel cases, and kEnd is the end
  // token. Each stream below departs from a valid one in the single way its comment names.
  constexpr DWORD kVs = 0xFFFE0101, kPs = 0xFFFF0101, kEnd = 0x0000FFFF;
  const std::vector<std::vector<DWORD>> vertex = {
      {kEnd},                                          // no version
      {0xFFFE0200, kEnd},                              // vs.2.0
      {kVs, 0x00000001, kEnd},                         // mov with its parameters cut off by the end
      {kVs, 0x00000099, 0x800F0000, 0x80E40000, kEnd},  // unknown opcode
      {kVs, 0x00000001, 0x800F000C, 0x90E40000, kEnd},  // r12
      {kVs, 0x00000001, 0x800F0000, 0x90E40010, kEnd},  // v16
      {kVs, 0x00000001, 0x800F0000, 0xA0E40060, kEnd},  // c96
      {kVs, 0x00000001, 0xE00F0008, 0x90E40000, kEnd},  // oT8
      {kVs, 0x00000001, 0x900F0000, 0x90E40000, kEnd},  // writes an input
      {kVs, 0x00000042, 0x800F0000, kEnd},             // a pixel texture instruction
      {kVs, 0x40000001, 0x800F0000, 0x90E40000, kEnd},  // co-issue in a vertex shader
      {kVs, 0x00000001, 0x800F0000, 0x10E40000, kEnd},  // source without its parameter bit
  };
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  for (size_t i = 0; i < vertex.size(); ++i) {
    // Each stream is copied into a heap array of exactly its length, so a read past the end leaves
    // the allocation instead of landing in a vector's spare capacity.
    std::unique_ptr<DWORD[]> exact(new DWORD[vertex[i].size()]);
    std::copy(vertex[i].begin(), vertex[i].end(), exact.get());
    // The handle starts non-zero, so the check after the call can see that a refusal cleared it.
    DWORD handle = 1234;
    EXPECT_EQ(d->CreateVertexShader(decl.data(), exact.get(), &handle, 0), D3DERR_INVALIDCALL) << "vertex case " << i;
    EXPECT_EQ(handle, 0u);
  }
  const std::vector<std::vector<DWORD>> pixel = {
      {0xFFFF0104, kEnd},                                // ps.1.4
      {kPs, 0x00000042, kEnd},                           // tex without its register
      {kPs, 0x00000042, 0xB00F0004, kEnd},               // t4
      {kPs, 0x00000001, 0x800F0002, 0x90E40000, kEnd},   // r2
      {kPs, 0x00000001, 0x800F0000, 0xA0E40008, kEnd},   // c8
      {kPs, 0x00000006, 0x800F0000, 0x90E40000, kEnd},   // rcp is not a pixel instruction
      {kPs, 0x00000049, 0xB00F0001, 0xB0E40000, kEnd},   // texm3x3pad without the rest
      {kPs, 0x0000004D, 0xB00F0002, 0xB0E40000, kEnd},   // texm3x3vspec without its pads
      {kPs, 0x00000048, 0xB00F0001, 0xB0E40000, kEnd},   // texm3x2tex without its pad
  };
  for (size_t i = 0; i < pixel.size(); ++i) {
    std::unique_ptr<DWORD[]> exact(new DWORD[pixel[i].size()]);
    std::copy(pixel[i].begin(), pixel[i].end(), exact.get());
    DWORD handle = 1234;
    EXPECT_EQ(d->CreatePixelShader(exact.get(), &handle), D3DERR_INVALIDCALL) << "pixel case " << i;
    EXPECT_EQ(handle, 0u);
  }
  // A null declaration with a null handle pointer, and null code with a null handle pointer, are
  // both refused.
  EXPECT_EQ(d->CreateVertexShader(nullptr, vertex[0].data(), nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->CreatePixelShader(nullptr, nullptr), D3DERR_INVALIDCALL);
}

// A full-target quad with diffuse v0, specular v1 and texture coordinates.
struct PsVertex {
  // Pre-transformed: x and y are in pixels and rhw is 1. Each of the three coordinate sets has
  // three floats, matching kPsFvf's TEXCOORDSIZE3 entries, for 60 bytes a vertex.
  float x, y, z, rhw;
  D3DCOLOR diffuse, specular;
  float t0[3], t1[3], t2[3];
};
// XYZRHW, both colours and three coordinate sets of size 3, in the order the struct's members lie.
constexpr DWORD kPsFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) |
                         D3DFVF_TEXCOORDSIZE3(1) | D3DFVF_TEXCOORDSIZE3(2);

// Draws a strip over the 16 by 16 target through the FVF path, under whatever pixel shader is set.
// Every vertex gets the same colours and coordinates, so every pixel sees constants. v0 is
// 0x99CC6633 read as (0xCC, 0x66, 0x33, 0x99) / 255, and v1 is 0xFF1A80E6 read as (0x1A, 0x80,
// 0xE6, 0xFF) / 255.
void DrawPsQuad(IDirect3DDevice8* d, const float (&t0)[3], const float (&t1)[3], const float (&t2)[3]) {
  PsVertex v[4];
  const float xy[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
  for (int i = 0; i < 4; ++i) {
    v[i] = {xy[i][0], xy[i][1], 0.5f, 1.0f, 0x99CC6633, 0xFF1A80E6, {}, {}, {}};
    std::copy(t0, t0 + 3, v[i].t0);
    std::copy(t1, t1 + 3, v[i].t1);
    std::copy(t2, t2 + 3, v[i].t2);
  }
  // Setting the FVF also replaces any vertex shader that was set.
  d->SetVertexShader(kPsFvf);
  // An ASSERT in a void helper returns only from the helper; the caller goes on and reads the
  // frame.
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PsVertex)), D3D_OK);
}

// A texture whose texel (x, y) is ARGB(a, r, g, b) of `texel(x, y)`.
IDirect3DTexture8* MakeTexture(IDirect3DDevice8* d, UINT size, const std::function<D3DCOLOR(UINT, UINT)>& texel) {
  IDirect3DTexture8* tex = nullptr;
  // One square level in A8R8G8B8, managed. Each texel goes at y times the pitch plus 4x, so padded
  // rows are handled. On failure the EXPECT is recorded and nullptr goes back.
  EXPECT_EQ(d->CreateTexture(size, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex), D3D_OK);
  if (!tex) return nullptr;
  D3DLOCKED_RECT r{};
  tex->LockRect(0, &r, nullptr, 0);
  for (UINT y = 0; y < size; ++y)
    for (UINT x = 0; x < size; ++x) {
      const D3DCOLOR c = texel(x, y);
      std::memcpy(static_cast<uint8_t*>(r.pBits) + y * UINT(r.Pitch) + x * 4, &c, 4);
    }
  tex->UnlockRect(0);
  return tex;
}

// Red is 60x, green is 60y, blue is 0 and alpha is opaque, so texel (1, 3) is (60, 180, 0). The
// gridColour lambdas give the same values as floats.
D3DCOLOR GridTexel(UINT x, UINT y) { return 0xFF000000u | (x * 60) << 16 | (y * 60) << 8; }

TEST(ShaderPixels, PixelShaderInstructionFamilies) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  // v0 and v1 are DrawPsQuad's two vertex colours as floats.
  const Vec4 v0{204 / 255.0f, 102 / 255.0f, 51 / 255.0f, 153 / 255.0f};
  const Vec4 v1{26 / 255.0f, 128 / 255.0f, 230 / 255.0f, 1.0f};
  // c1 has a negative component and c2 has values outside [-1, 1]; the clamping cases below depend
  // on both.
  const Vec4 c0{0.5f, 0.25f, 1.0f, 0.75f}, c1{-0.5f, 0.9f, 0.1f, 0.3f}, c2{2.0f, -3.0f, 0.5f, 4.0f};
  d->SetPixelShaderConstant(0, &c0, 1);
  d->SetPixelShaderConstant(1, &c1, 1);
  d->SetPixelShaderConstant(2, &c2, 1);
  // Builds a Vec4 from one expression per component.
  auto each = [](std::function<float(int)> f) { return Vec4{f(0), f(1), f(2), f(3)}; };
  // 1-1 texture colours: stage 0 plain, stage 1 the grid.
  IDirect3DTexture8* plain = MakeTexture(d, 1, [](UINT, UINT) { return D3DCOLOR(0x4DCC2010); });
  // grid is the 4 by 4 GridTexel texture, and red is a single opaque red texel. The plain texel
  // 0x4DCC2010 reads as (0xCC, 0x20, 0x10) / 255 with alpha 0x4D / 255.
  IDirect3DTexture8* grid = MakeTexture(d, 4, GridTexel);
  IDirect3DTexture8* red = MakeTexture(d, 1, [](UINT, UINT) { return D3DCOLOR(0xFFFF0000); });
  const Vec4 plainColour{0xCC / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x4D / 255.0f};
  auto gridColour = [](UINT x, UINT y) { return Vec4{x * 60 / 255.0f, y * 60 / 255.0f, 0, 1}; };
  // Point filtering on all three stages makes each lookup return a single texel, chosen by u times
  // the size rounded down: 0.3 on 4 texels is texel 1, and 0.6 is texel 2.
  for (DWORD s = 0; s < 3; ++s) {
    d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  }
  struct Case {
    std::string text;
    Vec4 want;
    IDirect3DTexture8* stage0 = nullptr;
    IDirect3DTexture8* stage1 = nullptr;
    IDirect3DTexture8* stage2 = nullptr;
    // Default coordinates are t0 (0.25, 0.5, 0.75), t1 (0.3, 0, 0) and t2 (0.8, 0, 0). The
    // texcoord, texm3x2 and texkill cases read them or replace them.
    std::array<float, 9> coords{0.25f, 0.5f, 0.75f, 0.3f, 0, 0, 0.8f, 0, 0};
    // Set for the case whose pixel must keep the clear colour.
    bool killed = false;
  };
  const std::vector<Case> cases = {
      {"mov r0, v0", v0},
      {"add r0, v0, v1", each([&](int i) { return v0[i] + v1[i]; })},
      {"sub r0, v0, v1", each([&](int i) { return v0[i] - v1[i]; })},
      {"add r0, v0, -v1", each([&](int i) { return v0[i] - v1[i]; })},
      {"mul r0, v0, c0", each([&](int i) { return v0[i] * c0[i]; })},
      {"mad r0, v0, c0, v1", each([&](int i) { return v0[i] * c0[i] + v1[i]; })},
      {"lrp r0, c0, v0, v1", each([&](int i) { return c0[i] * v0[i] + (1 - c0[i]) * v1[i]; })},
      {"dp3 r0, v0, v1", each([&](int) { return v0[0] * v1[0] + v0[1] * v1[1] + v0[2] * v1[2]; })},
      {"dp3 r0, -v0_bx2, c1", each([&](int) {
         // dp3 of -(2 v0 - 1) with c1 over xyz sums (1 - 2 v0[i]) * c1[i] and gives that one value
         // in all four components.
         float s = 0;
         for (int i = 0; i < 3; ++i) s += (1 - 2 * v0[i]) * c1[i];
         return s;
       })},
      {"mov r0.a, c0\ncnd r0, r0.a, v0, v1", v0},
      {"mov r0.a, c1\ncnd r0, r0.a, v0, v1", v1},
      {"mov_x2 r0, v0", each([&](int i) { return 2 * v0[i]; })},
      {"mov_x4 r0, c1", each([&](int i) { return 4 * c1[i]; })},
      {"mov_d2 r0, v0", each([&](int i) { return v0[i] / 2; })},
      {"add_sat r0, v0, v1", each([&](int i) { return v0[i] + v1[i]; })},
      {"mov r0, 1-v0", each([&](int i) { return 1 - v0[i]; })},
      {"mov r0, v0_bias", each([&](int i) { return v0[i] - 0.5f; })},
      {"mov r0, v1_bx2", each([&](int i) { return 2 * v1[i] - 1; })},
      {"mov r0, -v1_bias", each([&](int i) { return 0.5f - v1[i]; })},
      {"mov r0, v0.a", each([&](int) { return v0[3]; })},
      {"mul r0.rgb, v0, c0\n+mov r0.a, c1", {v0[0] * c0[0], v0[1] * c0[1], v0[2] * c0[2], c1[3]}},
      // Co-issued instructions read the registers as they were before both.
      {"mov r0, v0\nmov r0.rgb, v1\n+mov r0.a, r0.b", {v1[0], v1[1], v1[2], v0[2]}},
      // Registers hold [-1, 1]: c0 * c0 * 4 = (1, 0.25, 4, 2.25) keeps (1, 0.25, 1, 1).
      {"mul_x4 r1, c0, c0\nmul r0, r1, c1.a", {0.3f, 0.075f, 0.3f, 0.3f}},
      // Constants too: c2 = (2, -3, 0.5, 4) reads (1, -1, 0.5, 1).
      {"mul r0, c2, c0", {0.5f, 0, 0.5f, 0.75f}},
      {"def c3, 0.2, 0.4, 0.6, 0.8\nmov r0, c3", {0.2f, 0.4f, 0.6f, 0.8f}},
      {"def c3, 2.0, -3.0, 0.5, 4.0\nmul r0, c3, c0", {0.5f, 0, 0.5f, 0.75f}},
      // r0 read after a write holds [-1, 1] as any register does.
      {"mul_x4 r0, c0, c0\nmul r0, r0, c1.a", {0.3f, 0.075f, 0.3f, 0.3f}},
      {"mul_x4 r0, c0, c0\nmul r1, r0, c1.a\nmov r0, r1", {0.3f, 0.075f, 0.3f, 0.3f}},
      {"mul_x4 r0, c0, c0\nmul r1.rgb, r0, c1.a\n+mov r0.a, c1.a\nmov r0.rgb, r1", {0.3f, 0.075f, 0.3f, 0.3f}},
      {"texcoord t0\nmov r0, t0", {0.25f, 0.5f, 0.75f, 1.0f}},
      {"texcoord t1\nmov r0, t1", {0.3f, 0, 1, 1.0f}, nullptr, nullptr, nullptr,
       {0, 0, 0, 0.3f, -2.0f, 5.0f, 0, 0, 0}},
      {"tex t0\nmov r0, t0", plainColour, plain},
      {"tex t0\nmul r0, t0, v0", each([&](int i) { return plainColour[i] * v0[i]; }), plain},
      {"tex t1\nmov r0, t1", gridColour(1, 2), nullptr, grid, nullptr, {0, 0, 0, 0.3f, 0.6f, 0, 0, 0, 0}},
      // texreg2ar: t0's (alpha, red) = (0.3, 0.8) picks texel (1, 3) of stage 1.
      {"tex t0\ntexreg2ar t1, t0\nmov r0, t1", gridColour(1, 3), plain, grid},
      // (green, blue) = (0x20, 0x10) / 255 pick texel (0, 0).
      {"tex t0\ntexreg2gb t1, t0\nmov r0, t1", gridColour(0, 0), plain, grid},
      // (u, v) = (t1 coordinates . red, t2 coordinates . red) = (0.3, 0.8).
      {"tex t0\ntexm3x2pad t1, t0\ntexm3x2tex t2, t0\nmov r0, t2", gridColour(1, 3), red, nullptr, grid},
      {"texkill t1\nmov r0, v0", {}, nullptr, nullptr, nullptr, {0, 0, 0, 0.5f, -0.1f, 0, 0, 0, 0}, true},
      {"texkill t1\nmov r0, v0", v0, nullptr, nullptr, nullptr, {0, 0, 0, 0.5f, 0.1f, 0, 0, 0, 0}},
  };
  // For each case: assemble the shader, bind the three textures (nullptr unbinds whatever an
  // earlier case left), clear, draw, check and delete.
  for (const Case& c : cases) {
    const DWORD ps = CreatePs(d, "ps.1.1\n" + c.text);
    d->SetTexture(0, c.stage0);
    d->SetTexture(1, c.stage1);
    d->SetTexture(2, c.stage2);
    // The 0x123456 background is what a killed pixel keeps.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF123456, 1.0f, 0);
    ASSERT_EQ(d->SetPixelShader(ps), D3D_OK);
    const auto& k = c.coords;
    // The nine numbers are split into the three coordinate sets.
    DrawPsQuad(d, {k[0], k[1], k[2]}, {k[3], k[4], k[5]}, {k[6], k[7], k[8]});
    const uint32_t got = t.Pixel(8, 8);
    if (c.killed) {
      // A killed pixel is checked against the clear colour, with alpha masked off.
      EXPECT_EQ(got & 0xFFFFFF, 0x123456u) << c.text;
    } else {
      // The back buffer keeps no alpha: alpha is seen through blending below.
      ExpectColour(got, c.want, 2, c.text, false);
    }
    // The shader is unset before it is deleted, so the next case never starts with a deleted
    // handle selected.
    d->SetPixelShader(0);
    d->DeletePixelShader(ps);
  }
  // The result's alpha, blended over the background.
  const DWORD ps = CreatePs(d, "ps.1.1\nmov r0.rgb, c1.a\n+mov r0.a, c0");
  // Source-alpha blending over black gives 0.3 * 0.75 + 0 * 0.25 = 0.225 in each channel, about
  // 57.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  d->SetPixelShader(ps);
  DrawPsQuad(d, {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
  ExpectColour(t.Pixel(8, 8), {0.3f * 0.75f, 0.3f * 0.75f, 0.3f * 0.75f, 1}, 2, "alpha", false);
  d->SetPixelShader(0);
  d->DeletePixelShader(ps);
  // All three stages are unbound before the textures are released.
  for (DWORD s = 0; s < 3; ++s) d->SetTexture(s, nullptr);
  plain->Release();
  grid->Release();
  red->Release();
}

// Draw into a texture, bind it, draw it to the back buffer; the viewport
// follows each target; a texture level copies out through CopyRects; a reset
// waits until the render-target texture is released.
TEST(ShaderPixels, RenderToTextureThenSampleIt) {
  TestDevice t(32, 32);
  IDirect3DDevice8* d = t.device;
  IDirect3DTexture8* rt = nullptr;
  // A 16 by 16 render-target texture; render targets are created in the default pool.
  ASSERT_EQ(d->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt), D3D_OK);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
  IDirect3DSurface8* back = nullptr;
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(d->GetRenderTarget(&back), D3D_OK);
  ASSERT_EQ(d->GetDepthStencilSurface(&depth), D3D_OK);
  // A viewport smaller than the back buffer and offset by 4, so the change of target has something
  // to replace.
  D3DVIEWPORT8 vp{4, 4, 8, 8, 0.0f, 1.0f};
  d->SetViewport(&vp);

  // No depth surface goes with the texture, and the Z test is turned off below.
  ASSERT_EQ(d->SetRenderTarget(level, nullptr), D3D_OK);
  // After SetRenderTarget the viewport covers the whole new target: origin 0, 16 by 16.
  d->GetViewport(&vp);
  EXPECT_EQ(vp.X, 0u);
  EXPECT_EQ(vp.Width, 16u);
  EXPECT_EQ(vp.Height, 16u);
  IDirect3DSurface8* current = nullptr;
  ASSERT_EQ(d->GetRenderTarget(&current), D3D_OK);
  EXPECT_EQ(current, level);
  // GetRenderTarget added a reference, which is released here.
  current->Release();
  d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  // The texture's A8R8G8B8 format keeps the clear's alpha of 0x80, which the readbacks below
  // check.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000, 1.0f, 0);
  // The left half green through a pixel shader.
  const DWORD ps = CreatePs(d, "ps.1.1\nmov r0, v0");
  d->SetPixelShader(ps);
  {
    PsVertex v[4];
    // The green quad covers columns 0 to 7 of the 16 by 16 target.
    const float xy[4][2] = {{0, 0}, {8, 0}, {0, 16}, {8, 16}};
    for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 0.5f, 1.0f, 0xFF00FF00, 0, {}, {}, {}};
    d->SetVertexShader(kPsFvf);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(PsVertex)), D3D_OK);
  }
  d->SetPixelShader(0);
  std::vector<uint32_t> pixels;
  UINT w = 0, h = 0;
  // The readback returns the current render target, here the texture level, with its width and
  // height.
  ASSERT_TRUE(ZelvoD3D8ReadBack(d, pixels, w, h));
  ASSERT_EQ(w, 16u);
  // Row 8, column 2 lies in the green left half. Column 12 lies in the cleared right half, with
  // alpha 0x80 kept.
  EXPECT_EQ(pixels[8 * 16 + 2], 0xFF00FF00u);
  EXPECT_EQ(pixels[8 * 16 + 12], 0x80FF0000u);

  // The level copies out to an image surface.
  IDirect3DSurface8* image = nullptr;
  ASSERT_EQ(d->CreateImageSurface(16, 16, D3DFMT_A8R8G8B8, &image), D3D_OK);
  // Left 6, top 2, right 10, bottom 4 covers columns 6 to 9 of rows 2 and 3, copied to (0, 0).
  // Columns 6 and 7 are green, and 8 and 9 keep the clear.
  const RECT rect{6, 2, 10, 4};
  const POINT to{0, 0};
  ASSERT_EQ(d->CopyRects(level, &rect, 1, image, &to), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(image->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* row = static_cast<const uint32_t*>(locked.pBits);
  // Only the first copied row is checked.
  EXPECT_EQ(row[0], 0xFF00FF00u);
  EXPECT_EQ(row[1], 0xFF00FF00u);
  EXPECT_EQ(row[2], 0x80FF0000u);
  EXPECT_EQ(row[3], 0x80FF0000u);
  image->UnlockRect();
  image->Release();

  // Back to the back buffer: the texture drawn over it, stretched.
  ASSERT_EQ(d->SetRenderTarget(back, depth), D3D_OK);
  // With the saved back buffer and depth surface back in place, the viewport becomes the full 32
  // by 32.
  d->GetViewport(&vp);
  EXPECT_EQ(vp.Width, 32u);
  EXPECT_EQ(vp.Height, 32u);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  d->SetTexture(0, rt);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct TexQuad {
    float x, y, z, rhw, u, v;
  };
  // A pre-transformed quad over the whole 32 by 32 frame with u and v running 0 to 1, so each of
  // the 16 texels a row spreads over two pixels. x 4 samples u near 0.13, in the green half, and x
  // 28 samples near 0.88, in the red half.
  const TexQuad quad[4] = {{0, 0, 0, 1, 0, 0}, {32, 0, 0, 1, 1, 0}, {0, 32, 0, 1, 0, 1}, {32, 32, 0, 1, 1, 1}};
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1);
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(TexQuad)), D3D_OK);
  EXPECT_EQ(t.Pixel(4, 16) & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(t.Pixel(28, 16) & 0xFFFFFF, 0xFF0000u);

  // Reset is refused while the default-pool texture lives.
  d->SetTexture(0, nullptr);
  // With the texture unbound and the level's reference released, rt holds the only reference left
  // to the default-pool texture.
  level->Release();
  D3DPRESENT_PARAMETERS pp = t.pp;
  // Each Reset gets a fresh copy of the device's parameters.
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);
  // back and depth carry the references added by GetRenderTarget and GetDepthStencilSurface.
  back->Release();
  depth->Release();
  // A return of 0 means the last reference went. With the default-pool texture gone, Reset
  // succeeds.
  EXPECT_EQ(rt->Release(), 0u);
  pp = t.pp;
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  d->DeletePixelShader(ps);
}

// A 1 by 1 texture of `format` holding `texel`.
IDirect3DTexture8* MakeTexel(IDirect3DDevice8* d, D3DFORMAT format, const void* texel, size_t bytes) {
  IDirect3DTexture8* tex = nullptr;
  EXPECT_EQ(d->CreateTexture(1, 1, 1, 0, format, D3DPOOL_MANAGED, &tex), D3D_OK) << format;
  if (!tex) return nullptr;
  D3DLOCKED_RECT r{};
  tex->LockRect(0, &r, nullptr, 0);
  // The bytes go in raw, so the caller lays the texel out in the format's own order.
  std::memcpy(r.pBits, texel, bytes);
  tex->UnlockRect(0);
  return tex;
}

// texbem and texbeml: the bump map's (du, dv) through the stage's matrix move
// the next stage's coordinates; texbeml scales by the luminance.
TEST(ShaderPixels, BumpMappingOffsetsTheNextLookup) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  // V8U8 is signed: U 64 and V -32 give du = 64 / 127 ≈ 0.504 and dv = -32 / 127 ≈ -0.252.
  const int8_t v8u8[2] = {64, -32};                           // U, V
  const uint8_t x8l8v8u8[4] = {64, 0xE0, 128, 0};            // U = 64, V = -32, L = 128
  const uint16_t l6v5u5 = uint16_t(63 << 10 | 7 << 5 | 24);  // L = 63, V = 7, U = -8
  const int8_t q8w8v8u8[4] = {64, -64, 127, 0};              // U, V, W, Q
  IDirect3DTexture8* grid = MakeTexture(d, 4, GridTexel);
  auto gridColour = [](UINT x, UINT y) { return Vec4{x * 60 / 255.0f, y * 60 / 255.0f, 0, 1}; };
  for (DWORD s = 0; s < 2; ++s) {
    d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  }
  struct Case {
    const char* what;
    D3DFORMAT format;
    const void* texel;
    size_t bytes;
    std::string text;
    std::array<float, 6> matrix;  // 00, 01, 10, 11, lscale, loffset
    std::array<float, 2> coords;  // stage 1's (u, v)
    Vec4 want;
  };
  // The two bump components scaled by 127, as the cases' expected coordinates use them.
  const float du = 64 / 127.0f, dv = -32 / 127.0f;
  const std::vector<Case> cases = {
      // u' = u + M00 du + M10 dv, v' = v + M01 du + M11 dv:
      // (0.3, 0.6) + (0.5 du + 0.75 dv, 0.5 dv) = (0.363, 0.474): texel (1, 1).
      {"texbem V8U8", D3DFMT_V8U8, v8u8, 2, "tex t0\ntexbem t1, t0\nmov r0, t1", {0.5f, 0, 0.75f, 0.5f, 0, 0},
       {0.3f, 0.6f}, gridColour(1, 1)},
      {"texbem V8U8 without offset", D3DFMT_V8U8, v8u8, 2, "tex t0\ntexbem t1, t0\nmov r0, t1", {0, 0, 0, 0, 0, 0},
       {0.3f, 0.6f}, gridColour(1, 2)},
      {"texbem X8L8V8U8", D3DFMT_X8L8V8U8, x8l8v8u8, 4, "tex t0\ntexbem t1, t0\nmov r0, t1",
       {0.5f, 0, 0.75f, 0.5f, 0, 0}, {0.3f, 0.6f}, gridColour(1, 1)},
      // texbeml: times L * 1.5 - 0.4 = 0.353.
      {"texbeml X8L8V8U8", D3DFMT_X8L8V8U8, x8l8v8u8, 4, "tex t0\ntexbeml t1, t0\nmov r0, t1",
       {1, 0, 0, 1, 1.5f, -0.4f}, {0.3f, 0.6f}, [&] {
         // With the identity matrix, u = 0.3 + 0.504 = 0.804, which is texel 3, and v = 0.6 -
         // 0.252 = 0.348, which is texel 1. That grid colour is then scaled by L = 128/255 * 1.5 -
         // 0.4 ≈ 0.353.
         Vec4 c = gridColour(UINT((0.3f + du) * 4), UINT((0.6f + dv) * 4));
         const float l = 128 / 255.0f * 1.5f - 0.4f;
         return Vec4{c[0] * l, c[1] * l, c[2] * l, 1};
       }()},
      // (0.6, 0.3) + (-8/15, 7/15) = (0.067, 0.767): texel (0, 3); L = 1.5 + 0.1 saturates.
      {"texbeml L6V5U5", D3DFMT_L6V5U5, &l6v5u5, 2, "tex t0\ntexbeml t1, t0\nmov r0, t1", {1, 0, 0, 1, 1.5f, 0.1f},
       {0.6f, 0.3f}, gridColour(0, 3)},
      {"Q8W8V8U8 read", D3DFMT_Q8W8V8U8, q8w8v8u8, 4, "tex t0\nmov r0, t0", {}, {0, 0},
       {64 / 127.0f, 0, 1, 0}},
  };
  // Each case makes its own one-texel bump texture for stage 0, binds the grid to stage 1, sets
  // stage 1's six bump states, draws and releases the bump texture. The Q8W8V8U8 case only reads
  // stage 0: (64, -64, 127, 0) / 127, with green stored as 0 by the target.
  for (const Case& c : cases) {
    IDirect3DTexture8* bump = MakeTexel(d, c.format, c.texel, c.bytes);
    const DWORD ps = CreatePs(d, "ps.1.1\n" + c.text);
    d->SetTexture(0, bump);
    d->SetTexture(1, grid);
    // Indices 0 to 5 line up with Case::matrix's order 00, 01, 10, 11, lscale, loffset.
    const D3DTEXTURESTAGESTATETYPE states[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                                D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    // The matrix of the stage that texbem writes.
    for (int i = 0; i < 6; ++i) d->SetTextureStageState(1, states[i], F2DW(c.matrix[size_t(i)]));
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF123456, 1.0f, 0);
    d->SetPixelShader(ps);
    // Stage 0's coordinates are 0 on its one-texel map; stage 1's (u, v) come from the case.
    DrawPsQuad(d, {0, 0, 0}, {c.coords[0], c.coords[1], 0}, {0, 0, 0});
    ExpectColour(t.Pixel(8, 8), c.want, 2, c.what, false);
    d->SetPixelShader(0);
    d->DeletePixelShader(ps);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    if (bump) bump->Release();
  }
  grid->Release();
}

// A cube map whose six 2 by 2 faces each carry their own colour, with the
// top-left texel of every face marked white.
IDirect3DCubeTexture8* MakeCube(IDirect3DDevice8* d, const D3DCOLOR (&faces)[6]) {
  IDirect3DCubeTexture8* cube = nullptr;
  // A 2 by 2 cube with one level, made through D3DX. The width is checked because the face loop
  // writes exactly 2 by 2 texels.
  EXPECT_EQ(D3DXCreateCubeTexture(d, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube), D3D_OK);
  if (!cube) return nullptr;
  D3DSURFACE_DESC desc{};
  cube->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 2u);
  // Face f is D3DCUBEMAP_FACES(f), in the order +x, -x, +y, -y, +z, -z. Texel (0, 0) is white and
  // the other three take the face's colour.
  for (int f = 0; f < 6; ++f) {
    D3DLOCKED_RECT r{};
    EXPECT_EQ(cube->LockRect(D3DCUBEMAP_FACES(f), 0, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) {
        const D3DCOLOR c = x == 0 && y == 0 ? 0xFFFFFFFF : faces[f];
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch + x * 4, &c, 4);
      }
    cube->UnlockRect(D3DCUBEMAP_FACES(f), 0);
  }
  return cube;
}

// Indexed by face: +x red, -x green, +y blue, -y yellow, +z cyan, -z magenta.
const D3DCOLOR kFaceColours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

// The fixed-function stage picks the face of the largest coordinate and, on
// it, the texel Direct3D's face layout gives.
TEST(ShaderPixels, CubeMapFaceSelection) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  IDirect3DCubeTexture8* cube = MakeCube(d, kFaceColours);
  ASSERT_NE(cube, nullptr);
  // SetTexture takes the base interface.
  IDirect3DBaseTexture8* base = cube;
  d->SetTexture(0, base);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct Vertex {
    // A pre-transformed vertex with one three-component coordinate, the cube direction.
    float x, y, z, rhw, u, v, w;
  };
  struct Case {
    float u, v, w;
    D3DCOLOR want;
  };
  // The first six point mostly along one axis with the others at ±0.1, so each lands off its
  // face's top-left texel. On +x, (1, 0.1, -0.1) gives u = (0.1 + 1) / 2 = 0.55 and v = (-0.1 + 1)
  // / 2 = 0.45, which is texel (1, 0), red.
  const Case cases[] = {
      {1, 0.1f, -0.1f, kFaceColours[0]}, {-1, 0.1f, 0.1f, kFaceColours[1]}, {0.1f, 1, 0.1f, kFaceColours[2]},
      {0.1f, -1, -0.1f, kFaceColours[3]}, {0.1f, -0.1f, 1, kFaceColours[4]}, {-0.1f, -0.1f, -1, kFaceColours[5]},
      // +x: u = (-z / x + 1) / 2, v = (-y / x + 1) / 2: (0.25, 0.25) is the top-left texel.
      {1, 0.5f, 0.5f, 0xFFFFFFFF},
      // +z: u = (x / z + 1) / 2, v = (-y / z + 1) / 2.
      {-0.5f, 0.5f, 1, 0xFFFFFFFF}, {0.5f, 0.5f, 1, kFaceColours[4]},
      // -y: u = (x / |y| + 1) / 2, v = (-z / |y| + 1) / 2.
      {-0.5f, -1, 0.5f, 0xFFFFFFFF},
  };
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  for (const Case& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Vertex v[4];
    const float xy[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
    // Every vertex carries the same direction, so the whole quad samples one texel and pixel (8,
    // 8) shows it.
    for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 0.5f, 1, c.u, c.v, c.w};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(t.Pixel(8, 8) & 0xFFFFFF, c.want & 0xFFFFFF) << c.u << " " << c.v << " " << c.w;
  }
  d->SetTexture(0, nullptr);
  EXPECT_EQ(cube->Release(), 0u);
}

// A render-target cube: each face made the target in turn (the viewport
// follows it), cleared to its own colour, the top-left quarter of +z drawn
// white; then the cube is sampled in each direction, read back by a lock,
// and keeps Reset refused while it lives.
TEST(ShaderPixels, RenderIntoTheFacesOfACubeThenSampleIt) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  IDirect3DCubeTexture8* refused = nullptr;
  // A managed render-target cube and a V8U8 one are each refused, leaving the default-pool
  // A8R8G8B8 creation below as the one that must succeed.
  EXPECT_EQ(d->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &refused),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(d->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_V8U8, D3DPOOL_DEFAULT, &refused),
            D3DERR_INVALIDCALL);
  IDirect3DCubeTexture8* cube = nullptr;
  ASSERT_EQ(d->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube), D3D_OK);
  IDirect3DSurface8 *back = nullptr, *depth = nullptr;
  d->GetRenderTarget(&back);
  d->GetDepthStencilSurface(&depth);
  struct Quad {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  // A 4 by 4 pixel quad in the top-left corner of an 8 by 8 face, a quarter of it.
  const Quad corner[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFF}, {4, 0, 0.5f, 1, 0xFFFFFFFF}, {0, 4, 0.5f, 1, 0xFFFFFFFF},
                          {4, 4, 0.5f, 1, 0xFFFFFFFF}};
  // Each face becomes the target over the saved depth surface, and the viewport must follow it to
  // 8 by 8. Each face is cleared to its own colour, and only +z gets the white corner. The face's
  // reference is released once it is drawn.
  for (int f = 0; f < 6; ++f) {
    IDirect3DSurface8* face = nullptr;
    ASSERT_EQ(cube->GetCubeMapSurface(D3DCUBEMAP_FACES(f), 0, &face), D3D_OK);
    ASSERT_EQ(d->SetRenderTarget(face, depth), D3D_OK);
    D3DVIEWPORT8 vp{};
    d->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 8u);
    EXPECT_EQ(vp.Height, 8u);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kFaceColours[f], 1.0f, 0);
    if (f == D3DCUBEMAP_FACE_POSITIVE_Z) {
      d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corner, sizeof(Quad)), D3D_OK);
    }
    face->Release();
  }
  D3DLOCKED_RECT locked{};
  // A read-only lock on +z: texel (1, 1) is inside the white corner, while (6, 1) and (1, 6) lie
  // outside it.
  ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Rows step by Pitch bytes, then x steps by one D3DCOLOR.
  auto texel = [&](int x, int y) { return reinterpret_cast<const D3DCOLOR*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x]; };
  EXPECT_EQ(texel(1, 1), 0xFFFFFFFFu);
  EXPECT_EQ(texel(6, 1), kFaceColours[4]);
  EXPECT_EQ(texel(1, 6), kFaceColours[4]);
  cube->UnlockRect(D3DCUBEMAP_FACE_POSITIVE_Z, 0);
  // Back to the saved back buffer, after which the references from the two Get calls are released.
  ASSERT_EQ(d->SetRenderTarget(back, depth), D3D_OK);
  back->Release();
  depth->Release();

  IDirect3DBaseTexture8* base = cube;
  d->SetTexture(0, base);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  struct Vertex {
    float x, y, z, rhw, u, v, w;
  };
  struct Case {
    float u, v, w;
    D3DCOLOR want;
  };
  // On +z, (-0.5, 0.5, 1) gives u = v = 0.25, which is texel 2 of 8 each way and inside the white
  // 4 by 4 corner. (0.5, 0.5, 1) gives u 0.75 and (-0.5, -0.5, 1) gives v 0.75, both outside it.
  // -z was only cleared and shows magenta.
  const Case cases[] = {
      {1, 0.1f, -0.1f, kFaceColours[0]}, {-1, 0.1f, 0.1f, kFaceColours[1]}, {0.1f, 1, 0.1f, kFaceColours[2]},
      {0.1f, -1, -0.1f, kFaceColours[3]}, {0.1f, -0.1f, -1, kFaceColours[5]},
      // +z: u = (x / z + 1) / 2, v = (-y / z + 1) / 2: only the top-left quarter is white.
      {-0.5f, 0.5f, 1, 0xFFFFFFFF}, {0.5f, 0.5f, 1, kFaceColours[4]}, {-0.5f, -0.5f, 1, kFaceColours[4]},
  };
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
  for (const Case& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Vertex v[4];
    const float xy[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
    for (int i = 0; i < 4; ++i) v[i] = {xy[i][0], xy[i][1], 0.5f, 1, c.u, c.v, c.w};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(t.Pixel(8, 8) & 0xFFFFFF, c.want & 0xFFFFFF) << c.u << " " << c.v << " " << c.w;
  }
  d->SetTexture(0, nullptr);
  // Reset is refused while the default-pool cube lives. Release returning 0 shows that no other
  // reference to it remained.
  EXPECT_EQ(d->Reset(&t.pp), D3DERR_INVALIDCALL) << "a default-pool cube is alive";
  EXPECT_EQ(cube->Release(), 0u);
}

// texm3x3vspec: a flat normal from the normal map, the eye vector from the
// coordinates' w; the reflection picks the cube face it points at.
TEST(ShaderPixels, ReflectionIntoACubeMap) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  IDirect3DCubeTexture8* cube = MakeCube(d, kFaceColours);
  const uint8_t up[4] = {0xFF, 0x80, 0x80, 0xFF};  // B, G, R, A: the normal (0, 0, 1) after _bx2
  // A one-texel normal map holding that single normal.
  IDirect3DTexture8* normals = MakeTexel(d, D3DFMT_A8R8G8B8, up, 4);
  ASSERT_NE(cube, nullptr);
  d->SetTexture(0, normals);
  // The cube goes in stage 3, the stage of the register texm3x3vspec writes.
  d->SetTexture(3, cube);
  // t0 is the normal. The two pads and the vspec each dot the xyz of t1, t2 and t3 with t0_bx2,
  // and the w components of t1..t3 form the eye vector.
  const DWORD ps = CreatePs(d,
                            "ps.1.1\ntex t0\ntexm3x3pad t1, t0_bx2\ntexm3x3pad t2, t0_bx2\n"
                            "texm3x3vspec t3, t0_bx2\nmov r0, t3");
  d->SetPixelShader(ps);
  struct Vertex {
    float x, y, z, rhw;
    // t0 has two floats and t1..t3 have four each, matching the TEXCOORDSIZE settings below.
    float t0[2], t1[4], t2[4], t3[4];
  };
  struct Case {
    float ex, ey, ez;
    D3DCOLOR want;
  };
  // R = 2 N (N.E) / (N.N) - E with N = (0, 0, 1): (-ex, -ey, ez).
  const Case cases[] = {
      {0.3f, 0.1f, 1, kFaceColours[4]},    // (-0.3, -0.1, 1): +z
      {1, 0.1f, 0.2f, kFaceColours[1]},    // (-1, -0.1, 0.2): -x
      {-1, 0.1f, 0.2f, kFaceColours[0]},   // (1, -0.1, 0.2): +x
      {-0.5f, 1, -0.5f, kFaceColours[3]},  // (0.5, -1, -0.5): -y, away from its top-left texel
      {0.3f, 1, 0.2f, 0xFFFFFFFF},         // (-0.3, -1, 0.2): -y's top-left texel
      {0.1f, 0.2f, -1, kFaceColours[5]},   // (-0.1, -0.2, -1): -z
  };
  // Coordinate sizes 2, 4, 4 and 4 match Vertex's arrays.
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_TEX4 | D3DFVF_TEXCOORDSIZE2(0) | D3DFVF_TEXCOORDSIZE4(1) |
                     D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3));
  for (const Case& c : cases) {
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    Vertex v[4];
    const float xy[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
    // The rows (1,0,0), (0,1,0) and (0,0,1) make the matrix the identity, so the normal stays (0,
    // 0, 1), and the case's eye vector goes into the w's.
    for (int i = 0; i < 4; ++i)
      v[i] = {xy[i][0], xy[i][1], 0.5f, 1, {0.5f, 0.5f}, {1, 0, 0, c.ex}, {0, 1, 0, c.ey}, {0, 0, 1, c.ez}};
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
    EXPECT_EQ(t.Pixel(8, 8) & 0xFFFFFF, c.want & 0xFFFFFF) << c.ex << " " << c.ey << " " << c.ez;
  }
  d->SetPixelShader(0);
  d->DeletePixelShader(ps);
  d->SetTexture(0, nullptr);
  d->SetTexture(3, nullptr);
  normals->Release();
  cube->Release();
}

}  // namespace

// A grid of vertices whose inputs vary across it, drawn by a table of vertex
// programs in OpenGL and on the interpreter on one mixed device: the frames
// agree within one unit per channel. No register v0 is declared (OpenGL draws
// nothing without attribute 0's array); the inputs come in every declaration
// type from two streams, through an index buffer with a base vertex.
TEST(ShaderPixels, VertexProgramsDrawTheSameInOpenGLAsOnTheInterpreter) {
  constexpr int kSide = 9;  // vertices per row
  // 28 bytes: position, colour, (u, v) and four unsigned bytes, in the order stream 0's
  // declaration reads them.
  struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
    BYTE ubyte[4];
  };
  // 32 bytes in stream 1's declaration order: SHORT2, SHORT4, FLOAT1, FLOAT4.
  struct Extra {
    short s2[2], s4[4];
    float f1, f4[4];
  };
  // The single vertex and extra at position 0 are skipped by the base vertex of 1 set below.
  std::vector<Vertex> vertices(1);  // vertex 0 lies before the base
  std::vector<Extra> extras(1);
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) {
      // u and v run 0 to 1 across the grid. x runs from -0.9 to 0.9 and y from 0.9 to -0.9, and z
      // is 0.2 + 0.6uv. The colour channels follow u and v, and the bytes go up to i * 30 = 240.
      const float u = float(i) / (kSide - 1), v = float(j) / (kSide - 1);
      vertices.push_back({-0.9f + 1.8f * u, 0.9f - 1.8f * v, 0.2f + 0.6f * u * v,
                          D3DCOLOR(0xFF000000u | unsigned(255 * u) << 16 | unsigned(200 * v) << 8 | unsigned(90 + 100 * u * v)),
                          u, v, {BYTE(i * 30), BYTE(j * 30), BYTE(255 - i * 30), 77}});
      // The shorts go negative (i - 4 runs from -4 to 4, and -i), and f4 spans -1..1 and -1..2, so
      // signed and float inputs vary across the grid.
      extras.push_back({{short(i - 4), short(j - 4)}, {short(i), short(j), short(-i), 2}, 0.1f * float(i + j),
                        {u * 2 - 1, v * 3 - 1, u * v, 0.5f}});
    }
  std::vector<uint16_t> indices;
  // Each of the 8 * 8 cells becomes two triangles, a b c and c b d: 128 triangles from 384
  // indices, the largest of them 80.
  for (int j = 0; j + 1 < kSide; ++j)
    for (int i = 0; i + 1 < kSide; ++i) {
      const uint16_t a = uint16_t(j * kSide + i), b = uint16_t(a + 1), c = uint16_t(a + kSide), d = uint16_t(c + 1);
      indices.insert(indices.end(), {a, b, c, c, b, d});
    }
  // A mixed device, so the render state below switches one device, with the same buffers, between
  // the two kinds of vertex processing.
  TestDevice t(40, 40, D3DFMT_D24S8, D3DCREATE_MIXED_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  // Creates a managed vertex buffer holding `bytes` copied from `data`.
  auto buffer = [&](const void* data, UINT bytes) {
    IDirect3DVertexBuffer8* vb = nullptr;
    EXPECT_EQ(d->CreateVertexBuffer(bytes, 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
  };
  IDirect3DVertexBuffer8* vb0 = buffer(vertices.data(), UINT(vertices.size() * sizeof(Vertex)));
  IDirect3DVertexBuffer8* vb1 = buffer(extras.data(), UINT(extras.size() * sizeof(Extra)));
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(d->CreateIndexBuffer(UINT(indices.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  BYTE* p = nullptr;
  ib->Lock(0, 0, &p, 0);
  std::memcpy(p, indices.data(), indices.size() * 2);
  ib->Unlock();
  d->SetStreamSource(0, vb0, sizeof(Vertex));
  d->SetStreamSource(1, vb1, sizeof(Extra));
  // Base vertex 1 skips the unused first vertex in both streams.
  d->SetIndices(ib, 1);
  // Stream 1 is listed first, and offsets within each stream follow its own entries from 0. v4
  // holds the position, and v0, v1, v6, v8 and v9 are filled by no entry.
  const std::vector<DWORD> decl = {D3DVSD_STREAM(1),  D3DVSD_REG(3, D3DVSDT_SHORT2), D3DVSD_REG(10, D3DVSDT_SHORT4),
                                   D3DVSD_REG(11, D3DVSDT_FLOAT1), D3DVSD_REG(12, D3DVSDT_FLOAT4),
                                   D3DVSD_STREAM(0), D3DVSD_REG(4, D3DVSDT_FLOAT3),
                                   D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_REG(7, D3DVSDT_FLOAT2),
                                   D3DVSD_REG(2, D3DVSDT_UBYTE4), D3DVSD_END()};
  // c0-c3 a perspective transform, c8-c11 small numbers, c20-c24 a colour table.
  D3DMATRIX proj{};
  // z' is 0.5z, and w runs from 1.2 to 1.8 over the grid's z of 0.2 to 0.8.
  proj._11 = 1.1f, proj._22 = 1.1f, proj._33 = 0.5f, proj._34 = 1.0f, proj._44 = 1.0f;  // w = z + 1
  // Transposed for m4x4, as in the first test.
  const D3DMATRIX c0 = Transposed(proj);
  d->SetVertexShaderConstant(0, &c0, 4);
  const float numbers[4][4] = {{0.5f, 2.0f, 1.0f, 0.25f}, {1.0f / 255, 0.1f, 0.2f, 0.125f}, {0.3f, 0.6f, 0.9f, 1.0f},
                               {0.4f, 0.5f, 0.6f, 0.7f}};
  // c8..c11 hold the small numbers the programs mix in.
  d->SetVertexShaderConstant(8, numbers, 4);
  const float table[5][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}};
  // c20..c24 hold five colours for the address-register case.
  d->SetVertexShaderConstant(20, table, 5);
  // An 8 by 8 grid texture for the cases that sample stage 0.
  IDirect3DTexture8* grid = MakeTexture(d, 8, GridTexel);
  // Every program starts with the same transform, so the cases differ only in their bodies.
  const std::string position = "vs.1.1\nm4x4 oPos, v4, c0\n";
  struct Case {
    const char* name;
    std::string body;
    const char* pixelShader = nullptr;
    std::function<void(bool on)> states;  // extra states on (true) and back off
  };
  // In the address-register case, a0.x is (0.4u + v) * 2, from 0 at the top-left vertex to 2.8 at
  // the bottom-right, so c[a0.x + 20] walks the colour table across the grid.
  const Case cases[] = {
      {"colour input", "mov oD0, v5", nullptr, {}},
      {"add sub mul mad", "add r0, v5, c8.wwww\nsub r1, r0, v7.xyxy\nmul r2, r1, c9.yzww\nmad oD0, r2, c8.yyyy, v7.yxyx", nullptr, {}},
      {"dp3 dp4 and write masks", "dp3 r0.x, v5, c10\ndp4 r0.y, v7.xyxy, c11\nmov r0.zw, v5.zzzw\nmul oD0, r0, c8.xxxz", nullptr, {}},
      {"min max slt sge", "min r0, v7.xyxy, c8.xxxx\nmax r1, v7.yxyx, c10\nslt r2, v7.xyyx, c11\nsge r3, v7.xxyy, c11\n"
                          "mul r2, r2, c8.w\nadd r0, r0, r2\nmad oD0, r3, c8.w, r1\nmov oD1, r0", nullptr, {}},
      {"rcp rsq exp log frc", "add r0, v7, c8.z\nrcp r1.x, r0.x\nrsq r1.y, r0.y\nexp r1.z, v7.x\nlog r1.w, r0.y\n"
                              "mul r1.z, r1.z, c8.x\nmov oD0, r1\nmul r2, v12, c8.y\nfrc oD1, r2", nullptr, {}},
      {"expp logp", "add r0, v7, c8.z\nexpp r1, r0.x\nlogp r2, r0.y\nmul r1.x, r1.x, c8.w\nmov oD0.xyz, r1\nmov oD0.w, c8.z\n"
                    "mul oD1, r2.yxzw, c9.w", nullptr, {}},
      {"lit dst", "mov r0, v7.xyxy\nmov r0.w, c8.y\nlit r1, r0\nmul oD0, r1.yzxw, c8.w\ndst r2, v7.xxyy, v7.yyxx\n"
                  "mul oD1, r2.wyzx, c8.w", nullptr, {}},
      {"matrix macros", "m3x3 r0.xyz, v7.xyxy, c8\nm3x2 r1.xy, v5, c9\nm4x3 r2.xyz, v7.yxyx, c8\nmov r0.w, c8.z\n"
                        "mul oD0, r0, c8.w\nmov oD1, r1.xyxy\nm3x4 r3, v5, c8\nmul oT0, r3, c8.w\nadd oD1.z, r2.z, c9.y", nullptr, {}},
      {"declaration types", "mul r0, v2, c9.x\nadd r1, v3, c8.z\nmul r1, r1, c9.w\nmul r2, v10, c9.y\nmov r0.w, v11.x\n"
                            "mov oD0, r0\nmov oD1.xy, r1.xyxy\nmov oD1.zw, r2.xxxy", nullptr, {}},
      {"missing register and negation", "mov r1, -v9\nadd r0, v5, r1\nadd oD0, r0, v9.wwwz", nullptr, {}},
      {"address register", "mul r0.x, v7.x, c11.x\nadd r0.x, r0.x, v7.y\nmul r0.x, r0.x, c8.y\nmov a0.x, r0.x\n"
                           "mov oD0, c[a0.x + 20]\nmov oD1, c[a0.x + 17]", nullptr, {}},
      {"texture coordinates to the stages", "mov oD0, c10\nmov oT0, c8\nmov oT1, v7",
       nullptr, [&](bool on) {
         // Stage 0 reads coordinate set 1, oT1 = v7, so the grid follows the vertices' (u, v);
         // when off, the stage goes back to set 0 with no texture.
         d->SetTexture(0, on ? grid : nullptr);
         d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, on ? 1 : 0);
       }},
      {"fog", "mov oD0, v5\nmov oFog.x, v7.x",
       nullptr, [&](bool on) {
         // oFog.x is u, fogging towards 0xFF3060C0; when off, fog is disabled again.
         d->SetRenderState(D3DRS_FOGENABLE, on);
         d->SetRenderState(D3DRS_FOGCOLOR, 0xFF3060C0);
       }},
      {"specular", "mov oD0, v5.zyxw\nmul oD1, v7.yxyx, c8.x", nullptr, {}},
      {"with a pixel shader", "mov oD0, v5\nmov oT0, v7\nmov oD1, c10", "ps.1.1\ntex t0\nmad r0, v0, t0, v1",
       [&](bool on) { d->SetTexture(0, on ? grid : nullptr); }},
  };
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_SPECULARENABLE, TRUE);  // oD1 shows
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD vs = CreateVs(d, decl, position + c.body);
    const DWORD ps = c.pixelShader ? CreatePs(d, c.pixelShader) : 0;
    // The extra states are set once and hold for both draws of the case.
    if (c.states) c.states(true);
    std::vector<uint32_t> frames[2];
    // counts[software] holds the two counters taken before that draw, so each draw's own
    // increments can be told apart.
    unsigned counts[2][2] = {};
    for (int software = 0; software < 2; ++software) {
      // Judging by the counters, 0 sends the draw to OpenGL, adding one hardware draw and no
      // software draw, and 1 sends it to the interpreter the other way round.
      d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, software);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
      d->SetVertexShader(vs);
      d->SetPixelShader(ps);
      ZelvoD3D8ShaderDrawCounts(d, counts[software][0], counts[software][1]);
      ASSERT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kSide * kSide, 0, UINT(indices.size() / 3)), D3D_OK);
      unsigned hardware = 0, softwareDraws = 0;
      ZelvoD3D8ShaderDrawCounts(d, hardware, softwareDraws);
      EXPECT_EQ(hardware - counts[software][0], software ? 0u : 1u);
      EXPECT_EQ(softwareDraws - counts[software][1], software ? 1u : 0u);
      frames[software] = t.Frame();
    }
    d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
    if (c.states) c.states(false);
    d->SetPixelShader(0);
    if (ps) d->DeletePixelShader(ps);
    d->DeleteVertexShader(vs);
    int differing = 0, covered = 0, worst = 0;
    for (size_t i = 0; i < frames[0].size(); ++i) {
      // covered counts interpreter pixels that left the clear colour. More than 800 of the 1600
      // means the grid covers half the frame.
      covered += frames[1][i] != 0xFF404040u;
      int most = 0;
      // Takes the largest channel difference at each pixel. More than one unit marks the pixel as
      // differing, and the worst value goes into the failure message.
      for (auto channel : {Red, Green, Blue}) most = std::max(most, std::abs(channel(frames[0][i]) - channel(frames[1][i])));
      differing += most > 1;
      worst = std::max(worst, most);
    }
    EXPECT_GT(covered, 800) << "the grid covers half of the frame";
    EXPECT_EQ(differing, 0) << "largest difference " << worst;
  }
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  d->SetTexture(0, nullptr);
  grid->Release();
  d->SetIndices(nullptr, 0);
  d->SetStreamSource(0, nullptr, 0);
  d->SetStreamSource(1, nullptr, 0);
  ib->Release();
  vb0->Release();
  vb1->Release();
}

// Under a vertex shader a clip plane is in clip space: (1, 0, 0, 0) keeps the
// right half of a quad that covers the frame, whatever the view, on the
// interpreter and in OpenGL.
TEST(ShaderPixels, ClipPlanesUnderAVertexShaderAreInClipSpace) {
  // A fresh device for each kind of vertex processing.
  for (DWORD behavior : {D3DCREATE_SOFTWARE_VERTEXPROCESSING, D3DCREATE_HARDWARE_VERTEXPROCESSING}) {
    SCOPED_TRACE(behavior == D3DCREATE_SOFTWARE_VERTEXPROCESSING ? "interpreter" : "OpenGL");
    TestDevice t(16, 16, D3DFMT_D24S8, behavior);
    IDirect3DDevice8* d = t.device;
    D3DMATRIX view = Identity();
    view._41 = 5.0f;  // would move a world-space plane off the quad
    d->SetTransform(D3DTS_VIEW, &view);
    // (x, y, 0.5, 1) corners in strip order, already in clip space for mov oPos, v0.
    const float quad[] = {-1, 1, 0.5f, 1, 1, 1, 0.5f, 1, -1, -1, 0.5f, 1, 1, -1, 0.5f, 1};
    const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_END()},
                              "vs.1.1\nmov oPos, v0\nmov oD0, c0");
    const float white[4] = {1, 1, 1, 1}, plane[4] = {1, 0, 0, 0};
    d->SetVertexShaderConstant(0, white, 1);
    // The plane (1, 0, 0, 0) keeps points with x ≥ 0 in clip space: the right half of the 16-pixel
    // frame, where column 12 lies and column 3 does not.
    d->SetClipPlane(0, plane);
    d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    d->SetVertexShader(vs);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    // A stride of 16 bytes is four floats.
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 16), D3D_OK);
    EXPECT_EQ(t.Pixel(3, 8) & 0xFFFFFF, 0u) << "left of the plane";
    EXPECT_EQ(t.Pixel(12, 8) & 0xFFFFFF, 0xFFFFFFu) << "right of the plane";
    d->DeleteVertexShader(vs);
  }
}

// D3DTOP_BUMPENVMAP and BUMPENVMAPLUMINANCE in the fixed-function stages: the
// bump stage's (du, dv) through its own BUMPENVMAT states (the next stage's
// are set to something else and must not count) move the next stage's
// lookup; luminance scales it. The caps claim both operations.
TEST(ShaderPixels, FixedFunctionBumpMappingOffsetsTheNextStage) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  D3DCAPS8 caps{};
  ASSERT_EQ(d->GetDeviceCaps(&caps), D3D_OK);
  // The caps must advertise both bump operations.
  EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP);
  EXPECT_TRUE(caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
  const int8_t v8u8[2] = {64, -32};                 // U, V
  const uint8_t x8l8v8u8[4] = {64, 0xE0, 128, 0};  // U = 64, V = -32, L = 128
  IDirect3DTexture8* grid = MakeTexture(d, 4, GridTexel);
  auto gridColour = [](UINT x, UINT y) { return Vec4{x * 60 / 255.0f, y * 60 / 255.0f, 0, 1}; };
  for (DWORD s = 0; s < 2; ++s) {
    d->SetTextureStageState(s, D3DTSS_MINFILTER, D3DTEXF_POINT);
    d->SetTextureStageState(s, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  }
  // The same du and dv as the shader test: 64 / 127 and -32 / 127.
  const float du = 64 / 127.0f, dv = -32 / 127.0f;
  // Luminance 128/255 ≈ 0.502, times 1.5 minus 0.4, ≈ 0.353.
  const float l = 128 / 255.0f * 1.5f - 0.4f;
  const Vec4 diffuse = {0xCC / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0x99 / 255.0f};  // DrawPsQuad's
  struct Case {
    const char* what;
    D3DFORMAT format;
    const void* texel;
    size_t bytes;
    DWORD bumpOp, nextOp;
    std::array<float, 6> matrix;  // of the bump stage: 00, 01, 10, 11, lscale, loffset
    Vec4 want;
  };
  // With the identity matrix, (0.3 + du, 0.6 + dv) = (0.804, 0.348) is texel (3, 1), scaled by l.
  const Vec4 lumpy = [&] {
    const Vec4 c = gridColour(UINT((0.3f + du) * 4), UINT((0.6f + dv) * 4));
    return Vec4{c[0] * l, c[1] * l, c[2] * l, 1};
  }();
  // Texel (1, 1) times the diffuse colour per channel, as MODULATE gives it.
  const Vec4 modulated = [&] {
    const Vec4 c = gridColour(1, 1);
    return Vec4{c[0] * diffuse[0], c[1] * diffuse[1], c[2] * diffuse[2], 1};
  }();
  // (0.3, 0.6) + (0.5 du + 0.75 dv, 0.5 dv) = (0.363, 0.474): texel (1, 1).
  const Case cases[] = {
      {"BUMPENVMAP", D3DFMT_V8U8, v8u8, 2, D3DTOP_BUMPENVMAP, D3DTOP_SELECTARG1, {0.5f, 0, 0.75f, 0.5f, 0, 0},
       gridColour(1, 1)},
      {"BUMPENVMAP without offset", D3DFMT_V8U8, v8u8, 2, D3DTOP_BUMPENVMAP, D3DTOP_SELECTARG1, {},
       gridColour(1, 2)},
      {"BUMPENVMAP then MODULATE with the diffuse colour", D3DFMT_V8U8, v8u8, 2, D3DTOP_BUMPENVMAP, D3DTOP_MODULATE,
       {0.5f, 0, 0.75f, 0.5f, 0, 0}, modulated},
      {"BUMPENVMAPLUMINANCE", D3DFMT_X8L8V8U8, x8l8v8u8, 4, D3DTOP_BUMPENVMAPLUMINANCE, D3DTOP_SELECTARG1,
       {1, 0, 0, 1, 1.5f, -0.4f}, lumpy},
  };
  const D3DTEXTURESTAGESTATETYPE states[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                              D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
  // For each case: a fresh bump texel, both textures bound, and the case's matrix on stage 0 while
  // stage 1 gets -3 on its diagonal. A draw using stage 1's states would move u by -3 du instead
  // and miss the expected texel.
  for (const Case& c : cases) {
    IDirect3DTexture8* bump = MakeTexel(d, c.format, c.texel, c.bytes);
    d->SetTexture(0, bump);
    d->SetTexture(1, grid);
    for (int i = 0; i < 6; ++i) {
      d->SetTextureStageState(0, states[i], F2DW(c.matrix[size_t(i)]));
      d->SetTextureStageState(1, states[i], F2DW(i == 0 || i == 3 ? -3.0f : 0.0f));
    }
    // Stage 0 runs the bump operation on its own texture.
    d->SetTextureStageState(0, D3DTSS_COLOROP, c.bumpOp);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // Stage 1 samples the grid at the moved coordinates and either shows the texel or modulates it
    // with the diffuse colour; its alpha is the texture's.
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.nextOp);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF123456, 1.0f, 0);
    // Stage 1's coordinates (0.3, 0.6) come from the quad's second set.
    DrawPsQuad(d, {0, 0, 0}, {0.3f, 0.6f, 0}, {0, 0, 0});
    ExpectColour(t.Pixel(8, 8), c.want, 2, c.what, false);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    if (bump) bump->Release();
  }
  // Stage 0 goes back to MODULATE and stage 1 to DISABLE.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  grid->Release();
}

// The fixed-function stages with a bump stage in more operations: the bump
// stage's own alpha operation, the blends, LERP, MULTIPLYADD, ADDSMOOTH,
// DOTPRODUCT3 and MODULATEALPHA_ADDCOLOR after it, and fog on the result (as
// on a pixel shader's). A quad at view depth 10; the bump moves stage 1's
// lookup to texel (1, 1) as in the test above.
TEST(ShaderPixels, FixedFunctionBumpMappingWithTheOtherOperationsAndFog) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  const int8_t v8u8[2] = {64, -32};
  // The same V8U8 bump (64, -32), with the matrix below, moves stage 1 to texel (1, 1), so T is
  // (60, 60, 0) / 255.
  IDirect3DTexture8* bump = MakeTexel(d, D3DFMT_V8U8, v8u8, 2);
  IDirect3DTexture8* grid = MakeTexture(d, 4, GridTexel);
  d->SetTexture(0, bump);
  d->SetTexture(1, grid);
  const float matrix[4] = {0.5f, 0, 0.75f, 0.5f};
  const D3DTEXTURESTAGESTATETYPE states[4] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                              D3DTSS_BUMPENVMAT11};
  for (int i = 0; i < 4; ++i) d->SetTextureStageState(0, states[i], F2DW(matrix[i]));
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // F is (0x40, 0x20, 0x10) / 255 with alpha 0x80 / 255 ≈ 0.502.
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x80402010);
  D3DMATRIX proj{};  // as in the fog test of the fixed-function path: w is the view depth
  proj._11 = proj._22 = 1.0f;
  // View z 1 maps to depth 0 and view z 100 to depth 1.
  proj._33 = 100.0f / 99.0f;
  proj._34 = 1.0f;
  proj._43 = -100.0f / 99.0f;
  d->SetTransform(D3DTS_PROJECTION, &proj);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  const float redConstant[4] = {1, 0, 0, 1};
  // c0 red, for the case drawn through a pixel shader.
  d->SetPixelShaderConstant(0, redConstant, 1);
  struct Vertex {
    float x, y, z;
    D3DCOLOR diffuse, specular;
    float t0[2], t1[2];
  };
  Vertex quad[4];
  // At view depth 10 with x and y at ±20, the projected corners fall at ±2, past the frame, so the
  // quad covers it whole.
  const float xy[4][2] = {{-20, 20}, {20, 20}, {-20, -20}, {20, -20}};
  for (int i = 0; i < 4; ++i) quad[i] = {xy[i][0], xy[i][1], 10, 0x99CC6633, 0xFF1A80E6, {0, 0}, {0.3f, 0.6f}};
  const Vec4 T{60 / 255.0f, 60 / 255.0f, 0, 1}, D{0xCC / 255.0f, 0x66 / 255.0f, 0x33 / 255.0f, 0x99 / 255.0f},
      S{0x1A / 255.0f, 0x80 / 255.0f, 0xE6 / 255.0f, 1}, F{0x40 / 255.0f, 0x20 / 255.0f, 0x10 / 255.0f, 0x80 / 255.0f};
  // Clamps the colour channels to [0, 1], as a stage result is, and sets alpha to 1.
  auto each = [](const std::function<float(int)>& f) {
    return Vec4{std::clamp(f(0), 0.0f, 1.0f), std::clamp(f(1), 0.0f, 1.0f), std::clamp(f(2), 0.0f, 1.0f), 1};
  };
  // DOTPRODUCT3 is 4 Σ (T - 0.5)(D - 0.5) over rgb, the same value in each channel: 4 * (-0.0795 +
  // 0.0265 + 0.15) ≈ 0.39 here.
  const float dot = 4 * ((T[0] - 0.5f) * (D[0] - 0.5f) + (T[1] - 0.5f) * (D[1] - 0.5f) + (T[2] - 0.5f) * (D[2] - 0.5f));
  const Vec4 blue{0, 0, 1, 1};
  struct Case {
    const char* what;
    DWORD op, arg0, arg1, arg2;
    DWORD bumpAlphaOp;  // the bump stage's, with TFACTOR
    D3DFOGMODE fog;
    float density;
    const char* pixelShader;
    Vec4 want;
  };
  // arg0 is the third argument, read by LERP and MULTIPLYADD. Linear fog is (15 - 10) / (15 - 5) =
  // 0.5, and exponential fog is e^(-0.1 * 10) = e^-1, both towards blue. The pixel shader returns
  // red, which fog halves towards blue.
  const Case cases[] = {
      {"bump stage's alpha, BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE,
       D3DTOP_SELECTARG1, D3DFOG_NONE, 1, nullptr, each([&](int c) { return T[c] * F[3] + D[c] * (1 - F[3]); })},
      {"LERP", D3DTOP_LERP, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DFOG_NONE, 1, nullptr,
       each([&](int c) { return F[c] * T[c] + (1 - F[c]) * D[c]; })},
      {"MULTIPLYADD", D3DTOP_MULTIPLYADD, D3DTA_SPECULAR, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DFOG_NONE, 1,
       nullptr, each([&](int c) { return S[c] + T[c] * D[c]; })},
      {"ADDSMOOTH", D3DTOP_ADDSMOOTH, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DFOG_NONE, 1, nullptr,
       each([&](int c) { return T[c] + D[c] * (1 - T[c]); })},
      {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_DISABLE, D3DFOG_NONE, 1, nullptr,
       each([&](int) { return dot; })},
      {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, 0, D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTOP_DISABLE, D3DFOG_NONE, 1,
       nullptr, each([&](int c) { return T[c] * D[3] + F[c] * (1 - D[3]); })},
      {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR, 0, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_DISABLE,
       D3DFOG_NONE, 1, nullptr, each([&](int c) { return D[c] + D[3] * T[c]; })},
      {"linear fog", D3DTOP_SELECTARG1, 0, D3DTA_TEXTURE, 0, D3DTOP_DISABLE, D3DFOG_LINEAR, 0.5f, nullptr,
       each([&](int c) { return T[c] * 0.5f + blue[c] * 0.5f; })},
      {"exponential fog", D3DTOP_SELECTARG1, 0, D3DTA_TEXTURE, 0, D3DTOP_DISABLE, D3DFOG_EXP, 0.1f, nullptr,
       each([&](int c) { return T[c] * std::exp(-1.0f) + blue[c] * (1 - std::exp(-1.0f)); })},
      {"linear fog after a pixel shader", D3DTOP_SELECTARG1, 0, D3DTA_TEXTURE, 0, D3DTOP_DISABLE, D3DFOG_LINEAR, 0.5f,
       "ps.1.1\nmov r0, c0", Vec4{0.5f, 0, 0.5f, 1}},
  };
  // XYZ vertices go through the projection above, so fog reads a view depth of 10.
  d->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bump stage's alpha selects TFACTOR only in the first case, where BLENDCURRENTALPHA then
    // blends by F's alpha 0.502. The other cases disable it.
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, c.bumpAlphaOp);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_COLOROP, c.op);
    d->SetTextureStageState(1, D3DTSS_COLORARG0, c.arg0);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, c.arg1);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, c.arg2);
    // Fog is on only for cases with a mode; FOGTABLEMODE carries that mode, with start 5 and end
    // 15.
    d->SetRenderState(D3DRS_FOGENABLE, c.fog != D3DFOG_NONE);
    d->SetRenderState(D3DRS_FOGTABLEMODE, c.fog);
    d->SetRenderState(D3DRS_FOGSTART, F2DW(5.0f));
    d->SetRenderState(D3DRS_FOGEND, F2DW(15.0f));
    d->SetRenderState(D3DRS_FOGDENSITY, F2DW(c.density));
    // For its case, the pixel shader replaces the stages, and it is deleted afterwards.
    const DWORD ps = c.pixelShader ? CreatePs(d, c.pixelShader) : 0;
    d->SetPixelShader(ps);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF123456, 1.0f, 0);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    ExpectColour(t.Pixel(8, 8), c.want, 2, c.what, false);
    d->SetPixelShader(0);
    if (ps) d->DeletePixelShader(ps);
  }
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTexture(0, nullptr);
  d->SetTexture(1, nullptr);
  grid->Release();
  bump->Release();
}

// Pre-transformed vertices are not processed by Direct3D: without table fog
// their fog factor is the specular colour's alpha; table fog reads their
// depth, z under an affine projection and 1 / rhw under a perspective one.
// Red vertices fogged towards blue, with and without a pixel shader, drawn
// and indexed.
TEST(ShaderPixels, FogOfPretransformedVertices) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse, specular;
  };
  // The same vertex without a specular colour.
  struct RhwColour {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
  };
  // w is the view z, with depth 0 at z 1 and 1 at z 100. Table fog should read 1 / rhw under this
  // projection and z under the identity.
  D3DMATRIX perspective{};
  perspective._11 = perspective._22 = 1.0f;
  perspective._33 = 100.0f / 99.0f;
  perspective._34 = 1.0f;
  perspective._43 = -100.0f / 99.0f;
  const D3DMATRIX affine = Identity();
  const float linear = 0.5f;               // 1/rhw = 10 between 5 and 15
  const float exponential = std::exp(-1.0f);  // density 0.1 at 1/rhw = 10
  struct Case {
    const char* what;
    DWORD enable, table, vertexMode;
    const D3DMATRIX* projection;
    float density;
    DWORD fvf;
    float factor;  // of the vertices' red
  };
  const DWORD full = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
  // Vertex fog on pre-transformed vertices takes the specular alpha 0x40, so red keeps 64/255 ≈
  // 0.25 whatever the vertex mode. Fog off, or no specular, leaves red whole. Table fog under the
  // identity reads z 0.25 between 0 and 1: (1 - 0.25) / 1 = 0.75.
  const Case cases[] = {
      {"vertex fog: specular alpha", TRUE, D3DFOG_NONE, D3DFOG_LINEAR, &affine, 0, full, 64 / 255.0f},
      {"vertex fog exp: specular alpha", TRUE, D3DFOG_NONE, D3DFOG_EXP, &perspective, 0.1f, full, 64 / 255.0f},
      {"no fog mode: specular alpha", TRUE, D3DFOG_NONE, D3DFOG_NONE, &affine, 0, full, 64 / 255.0f},
      {"fog off", FALSE, D3DFOG_NONE, D3DFOG_LINEAR, &affine, 0, full, 1.0f},
      {"no specular colour: no fog", TRUE, D3DFOG_NONE, D3DFOG_LINEAR, &affine, 0,
       D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 1.0f},
      {"table fog: z under an affine projection", TRUE, D3DFOG_LINEAR, D3DFOG_NONE, &affine, 0, full, 0.75f},
      {"table fog: 1/rhw under a perspective projection", TRUE, D3DFOG_LINEAR, D3DFOG_LINEAR, &perspective, 0, full,
       linear},
      {"table fog exp: 1/rhw", TRUE, D3DFOG_EXP, D3DFOG_NONE, &perspective, 0.1f, full, exponential},
  };
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FFu);
  const WORD indices[6] = {0, 1, 2, 2, 1, 3};
  // Each case is drawn without and with a pixel shader that copies v0, and each of those both
  // plain and indexed: 32 draws in all.
  for (const char* pixelShader : {static_cast<const char*>(nullptr), "ps.1.1\nmov r0, v0"}) {
    const DWORD ps = pixelShader ? CreatePs(d, pixelShader) : 0;
    for (const Case& c : cases) {
      for (bool indexed : {false, true}) {
        const std::string what = std::string(c.what) + (pixelShader ? ", pixel shader" : "") +
                                 (indexed ? ", indexed" : "");
        SCOPED_TRACE(what);
        d->SetTransform(D3DTS_PROJECTION, c.projection);
        d->SetRenderState(D3DRS_FOGENABLE, c.enable);
        d->SetRenderState(D3DRS_FOGTABLEMODE, c.table);
        d->SetRenderState(D3DRS_FOGVERTEXMODE, c.vertexMode);
        // Start 0 and end 1 under the identity, where fog reads z 0.25; start 5 and end 15 under
        // the perspective, where it reads 1 / rhw = 10.
        d->SetRenderState(D3DRS_FOGSTART, F2DW(c.projection == &affine ? 0.0f : 5.0f));
        d->SetRenderState(D3DRS_FOGEND, F2DW(c.projection == &affine ? 1.0f : 15.0f));
        d->SetRenderState(D3DRS_FOGDENSITY, F2DW(c.density));
        d->SetVertexShader(c.fvf);
        d->SetPixelShader(ps);
        d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF00FF00u, 1.0f, 0);
        const float xy[4][2] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
        Vertex full4[4];
        RhwColour short4[4];
        for (int i = 0; i < 4; ++i) {
          // z 0.25 and rhw 0.1 for every vertex. The specular 0x40000000 has black colour and
          // alpha 0x40, so it adds nothing but the fog factor.
          full4[i] = {xy[i][0], xy[i][1], 0.25f, 0.1f, 0xFFFF0000u, 0x40000000u};
          short4[i] = {xy[i][0], xy[i][1], 0.25f, 0.1f, 0xFFFF0000u};
        }
        // The short vertex goes with the FVF that has no specular.
        const void* vertices = c.fvf == full ? static_cast<const void*>(full4) : short4;
        const UINT stride = c.fvf == full ? sizeof(Vertex) : sizeof(RhwColour);
        // Indices 0 1 2 and 2 1 3 over the strip-ordered corners give the same quad as the strip.
        if (indexed)
          ASSERT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, stride),
                    D3D_OK);
        else
          ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, stride), D3D_OK);
        // The factor f of red stays, and 1 - f of the blue fog colour is added.
        ExpectColour(t.Pixel(8, 8), Vec4{c.factor, 0, 1 - c.factor, 1}, 2, what, false);
      }
    }
    d->SetPixelShader(0);
    if (ps) d->DeletePixelShader(ps);
  }
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
}

// UpdateTexture of cube textures copies every face's every level; textures
// of different kinds, sizes or level counts are refused.
TEST(ShaderPixels, UpdateTextureCopiesEveryFaceOfACube) {
  TestDevice t(16, 16);
  IDirect3DDevice8* d = t.device;
  IDirect3DCubeTexture8 *from = nullptr, *to = nullptr, *small = nullptr;
  // Source in system memory and destination in the default pool, both 4 by 4 with two levels.
  // `small` differs in both size and level count.
  ASSERT_EQ(d->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &from), D3D_OK);
  ASSERT_EQ(d->CreateCubeTexture(4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &to), D3D_OK);
  ASSERT_EQ(d->CreateCubeTexture(2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &small), D3D_OK);
  // Each texel carries face, level, y and x in separate hex digits: face 3, level 1, x 1, y 0
  // gives 0xFF031001, so any texel copied to the wrong place shows.
  auto texel = [](int face, UINT level, UINT x, UINT y) { return D3DCOLOR(0xFF000000u | face << 16 | level << 12 | y << 4 | x); };
  for (int face = 0; face < 6; ++face)
    for (UINT level = 0; level < 2; ++level) {
      D3DLOCKED_RECT r{};
      ASSERT_EQ(from->LockRect(D3DCUBEMAP_FACES(face), level, &r, nullptr, 0), D3D_OK);
      // Level 0 is 4 by 4 and level 1 is 2 by 2, 4 >> level texels a side, with rows addressed
      // through the lock's pitch.
      for (UINT y = 0; y < (4u >> level); ++y)
        for (UINT x = 0; x < (4u >> level); ++x)
          reinterpret_cast<D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] = texel(face, level, x, y);
      from->UnlockRect(D3DCUBEMAP_FACES(face), level);
    }
  // The copy runs from the system-memory cube into the default-pool one, and every face and level
  // of the destination is then locked and compared.
  ASSERT_EQ(d->UpdateTexture(from, to), D3D_OK);
  int wrong = 0;
  for (int face = 0; face < 6; ++face)
    for (UINT level = 0; level < 2; ++level) {
      D3DLOCKED_RECT r{};
      ASSERT_EQ(to->LockRect(D3DCUBEMAP_FACES(face), level, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
      for (UINT y = 0; y < (4u >> level); ++y)
        for (UINT x = 0; x < (4u >> level); ++x)
          wrong += reinterpret_cast<const D3DCOLOR*>(static_cast<BYTE*>(r.pBits) + y * r.Pitch)[x] != texel(face, level, x, y);
      to->UnlockRect(D3DCUBEMAP_FACES(face), level);
    }
  EXPECT_EQ(wrong, 0);
  // A cube of another size and level count, and a flat texture in either direction, are refused.
  EXPECT_EQ(d->UpdateTexture(from, small), D3DERR_INVALIDCALL);
  IDirect3DTexture8* flat = MakeTexture(d, 4, GridTexel);
  EXPECT_EQ(d->UpdateTexture(from, flat), D3DERR_INVALIDCALL);
  EXPECT_EQ(d->UpdateTexture(flat, to), D3DERR_INVALIDCALL);
  flat->Release();
  small->Release();
  to->Release();
  from->Release();
}

namespace {

// What a vertex program hands on to the stages and the pixel shader, drawn
// on the interpreter and in OpenGL on one mixed device: a quad over the
// 16 x 16 frame with (u, v) in v1 and a 4 x 4 grid texture; each 4 x 4 block
// of pixels must show its texel (or a colour worked out here).
TEST(ShaderPixels, VertexProgramOutputsReachTheStagesAsDirect3DHandsThemOn) {
  TestDevice t(16, 16, D3DFMT_D24S8, D3DCREATE_MIXED_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  // Each corner has its clip position (x, y, 0.5, 1) followed by (u, v), in strip order; they are
  // read as FLOAT4 into v0 and FLOAT2 into v1.
  const float quad[4][6] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(1, D3DVSDT_FLOAT2),
                                   D3DVSD_END()};
  // c0 (2, 2, 2, 0): coordinates twice as large, to be divided by 2.
  const float constants[3][4] = {{2, 2, 2, 0}, {0.2f, 0.4f, 0.6f, 0.8f}, {0.25f, 0, 0, 0}};
  // c0, c1 and c2 are loaded from the table above.
  d->SetVertexShaderConstant(0, constants, 3);
  const float red[4] = {1, 0, 0, 1};
  // Pixel constant c0 red, for the fog case.
  d->SetPixelShaderConstant(0, red, 1);
  IDirect3DTexture8* grid = MakeTexture(d, 4, GridTexel);
  d->SetTexture(0, grid);
  // With no pixel shader, stage 0 shows the texture alone.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  // Pixel 4i + 2 lies in the middle of block i and samples texel i of the 4 grid texels, so block
  // (i, j) shows texel (i, j).
  const std::function<Vec4(int, int)> texel = [](int i, int j) { return Vec4{i * 60 / 255.0f, j * 60 / 255.0f, 0, 1}; };
  const std::string tex = "ps.1.1\ntex t0\nmov r0, t0";
  struct Case {
    const char* name;
    const char* body;
    const char* pixelShader;
    DWORD transformFlags;
    bool fog;
    std::function<Vec4(int, int)> want;
  };
  // With (2u, 2v) not projected, block 2 samples u near 1.3, which wrap addressing brings to texel
  // 1 = (2 * 2 + 1) mod 4. Projected by w, (2u, 2v, 0, 2) divides back to (u, v). Projected with
  // COUNT3, (2u, 2v, 2) is divided by its third component, 2.
  const Case cases[] = {
      // Direct3D divides only with D3DTTFF_PROJECTED: a w left 0 is no divisor.
      {"w not written, stages", "mov oT0.xy, v1", nullptr, 0, false, texel},
      {"w not written, pixel shader", "mov oT0.xy, v1", tex.c_str(), 0, false, texel},
      {"w of 2 not projected", "mul oT0.xy, v1, c0\nmov oT0.w, c0.x", nullptr, 0, false,
       [&](int i, int j) { return texel((2 * i + 1) % 4, (2 * j + 1) % 4); }},
      {"projected by w, stages", "mul oT0.xy, v1, c0\nmov oT0.zw, c0.wwwx", nullptr, D3DTTFF_PROJECTED, false, texel},
      {"projected by w, pixel shader", "mul oT0.xy, v1, c0\nmov oT0.zw, c0.wwwx", tex.c_str(), D3DTTFF_PROJECTED,
       false, texel},
      {"projected by z, stages", "mul oT0, v1.xyyy, c0\nmov oT0.zw, c0.zzzw", nullptr,
       D3DTTFF_PROJECTED | D3DTTFF_COUNT3, false, texel},
      {"projected by z, pixel shader", "mul oT0, v1.xyyy, c0\nmov oT0.zw, c0.zzzw", tex.c_str(),
       D3DTTFF_PROJECTED | D3DTTFF_COUNT3, false, texel},
      // All four components of oD1 reach the pixel shader.
      {"second colour's alpha", "mov oD1, c1", "ps.1.1\nmov r0, v1.a", 0, false,
       [](int, int) { return Vec4{0.8f, 0.8f, 0.8f, 0.8f}; }},
      {"second colour", "mov oD1, c1", "ps.1.1\nmov r0, v1", 0, false,
       [](int, int) { return Vec4{0.2f, 0.4f, 0.6f, 0.8f}; }},
      // Fog comes after the pixel shader: oFog 0.25 leaves a quarter of red.
      {"fog after the pixel shader", "mov oFog.x, c2.x", "ps.1.1\nmov r0, c0", 0, true,
       [](int, int) { return Vec4{0.25f, 0, 0.75f, 1}; }},
  };
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF0000FF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD vs = CreateVs(d, decl, std::string("vs.1.1\nmov oPos, v0\n") + c.body);
    const DWORD ps = c.pixelShader ? CreatePs(d, c.pixelShader) : 0;
    // The case's transform flags for stage 0 and its fog state apply to both draws.
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, c.transformFlags);
    d->SetRenderState(D3DRS_FOGENABLE, c.fog);
    for (int software = 0; software < 2; ++software) {
      SCOPED_TRACE(software ? "interpreter" : "OpenGL");
      // 0 draws in OpenGL and 1 on the interpreter, as the trace names them; both must match the
      // expected blocks.
      d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, software);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040, 1.0f, 0);
      d->SetVertexShader(vs);
      d->SetPixelShader(ps);
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
      const std::vector<uint32_t> frame = t.Frame();
      for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
          ExpectColour(frame[size_t((4 * j + 2) * 16 + 4 * i + 2)], c.want(i, j), 1,
                       "block " + std::to_string(i) + ", " + std::to_string(j), false);
    }
    d->SetPixelShader(0);
    if (ps) d->DeletePixelShader(ps);
    d->DeleteVertexShader(vs);
  }
  // Processing, fog and transform flags go back to their defaults.
  d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
  d->SetTexture(0, nullptr);
  grid->Release();
}

// oPts sizes each point of a point list, on the interpreter and in OpenGL:
// points of sizes 1, 3 and 5 (from v1) centred on pixels cover 1, 9 and 25
// pixels; a program without oPts keeps D3DRS_POINTSIZE.
TEST(ShaderPixels, PointSizeFromTheVertexProgram) {
  // A 32 by 32 mixed device, so one program is drawn both ways.
  TestDevice t(32, 32, D3DFMT_D24S8, D3DCREATE_MIXED_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  struct Point {
    float x, y, z, w, size;
  };
  // Direct3D's pixel centre (px, py) is clip ((px + 0.5) / 16 - 1, 1 - (py + 0.5) / 16).
  auto clip = [](float px, float py, float size) {
    // z 0.5 and w 1, with the size in the fifth float, read as FLOAT1 into v1.
    return Point{(px + 0.5f) / 16 - 1, 1 - (py + 0.5f) / 16, 0.5f, 1, size};
  };
  // Pixel (4, 4) maps to clip (4.5 / 16 - 1, 1 - 4.5 / 16), about (-0.72, 0.72). The three 9 by 9
  // windows around the centres do not overlap.
  const Point points[3] = {clip(4, 4, 1), clip(16, 16, 3), clip(26, 8, 5)};
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT4), D3DVSD_REG(1, D3DVSDT_FLOAT1),
                                   D3DVSD_END()};
  // `sized` writes v1.x to oPts. `plain` writes no size, so the render state's size should apply.
  const DWORD sized = CreateVs(d, decl, "vs.1.1\nmov oPos, v0\nmov oD0, c0\nmov oPts, v1.x");
  const DWORD plain = CreateVs(d, decl, "vs.1.1\nmov oPos, v0\nmov oD0, c0");
  const float white[4] = {1, 1, 1, 1};
  d->SetVertexShaderConstant(0, white, 1);
  // A size of 2 gives a 2 by 2 square, 4 pixels, at each point.
  d->SetRenderState(D3DRS_POINTSIZE, F2DW(2.0f));
  struct Case {
    const char* what;
    DWORD shader;
    int want[3];  // pixels lit around each point
  };
  const Case cases[] = {{"oPts", sized, {1, 9, 25}}, {"D3DRS_POINTSIZE 2", plain, {4, 4, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int software = 0; software < 2; ++software) {
      SCOPED_TRACE(software ? "interpreter" : "OpenGL");
      d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, software);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
      d->SetVertexShader(c.shader);
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_POINTLIST, 3, points, sizeof(Point)), D3D_OK);
      const std::vector<uint32_t> frame = t.Frame();
      const int centres[3][2] = {{4, 4}, {16, 16}, {26, 8}};
      for (int p = 0; p < 3; ++p) {
        int lit = 0;
        // Counts non-black pixels in a 9 by 9 window around each centre, clipped to the frame; a
        // 5-pixel point fits inside it.
        for (int y = centres[p][1] - 4; y <= centres[p][1] + 4; ++y)
          for (int x = centres[p][0] - 4; x <= centres[p][0] + 4; ++x)
            lit += x >= 0 && x < 32 && y >= 0 && y < 32 && (frame[size_t(y * 32 + x)] & 0xFFFFFF) != 0;
        EXPECT_EQ(lit, c.want[p]) << "point " << p;
      }
    }
  }
  d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
  d->SetRenderState(D3DRS_POINTSIZE, F2DW(1.0f));
  d->DeleteVertexShader(sized);
  d->DeleteVertexShader(plain);
}

// Draws through a vertex program in OpenGL one after another, each from
// other vertex memory (another start, buffer, stride, the caller's memory),
// with a fixed-function draw between them: each draws its own quad, in its
// own cell of a 4 x 2 grid, in its own colour.
TEST(ShaderPixels, ProgramDrawsInARowEachReadTheirOwnVertices) {
  TestDevice t(64, 64, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  ASSERT_NE(d, nullptr);
  struct Vertex {
    float x, y, z;
    D3DCOLOR c;
  };
  // Each vertex is followed by a filler DWORD, so cell 4 is read at a stride of 20 bytes.
  struct Padded {
    Vertex v;
    DWORD pad;
  };
  // Cell k spans clip x -1 + 0.5 (k % 4) .. + 0.5 and y 1 - (k / 4) .. - 1.
  auto quad = [](int cell, D3DCOLOR c) {
    // Cell 6 spans clip x 0 to 0.5 and y -1 to 0.
    const float x0 = -1.0f + 0.5f * float(cell % 4), x1 = x0 + 0.5f, y1 = 1.0f - float(cell / 4), y0 = y1 - 1.0f;
    return std::vector<Vertex>{{x0, y0, 0.5f, c}, {x0, y1, 0.5f, c}, {x1, y1, 0.5f, c},
                               {x0, y0, 0.5f, c}, {x1, y1, 0.5f, c}, {x1, y0, 0.5f, c}};
  };
  const D3DCOLOR colours[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                               0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF808000u};
  // Buffer A holds the quads of cells 0, 1 and 6 one after another; B that of cell 2.
  std::vector<Vertex> a;
  // Cells 0, 1 and 6 sit at vertices 0, 6 and 12 of buffer A, which the draws below start at.
  for (int cell : {0, 1, 6}) {
    const std::vector<Vertex> q = quad(cell, colours[cell]);
    a.insert(a.end(), q.begin(), q.end());
  }
  const std::vector<Vertex> b = quad(2, colours[2]), up = quad(3, colours[3]);
  std::vector<Padded> padded;
  // Cell 4's quad, with the marker DWORD after each vertex.
  for (const Vertex& v : quad(4, colours[4])) padded.push_back({v, 0xDEADBEEFu});
  auto buffer = [d](const std::vector<Vertex>& v) {
    IDirect3DVertexBuffer8* vb = nullptr;
    EXPECT_EQ(d->CreateVertexBuffer(UINT(v.size() * sizeof(Vertex)), 0, 0, D3DPOOL_MANAGED, &vb), D3D_OK);
    BYTE* p = nullptr;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof(Vertex));
    vb->Unlock();
    return vb;
  };
  IDirect3DVertexBuffer8* vbA = buffer(a);
  IDirect3DVertexBuffer8* vbB = buffer(b);
  const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()},
                            "vs.1.1\nmov oPos, v0\nmov oD0, v5");
  // Cell 5 by the fixed function: screen positions of the cell's corners.
  struct Screen {
    float x, y, z, rhw;
    D3DCOLOR c;
  };
  // Cell 5 in pixels covers x 16 to 32 and y 32 to 64 of the 64 by 64 frame, which is clip cell 5:
  // column 1, row 1.
  const Screen fixed[6] = {{16, 64, 0.5f, 1, colours[5]}, {16, 32, 0.5f, 1, colours[5]}, {32, 32, 0.5f, 1, colours[5]},
                           {16, 64, 0.5f, 1, colours[5]}, {32, 32, 0.5f, 1, colours[5]}, {32, 64, 0.5f, 1, colours[5]}};
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  // All the draws lie inside one scene.
  d->BeginScene();
  d->SetVertexShader(vs);
  d->SetStreamSource(0, vbA, sizeof(Vertex));
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);  // cell 0
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 6, 2), D3D_OK);  // cell 1: another start
  d->SetStreamSource(0, vbB, sizeof(Vertex));
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3D_OK);  // cell 2: another buffer
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, up.data(), sizeof(Vertex)), D3D_OK);  // cell 3
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, padded.data(), sizeof(Padded)), D3D_OK);  // cell 4: a stride
  // A fixed-function draw between two program draws; the program is set again afterwards.
  d->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, fixed, sizeof(Screen)), D3D_OK);  // cell 5
  d->SetVertexShader(vs);
  d->SetStreamSource(0, vbA, sizeof(Vertex));
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 12, 2), D3D_OK);  // cell 6
  d->EndScene();
  // The six program draws went to OpenGL, and the FVF draw is counted in neither counter.
  unsigned hardware = 0, software = 0;
  ZelvoD3D8ShaderDrawCounts(d, hardware, software);
  EXPECT_EQ(hardware, 6u);
  EXPECT_EQ(software, 0u);
  const std::vector<uint32_t> frame = t.Frame();
  for (int cell = 0; cell < 8; ++cell) {
    // Samples the centre of each cell, 16 pixels wide and 32 tall. Cell 7 was never drawn and must
    // stay black.
    const size_t x = size_t(cell % 4) * 16 + 8, y = size_t(cell / 4) * 32 + 16;
    EXPECT_EQ(frame[y * 64 + x] & 0xFFFFFFu, cell == 7 ? 0u : colours[cell] & 0xFFFFFFu) << "cell " << cell;
  }
  d->SetStreamSource(0, nullptr, 0);
  d->SetVertexShader(D3DFVF_XYZ);
  d->DeleteVertexShader(vs);
  vbA->Release();
  vbB->Release();
}

// A program's constants are sent to OpenGL only where they changed since
// its last draw: a change in any one register (low, in the middle, at the
// top of the 96), or in two far apart, reaches the next draw.
TEST(ShaderPixels, ProgramDrawsSeeEveryChangedConstant) {
  TestDevice t(16, 16, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  ASSERT_NE(d, nullptr);
  struct Vertex {
    float x, y, z;
  };
  // Two triangles covering the clip square.
  const Vertex screen[6] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  struct Case {
    int a, b;  // the colour is ca + cb
  };
  // Pairs that are adjacent and low, in the middle, at the top of the 96, and far apart.
  const Case cases[] = {{0, 1}, {5, 6}, {40, 41}, {88, 95}, {0, 95}, {7, 8}};
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  for (const Case& c : cases) {
    SCOPED_TRACE("c" + std::to_string(c.a) + " + c" + std::to_string(c.b));
    const DWORD vs = CreateVs(d, decl,
                              "vs.1.1\nmov oPos, v0\nmov r0, c" + std::to_string(c.a) + "\nadd oD0, r0, c" + std::to_string(c.b));
    d->SetVertexShader(vs);
    const float dark[4] = {0.2f, 0.1f, 0.0f, 1.0f}, none[4] = {0, 0, 0, 0};
    // Starting values are set after SetVertexShader and before any draw of this program: ca dark
    // and cb zero.
    d->SetVertexShaderConstant(DWORD(c.a), dark, 1);
    d->SetVertexShaderConstant(DWORD(c.b), none, 1);
    // Each step changes one register or both, then draws.
    const struct {
      int reg;  // -1: both
      Vec4 value, want;
    } steps[] = {{c.b, {0, 0, 0, 0}, {0.2f, 0.1f, 0, 1}},
                 {c.b, {0, 0.6f, 0.4f, 0}, {0.2f, 0.7f, 0.4f, 1}},
                 {c.a, {0.8f, 0, 0, 1}, {0.8f, 0.6f, 0.4f, 1}},
                 {-1, {0.1f, 0.1f, 0.1f, 0.5f}, {0.2f, 0.2f, 0.2f, 1}}};
    for (const auto& step : steps) {
      // A step naming c.b sets only cb, one naming c.a sets only ca, and -1 sets both. In step 3,
      // ca becomes (0.8, 0, 0, 1) while cb keeps (0, 0.6, 0.4, 0), giving (0.8, 0.6, 0.4, 1).
      if (step.reg != c.a) d->SetVertexShaderConstant(DWORD(c.b), step.value.data(), 1);
      if (step.reg != c.b) d->SetVertexShaderConstant(DWORD(c.a), step.value.data(), 1);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, screen, sizeof(Vertex)), D3D_OK);
      ExpectColour(t.Pixel(8, 8), step.want, 1, "after a change", false);
    }
    // Back to the FVF before the program is deleted.
    d->SetVertexShader(D3DFVF_XYZ);
    d->DeleteVertexShader(vs);
  }
  unsigned hardware = 0, software = 0;
  ZelvoD3D8ShaderDrawCounts(d, hardware, software);
  // Six pairs of four draws each, all in OpenGL.
  EXPECT_EQ(hardware, 24u);
}

// A run of draws through the same vertex and pixel shaders takes their
// program again without working it out anew; each change between the draws
// still reaches the next one: a constant of either shader, the texture and
// texels written into it, the coordinate set a stage reads, the pixel shader
// itself.
TEST(ShaderPixels, ShaderDrawsInARowSeeEachChange) {
  TestDevice t(16, 16, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  ASSERT_NE(d, nullptr);
  // Two texels each, point sampled: oT0 reads the left one, oT1 the right.
  IDirect3DTexture8* redGreen = TwoTexels(d, 0xFFFF0000u, 0xFF00FF00u);
  IDirect3DTexture8* blueWhite = TwoTexels(d, 0xFF0000FFu, 0xFFFFFFFFu);
  ASSERT_TRUE(redGreen && blueWhite);
  // oT0 comes from c10, oT1 from c11 and oD0 from c2.
  const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
                            "vs.1.1\nmov oPos, v0\nmov oT0, c10\nmov oT1, c11\nmov oD0, c2");
  // tinted is texel * c0 * diffuse, plain is the texel alone, and third is texel * c3.
  const DWORD tinted = CreatePs(d, "ps.1.1\ntex t0\nmul r0, t0, c0\nmul r0, r0, v0");
  const DWORD plain = CreatePs(d, "ps.1.1\ntex t0\nmov r0, t0");
  const DWORD third = CreatePs(d, "ps.1.1\ntex t0\nmul r0, t0, c3");
  // left (0.25, 0.5) picks the left texel and right (0.75, 0.5) the right one.
  const float left[4] = {0.25f, 0.5f, 0, 1}, right[4] = {0.75f, 0.5f, 0, 1}, one[4] = {1, 1, 1, 1},
              half[4] = {0.5f, 0.5f, 0.5f, 1};
  d->SetVertexShaderConstant(10, left, 1);
  d->SetVertexShaderConstant(11, right, 1);
  d->SetVertexShaderConstant(2, one, 1);
  d->SetPixelShaderConstant(0, one, 1);
  d->SetPixelShaderConstant(3, half, 1);
  d->SetTexture(0, redGreen);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetVertexShader(vs);
  d->SetPixelShader(tinted);
  struct Vertex {
    float x, y, z;
  };
  const Vertex screen[6] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
  // Traced: red * 1 * 1 first. Halving pixel c0 gives 0.5, and halving vertex c2 halves the
  // diffuse to 0.25. Blue-white's left texel then gives blue 0.25, and reading oT1 picks white,
  // grey 0.25. Writing 0x808080 as the right texel gives 128, and c3 at 0.5 halves that to 64.
  const struct {
    const char* what;
    std::function<void()> change;
    Vec4 want;
  } steps[] = {
      {"the first draw", [] {}, {1, 0, 0, 1}},
      {"the same again", [] {}, {1, 0, 0, 1}},
      {"a pixel shader constant", [&] { d->SetPixelShaderConstant(0, half, 1); }, {0.5f, 0, 0, 1}},
      {"a vertex shader constant", [&] { d->SetVertexShaderConstant(2, half, 1); }, {0.25f, 0, 0, 1}},
      {"another texture", [&] { d->SetTexture(0, blueWhite); }, {0, 0, 0.25f, 1}},
      {"the stage reads oT1", [&] { d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1); }, {0.25f, 0.25f, 0.25f, 1}},
      {"another pixel shader", [&] { d->SetPixelShader(plain); }, {1, 1, 1, 1}},
      {"the first pixel shader again", [&] { d->SetPixelShader(tinted); }, {0.25f, 0.25f, 0.25f, 1}},
      {"both constants", [&] {
         d->SetVertexShaderConstant(2, one, 1);
         d->SetPixelShaderConstant(0, one, 1);
       }, {1, 1, 1, 1}},
      {"texels written into the texture", [&] {
         D3DLOCKED_RECT r;
         blueWhite->LockRect(0, &r, nullptr, 0);
         const uint32_t texels[2] = {0xFF0000FFu, 0xFF808080u};
         std::memcpy(r.pBits, texels, sizeof texels);
         blueWhite->UnlockRect(0);
       }, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {"a pixel shader reading c3", [&] { d->SetPixelShader(third); }, {64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1}},
      {"c3 alone", [&] { d->SetPixelShaderConstant(3, one, 1); }, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1}},
      {"c2 and c3", [&] {
         const float c2c3[8] = {1, 1, 1, 1, 0.25f, 0.25f, 0.25f, 1};
         d->SetPixelShaderConstant(2, c2c3, 2);
       }, {32 / 255.0f, 32 / 255.0f, 32 / 255.0f, 1}},
  };
  for (const auto& step : steps) {
    // The change comes before the clear and the draw, so each draw sees everything changed since
    // the last one.
    step.change();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, screen, sizeof(Vertex)), D3D_OK);
    d->EndScene();
    ExpectColour(t.Pixel(8, 8), step.want, 2, step.what, false);
  }
  unsigned hardware = 0, software = 0;
  ZelvoD3D8ShaderDrawCounts(d, hardware, software);
  // Thirteen steps make thirteen draws in OpenGL.
  EXPECT_EQ(hardware, 13u);
  d->SetPixelShader(0);
  d->SetVertexShader(D3DFVF_XYZ);
  d->SetTexture(0, nullptr);
  d->DeletePixelShader(tinted);
  d->DeletePixelShader(plain);
  d->DeletePixelShader(third);
  d->DeleteVertexShader(vs);
  redGreen->Release();
  blueWhite->Release();
}

// One vertex shader's program hands on only what the pixel side reads, so
// each draw that reads one output more than the last, through the same
// shader, gets it: the second colour under colour sum, fog, a stage's
// coordinates, the clip position, and what each pixel shader reads.
TEST(ShaderPixels, OneVertexShaderFeedsWhatEachDrawReads) {
  TestDevice t(16, 16, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  ASSERT_NE(d, nullptr);
  // Two texels, point sampled: oT0 reads the right one.
  IDirect3DTexture8* texture = TwoTexels(d, 0xFFFF0000u, 0xFF00FF00u);
  ASSERT_NE(texture, nullptr);
  d->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  // The program writes every output, and each step's pixel side reads only some of them.
  const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
                            "vs.1.1\nmov oPos, v0\nmov oD0, c2\nmov oD1, c3\nmov oT0, c10\nmov oFog.x, c4.x");
  const DWORD diffuse = CreatePs(d, "ps.1.1\nmov r0, v0");
  const DWORD textureAndSpecular = CreatePs(d, "ps.1.1\ntex t0\nadd r0, t0, v1");
  const DWORD coordinates = CreatePs(d, "ps.1.1\ntexcoord t0\nmov r0, t0");
  // c2 is the diffuse (0.5, 0.25, 0.25), c3 the second colour (0.25, 0.25, 0.5), c4.x the fog 0.5,
  // and c10 the coordinates (0.75, 0.5) of the right texel.
  const float c2[4] = {0.5f, 0.25f, 0.25f, 1}, c3[4] = {0.25f, 0.25f, 0.5f, 1}, c4[4] = {0.5f, 0, 0, 0},
              c10[4] = {0.75f, 0.5f, 0, 1};
  d->SetVertexShaderConstant(2, c2, 1);
  d->SetVertexShaderConstant(3, c3, 1);
  d->SetVertexShaderConstant(4, c4, 1);
  d->SetVertexShaderConstant(10, c10, 1);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000u);  // oFog 0.5 halves the colour
  d->SetVertexShader(vs);
  // The quad lies at z 0.5 in clip space, where OpenGL's adjusted position
  // has z 0: a plane on z tells the two apart.
  const float keeps[4] = {0, 0, 1, -0.25f}, removes[4] = {0, 0, -1, 0.25f};
  // Traced: the texture step modulates the right texel, green, with the diffuse to (0, 0.25, 0),
  // adds (0.25, 0.25, 0.5), and fog halves that to (0.125, 0.25, 0.25). The shader adding t0 and
  // v1 gives (0.25, 1.25, 0.5), with green saturating at 1.
  const struct {
    const char* what;
    std::function<void()> change;
    Vec4 want;
  } steps[] = {
      {"the diffuse colour alone", [] {}, {0.5f, 0.25f, 0.25f, 1}},
      {"the second colour added", [&] { d->SetRenderState(D3DRS_SPECULARENABLE, TRUE); }, {0.75f, 0.5f, 0.75f, 1}},
      {"fog", [&] { d->SetRenderState(D3DRS_FOGENABLE, TRUE); }, {0.375f, 0.25f, 0.375f, 1}},
      {"a texture at stage 0", [&] { d->SetTexture(0, texture); }, {0.125f, 0.25f, 0.25f, 1}},
      {"a clip plane that keeps the quad", [&] {
         d->SetClipPlane(0, keeps);
         d->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
       }, {0.125f, 0.25f, 0.25f, 1}},
      {"a clip plane that removes it", [&] { d->SetClipPlane(0, removes); }, {0.25f, 0.25f, 0.25f, 1}},
      {"a pixel shader reading the diffuse colour", [&] {
         d->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
         d->SetRenderState(D3DRS_FOGENABLE, FALSE);
         d->SetPixelShader(diffuse);
       }, {0.5f, 0.25f, 0.25f, 1}},
      {"fog after that pixel shader", [&] { d->SetRenderState(D3DRS_FOGENABLE, TRUE); }, {0.25f, 0.125f, 0.125f, 1}},
      {"a pixel shader reading t0 and v1", [&] {
         d->SetRenderState(D3DRS_FOGENABLE, FALSE);
         d->SetPixelShader(textureAndSpecular);
       }, {0.25f, 1, 0.5f, 1}},
      {"a pixel shader reading the coordinates", [&] { d->SetPixelShader(coordinates); }, {0.75f, 0.5f, 0, 1}},
  };
  for (const auto& step : steps) {
    step.change();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF404040u, 1.0f, 0);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kScreen, sizeof(XyzVertex)), D3D_OK);
    ExpectColour(t.Pixel(8, 8), step.want, 2, step.what, false);
  }
  unsigned hardware = 0, software = 0;
  ZelvoD3D8ShaderDrawCounts(d, hardware, software);
  // Ten steps make ten OpenGL draws.
  EXPECT_EQ(hardware, 10u);
  d->SetPixelShader(0);
  d->SetVertexShader(D3DFVF_XYZ);
  d->SetTexture(0, nullptr);
  d->SetRenderState(D3DRS_FOGENABLE, FALSE);
  d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  for (DWORD ps : {diffuse, textureAndSpecular, coordinates}) d->DeletePixelShader(ps);
  d->DeleteVertexShader(vs);
  texture->Release();
}

// Constants reach a program however they were set since it last drew:
// registers far apart, sets spread over other draws (another program's, a
// draw without shaders), a state block; for vertex and pixel shaders alike.
TEST(ShaderPixels, EveryConstantSetSinceAProgramDrewReachesIt) {
  TestDevice t(16, 16, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  ASSERT_NE(d, nullptr);
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  const std::vector<DWORD> decl = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
  // Program A's colour is c1 + c3 + c5 + c7; program B's is c5.
  const DWORD vsA = CreateVs(d, decl, "vs.1.1\nmov oPos, v0\nmov r0, c1\nadd r0, r0, c3\nadd r0, r0, c5\nadd oD0, r0, c7");
  // B reads only c5, so a draw through B comes between a change to c5 and A's next draw.
  const DWORD vsB = CreateVs(d, decl, "vs.1.1\nmov oPos, v0\nmov oD0, c5");
  const DWORD psA = CreatePs(d, "ps.1.1\nmov r0, c1\nadd r0, r0, c3\nadd r0, r0, c5\nadd r0, r0, c7");
  const DWORD psB = CreatePs(d, "ps.1.1\nmov r0, c5");
  for (bool pixel : {false, true}) {
    SCOPED_TRACE(pixel ? "pixel shader" : "vertex shader");
    // Sets one register of whichever shader kind this pass tests.
    auto set = [&](DWORD reg, const Vec4& v) {
      if (pixel)
        d->SetPixelShaderConstant(reg, v.data(), 1);
      else
        d->SetVertexShaderConstant(reg, v.data(), 1);
    };
    // Draws with program A, B or no shader (the fixed-function path).
    enum Program { kA, kB, kNone };
    // In the pixel pass the vertex side stays the FVF; in the vertex pass no pixel shader is set.
    auto draw = [&](Program p) {
      d->SetVertexShader(pixel || p == kNone ? D3DFVF_XYZ : p == kA ? vsA : vsB);
      d->SetPixelShader(!pixel || p == kNone ? 0 : p == kA ? psA : psB);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, kScreen, sizeof(XyzVertex)), D3D_OK);
    };
    // c models every register's expected value. Each starts at (0.05, 0.05, 0.05, 1), so A's first
    // draw is 4 * 0.05 = 0.2 grey.
    std::array<Vec4, 8> c{};
    for (DWORD reg = 0; reg < 8; ++reg) {
      c[reg] = {0.05f, 0.05f, 0.05f, 1};
      set(reg, c[reg]);
    }
    DWORD block = 0;
    // While recording, the set of c3 goes into the block, and the model keeps c3 at 0.05 until the
    // block is applied.
    ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
    set(3, {0.2f, 0.1f, 0.0f, 1});
    ASSERT_EQ(d->EndStateBlock(&block), D3D_OK);
    const struct {
      const char* what;
      std::function<void()> change;
    } steps[] = {
        {"the first draw", [] {}},
        {"c7 alone", [&] { set(7, c[7] = {0.3f, 0.05f, 0.1f, 1}); }},
        {"c1 and c7 in two calls", [&] {
           set(1, c[1] = {0.1f, 0.2f, 0.05f, 1});
           set(7, c[7] = {0.05f, 0.3f, 0.2f, 1});
         }},
        {"c3, a draw without shaders, then c5", [&] {
           set(3, c[3] = {0.25f, 0.05f, 0.1f, 1});
           // A fixed-path draw comes between the two sets.
           draw(kNone);
           set(5, c[5] = {0.1f, 0.1f, 0.3f, 1});
         }},
        {"c5 taken by another program, then c1", [&] {
           set(5, c[5] = {0.3f, 0.2f, 0.1f, 1});
           draw(kB);
           set(1, c[1] = {0.05f, 0.05f, 0.25f, 1});
         }},
        {"another program drew last, then c7", [&] {
           draw(kB);
           set(7, c[7] = {0.15f, 0.25f, 0.05f, 1});
         }},
        {"c3 from a state block", [&] {
           // Applying the block brings back c3 = (0.2, 0.1, 0), and the model follows it.
           ASSERT_EQ(d->ApplyStateBlock(block), D3D_OK);
           c[3] = {0.2f, 0.1f, 0.0f, 1};
         }},
        {"c0 to c7 in one call", [&] {
           for (auto& r : c) r = {0.02f, 0.1f, 0.06f, 1};
           // The model's eight Vec4s lie back to back and go to registers 0..7 in one call.
           if (pixel)
             d->SetPixelShaderConstant(0, c.data(), 8);
           else
             d->SetVertexShaderConstant(0, c.data(), 8);
         }},
    };
    for (const auto& step : steps) {
      step.change();
      draw(kA);
      Vec4 want{};
      // The expected rgb is the sum of c1, c3, c5 and c7 from the model.
      for (int reg : {1, 3, 5, 7})
        for (int k = 0; k < 3; ++k) want[size_t(k)] += c[size_t(reg)][size_t(k)];
      ExpectColour(t.Pixel(8, 8), want, 2, step.what, false);
    }
    // Each pass deletes its own block.
    d->DeleteStateBlock(block);
  }
  d->SetPixelShader(0);
  d->SetVertexShader(D3DFVF_XYZ);
  d->DeletePixelShader(psA);
  d->DeletePixelShader(psB);
  d->DeleteVertexShader(vsA);
  d->DeleteVertexShader(vsB);
}

// A draw finds the shaders it names each time: once one is deleted, a draw
// still naming its handle is refused, also right after a draw that used it.
TEST(ShaderPixels, ADrawNamingADeletedShaderIsRefused) {
  TestDevice t(16, 16, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
  IDirect3DDevice8* d = t.device;
  ASSERT_NE(d, nullptr);
  const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
                            "vs.1.1\nmov oPos, v0\nmov oD0, c0");
  const DWORD ps = CreatePs(d, "ps.1.1\nmov r0, v0");
  d->SetVertexShader(vs);
  d->SetPixelShader(ps);
  // One triangle of kScreen is enough to run the draw.
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kScreen, sizeof(XyzVertex)), D3D_OK);
  ASSERT_EQ(d->DeletePixelShader(ps), D3D_OK);
  // The deleted pixel shader's handle is still set, so the draw is refused.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kScreen, sizeof(XyzVertex)), D3DERR_INVALIDCALL);
  d->SetPixelShader(0);
  // Unsetting the pixel shader makes the draw valid again.
  ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kScreen, sizeof(XyzVertex)), D3D_OK);
  ASSERT_EQ(d->DeleteVertexShader(vs), D3D_OK);
  // The same holds for the vertex shader, which is still set after its deletion.
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kScreen, sizeof(XyzVertex)), D3DERR_INVALIDCALL);
  // A shader created since is found under its own handle.
  const DWORD again = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
                               "vs.1.1\nmov oPos, v0\nmov oD0, c0");
  d->SetVertexShader(again);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kScreen, sizeof(XyzVertex)), D3D_OK);
  d->SetVertexShader(D3DFVF_XYZ);
  d->DeleteVertexShader(again);
}

// A vertex program's positions follow the viewport it draws in: after the
// viewport's size changes, the next draw through the same program (with
// and without a pixel shader) puts its edges where Direct3D does. The
// quad's right edge is at 0.4 of the width: 0.2 pixels past column 3's
// centre in 8 pixels, where the adjustment of 32 pixels would move it 0.375
// pixels to the left, over that centre.
TEST(ShaderPixels, AProgramFollowsTheViewportsSize) {
  for (bool pixelShader : {false, true}) {
    SCOPED_TRACE(pixelShader ? "with a pixel shader" : "fixed-function stages");
    // A fresh 32 by 32 device for each pass.
    TestDevice t(32, 32, D3DFMT_D24S8, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    IDirect3DDevice8* d = t.device;
    ASSERT_NE(d, nullptr);
    const DWORD vs = CreateVs(d, {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()},
                              "vs.1.1\nmov oPos, v0\nmov oD0, c0");
    const DWORD ps = pixelShader ? CreatePs(d, "ps.1.1\nmov r0, v0") : 0;
    const float white[4] = {1, 1, 1, 1};
    d->SetVertexShaderConstant(0, white, 1);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
    // x from past the left edge to -0.2: 0.4 of the viewport's width.
    const XyzVertex quad[6] = {{-2, -2, 0.5f}, {-2, 2, 0.5f}, {-0.2f, 2, 0.5f},
                               {-2, -2, 0.5f}, {-0.2f, 2, 0.5f}, {-0.2f, -2, 0.5f}};
    for (const UINT size : {32u, 8u}) {
      SCOPED_TRACE(size);
      // The full target first, then an 8 by 8 viewport in its top-left corner.
      const D3DVIEWPORT8 viewport{0, 0, size, size, 0.0f, 1.0f};
      ASSERT_EQ(d->SetViewport(&viewport), D3D_OK);
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(XyzVertex)), D3D_OK);
      const std::vector<uint32_t> frame = t.Frame();
      // Direct3D puts column c's centre at c. 0.4 * 32 = 12.8 covers column 12 but not 13, and 0.4
      // * 8 = 3.2 covers column 3 but not 4.
      const UINT last = size == 32 ? 12 : 3;  // the last column whose centre the quad covers
      // The middle row of the viewport is read at a stride of 32, because the frame stays 32 wide
      // whatever the viewport.
      for (UINT x = 0; x < size; ++x)
        EXPECT_EQ(frame[size_t(size / 2) * 32 + x] == 0xFFFFFFFFu, x <= last) << "column " << x;
    }
    d->SetPixelShader(0);
    d->SetVertexShader(D3DFVF_XYZ);
    if (ps) d->DeletePixelShader(ps);
    d->DeleteVertexShader(vs);
  }
}

}  // namespace
