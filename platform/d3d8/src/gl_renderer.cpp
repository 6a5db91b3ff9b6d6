#include "gl_renderer.h"

#include "gl_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "gl_draw_helpers.h"
#include "routines.h"
#include "vertex_lighting.h"

#ifndef GL_MODULATE_ADD_ATI
#define GL_MODULATE_ADD_ATI 0x8744
#endif

namespace zelvo::d3d8 {
namespace {

// OpenGL's float[4] of a 0xAARRGGBB colour.
std::array<float, 4> ColorOf(D3DCOLOR c) {
  const ColorF f = ToColorF(c);
  return {f.r, f.g, f.b, f.a};
}

void SetEnabled(GLenum cap, bool on) {
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

GLenum CompareFunc(DWORD f) { return f >= 1 && f <= 8 ? GL_NEVER + (f - 1) : GL_ALWAYS; }

GLenum BlendFactor(DWORD b) {
  switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
  }
}

GLenum StencilOp(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
  }
}

GLenum AddressMode(DWORD a) {
  switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Column-major 4x4 products, as OpenGL keeps matrices. Each column of the
// result is a sum of a's columns, added in the order k = 0..3 (the sums of
// the textbook loop, so the results are the same): four floats at a time.
using Mat = std::array<float, 16>;
Mat Mul(const float* a, const float* b) {
  Mat r{};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k)
      for (int row = 0; row < 4; ++row) r[c * 4 + row] += a[k * 4 + row] * b[c * 4 + k];
  return r;
}
Mat Mul(const Mat& a, const Mat& b) { return Mul(a.data(), b.data()); }
// Direct3D's clip space has 0 <= z <= w, y up and the viewport's pixel
// centres half a pixel up and left of OpenGL's; the frame's rows run down.
// `w` and `h` are the viewport's size.
Mat ClipAdjustment(float w, float h) {
  Mat adjust{};
  adjust[0] = 1.0f;
  adjust[5] = -1.0f;
  adjust[10] = 2.0f;
  adjust[12] = 1.0f / w;
  adjust[13] = 1.0f / h;
  adjust[14] = -1.0f;
  adjust[15] = 1.0f;
  return adjust;
}

// A Direct3D matrix (row vectors) is, read column-major, the OpenGL matrix of
// the same transform on column vectors.
Mat FromD3D(const D3DMATRIX& m) {
  Mat r;
  std::memcpy(r.data(), &m, 64);
  return r;
}
// The same sixteen floats in place, for products that need no copy.
const float* Floats(const D3DMATRIX& m) { return &m._11; }

struct CombineArg {
  GLenum source, operand;
};
CombineArg ColorArg(DWORD a) {
  GLenum src = GL_PREVIOUS;
  switch (a & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: src = GL_PRIMARY_COLOR; break;
    case D3DTA_TEXTURE: src = GL_TEXTURE; break;
    case D3DTA_TFACTOR: src = GL_CONSTANT; break;
    case D3DTA_SPECULAR: src = GL_PRIMARY_COLOR; break;
    default: src = GL_PREVIOUS; break;
  }
  bool inv = (a & D3DTA_COMPLEMENT) != 0;
  GLenum op = (a & D3DTA_ALPHAREPLICATE) ? (inv ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA)
                                         : (inv ? GL_ONE_MINUS_SRC_COLOR : GL_SRC_COLOR);
  return {src, op};
}
CombineArg AlphaArg(DWORD a) {
  CombineArg c = ColorArg(a);
  c.operand = (a & D3DTA_COMPLEMENT) ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;
  return c;
}

// One combiner (colour or alpha) of a texture unit from a Direct3D operation.
void SetCombiner(bool alpha, DWORD op, DWORD a0, DWORD a1, DWORD a2) {
  auto arg = [alpha](DWORD a) { return alpha ? AlphaArg(a) : ColorArg(a); };
  const GLenum mode = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
  const GLenum src[3] = {alpha ? GLenum(GL_SRC0_ALPHA) : GLenum(GL_SRC0_RGB),
                         alpha ? GLenum(GL_SRC1_ALPHA) : GLenum(GL_SRC1_RGB),
                         alpha ? GLenum(GL_SRC2_ALPHA) : GLenum(GL_SRC2_RGB)};
  const GLenum opnd[3] = {alpha ? GLenum(GL_OPERAND0_ALPHA) : GLenum(GL_OPERAND0_RGB),
                          alpha ? GLenum(GL_OPERAND1_ALPHA) : GLenum(GL_OPERAND1_RGB),
                          alpha ? GLenum(GL_OPERAND2_ALPHA) : GLenum(GL_OPERAND2_RGB)};
  const GLenum alphaOp = alpha ? GL_SRC_ALPHA : GL_SRC_ALPHA;
  auto put = [&](int i, CombineArg c) {
    glTexEnvi(GL_TEXTURE_ENV, src[i], GLint(c.source));
    glTexEnvi(GL_TEXTURE_ENV, opnd[i], GLint(c.operand));
  };
  float scale = 1.0f;
  GLenum combine = GL_MODULATE;
  switch (op) {
    case D3DTOP_SELECTARG1: combine = GL_REPLACE; put(0, arg(a1)); break;
    case D3DTOP_SELECTARG2: combine = GL_REPLACE; put(0, arg(a2)); break;
    case D3DTOP_MODULATE4X: scale = 4.0f; [[fallthrough]];
    case D3DTOP_MODULATE2X: if (scale == 1.0f) scale = 2.0f; [[fallthrough]];
    case D3DTOP_MODULATE: combine = GL_MODULATE; put(0, arg(a1)); put(1, arg(a2)); break;
    case D3DTOP_ADD: combine = GL_ADD; put(0, arg(a1)); put(1, arg(a2)); break;
    case D3DTOP_ADDSIGNED2X: scale = 2.0f; [[fallthrough]];
    case D3DTOP_ADDSIGNED: combine = GL_ADD_SIGNED; put(0, arg(a1)); put(1, arg(a2)); break;
    case D3DTOP_SUBTRACT: combine = GL_SUBTRACT; put(0, arg(a1)); put(1, arg(a2)); break;
    case D3DTOP_ADDSMOOTH: {
      // a1 + a2 (1 - a1)
      combine = GL_MODULATE_ADD_ATI;
      CombineArg inv = arg(a1);
      inv.operand = inv.operand == GL_SRC_COLOR ? GL_ONE_MINUS_SRC_COLOR : GL_ONE_MINUS_SRC_ALPHA;
      put(0, arg(a2)); put(1, arg(a1)); put(2, inv);
      break;
    }
    case D3DTOP_BLENDDIFFUSEALPHA:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_BLENDCURRENTALPHA: {
      combine = GL_INTERPOLATE;
      GLenum s = op == D3DTOP_BLENDDIFFUSEALPHA   ? GL_PRIMARY_COLOR
                 : op == D3DTOP_BLENDTEXTUREALPHA ? GL_TEXTURE
                 : op == D3DTOP_BLENDFACTORALPHA  ? GL_CONSTANT
                                                  : GL_PREVIOUS;
      put(0, arg(a1)); put(1, arg(a2)); put(2, {s, alphaOp});
      break;
    }
    case D3DTOP_BLENDTEXTUREALPHAPM:
      // a1 + a2 (1 - texture alpha)
      combine = GL_MODULATE_ADD_ATI;
      put(0, arg(a2)); put(1, arg(a1)); put(2, {GL_TEXTURE, GL_ONE_MINUS_SRC_ALPHA});
      break;
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: {
      // a1.rgb + (1 -) a1.a * a2.rgb
      combine = GL_MODULATE_ADD_ATI;
      CombineArg al = ColorArg(a1);
      al.operand = op == D3DTOP_MODULATEALPHA_ADDCOLOR ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;
      put(0, al); put(1, arg(a1)); put(2, arg(a2));
      break;
    }
    case D3DTOP_DOTPRODUCT3:
      // The result goes to all four channels.
      combine = alpha ? GL_MODULATE : GL_DOT3_RGBA;
      put(0, arg(a1)); put(1, arg(a2));
      break;
    case D3DTOP_MULTIPLYADD:
      combine = GL_MODULATE_ADD_ATI;
      put(0, arg(a1)); put(1, arg(a0)); put(2, arg(a2));
      break;
    case D3DTOP_LERP:
      combine = GL_INTERPOLATE;
      put(0, arg(a1)); put(1, arg(a2)); put(2, arg(a0));
      break;
    default:
      // Operations without a fixed-function equal (bump mapping, premodulate).
      combine = GL_MODULATE; put(0, arg(a1)); put(1, arg(a2));
      break;
  }
  glTexEnvi(GL_TEXTURE_ENV, mode, GLint(combine));
  glTexEnvf(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}

// The image of a texture that a framebuffer or an upload takes: a cube
// face, or the 2D texture for -1.
GLenum FaceTarget(int face) { return face < 0 ? GL_TEXTURE_2D : GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face); }

// OpenGL's fog mode of a Direct3D one (none: linear).
GLint GlFogMode(DWORD mode) { return mode == D3DFOG_EXP ? GL_EXP : mode == D3DFOG_EXP2 ? GL_EXP2 : GL_LINEAR; }

// The fog coordinates of pre-transformed vertices first..first+count-1 at
// the same index of `out`: the depth table fog reads, which is w (1 / rhw)
// under a perspective projection and z under an affine one, or the specular
// alpha as a factor that linear fog from 1 to 0 passes on (1 without a
// specular colour: no fog).
void RhwFogCoordinates(const StateValues& s, const FvfLayout& l, const uint8_t* base, UINT stride, UINT first,
                       UINT count, std::vector<float>& out) {
  out.resize(size_t(first) + count);
  const RhwFog fog = RhwFogOf(s);
  const D3DMATRIX& p = s.transforms[kProjectionSlot];
  const bool wBased = p._14 != 0.0f || p._24 != 0.0f || p._34 != 0.0f || p._44 != 1.0f;
  for (UINT i = first; i < first + count; ++i) {
    const uint8_t* v = base + size_t(i) * stride;
    float f = 1.0f;
    if (fog == RhwFog::kDepth) {
      float zw[2];
      std::memcpy(zw, v + l.position + 8, sizeof zw);
      f = !wBased ? zw[0] : zw[1] != 0.0f ? 1.0f / zw[1] : std::numeric_limits<float>::max();
    } else if (l.specular >= 0) {
      f = float(v[l.specular + 3]) / 255.0f;  // the alpha byte of 0xAARRGGBB
    }
    out[i] = f;
  }
}

// The renderer whose context this thread made current last (by serial, which
// no later renderer reuses as it might an address); 0 after outside use.
thread_local uint64_t tContextOf = 0;
std::atomic<uint64_t> gNextSerial{1};

}  // namespace

