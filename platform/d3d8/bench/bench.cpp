// Frames drawn through the Direct3D 8 layer beside the same frames drawn with
// plain OpenGL calls: the same projection, winding, lighting, textures and
// vertex memory, so both draw the same image. Before timing, one frame of
// each side is read back and their pixel hashes must be equal (the scenes
// whose plain side is a hand-written GLSL program allow one unit per
// channel), and OpenGL must have generated as many primitives on both sides.
// Each iteration draws one frame on each side, alternately; the counter
// `ratio` is the layer's median time for a frame's draws (from BeginScene to
// Present, which waits for them) over the plain side's (to glFinish).
//
// Each side runs in a process of its own, forked before any OpenGL context
// exists and driven frame by frame through pipes: two contexts sharing one
// heap trim and regrow it for each other between their frames (the driver's
// calloc then zeroes fresh pages), which a program drawing with one context
// never sees, and which side pays moved from run to run.
// Both processes keep the C heap policy of the product's program (the
// viewer's 64 MiB top pad): without it glibc gives the driver's frame memory
// (llvmpipe's scene: 28 MB for 2,000 draws that each change a constant) back
// after a frame whenever it lies at the heap's top, and the next frame
// faults all of it in again (7,500 faults, 24 times the frame's time), on
// one side or the other as the heap's layout falls.
// The layer's header first: it defines APIENTRY as the OpenGL headers accept.
#include "d3d8.h"
#include "d3d8_ext.h"
#include "d3dx8core.h"
#include "d3dx8math.h"

#include "gl_api.h"
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;
struct Vertex {
  float x, y, z, nx, ny, nz;
  DWORD color;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;
// The vertices of textured scenes: one set of coordinates more.
struct TexturedVertex {
  Vertex v;
  float u, t;
};
constexpr DWORD kTexturedFvf = kFvf | D3DFVF_TEX1;

enum class Kind { kSmallQuads, kLargeMeshes, kShaderQuads };
struct Scene {
  Kind kind;
  int draws;
  bool lit;
  // One texture stage modulating the (lit) colour; `pixelShader`: a pixel
  // shader does it instead of the stage's operation.
  bool textured = false;
  bool pixelShader = false;
};

// A quad of two clockwise triangles (Direct3D's front faces).
std::vector<Vertex> Quad() {
  return {{-1, 1, 0, 0, 0, -1, 0xFFFF8040u}, {1, 1, 0, 0, 0, -1, 0xFF40FF80u}, {-1, -1, 0, 0, 0, -1, 0xFF8040FFu},
          {-1, -1, 0, 0, 0, -1, 0xFF8040FFu}, {1, 1, 0, 0, 0, -1, 0xFF40FF80u}, {1, -1, 0, 0, 0, -1, 0xFFFFFFFFu}};
}

// The vertices as the scene's vertex memory holds them: textured ones take
// the quad's corners as coordinates, a little past its edges, so the
// texture repeats at the sides.
std::vector<uint8_t> Packed(const std::vector<Vertex>& vertices, bool textured) {
  std::vector<uint8_t> bytes;
  for (const Vertex& v : vertices) {
    const TexturedVertex t{v, 0.55f * (v.x + 1.0f), 0.55f * (1.0f - v.y)};
    const auto* p = reinterpret_cast<const uint8_t*>(&t);
    bytes.insert(bytes.end(), p, p + (textured ? sizeof t : sizeof v));
  }
  return bytes;
}
UINT StrideOf(const Scene& scene) { return scene.textured ? sizeof(TexturedVertex) : sizeof(Vertex); }

// The scenes' texture, 0xAARRGGBB: a colour ramp with a check pattern.
constexpr int kTextureSize = 32;
std::vector<uint32_t> TextureTexels() {
  std::vector<uint32_t> texels;
  for (int y = 0; y < kTextureSize; ++y)
    for (int x = 0; x < kTextureSize; ++x) {
      const uint32_t check = ((x / 4 + y / 4) & 1) ? 0xFFu : 0x90u;
      texels.push_back(0xFF000000u | uint32_t(128 + 4 * x) << 16 | uint32_t(255 - 5 * y) << 8 | check);
    }
  return texels;
}

// A rippled square of kGrid x kGrid vertices facing the camera, with normals.
constexpr int kGrid = 78;
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint16_t> indices;
};
Mesh Ripples() {
  Mesh m;
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      const float x = -1.0f + 2.0f * float(i) / (kGrid - 1), y = -1.0f + 2.0f * float(j) / (kGrid - 1);
      const float k = 6.0f, a = 0.08f;
      const float z = a * std::sin(k * x) * std::cos(k * y);
      const float dx = a * k * std::cos(k * x) * std::cos(k * y), dy = -a * k * std::sin(k * x) * std::sin(k * y);
      const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
      const auto c = uint32_t(0xFF000000u | uint32_t(80 + 2 * i) << 16 | uint32_t(200 - j) << 8 | 0x90u);
      m.vertices.push_back({x, y, z, dx / len, dy / len, -1.0f / len, c});
    }
  for (int j = 0; j + 1 < kGrid; ++j)
    for (int i = 0; i + 1 < kGrid; ++i) {
      const auto v = uint16_t(j * kGrid + i);
      for (int d : {0, kGrid, 1, 1, kGrid, kGrid + 1}) m.indices.push_back(uint16_t(v + d));
    }
  return m;
}

