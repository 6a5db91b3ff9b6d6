// The same scene of many small draw calls, drawn through the Direct3D 8 layer
// and with plain OpenGL calls; prints both frame times and their ratio. The
// shader scene draws each quad through a vertex and a pixel shader (a GLSL
// program on the plain side) and checks that both frames are equal.
//   d3d8_bench [draws per frame] [frames]
// The layer's header first: it defines APIENTRY as the OpenGL headers accept.
#include "d3d8.h"
#include "d3d8_ext.h"
#include "d3dx8core.h"

#include "gl_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSize = 256;
struct Vertex {
  float x, y, z, nx, ny, nz;
  DWORD color;
};
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

std::vector<Vertex> Quad() {
  return {{-1, 1, 0, 0, 0, -1, 0xFFFF8040u}, {1, 1, 0, 0, 0, -1, 0xFF40FF80u}, {-1, -1, 0, 0, 0, -1, 0xFF8040FFu},
          {-1, -1, 0, 0, 0, -1, 0xFF8040FFu}, {1, 1, 0, 0, 0, -1, 0xFF40FF80u}, {1, -1, 0, 0, 0, -1, 0xFFFFFFFFu}};
}

D3DMATRIX WorldOf(int i, int n) {
  D3DMATRIX m{};
  int side = int(std::ceil(std::sqrt(double(n))));
  float s = 1.8f / float(side);
  m._11 = m._22 = m._33 = s * 0.4f;
  m._44 = 1.0f;
  m._41 = -0.9f + s * (float(i % side) + 0.5f);
  m._42 = -0.9f + s * (float(i / side) + 0.5f);
  m._43 = 0.5f;
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The shader scene's programs: the world's rows in c0..c3, a tint in c4 and
// in the pixel shader's c0.
constexpr char kVertexShader[] = "vs.1.1\nm4x4 oPos, v0, c0\nmul oD0, v5, c4\n";
constexpr char kPixelShader[] = "ps.1.1\nmul r0, v0, c0\n";

std::vector<DWORD> Assemble(const char* text) {
  ID3DXBuffer* code = nullptr;
  if (FAILED(D3DXAssembleShader(text, UINT(std::strlen(text)), 0, nullptr, &code, nullptr)) || !code) {
    std::fprintf(stderr, "d3d8_bench: the shaders do not assemble\n");
    std::exit(1);
  }
  const auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
  std::vector<DWORD> tokens(p, p + code->GetBufferSize() / 4);
  code->Release();
  return tokens;
}

float Tint(int i) { return 0.5f + 0.5f * float(i % 7) / 6.0f; }

double LayerFrameMs(int draws, int frames, bool shaders, std::vector<uint32_t>* image) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = kSize;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  pp.EnableAutoDepthStencil = TRUE;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  IDirect3DDevice8* d = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &d))) {
    std::fprintf(stderr, "d3d8_bench: no device\n");
    std::exit(1);
  }
  auto quad = Quad();
  IDirect3DVertexBuffer8* vb = nullptr;
  d->CreateVertexBuffer(UINT(quad.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED, &vb);
  BYTE* p = nullptr;
  vb->Lock(0, 0, &p, 0);
  std::memcpy(p, quad.data(), quad.size() * sizeof(Vertex));
  vb->Unlock();
  D3DMATERIAL8 mat{};
  mat.Diffuse = mat.Ambient = {1, 1, 1, 1};
  d->SetMaterial(&mat);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse = {1, 1, 1, 1};
  light.Direction = {0, 0, 1};
  d->SetLight(0, &light);
  d->LightEnable(0, TRUE);
  // Untextured, as the plain OpenGL scene.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetVertexShader(kFvf);
  DWORD vs = 0, ps = 0;
  if (shaders) {
    const DWORD decl[] = {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_SKIP(3),
                          D3DVSD_REG(5, D3DVSDT_D3DCOLOR), D3DVSD_END()};
    const std::vector<DWORD> vcode = Assemble(kVertexShader), pcode = Assemble(kPixelShader);
    if (FAILED(d->CreateVertexShader(decl, vcode.data(), &vs, 0)) || FAILED(d->CreatePixelShader(pcode.data(), &ps))) {
      std::fprintf(stderr, "d3d8_bench: no shaders\n");
      std::exit(1);
    }
    d->SetVertexShader(vs);
    d->SetPixelShader(ps);
  }
  d->SetStreamSource(0, vb, sizeof(Vertex));
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    auto t0 = std::chrono::steady_clock::now();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    for (int i = 0; i < draws; ++i) {
      D3DMATRIX w = WorldOf(i, draws);
      if (shaders) {
        // Clip space is the world here: view and projection are identities.
        float rows[4][4];
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) rows[r][c] = w.m[c][r];
        const float tint[4] = {Tint(i), 1.0f, Tint(i + 3), 1.0f};
        d->SetVertexShaderConstant(0, rows, 4);
        d->SetVertexShaderConstant(4, tint, 1);
        d->SetPixelShaderConstant(0, tint, 1);
      } else {
        d->SetTransform(D3DTS_WORLD, &w);
      }
      d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (image) {
    UINT w = 0, h = 0;
    ZelvoD3D8ReadBack(d, *image, w, h);
  }
  d->SetStreamSource(0, nullptr, 0);
  d->SetPixelShader(0);
  d->SetVertexShader(kFvf);
  if (vs) d->DeleteVertexShader(vs);
  if (ps) d->DeletePixelShader(ps);
  vb->Release();
  d->Release();
  d3d->Release();
  return Median(times);
}