std::unique_ptr<GlRenderer> GlRenderer::Create(std::string* error, std::unique_ptr<GlContext> context) {
  if (!context) context = GlContext::Create(error);
  if (!context) return nullptr;
  std::unique_ptr<GlRenderer> r(new GlRenderer);
  r->context_ = std::move(context);
  r->serial_ = gNextSerial++;
  tContextOf = r->serial_;  // creation made it current
  glGenFramebuffers(1, &r->fbo_);
  glGenTextures(1, &r->white_);
  glBindTexture(GL_TEXTURE_2D, r->white_);
  const uint32_t white = 0xFFFFFFFFu;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Flat shading takes the first vertex's colour, as Direct3D does.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glFrontFace(GL_CCW);
  return r;
}

GlRenderer::~GlRenderer() {
  if (context_ && context_->MakeCurrent()) {
    glDeleteFramebuffers(1, &fbo_);
    glDeleteTextures(1, &white_);
  }
  if (tContextOf == serial_) tContextOf = 0;
}

bool GlRenderer::MakeCurrent() {
  const bool ok = context_->MakeCurrent();
  tContextOf = ok ? serial_ : 0;
  return ok;
}

bool GlRenderer::DrawContext() { return tContextOf == serial_ || MakeCurrent(); }

void GlRenderer::SetTarget(const RenderTarget& t) {
  target_ = t;
  targetBound_ = false;
  shadowValid_ = false;
}