D3DMATRIX WorldOf(const Scene& scene, int i) {
  const int side = int(std::ceil(std::sqrt(double(scene.draws))));
  const float cell = 3.2f / float(side);
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = cell * (scene.kind == Kind::kLargeMeshes ? 0.48f : 0.4f);
  m._44 = 1.0f;
  m._41 = -1.6f + cell * (float(i % side) + 0.5f);
  m._42 = -1.6f + cell * (float(i / side) + 0.5f);
  m._43 = 0.05f * float(i % 3);
  return m;
}

D3DMATRIX View() {
  D3DXMATRIX v;
  const D3DXVECTOR3 eye(0.2f, 0.3f, -4.0f), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&v, &eye, &at, &up);
  return v;
}
D3DMATRIX Projection() {
  D3DXMATRIX p;
  D3DXMatrixPerspectiveFovLH(&p, 0.8f, 1.0f, 0.5f, 50.0f);
  return p;
}

// The lights: one directional light for the small draws; a directional, a
// point and a spot light (an even cone) with specular highlights for the
// large meshes.
std::vector<D3DLIGHT8> Lights(const Scene& scene) {
  D3DLIGHT8 sun{};
  sun.Type = D3DLIGHT_DIRECTIONAL;
  sun.Diffuse = {0.9f, 0.85f, 0.8f, 1};
  sun.Direction = {0.3f, -0.4f, 1.0f};
  if (scene.kind != Kind::kLargeMeshes) return {sun};
  sun.Diffuse = {0.5f, 0.45f, 0.4f, 1};
  sun.Specular = {0.4f, 0.4f, 0.4f, 1};
  D3DLIGHT8 point{};
  point.Type = D3DLIGHT_POINT;
  point.Diffuse = {0.2f, 0.6f, 1.0f, 1};
  point.Specular = {0.5f, 0.5f, 0.8f, 1};
  point.Ambient = {0.05f, 0.05f, 0.1f, 1};
  point.Position = {-1.2f, 0.8f, -1.5f};
  point.Range = 100.0f;
  point.Attenuation0 = 0.4f;
  point.Attenuation1 = 0.2f;
  point.Attenuation2 = 0.05f;
  D3DLIGHT8 spot{};
  spot.Type = D3DLIGHT_SPOT;
  spot.Diffuse = {1.0f, 0.7f, 0.3f, 1};
  spot.Specular = {0.6f, 0.6f, 0.6f, 1};
  spot.Position = {1.0f, -0.5f, -2.5f};
  spot.Direction = {-0.25f, 0.35f, 1.0f};
  spot.Range = 100.0f;
  spot.Attenuation0 = 1.0f;
  spot.Theta = spot.Phi = 0.7f;
  spot.Falloff = 1.0f;
  return {sun, point, spot};
}

D3DMATERIAL8 Material(const Scene& scene) {
  D3DMATERIAL8 m{};
  m.Diffuse = {1, 1, 1, 1};
  m.Ambient = {0.6f, 0.6f, 0.6f, 1};
  if (scene.kind == Kind::kLargeMeshes) {
    m.Specular = {0.7f, 0.7f, 0.7f, 1};
    m.Power = 24.0f;
  }
  return m;
}
constexpr D3DCOLOR kAmbient = 0xFF202020u;