GLuint Compile(GLenum kind, const char* text) {
  GLuint s = glCreateShader(kind);
  glShaderSource(s, 1, &text, nullptr);
  glCompileShader(s);
  return s;
}

double PlainGlFrameMs(int draws, int frames, bool shaders, std::vector<uint32_t>* image) {
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay dpy = getPlatformDisplay ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                                      : eglGetDisplay(EGL_DEFAULT_DISPLAY);
  eglInitialize(dpy, nullptr, nullptr);
  eglBindAPI(EGL_OPENGL_API);
  const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config;
  EGLint n = 0;
  eglChooseConfig(dpy, attribs, &config, 1, &n);
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, nullptr);
  if (!ctx || !eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    std::fprintf(stderr, "d3d8_bench: no plain OpenGL context\n");
    std::exit(1);
  }
  GLuint fbo, color, depth;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glGenTextures(1, &color);
  glBindTexture(GL_TEXTURE_2D, color);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
  glGenRenderbuffers(1, &depth);
  glBindRenderbuffer(GL_RENDERBUFFER, depth);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kSize, kSize);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
  glViewport(0, 0, kSize, kSize);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  const float dir[4] = {0, 0, -1, 0};
  glLightfv(GL_LIGHT0, GL_POSITION, dir);
  glEnable(GL_COLOR_MATERIAL);
  glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
  GLuint program = 0;
  GLint world = -1, tint = -1;
  if (shaders) {
    // The layer's conventions: Direct3D's clip space adjusted as its
    // renderer adjusts it, colours clamped as ps.1.x registers are.
    const GLuint v = Compile(GL_VERTEX_SHADER,
                             "#version 120\nuniform mat4 world; uniform vec4 tint;\n"
                             "void main() { vec4 p = world * gl_Vertex;\n"
                             "  gl_Position = vec4(p.x + p.w / 256.0, -p.y + p.w / 256.0, 2.0 * p.z - p.w, p.w);\n"
                             "  gl_FrontColor = clamp(gl_Color * tint, 0.0, 1.0); }\n");
    const GLuint f = Compile(GL_FRAGMENT_SHADER,
                             "#version 120\nuniform vec4 tint;\n"
                             "void main() { gl_FragColor = clamp(gl_Color * tint, 0.0, 1.0); }\n");
    program = glCreateProgram();
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    glUseProgram(program);
    world = glGetUniformLocation(program, "world");
    tint = glGetUniformLocation(program, "tint");
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
  }
  auto quad = Quad();
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    auto t0 = std::chrono::steady_clock::now();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    for (int i = 0; i < draws; ++i) {
      D3DMATRIX w = WorldOf(i, draws);
      if (shaders) {
        glUniformMatrix4fv(world, 1, GL_FALSE, &w._11);
        glUniform4f(tint, Tint(i), 1.0f, Tint(i + 3), 1.0f);
      } else {
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&w._11);
      }
      glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &quad[0].x);
      glNormalPointer(GL_FLOAT, sizeof(Vertex), &quad[0].nx);
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), &quad[0].color);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glFinish();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  if (image) {
    image->assign(size_t(kSize) * kSize, 0);
    glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_BYTE, image->data());
    for (auto& p : *image) p |= 0xFF000000u;
  }
  if (program) glDeleteProgram(program);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &color);
  glDeleteRenderbuffers(1, &depth);
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, ctx);
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  int draws = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
  double layer = LayerFrameMs(draws, frames, false, nullptr);
  double plain = PlainGlFrameMs(draws, frames, false, nullptr);
  std::printf("draws per frame %d, frames %d\n", draws, frames);
  std::printf("layer     %.3f ms per frame\n", layer);
  std::printf("plain GL  %.3f ms per frame\n", plain);
  std::printf("ratio     %.2f\n", layer / plain);
  std::vector<uint32_t> layerImage, plainImage;
  layer = LayerFrameMs(draws, frames, true, &layerImage);
  plain = PlainGlFrameMs(draws, frames, true, &plainImage);
  size_t differing = layerImage.size() == plainImage.size() ? 0 : layerImage.size() + plainImage.size();
  for (size_t i = 0; i < std::min(layerImage.size(), plainImage.size()); ++i) {
    const uint32_t a = layerImage[i], b = plainImage[i];
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)) > 1) {
        ++differing;
        break;
      }
  }
  std::printf("shaders: layer %.3f ms, plain GL %.3f ms, ratio %.2f, differing pixels %zu\n", layer, plain,
              layer / plain, differing);
  return differing == 0 ? 0 : 2;
}