void GlRenderer::BindTarget() {
  if (targetBound_) return;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, FaceTarget(target_.face), target_.colorTexture,
                         target_.level);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target_.depthRenderbuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            target_.stencil ? target_.depthRenderbuffer : 0);
  targetBound_ = true;
}

unsigned GlRenderer::CreateColorTexture(UINT w, UINT h) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(w), GLsizei(h), 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  shadowValid_ = false;
  return t;
}

unsigned GlRenderer::CreateDepthBuffer(UINT w, UINT h) {
  GLuint rb = 0;
  glGenRenderbuffers(1, &rb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(w), GLsizei(h));
  return rb;
}

void GlRenderer::DeleteTexture(unsigned name) {
  if (!name || !MakeCurrent()) return;
  GLuint n = name;
  glDeleteTextures(1, &n);
  shadowValid_ = false;
}

void GlRenderer::DeleteRenderbuffer(unsigned name) {
  if (!name || !MakeCurrent()) return;
  GLuint n = name;
  glDeleteRenderbuffers(1, &n);
}

void GlRenderer::Finish() { glFinish(); }

bool GlRenderer::ReadColor(unsigned texture, int level, UINT w, UINT h, uint32_t* argb, int face) {
  if (!MakeCurrent()) return false;
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fb);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, FaceTarget(face), texture, level);
  bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Row 0 of the framebuffer is the top row.
  if (ok) glReadPixels(0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, argb);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fb);
  targetBound_ = false;
  return ok;
}

void GlRenderer::WriteColor(unsigned texture, int level, UINT w, UINT h, const uint32_t* argb, int face) {
  if (!MakeCurrent()) return;
  glBindTexture(face < 0 ? GL_TEXTURE_2D : GL_TEXTURE_CUBE_MAP, texture);
  glTexSubImage2D(FaceTarget(face), level, 0, 0, GLsizei(w), GLsizei(h), GL_BGRA, GL_UNSIGNED_BYTE, argb);
  shadowValid_ = false;
}