// The shader scene's programs: the world's rows in c0..c3, a tint in c4 and
// in the pixel shader's c0.
constexpr char kVertexShader[] = "vs.1.1\nm4x4 oPos, v0, c0\nmul oD0, v5, c4\n";
constexpr char kPixelShader[] = "ps.1.1\nmul r0, v0, c0\n";
// The lit scene's pixel shader: the stage's modulation written out.
constexpr char kTexturingPixelShader[] = "ps.1.1\ntex t0\nmul r0, v0, t0\n";
float Tint(int i) { return 0.5f + 0.5f * float(i % 7) / 6.0f; }

std::vector<DWORD> Assemble(const char* text) {
  ID3DXBuffer* code = nullptr;
  std::vector<DWORD> tokens;
  if (FAILED(D3DXAssembleShader(text, UINT(std::strlen(text)), 0, nullptr, &code, nullptr)) || !code) return tokens;
  const auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
  tokens.assign(p, p + code->GetBufferSize() / 4);
  code->Release();
  return tokens;
}

// Direct3D's depth range, y axis and pixel centres in OpenGL's clip space
// (the layer's own adjustment, written out), column-major.
using Mat = std::array<float, 16>;
Mat Mul(const Mat& a, const Mat& b) {
  Mat r{};
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a[size_t(k * 4 + row)] * b[size_t(c * 4 + k)];
      r[size_t(c * 4 + row)] = v;
    }
  return r;
}
Mat FromD3D(const D3DMATRIX& m) {
  Mat r;
  std::memcpy(r.data(), &m, 64);
  return r;
}
Mat ClipAdjustment() {
  Mat a{};
  a[0] = 1.0f;
  a[5] = -1.0f;
  a[10] = 2.0f;
  a[12] = 1.0f / kSize;
  a[13] = 1.0f / kSize;
  a[14] = -1.0f;
  a[15] = 1.0f;
  return a;
}

std::array<float, 4> Rgba(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

uint64_t Hash(const std::vector<uint32_t>& pixels) {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t p : pixels) h = (h ^ (p & 0xFFFFFFu)) * 1099511628211ull;
  return h;
}

