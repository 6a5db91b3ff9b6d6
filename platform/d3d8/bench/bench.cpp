// The same scene of many small draw calls, drawn through the Direct3D 8 layer
// and with plain OpenGL calls; prints both frame times and their ratio.
//   d3d8_bench [draws per frame] [frames]
// The layer's header first: it defines APIENTRY as the OpenGL headers accept.
#include "d3d8.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

double LayerFrameMs(int draws, int frames) {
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
  d->SetStreamSource(0, vb, sizeof(Vertex));
  std::vector<double> times;
  for (int f = 0; f < frames; ++f) {
    auto t0 = std::chrono::steady_clock::now();
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    for (int i = 0; i < draws; ++i) {
      D3DMATRIX w = WorldOf(i, draws);
      d->SetTransform(D3DTS_WORLD, &w);
      d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2);
    }
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  d->SetStreamSource(0, nullptr, 0);
  vb->Release();
  d->Release();
  d3d->Release();
  return Median(times);
}

double PlainGlFrameMs(int draws, int frames) {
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
      glMatrixMode(GL_MODELVIEW);
      glLoadMatrixf(&w._11);
      glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &quad[0].x);
      glNormalPointer(GL_FLOAT, sizeof(Vertex), &quad[0].nx);
      glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), &quad[0].color);
      glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    glFinish();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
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
  double layer = LayerFrameMs(draws, frames);
  double plain = PlainGlFrameMs(draws, frames);
  std::printf("draws per frame %d, frames %d\n", draws, frames);
  std::printf("layer     %.3f ms per frame\n", layer);
  std::printf("plain GL  %.3f ms per frame\n", plain);
  std::printf("ratio     %.2f\n", layer / plain);
  return 0;
}