void GlRenderer::Clear(const StateValues& s, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                       float z, DWORD stencil) {
  if (!MakeCurrent()) return;
  BindTarget();
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    const ColorF c = ToColorF(color);
    glClearColor(c.r, c.g, c.b, c.a);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && target_.depthRenderbuffer) {
    glClearDepth(z);
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && target_.stencil) {
    glClearStencil(GLint(stencil));
    glStencilMask(0xFFFFFFFFu);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  // Clear touches only the viewport, and of it only the rectangles given.
  const D3DVIEWPORT8& v = s.viewport;
  LONG vx1 = LONG(v.X), vy1 = LONG(v.Y), vx2 = LONG(v.X + v.Width), vy2 = LONG(v.Y + v.Height);
  glEnable(GL_SCISSOR_TEST);
  auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    x1 = std::max(x1, vx1);
    y1 = std::max(y1, vy1);
    x2 = std::min(x2, vx2);
    y2 = std::min(y2, vy2);
    if (x2 <= x1 || y2 <= y1) return;
    glScissor(x1, y1, x2 - x1, y2 - y1);
    glClear(mask);
  };
  if (mask) {
    if (count == 0 || !rects)
      clearRect(vx1, vy1, vx2, vy2);
    else
      for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  }
  glDisable(GL_SCISSOR_TEST);
  // The clear changed the write masks only (draws never scissor): those go
  // back to what the render states say, so the draws after it apply no more
  // than what changed since the last one (a frame's first draw would
  // otherwise set every state and lighting uniform again).
  if (shadowValid_) {
    const DWORD cw = rs_[D3DRS_COLORWRITEENABLE];
    glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
    glDepthMask(rs_[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    glStencilMask(rs_[D3DRS_STENCILWRITEMASK]);
  }
}

void GlRenderer::ApplyRenderStates(const StateValues& s, bool force) {
  const auto& r = s.renderStates;
  if (!force && r == rs_) return;
  SetEnabled(GL_DEPTH_TEST, r[D3DRS_ZENABLE] != D3DZB_FALSE && target_.depthRenderbuffer);
  glDepthFunc(CompareFunc(r[D3DRS_ZFUNC]));
  glDepthMask(r[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
  glPolygonMode(GL_FRONT_AND_BACK, r[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                   : r[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                            : GL_FILL);
  glShadeModel(r[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);
  SetEnabled(GL_ALPHA_TEST, r[D3DRS_ALPHATESTENABLE] != 0);
  glAlphaFunc(CompareFunc(r[D3DRS_ALPHAFUNC]), float(r[D3DRS_ALPHAREF] & 255) / 255.0f);
  SetEnabled(GL_BLEND, r[D3DRS_ALPHABLENDENABLE] != 0);
  GLenum src = BlendFactor(r[D3DRS_SRCBLEND]), dst = BlendFactor(r[D3DRS_DESTBLEND]);
  if (r[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) {
    src = GL_SRC_ALPHA;
    dst = GL_ONE_MINUS_SRC_ALPHA;
  } else if (r[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) {
    src = GL_ONE_MINUS_SRC_ALPHA;
    dst = GL_SRC_ALPHA;
  }
  glBlendFunc(src, dst);
  switch (r[D3DRS_BLENDOP]) {
    case D3DBLENDOP_SUBTRACT: glBlendEquation(GL_FUNC_SUBTRACT); break;
    case D3DBLENDOP_REVSUBTRACT: glBlendEquation(GL_FUNC_REVERSE_SUBTRACT); break;
    case D3DBLENDOP_MIN: glBlendEquation(GL_MIN); break;
    case D3DBLENDOP_MAX: glBlendEquation(GL_MAX); break;
    default: glBlendEquation(GL_FUNC_ADD); break;
  }
  SetEnabled(GL_DITHER, r[D3DRS_DITHERENABLE] != 0);
  // The frame's rows run top-down, which mirrors the winding: a triangle
  // clockwise on screen is counter-clockwise to OpenGL.
  DWORD cull = r[D3DRS_CULLMODE];
  SetEnabled(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
  glCullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
  const bool stencilOn = r[D3DRS_STENCILENABLE] != 0 && target_.stencil;
  SetEnabled(GL_STENCIL_TEST, stencilOn);
  glStencilFunc(CompareFunc(r[D3DRS_STENCILFUNC]), GLint(r[D3DRS_STENCILREF]), r[D3DRS_STENCILMASK]);
  glStencilOp(StencilOp(r[D3DRS_STENCILFAIL]), StencilOp(r[D3DRS_STENCILZFAIL]), StencilOp(r[D3DRS_STENCILPASS]));
  glStencilMask(r[D3DRS_STENCILWRITEMASK]);
  DWORD cw = r[D3DRS_COLORWRITEENABLE];
  glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0);
  // Larger z bias draws nearer.
  float bias = float(r[D3DRS_ZBIAS]);
  SetEnabled(GL_POLYGON_OFFSET_FILL, bias != 0.0f);
  SetEnabled(GL_POLYGON_OFFSET_LINE, bias != 0.0f);
  SetEnabled(GL_POLYGON_OFFSET_POINT, bias != 0.0f);
  glPolygonOffset(0.0f, -bias);
  float ps = AsFloat(r[D3DRS_POINTSIZE]);
  glPointSize(ps > 0.0f ? ps : 1.0f);
  glFogfv(GL_FOG_COLOR, ColorOf(r[D3DRS_FOGCOLOR]).data());
  glFogf(GL_FOG_START, AsFloat(r[D3DRS_FOGSTART]));
  glFogf(GL_FOG_END, AsFloat(r[D3DRS_FOGEND]));
  glFogf(GL_FOG_DENSITY, AsFloat(r[D3DRS_FOGDENSITY]));
  const auto factor = ColorOf(r[D3DRS_TEXTUREFACTOR]);
  for (int i = 0; i < kStageCount; ++i) {
    glActiveTexture(GL_TEXTURE0 + i);
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, factor.data());
  }
  rs_ = r;
}

void GlRenderer::LoadModelview(const StateValues& s) {
  const D3DMATRIX& world = s.transforms[kWorldSlot];
  const Mat mv = Mul(Floats(s.transforms[kViewSlot]), Floats(world));
  glLoadMatrixf(mv.data());
  matrices_[0] = world;
}

void GlRenderer::ApplyTransforms(const StateValues& s, const FvfLayout& layout, bool force, uint32_t dirty) {
  const bool other = lastMode_ != (layout.clipSpace ? PositionMode::kClip
                                   : layout.rhw     ? PositionMode::kRhw
                                                    : PositionMode::kTransformed);
  // Only the world matrix set since the last draw of this kind: the view,
  // projection and viewport OpenGL holds are still the state's.
  if (!force && !other && !(dirty & (kDirtyView | kDirtyProjection | kDirtyViewport))) {
    if (!layout.rhw && !layout.clipSpace && (dirty & kDirtyWorld)) LoadModelview(s);
    return;
  }
  const D3DVIEWPORT8& v = s.viewport;
  const D3DMATRIX& world = s.transforms[kWorldSlot];
  const D3DMATRIX& view = s.transforms[kViewSlot];
  const D3DMATRIX& proj = s.transforms[kProjectionSlot];
  bool viewportChanged = force || std::memcmp(&v, &viewport_, sizeof v) != 0;
  if (viewportChanged) {
    glViewport(GLint(v.X), GLint(v.Y), GLsizei(v.Width), GLsizei(v.Height));
    viewport_ = v;
  }
  const float w = v.Width ? float(v.Width) : 1.0f, h = v.Height ? float(v.Height) : 1.0f;
  if (layout.clipSpace) {
    // Positions in Direct3D's clip space: only the adjustment to OpenGL's.
    if (!force && lastMode_ == PositionMode::kClip && !viewportChanged) return;
    glDepthRange(v.MinZ, v.MaxZ);
    const Mat adjust = ClipAdjustment(w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(adjust.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lastMode_ = PositionMode::kClip;
    return;
  }
  if (layout.rhw) {
    if (!force && lastMode_ == PositionMode::kRhw && !viewportChanged) return;
    // Screen positions with pixel centres on whole numbers; depth as given.
    glDepthRange(0.0, 1.0);
    Mat p{};
    p[0] = 2.0f / w;
    p[5] = 2.0f / h;
    p[10] = 2.0f;
    p[12] = (1.0f - 2.0f * float(v.X)) / w - 1.0f;
    p[13] = (1.0f - 2.0f * float(v.Y)) / h - 1.0f;
    p[14] = -1.0f;
    p[15] = 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    lastMode_ = PositionMode::kRhw;
    return;
  }
  const bool projChanged = force || other || viewportChanged || std::memcmp(&proj, &matrices_[2], 64) != 0;
  const bool mvChanged = force || other || std::memcmp(&world, &matrices_[0], 64) != 0 ||
                         std::memcmp(&view, &matrices_[1], 64) != 0;
  if (projChanged) {
    glDepthRange(v.MinZ, v.MaxZ);
    Mat p = Mul(ClipAdjustment(w, h), FromD3D(proj));
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(p.data());
    glMatrixMode(GL_MODELVIEW);
    matrices_[2] = proj;
  }
  if (mvChanged) {
    Mat mv = Mul(Floats(view), Floats(world));
    glLoadMatrixf(mv.data());
    matrices_[0] = world;
    matrices_[1] = view;
  }
  lastMode_ = PositionMode::kTransformed;
}

void GlRenderer::ApplyVertexStates(const StateValues& s, const FvfLayout& layout, bool force) {
  const auto& r = s.renderStates;
  // Fog by the table mode, else the vertex mode, from the eye distance (the
  // depth of a w-friendly projection).
  DWORD fogMode = r[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? r[D3DRS_FOGTABLEMODE] : r[D3DRS_FOGVERTEXMODE];
  bool fog = r[D3DRS_FOGENABLE] != 0 && fogMode != D3DFOG_NONE;
  const RhwFog rhwFog = layout.rhw ? RhwFogOf(s) : RhwFog::kNone;
  if (layout.clipSpace || rhwFog == RhwFog::kSpecularAlpha) {
    // A vertex shader's oFog, or the specular alpha of pre-transformed
    // vertices, is the fog factor itself: linear from 1 to 0.
    fog = r[D3DRS_FOGENABLE] != 0;
    glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 1.0f);
    glFogf(GL_FOG_END, 0.0f);
  } else {
    // Pre-transformed vertices carry their depth as fog coordinates (Draw).
    fog = fog && (!layout.rhw || rhwFog == RhwFog::kDepth);
    glFogi(GL_FOG_COORD_SRC, layout.rhw ? GL_FOG_COORD : GL_FRAGMENT_DEPTH);
    glFogf(GL_FOG_START, AsFloat(r[D3DRS_FOGSTART]));
    glFogf(GL_FOG_END, AsFloat(r[D3DRS_FOGEND]));
    if (fog) glFogi(GL_FOG_MODE, GlFogMode(fogMode));
  }
  SetEnabled(GL_FOG, fog);
  const bool lit = r[D3DRS_LIGHTING] != 0 && !layout.rhw;
  SetEnabled(GL_COLOR_SUM, r[D3DRS_SPECULARENABLE] != 0 && (lit || layout.specular >= 0));
  // Normals generated as texture coordinates are normalised as lighting's
  // are, whichever way the draw is lit.
  SetEnabled(GL_NORMALIZE, r[D3DRS_NORMALIZENORMALS] != 0);

  // Clip planes are given in world space: place them under the view. Under
  // a vertex shader they are in clip space, where the shaded positions are
  // (the modelview is the identity there).
  const D3DMATRIX view = layout.clipSpace ? IdentityMatrix() : s.transforms[kViewSlot];
  if (!force && std::memcmp(&view, &lightView_, 64) == 0 && s.clipPlanes == clipPlanes_ &&
      r[D3DRS_CLIPPLANEENABLE] == clipEnable_)
    return;
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadMatrixf(&view._11);
  for (int i = 0; i < kClipPlaneCount; ++i) {
    const bool on = (r[D3DRS_CLIPPLANEENABLE] >> i) & 1;
    SetEnabled(GL_CLIP_PLANE0 + i, on);
    if (on) {
      const double eq[4] = {s.clipPlanes[i][0], s.clipPlanes[i][1], s.clipPlanes[i][2], s.clipPlanes[i][3]};
      glClipPlane(GL_CLIP_PLANE0 + i, eq);
    }
  }
  glPopMatrix();
  lightView_ = view;
  clipPlanes_ = s.clipPlanes;
  clipEnable_ = r[D3DRS_CLIPPLANEENABLE];
}

void GlRenderer::ApplyStage(const StateValues& s, int i, const StageStates& t, const FvfLayout& layout) {
  glActiveTexture(GL_TEXTURE0 + i);
  const BoundTexture bound = StageTexture(s.textures[i].Get(), white_, i);
  const GLenum target = bound.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  glBindTexture(target, bound.name);
  SetEnabled(GL_TEXTURE_2D, !bound.cube);
  SetEnabled(GL_TEXTURE_CUBE_MAP, bound.cube);
  stageTextures_[i] = bound.name;
  // Sampler states live in the texture object in this OpenGL.
  auto filter = [](DWORD f) { return f == D3DTEXF_POINT || f == D3DTEXF_NONE ? GL_NEAREST : GL_LINEAR; };
  GLenum mag = filter(t[D3DTSS_MAGFILTER]);
  GLenum min = filter(t[D3DTSS_MINFILTER]);
  DWORD mip = t[D3DTSS_MIPFILTER];
  if (mip == D3DTEXF_POINT)
    min = min == GL_NEAREST ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST;
  else if (mip != D3DTEXF_NONE)
    min = min == GL_NEAREST ? GL_NEAREST_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_LINEAR;
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(mag));
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(min));
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GLint(AddressMode(t[D3DTSS_ADDRESSU])));
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GLint(AddressMode(t[D3DTSS_ADDRESSV])));
  glTexParameteri(target, GL_TEXTURE_WRAP_R, GLint(AddressMode(t[D3DTSS_ADDRESSW])));
  glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, ColorOf(t[D3DTSS_BORDERCOLOR]).data());
  // The largest level used; beyond the chain the texture would be incomplete.
  glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, GLint(std::min<DWORD>(t[D3DTSS_MAXMIPLEVEL], bound.levels - 1)));

  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
  SetCombiner(false, t[D3DTSS_COLOROP], t[D3DTSS_COLORARG0], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2]);
  if (t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE)
    SetCombiner(true, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT, D3DTA_CURRENT);
  else
    SetCombiner(true, t[D3DTSS_ALPHAOP], t[D3DTSS_ALPHAARG0], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2]);

  // Coordinates: a set of the vertex or generated in camera space.
  DWORD tci = t[D3DTSS_TEXCOORDINDEX];
  DWORD gen = tci & 0xFFFF0000u;
  int inputSize = 2;
  const GLenum coords[4] = {GL_S, GL_T, GL_R, GL_Q};
  const GLenum texgen[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
  if (gen == D3DTSS_TCI_PASSTHRU || layout.rhw || layout.clipSpace) {
    for (GLenum g : texgen) glDisable(g);
    int set = int(tci & 0xFFFF);
    inputSize = set < layout.texCount ? layout.texSize[set] : 2;
  } else {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    for (int c = 0; c < 4; ++c) {
      if (gen == D3DTSS_TCI_CAMERASPACEPOSITION || c == 3) {
        float plane[4] = {0, 0, 0, 0};
        plane[c] = 1.0f;
        glTexGeni(coords[c], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
        glTexGenfv(coords[c], GL_EYE_PLANE, plane);
      } else {
        glTexGeni(coords[c], GL_TEXTURE_GEN_MODE,
                  gen == D3DTSS_TCI_CAMERASPACENORMAL ? GL_NORMAL_MAP : GL_REFLECTION_MAP);
      }
      glEnable(texgen[c]);
    }
    glPopMatrix();
    inputSize = 3;
  }

  // Texture transform: Direct3D pads (u, v) to (u, v, 1, 0) where OpenGL pads
  // to (s, t, 0, 1), and uses the first `count` results without a divide.
  DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
  DWORD count = flags & 0xFF;
  glMatrixMode(GL_TEXTURE);
  if (count == D3DTTFF_DISABLE || layout.rhw || layout.clipSpace) {
    glLoadIdentity();
  } else {
    Mat m = FromD3D(s.transforms[kTextureSlot0 + i]);
    int swapA = -1, swapB = 3;
    if (inputSize == 1) swapA = 1;
    if (inputSize == 2) swapA = 2;
    if (swapA >= 0)
      for (int row = 0; row < 4; ++row) std::swap(m[swapA * 4 + row], m[swapB * 4 + row]);
    if (flags & D3DTTFF_PROJECTED) {
      int last = int(std::clamp<DWORD>(count, 1, 4)) - 1;
      for (int c = 0; c < 4; ++c) m[c * 4 + 3] = m[c * 4 + last];
    } else {
      for (int c = 0; c < 4; ++c) m[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
    }
    glLoadMatrixf(m.data());
  }
  glMatrixMode(GL_MODELVIEW);
}

namespace {

// Whether an operation reads the stage's texture, through an argument it uses
// or by its own definition.
bool ReadsTexture(DWORD op, DWORD a0, DWORD a1, DWORD a2) {
  auto tex = [](DWORD a) { return (a & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
  switch (op) {
    case D3DTOP_DISABLE: return false;
    case D3DTOP_SELECTARG1: return tex(a1);
    case D3DTOP_SELECTARG2: return tex(a2);
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDTEXTUREALPHAPM: return true;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return tex(a0) || tex(a1) || tex(a2);
    default: return tex(a1) || tex(a2);
  }
}

// The stage states as drawn: at a stage without a texture, an operation that
// reads the texture hands on the current value instead, the colour and the
// alpha operation each on its own, as Direct3D 8 drivers do.
StageStates AsDrawn(const StageStates& t, bool hasTexture) {
  if (hasTexture) return t;
  StageStates r = t;
  auto current = [&r](D3DTEXTURESTAGESTATETYPE op, D3DTEXTURESTAGESTATETYPE a0, D3DTEXTURESTAGESTATETYPE a1,
                      D3DTEXTURESTAGESTATETYPE a2) {
    if (!ReadsTexture(r[op], r[a0], r[a1], r[a2])) return;
    r[op] = D3DTOP_SELECTARG1;
    r[a1] = D3DTA_CURRENT;
  };
  current(D3DTSS_COLOROP, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2);
  current(D3DTSS_ALPHAOP, D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2);
  return r;
}

// A stage that only hands on the current colour and alpha needs no texture
// unit; OpenGL passes the colour through a disabled unit.
bool PassesThrough(const std::array<DWORD, kStageStateCount>& t, int stage) {
  auto selectsCurrent = [stage](DWORD op, DWORD a1, DWORD a2) {
    DWORD a = op == D3DTOP_SELECTARG1 ? a1 : op == D3DTOP_SELECTARG2 ? a2 : 0xFFFFFFFFu;
    return a == D3DTA_CURRENT || (stage == 0 && a == D3DTA_DIFFUSE);
  };
  return selectsCurrent(t[D3DTSS_COLOROP], t[D3DTSS_COLORARG1], t[D3DTSS_COLORARG2]) &&
         (t[D3DTSS_ALPHAOP] == D3DTOP_DISABLE ||
          selectsCurrent(t[D3DTSS_ALPHAOP], t[D3DTSS_ALPHAARG1], t[D3DTSS_ALPHAARG2]));
}

}  // namespace

void GlRenderer::ApplyStages(const StateValues& s, const FvfLayout& layout, bool force) {
  bool disabled = false;
  for (int i = 0; i < kStageCount; ++i) {
    // The cascade ends at the first stage whose colour operation is off.
    if (!disabled && s.stageStates[i][D3DTSS_COLOROP] == D3DTOP_DISABLE) disabled = true;
    const StageStates drawn = AsDrawn(s.stageStates[i], s.textures[i].Get() != nullptr);
    if (disabled || PassesThrough(drawn, i)) {
      if (force || stageTextures_[i] != 0 || stages_[i] != drawn) {
        glActiveTexture(GL_TEXTURE0 + i);
        DisableTexturing();
        for (GLenum g : {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q}) glDisable(g);
        stageTextures_[i] = 0;
        stages_[i] = drawn;
      }
      continue;
    }
    const GLuint name = StageTexture(s.textures[i].Get(), white_, i).name;
    bool same = !force && stages_[i] == drawn && stageTextures_[i] == name &&
                std::memcmp(&texMatrices_[i], &s.transforms[kTextureSlot0 + i], 64) == 0;
    if (same) continue;
    ApplyStage(s, i, drawn, layout);
    stages_[i] = drawn;
    texMatrices_[i] = s.transforms[kTextureSlot0 + i];
  }
}

void GlRenderer::SetArrays(const FvfLayout& l, const StateValues& s, const uint8_t* base, UINT stride,
                           const uint32_t* litDiffuse, const uint32_t* litSpecular, const float* fogCoords) {
  // The specular array is only needed while specular shows, a pixel shader
  // reads it (v1) or a lighting program takes a material colour from it.
  const bool specular = (s.renderStates[D3DRS_SPECULARENABLE] != 0 || pixelShaderActive_ || programReadsSpecular_) &&
                        (litSpecular || l.specular >= 0);
  const Arrays wanted{base, stride, litDiffuse, litSpecular, fogCoords, specular, pixelShaderActive_};
  if (arraysValid_ && wanted == arrays_) return;
  arrays_ = wanted;
  arraysValid_ = true;
  DisableAttribArrays();
  fixedArraysOff_ = false;
  const GLsizei st = GLsizei(stride);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, st, base + l.position);
  if (l.normal >= 0) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, st, base + l.normal);
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
    glNormal3f(0.0f, 0.0f, 0.0f);
  }
  if (litDiffuse) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 4, litDiffuse);
  } else if (l.diffuse >= 0) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, st, base + l.diffuse);
  } else {
    // Without a diffuse colour the vertices are opaque white.
    glDisableClientState(GL_COLOR_ARRAY);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
  }
  if (!specular) {
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  } else if (litSpecular) {
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 4, litSpecular);
  } else if (l.specular >= 0) {
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, st, base + l.specular);
  } else {
    glDisableClientState(GL_SECONDARY_COLOR_ARRAY);
  }
  if (fogCoords) {
    glEnableClientState(GL_FOG_COORD_ARRAY);
    glFogCoordPointer(GL_FLOAT, 0, fogCoords);
  } else {
    glDisableClientState(GL_FOG_COORD_ARRAY);
  }
  for (int i = 0; i < kStageCount; ++i) {
    int set = int(s.stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF);
    const bool use =
        set < l.texCount && (s.stageStates[i][D3DTSS_COLOROP] != D3DTOP_DISABLE || (pixelShaderActive_ && i < 4));
    const int bit = 1 << i;
    if (!use && !(enabledArrays_ & bit)) continue;
    glClientActiveTexture(GL_TEXTURE0 + i);
    if (use) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(l.texSize[set], GL_FLOAT, st, base + l.tex[set]);
      enabledArrays_ |= bit;
    } else {
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      enabledArrays_ &= ~bit;
    }
  }
}