// The scene through the layer.
class LayerSide {
 public:
  explicit LayerSide(const Scene& scene) : scene_(scene) {
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (!d3d_ ||
        FAILED(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d_))) {
      d_ = nullptr;
      return;
    }
    const Mesh mesh = Ripples();
    const std::vector<uint8_t> vertices = Packed(scene.kind == Kind::kLargeMeshes ? mesh.vertices : Quad(), scene.textured);
    const DWORD fvf = scene.textured ? kTexturedFvf : kFvf;
    d_->CreateVertexBuffer(UINT(vertices.size()), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vb_);
    BYTE* p = nullptr;
    vb_->Lock(0, 0, &p, 0);
    std::memcpy(p, vertices.data(), vertices.size());
    vb_->Unlock();
    if (scene.kind == Kind::kLargeMeshes) {
      indexCount_ = UINT(mesh.indices.size());
      d_->CreateIndexBuffer(indexCount_ * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib_);
      ib_->Lock(0, 0, &p, 0);
      std::memcpy(p, mesh.indices.data(), mesh.indices.size() * 2);
      ib_->Unlock();
      d_->SetIndices(ib_, 0);
    }
    const D3DMATRIX view = View(), projection = Projection();
    d_->SetTransform(D3DTS_VIEW, &view);
    d_->SetTransform(D3DTS_PROJECTION, &projection);
    d_->SetRenderState(D3DRS_LIGHTING, scene.lit);
    if (scene.lit) {
      const D3DMATERIAL8 material = Material(scene);
      d_->SetMaterial(&material);
      d_->SetRenderState(D3DRS_AMBIENT, kAmbient);
      d_->SetRenderState(D3DRS_SPECULARENABLE, scene.kind == Kind::kLargeMeshes);
      const std::vector<D3DLIGHT8> lights = Lights(scene);
      for (DWORD i = 0; i < lights.size(); ++i) {
        d_->SetLight(i, &lights[i]);
        d_->LightEnable(i, TRUE);
      }
    }
    if (scene.textured) {
      const std::vector<uint32_t> texels = TextureTexels();
      D3DLOCKED_RECT r{};
      if (FAILED(d_->CreateTexture(kTextureSize, kTextureSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_)) ||
          FAILED(texture_->LockRect(0, &r, nullptr, 0))) {
        Release();
        return;
      }
      for (int y = 0; y < kTextureSize; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &texels[size_t(y * kTextureSize)], kTextureSize * 4);
      texture_->UnlockRect(0);
      d_->SetTexture(0, texture_);
      d_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
      d_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
      if (scene.pixelShader) {
        const std::vector<DWORD> code = Assemble(kTexturingPixelShader);
        if (code.empty() || FAILED(d_->CreatePixelShader(code.data(), &ps_))) {
          Release();
          return;
        }
        d_->SetPixelShader(ps_);
      }
    }
    d_->SetVertexShader(fvf);
    if (scene.kind == Kind::kShaderQuads) {
      const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(3),
                            D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
      const std::vector<DWORD> vcode = Assemble(kVertexShader), pcode = Assemble(kPixelShader);
      if (vcode.empty() || pcode.empty() || FAILED(d_->CreateVertexShader(decl, vcode.data(), &vs_, 0)) ||
          FAILED(d_->CreatePixelShader(pcode.data(), &ps_))) {
        Release();
        return;
      }
      d_->SetVertexShader(vs_);
      d_->SetPixelShader(ps_);
    }
    d_->SetStreamSource(0, vb_, StrideOf(scene));
  }
  ~LayerSide() { Release(); }
  LayerSide(const LayerSide&) = delete;
  LayerSide& operator=(const LayerSide&) = delete;

  bool ok() const { return d_ != nullptr; }

  // The clear also takes the layer's context back from the plain side's.
  void Clear() { d_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0); }
  [[gnu::noinline]] void Draws() {
    d_->BeginScene();
    for (int i = 0; i < scene_.draws; ++i) {
      const D3DMATRIX w = WorldOf(scene_, i);
      if (scene_.kind == Kind::kShaderQuads) {
        // Clip space is the world here: the program applies only c0..c3.
        float rows[4][4];
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) rows[r][c] = w.m[c][r];
        const float tint[4] = {Tint(i), 1.0f, Tint(i + 3), 1.0f};
        d_->SetVertexShaderConstant(0, rows, 4);
        d_->SetVertexShaderConstant(4, tint, 1);
        d_->SetPixelShaderConstant(0, tint, 1);
      } else {
        d_->SetTransform(D3DTS_WORLD, &w);
      }
      if (scene_.kind == Kind::kLargeMeshes)
        d_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, kGrid * kGrid, 0, indexCount_ / 3);
      else
        d_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    d_->EndScene();
    d_->Present(nullptr, nullptr, nullptr, nullptr);
  }

  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    UINT w = 0, h = 0;
    if (!ZelvoD3D8ReadBack(d_, pixels, w, h)) pixels.clear();
    return pixels;
  }

 private:
  void Release() {
    if (d_) {
      d_->SetStreamSource(0, nullptr, 0);
      d_->SetIndices(nullptr, 0);
      d_->SetTexture(0, nullptr);
      d_->SetPixelShader(0);
      d_->SetVertexShader(kFvf);
      if (vs_) d_->DeleteVertexShader(vs_);
      if (ps_) d_->DeletePixelShader(ps_);
    }
    if (texture_) texture_->Release();
    if (ib_) ib_->Release();
    if (vb_) vb_->Release();
    if (d_) d_->Release();
    if (d3d_) d3d_->Release();
    texture_ = nullptr;
    ib_ = nullptr;
    vb_ = nullptr;
    d_ = nullptr;
    d3d_ = nullptr;
  }

  Scene scene_;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* d_ = nullptr;
  IDirect3DVertexBuffer8* vb_ = nullptr;
  IDirect3DIndexBuffer8* ib_ = nullptr;
  IDirect3DTexture8* texture_ = nullptr;
  UINT indexCount_ = 0;
  DWORD vs_ = 0, ps_ = 0;
};