bool GlRenderer::Prepare(const StateValues& s, const FvfLayout& layout, DWORD fvf, PixelShaderGl* ps,
                         VertexShaderGl* vs) {
  BindTarget();
  repeat_.armed = false;
  shaderRepeat_.armed = false;
  const bool force = !shadowValid_;
  // Groups the Set* calls have not touched since they were applied are
  // skipped; another vertex layout or kind of draw applies them again.
  const uint32_t dirty = force ? kDirtyAll : s.dirty;
  // Whatever kind of draw sees a change first, lit draws after it see it.
  if (dirty & (kDirtyLights | kDirtyMaterial | kDirtyView | kDirtyRenderStates)) ++lightingStamp_;
  if (dirty & (kDirtyLights | kDirtyMaterial | kDirtyRenderStates | kDirtyStages)) litChoice_.programKnown = false;
  const bool statesChanged = force || (dirty & kDirtyRenderStates) || fvf != lastFvf_;
  if (statesChanged) ApplyRenderStates(s, force);
  // Another kind of vertices (pre-transformed, clip space) comes with
  // another format, so the matrices only follow their own changes.
  if (statesChanged || (dirty & (kDirtyWorld | kDirtyView | kDirtyProjection | kDirtyViewport)))
    ApplyTransforms(s, layout, force, dirty);
  if (statesChanged || (dirty & (kDirtyView | kDirtyClipPlanes))) ApplyVertexStates(s, layout, statesChanged);
  if (statesChanged || layout.clipSpace || (dirty & kDirtyStages)) arraysValid_ = false;
  if (dirty & kDirtyVertexConstants) vertexConstantSync_.Add(dirty == kDirtyAll, s.vertexConstantsSet);
  if (dirty & kDirtyPixelConstants) pixelConstantSync_.Add(dirty == kDirtyAll, s.pixelConstantsSet);
  pixelShaderActive_ = ps != nullptr;
  // The programs the last draw used, for this one to take again where
  // nothing that chooses them changed.
  const bool vertexProgramKept = vertexProgramKept_ && !statesChanged && !(dirty & kDirtyStages);
  vertexProgramKept_ = false;
  pixelProgramKept_ = pixelProgramKept_ && !statesChanged && !(dirty & kDirtyStages);
  if (ps) {
    // The stages as the last pixel-shader draw set them, and unchanged since.
    const bool stagesKept =
        !statesChanged && stagesForShader_ && !(dirty & (kDirtyStages | kDirtyTextureTransforms));
    lastFixedStages_ = false;
    stagesForShader_ = false;
    const bool pixelProgramKept = pixelProgramKept_;
    pixelProgramKept_ = false;
    if (!UsePixelShader(s, layout, *ps, statesChanged, stagesKept, vs, pixelProgramKept && stagesKept)) {
      Finished(true);
      return false;
    }
    pixelProgramKept_ = true;
  } else {
    pixelProgramKept_ = false;
    if (statesChanged || !lastFixedStages_ || (dirty & (kDirtyStages | kDirtyTextureTransforms)))
      ApplyStages(s, layout, statesChanged);
    else if (TextureChanges() != textureChangesSeen_)
      RefreshStageTextures(s, layout);
    textureChangesSeen_ = TextureChanges();
    lastFixedStages_ = true;
    if (vs) {
      if (!UseVertexShader(s, *vs, nullptr, {}, vertexProgramKept)) return false;
    } else {
      if (currentProgram_ != litProgram_) glUseProgram(litProgram_);
      currentProgram_ = litProgram_;
    }
  }
  lastFvf_ = fvf;
  shadowValid_ = true;
  s.dirty = 0;
  return true;
}

void GlRenderer::RefreshStageTextures(const StateValues& s, const FvfLayout& layout) {
  for (int i = 0; i < kStageCount; ++i) {
    if (stageTextures_[i] == 0 || !s.textures[i].Get()) continue;
    if (StageTexture(s.textures[i].Get(), white_, i).name != stageTextures_[i]) {
      ApplyStage(s, i, stages_[i], layout);
      texMatrices_[i] = s.transforms[kTextureSlot0 + i];
    }
  }
}

void GlRenderer::Finished(bool pixelShader) {
  if (pixelShader) pixelShaderActive_ = false;
}

const FvfLayout& GlRenderer::LayoutFor(DWORD fvf) {
  if (fvf != layoutFvf_) {
    layout_ = LayoutOf(fvf);
    layoutFvf_ = fvf;
  }
  return layout_;
}

unsigned GlRenderer::LightingProgram(const StateValues& s, const FvfLayout& layout, DWORD fvf, bool pixelShader) {
  // The program of the last lit draw while nothing it depends on changed.
  if (litChoice_.programKnown && litChoice_.fvf == fvf && litChoice_.programForPixelShader == pixelShader) {
    programReadsSpecular_ = litChoice_.programReadsSpecular;
    return litChoice_.program;
  }
  programReadsSpecular_ = false;
  const unsigned program =
      GlslLighting::Covers(s, layout, pixelShader) ? glsl_.ProgramFor(s, layout, pixelShader, programReadsSpecular_) : 0;
  litChoice_.programKnown = true;
  litChoice_.fvf = fvf;
  litChoice_.programForPixelShader = pixelShader;
  litChoice_.program = program;
  litChoice_.programReadsSpecular = programReadsSpecular_;
  return program;
}