GLuint Compile(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

// The scene written directly against OpenGL's fixed-function pipeline, as a
// program of its own would draw it, in a context of its own.
class PlainSide {
 public:
  explicit PlainSide(const Scene& scene)
      : scene_(scene), mesh_(Ripples()), vertices_(Packed(scene.kind == Kind::kLargeMeshes ? mesh_.vertices : Quad(),
                                                           scene.textured)) {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    dpy_ = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                              : eglGetDisplay(EGL_DEFAULT_DISPLAY);
    eglInitialize(dpy_, nullptr, nullptr);
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config;
    EGLint n = 0;
    eglChooseConfig(dpy_, attribs, &config, 1, &n);
    ctx_ = n > 0 ? eglCreateContext(dpy_, config, EGL_NO_CONTEXT, nullptr) : EGL_NO_CONTEXT;
    if (ctx_ == EGL_NO_CONTEXT || !Current()) {
      ctx_ = EGL_NO_CONTEXT;
      return;
    }
    glGenFramebuffers(1, &fbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glGenTextures(1, &color_);
    glBindTexture(GL_TEXTURE_2D, color_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_, 0);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_DITHER);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);  // the rows run down: Direct3D's clockwise fronts are OpenGL's counter-clockwise
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    const D3DMATRIX view = View();
    projection_ = Mul(ClipAdjustment(), FromD3D(Projection()));
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_.data());
    glMatrixMode(GL_MODELVIEW);
    if (scene.lit) {
      // Lights are placed in the world: under the view.
      glLoadMatrixf(&view._11);
      glEnable(GL_LIGHTING);
      const float ambient[4] = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f, 1};
      glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
      glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
      glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);  // Direct3D's default
      const std::vector<D3DLIGHT8> lights = Lights(scene);
      for (size_t i = 0; i < lights.size(); ++i) {
        const D3DLIGHT8& l = lights[i];
        const GLenum gl = GLenum(GL_LIGHT0 + i);
        glEnable(gl);
        glLightfv(gl, GL_DIFFUSE, Rgba(l.Diffuse).data());
        glLightfv(gl, GL_SPECULAR, Rgba(l.Specular).data());
        glLightfv(gl, GL_AMBIENT, Rgba(l.Ambient).data());
        if (l.Type == D3DLIGHT_DIRECTIONAL) {
          const float towards[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0};
          glLightfv(gl, GL_POSITION, towards);
          continue;
        }
        const float at[4] = {l.Position.x, l.Position.y, l.Position.z, 1};
        glLightfv(gl, GL_POSITION, at);
        glLightf(gl, GL_CONSTANT_ATTENUATION, l.Attenuation0);
        glLightf(gl, GL_LINEAR_ATTENUATION, l.Attenuation1);
        glLightf(gl, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
        if (l.Type == D3DLIGHT_SPOT) {
          const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
          glLightfv(gl, GL_SPOT_DIRECTION, direction);
          glLightf(gl, GL_SPOT_CUTOFF, l.Phi * 0.5f * 57.29577951308232f);
        }
      }
      const D3DMATERIAL8 m = Material(scene);
      glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Rgba(m.Ambient).data());
      glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, Rgba(m.Specular).data());
      glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, m.Power);
      // The vertices' colours are the diffuse material.
      glColorMaterial(GL_FRONT_AND_BACK, GL_DIFFUSE);
      glEnable(GL_COLOR_MATERIAL);
    }
    if (scene.kind == Kind::kShaderQuads) {
      // The layer's conventions: Direct3D's clip space adjusted as above,
      // colours clamped as ps.1.x registers are.
      const GLuint v = Compile(GL_VERTEX_SHADER,
                               "#version 120\nuniform mat4 world; uniform vec4 tint;\n"
                               "void main() { vec4 p = world * gl_Vertex;\n"
                               "  gl_Position = vec4(p.x + p.w / 256.0, -p.y + p.w / 256.0, 2.0 * p.z - p.w, p.w);\n"
                               "  gl_FrontColor = clamp(gl_Color * tint, 0.0, 1.0); }\n");
      const GLuint f = Compile(GL_FRAGMENT_SHADER,
                               "#version 120\nuniform vec4 tint;\n"
                               "void main() { gl_FragColor = clamp(gl_Color * tint, 0.0, 1.0); }\n");
      program_ = glCreateProgram();
      glAttachShader(program_, v);
      glAttachShader(program_, f);
      glDeleteShader(v);
      glDeleteShader(f);
      glLinkProgram(program_);
      glUseProgram(program_);
      world_ = glGetUniformLocation(program_, "world");
      tint_ = glGetUniformLocation(program_, "tint");
      glDisable(GL_CULL_FACE);
    }
    if (scene.textured) {
      const std::vector<uint32_t> texels = TextureTexels();
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTextureSize, kTextureSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
      if (scene.pixelShader) {
        // The vertices lit by OpenGL's lighting, the texture applied by a
        // fragment program, its colours clamped as ps.1.x registers are.
        const GLuint f = Compile(GL_FRAGMENT_SHADER,
                                 "#version 120\nuniform sampler2D image;\n"
                                 "void main() { gl_FragColor = clamp(gl_Color * texture2D(image, gl_TexCoord[0].xy),"
                                 " 0.0, 1.0); }\n");
        program_ = glCreateProgram();
        glAttachShader(program_, f);
        glDeleteShader(f);
        glLinkProgram(program_);
        glUseProgram(program_);
      } else {
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
      }
    }
    const uint8_t* v = vertices_.data();
    const GLsizei stride = GLsizei(StrideOf(scene));
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, v + offsetof(Vertex, x));
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, stride, v + offsetof(Vertex, color));
    if (scene.lit) {
      glEnableClientState(GL_NORMAL_ARRAY);
      glNormalPointer(GL_FLOAT, stride, v + offsetof(Vertex, nx));
    }
    if (scene.textured) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(2, GL_FLOAT, stride, v + offsetof(TexturedVertex, u));
    }
    view_ = FromD3D(view);
  }
  ~PlainSide() {
    if (ctx_ == EGL_NO_CONTEXT) return;
    Current();
    if (program_) glDeleteProgram(program_);
    if (texture_) glDeleteTextures(1, &texture_);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &color_);
    glDeleteRenderbuffers(1, &depth_);
    eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(dpy_, ctx_);
  }
  PlainSide(const PlainSide&) = delete;
  PlainSide& operator=(const PlainSide&) = delete;

  bool ok() const { return ctx_ != EGL_NO_CONTEXT; }
  // The layer's context is current between its frames.
  bool Current() { return eglMakeCurrent(dpy_, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx_); }

  void Clear() {
    Current();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  [[gnu::noinline]] void Draws() {
    for (int i = 0; i < scene_.draws; ++i) {
      const D3DMATRIX w = WorldOf(scene_, i);
      if (scene_.kind == Kind::kShaderQuads) {
        glUniformMatrix4fv(world_, 1, GL_FALSE, &w._11);
        glUniform4f(tint_, Tint(i), 1.0f, Tint(i + 3), 1.0f);
      } else {
        const Mat modelview = Mul(view_, FromD3D(w));
        glLoadMatrixf(modelview.data());
      }
      if (scene_.kind == Kind::kLargeMeshes)
        glDrawRangeElements(GL_TRIANGLES, 0, kGrid * kGrid - 1, GLsizei(mesh_.indices.size()), GL_UNSIGNED_SHORT,
                            mesh_.indices.data());
      else
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glFinish();
  }

  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    for (auto& p : pixels) p |= 0xFF000000u;
    return pixels;
  }

 private:
  Scene scene_;
  Mesh mesh_;
  std::vector<uint8_t> vertices_;
  EGLDisplay dpy_ = EGL_NO_DISPLAY;
  EGLContext ctx_ = EGL_NO_CONTEXT;
  GLuint fbo_ = 0, color_ = 0, depth_ = 0, program_ = 0, texture_ = 0;
  GLint world_ = -1, tint_ = -1;
  Mat projection_{}, view_{};
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Pixels that differ by more than `tolerance` in a colour channel.
size_t Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
  if (a.size() != b.size()) return a.size() + b.size();
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)) > tolerance) {
        ++n;
        break;
      }
  return n;
}