void GlRenderer::IssueDraw(const DrawCall& call) {
  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  if (!call.indices)
    glDrawArrays(PrimitiveMode(call.type), 0, GLsizei(count));
  else
    glDrawRangeElements(PrimitiveMode(call.type), call.minIndex,
                        call.minIndex + (call.numVertices ? call.numVertices - 1 : 0), GLsizei(count),
                        call.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, call.indices);
}

bool GlRenderer::DrawInFull(const StateValues& s, const DrawCall& call, PixelShaderGl* ps) {
  const FvfLayout& layout = LayoutFor(call.fvf);
  const uint32_t dirty = !shadowValid_ ? kDirtyAll : s.dirty;
  if (dirty & (kDirtyLights | kDirtyMaterial | kDirtyRenderStates | kDirtyStages)) litChoice_.programKnown = false;

  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  bool lit = s.renderStates[D3DRS_LIGHTING] != 0 && !layout.rhw;
  // A generated program lights the draw in OpenGL where one covers its
  // states, else the CPU does; the vertices the draw reaches are those the
  // caller names.
  const uint8_t* first = FirstVertex(call);
  programReadsSpecular_ = false;
  litProgram_ = lit && gpuLightingAllowed_ ? LightingProgram(s, layout, call.fvf, ps != nullptr) : 0;
  litUniforms_ = nullptr;
  const bool prepared = Prepare(s, layout, call.fvf, ps);
  const bool programLit = litProgram_ != 0;
  litProgram_ = 0;
  if (!prepared) return false;
  if (programLit) {
    if (litUniforms_)
      glsl_.Load(*litUniforms_, s, lightingStamp_);  // linked with the pixel shader
    else
      glsl_.Load(s, lightingStamp_);
    ++programLitDraws_;
    lit = false;  // no colours computed here
  } else if (lit) {
    ++cpuLitDraws_;
  }
  const uint32_t* litDiffuse = nullptr;
  const uint32_t* litSpecular = nullptr;
  const float* fogCoords = nullptr;
  const bool rhwFog = layout.rhw && RhwFogOf(s) != RhwFog::kNone;
  if (!call.indices) {
    const uint8_t* base = first;
    if (lit) {
      LightVertices(s, layout, base, call.stride, 0, count, litDiffuse_, litSpecular_);
      litDiffuse = litDiffuse_.data();
      litSpecular = litSpecular_.data();
    }
    if (rhwFog) {
      RhwFogCoordinates(s, layout, base, call.stride, 0, count, rhwFogCoords_);
      fogCoords = rhwFogCoords_.data();
    }
    SetArrays(layout, s, base, call.stride, litDiffuse, litSpecular, fogCoords);
  } else {
    if ((lit || rhwFog) && count) {
      // Only the vertices the indices reach.
      const IndexRange range = call.rangeExact ? IndexRange{call.minIndex, call.minIndex + call.numVertices - 1}
                                               : IndexRangeOf(call.indices, call.index32, count);
      if (lit) {
        LightVertices(s, layout, call.vertices, call.stride, range.lo, range.hi - range.lo + 1, litDiffuse_,
                      litSpecular_);
        litDiffuse = litDiffuse_.data();
        litSpecular = litSpecular_.data();
      }
      if (rhwFog) {
        RhwFogCoordinates(s, layout, call.vertices, call.stride, range.lo, range.hi - range.lo + 1, rhwFogCoords_);
        fogCoords = rhwFogCoords_.data();
      }
    }
    SetArrays(layout, s, call.vertices, call.stride, litDiffuse, litSpecular, fogCoords);
  }
  IssueDraw(call);
  Finished(ps != nullptr);
  // Vertices lit on the CPU and fog coordinates are worked out per draw.
  repeat_ = {!ps && !lit && !rhwFog && !layout.clipSpace, !layout.rhw && !layout.clipSpace, programLit, call.fvf};
  return true;
}

}  // namespace zelvo::d3d8