// Whole reads and writes on a pipe; false at its end or on an error.
template <typename Byte, typename Call>
bool Whole(Call call, int fd, Byte* p, size_t size) {
  while (size > 0) {
    const ssize_t n = call(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}
bool WriteAll(int fd, const void* data, size_t size) { return Whole(write, fd, static_cast<const char*>(data), size); }
bool ReadAll(int fd, void* data, size_t size) { return Whole(read, fd, static_cast<char*>(data), size); }

// What a side's process reports once it has drawn its first frame.
struct FirstFrame {
  uint32_t ok = 0;
  uint32_t pixelCount = 0;
  uint64_t primitives = 0;  // OpenGL's count for the frame's draws
};

// One timed frame of a side: its draws' milliseconds and the page faults
// its process took meanwhile (the heap's fresh pages cost most of them).
struct FrameTime {
  double ms = -1.0;
  double faults = 0.0;
};

// The viewer's (viewer/src/main.cpp).
constexpr int kCHeapTopPad = 64 << 20;

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A side's process: draws its first frame and sends the report and its
// pixels, then draws one frame per command byte 'F' and sends its
// FrameTime; any other byte or the pipe's end stops it.
template <class Side>
[[noreturn]] void Serve(const Scene& scene, int commands, int replies) {
  mallopt(M_TOP_PAD, kCHeapTopPad);
  {
    Side side(scene);
    FirstFrame first;
    std::vector<uint32_t> pixels;
    if (side.ok()) {
      side.Clear();
      GLuint query = 0;
      glGenQueries(1, &query);
      glBeginQuery(GL_PRIMITIVES_GENERATED, query);
      side.Draws();
      glEndQuery(GL_PRIMITIVES_GENERATED);
      GLuint64 primitives = 0;
      glGetQueryObjectui64v(query, GL_QUERY_RESULT, &primitives);
      glDeleteQueries(1, &query);
      pixels = side.Pixels();
      first = {1, uint32_t(pixels.size()), primitives};
    }
    bool open = WriteAll(replies, &first, sizeof first) &&
                WriteAll(replies, pixels.data(), pixels.size() * sizeof(uint32_t));
    using Clock = std::chrono::steady_clock;
    char command = 0;
    while (open && first.ok && ReadAll(commands, &command, 1) && command == 'F') {
      // The clear (with what it sets up) is left out of the frame's time.
      side.Clear();
      const long faults = MinorFaults();
      const auto t0 = Clock::now();
      side.Draws();
      FrameTime frame;
      frame.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      frame.faults = double(MinorFaults() - faults);
      open = WriteAll(replies, &frame, sizeof frame);
    }
  }
  // Leaves without the parent's exit handlers (its buffered output).
  _exit(0);
}

// The parent's end of a side's process; the process ends with this object.
class SideProcess {
 public:
  template <class Side>
  static std::unique_ptr<SideProcess> Start(const Scene& scene) {
    int down[2], up[2];
    if (pipe(down) != 0) return nullptr;
    if (pipe(up) != 0) {
      close(down[0]);
      close(down[1]);
      return nullptr;
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      Serve<Side>(scene, down[0], up[1]);
    }
    close(down[0]);
    close(up[1]);
    if (pid < 0) {
      close(down[1]);
      close(up[0]);
      return nullptr;
    }
    return std::unique_ptr<SideProcess>(new SideProcess(pid, down[1], up[0]));
  }
  ~SideProcess() {
    close(commands_);  // the process stops at the pipe's end
    close(replies_);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  SideProcess(const SideProcess&) = delete;
  SideProcess& operator=(const SideProcess&) = delete;

  // The first frame's report and pixels; false when the process failed.
  bool First(FirstFrame& first, std::vector<uint32_t>& pixels) {
    if (!ReadAll(replies_, &first, sizeof first) || !first.ok || first.pixelCount > (1u << 24)) return false;
    pixels.resize(first.pixelCount);
    return ReadAll(replies_, pixels.data(), pixels.size() * sizeof(uint32_t));
  }
  // One frame's draws; a negative time when the process failed.
  FrameTime Frame() {
    FrameTime frame;
    const char command = 'F';
    if (!WriteAll(commands_, &command, 1) || !ReadAll(replies_, &frame, sizeof frame)) return {};
    return frame;
  }

 private:
  SideProcess(pid_t pid, int commands, int replies) : pid_(pid), commands_(commands), replies_(replies) {}
  pid_t pid_;
  int commands_, replies_;
};

void Run(benchmark::State& state, Scene scene) {
  // Both processes start from this one, which never makes a context. A
  // process that ends early makes writes to it fail rather than stop this one.
  std::signal(SIGPIPE, SIG_IGN);
  const auto layer = SideProcess::Start<LayerSide>(scene);
  const auto plain = SideProcess::Start<PlainSide>(scene);
  FirstFrame layerFirst, plainFirst;
  std::vector<uint32_t> layerPixels, plainPixels;
  if (!layer || !plain || !layer->First(layerFirst, layerPixels) || !plain->First(plainFirst, plainPixels)) {
    state.SkipWithError("no OpenGL device or context");
    return;
  }
  const size_t drawn =
      size_t(std::count_if(layerPixels.begin(), layerPixels.end(), [](uint32_t p) { return p != 0xFF000000u; }));
  const bool same = scene.kind == Kind::kShaderQuads || scene.pixelShader ? Differing(layerPixels, plainPixels, 1) == 0
                                                                         : Hash(layerPixels) == Hash(plainPixels);
  if (drawn == 0 || !same || layerFirst.primitives != plainFirst.primitives) {
    state.SkipWithError(("the two sides drew different images (" + std::to_string(Differing(layerPixels, plainPixels, 0)) +
                         " pixels differ, " + std::to_string(Differing(layerPixels, plainPixels, 1)) + " by more than one, " +
                         std::to_string(Differing(layerPixels, plainPixels, 8)) + " by more than eight, " +
                         std::to_string(drawn) + " drawn, primitives " + std::to_string(layerFirst.primitives) +
                         " and " + std::to_string(plainFirst.primitives) + ")")
                            .c_str());
    return;
  }
  std::vector<double> layerMs, plainMs, layerFaults, plainFaults;
  for (auto _ : state) {
    const FrameTime l = layer->Frame(), p = plain->Frame();
    if (l.ms < 0 || p.ms < 0) {
      state.SkipWithError("a side's process ended");
      return;
    }
    layerMs.push_back(l.ms);
    plainMs.push_back(p.ms);
    layerFaults.push_back(l.faults);
    plainFaults.push_back(p.faults);
    state.SetIterationTime(l.ms / 1000.0);
  }
  const double layerMedian = Median(layerMs), plainMedian = Median(plainMs);
  state.counters["ratio"] = plainMedian > 0 ? layerMedian / plainMedian : 0.0;
  state.counters["layer_ms"] = layerMedian;
  state.counters["plain_ms"] = plainMedian;
  state.counters["layer_faults"] = Median(layerFaults);
  state.counters["plain_faults"] = Median(plainFaults);
  state.counters["draws"] = scene.draws;
  state.counters["primitives"] = double(layerFirst.primitives);
  state.counters["pixels_drawn"] = double(drawn);
}

void BM_SmallDrawsLit(benchmark::State& state) { Run(state, {Kind::kSmallQuads, int(state.range(0)), true}); }
void BM_SmallDrawsUnlit(benchmark::State& state) { Run(state, {Kind::kSmallQuads, int(state.range(0)), false}); }
void BM_LargeMeshesLitDirectionalPointSpot(benchmark::State& state) {
  Run(state, {Kind::kLargeMeshes, int(state.range(0)), true});
}
void BM_SmallDrawsThroughShaders(benchmark::State& state) {
  Run(state, {Kind::kShaderQuads, int(state.range(0)), false});
}
void BM_SmallDrawsLitTextured(benchmark::State& state) {
  Run(state, {Kind::kSmallQuads, int(state.range(0)), true, true});
}
void BM_SmallDrawsLitPixelShader(benchmark::State& state) {
  Run(state, {Kind::kSmallQuads, int(state.range(0)), true, true, true});
}

BENCHMARK(BM_SmallDrawsLit)->Arg(2000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallDrawsUnlit)->Arg(2000)->Arg(8000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeMeshesLitDirectionalPointSpot)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallDrawsThroughShaders)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallDrawsLitTextured)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallDrawsLitPixelShader)->Arg(2000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
