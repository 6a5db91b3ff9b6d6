#include "device.h"
#include "fixed_bump.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "caps.h"
#include "cube_texture.h"
#include "environment.h"
#include "format.h"
#include "index_buffer.h"
#include "interface.h"
#include "layer_limits.h"
#include "pixel_shader.h"
#include "routines.h"
#include "surface.h"
#include "texture.h"
#include "unimplemented.h"
#include "vertex_buffer.h"
#include "vertex_translation.h"
#include "winuser.h"

namespace zelvo::d3d8 {
namespace {

template <typename T>
void Hand(T* object, T** out) {
  if (object) object->AddRef();
  *out = object;
}

// Shader constants are registers of four floats; a call names count registers
// from reg, all of which must exist.
using ConstantRegister = std::array<float, 4>;

bool ConstantsInRange(const void* data, DWORD reg, DWORD count, size_t registers) {
  return data && reg <= registers && count <= registers - reg;
}

template <size_t N>
HRESULT CopyConstants(const std::array<ConstantRegister, N>& registers, DWORD reg, void* data, DWORD count) {
  if (!ConstantsInRange(data, reg, count, N)) return D3DERR_INVALIDCALL;
  std::memcpy(data, registers.data() + reg, size_t(count) * sizeof(ConstantRegister));
  return D3D_OK;
}

// Render-target textures live in the default pool and are kept as 8-bit RGBA
// in OpenGL.
bool RenderTargetTextureRefused(DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  return (usage & D3DUSAGE_RENDERTARGET) &&
         (pool != D3DPOOL_DEFAULT || (format != D3DFMT_A8R8G8B8 && !IsDisplayFormat(format)));
}

std::mutex gDeviceFailureMutex;
std::string gDeviceFailure;

void SetDeviceFailure(const std::string& cause) {
  std::lock_guard<std::mutex> lock(gDeviceFailureMutex);
  gDeviceFailure = cause;
}

}  // namespace

Device* Device::Create(Direct3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                       D3DPRESENT_PARAMETERS* pp, HRESULT* result) {
  std::string error;
  auto renderer = GlRenderer::Create(&error, WindowContext(pp->hDeviceWindow ? pp->hDeviceWindow : focus));
  if (!renderer) {
    SetDeviceFailure(error.empty() ? "no OpenGL context" : error);
    *result = D3DERR_NOTAVAILABLE;
    return nullptr;
  }
  SetDeviceFailure("");
  Device* d = new Device;
  d->d3d_ = d3d;
  d3d->AddRef();
  d->creation_ = {adapter, type, focus, flags};
  d->renderer_ = std::move(renderer);
  d->pp_ = *pp;
  d->log_.Enable(CallLogWanted());
  *result = d->MakeSurfaces();
  if (FAILED(*result)) {
    d->Release();
    return nullptr;
  }
  *pp = d->pp_;
  d->core_.SetDefaults(d->pp_, (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0);
  return d;
}

Device::~Device() {
  core_.Clear();
  for (auto& [handle, ps] : pixelShaders_) renderer_->DeletePixelShader(ps->gl);
  for (auto& [handle, vs] : vertexShaders_) renderer_->DeleteVertexShader(vs->gl);
  for (auto& [key, gl] : fixedBump_)
    if (gl) renderer_->DeletePixelShader(*gl);
  ReleaseSurfaces();
  renderer_.reset();
  if (d3d_) d3d_->Release();
}

HRESULT Device::Unimplemented(const char* name) {
  if (WarnUnimplemented(warned_, name)) log_.Add("Unimplemented", name);
  return D3DERR_INVALIDCALL;
}

ULONG Device::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Device::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT Device::MakeSurfaces() {
  D3DPRESENT_PARAMETERS& pp = pp_;
  if (pp.Windowed && (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)) {
    // A windowed device takes the window's client size.
    RECT r{0, 0, 0, 0};
    HWND w = pp.hDeviceWindow ? pp.hDeviceWindow : creation_.hFocusWindow;
    if (w && GetClientRect(w, &r)) {
      if (pp.BackBufferWidth == 0) pp.BackBufferWidth = UINT(std::max<LONG>(r.right - r.left, 1));
      if (pp.BackBufferHeight == 0) pp.BackBufferHeight = UINT(std::max<LONG>(r.bottom - r.top, 1));
    }
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = 640;
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = 480;
  }
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN && pp.Windowed) pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0 || pp.BackBufferWidth > kMaxBackBufferSide ||
      pp.BackBufferHeight > kMaxBackBufferSide || !IsDisplayFormat(pp.BackBufferFormat) || pp.SwapEffect < D3DSWAPEFFECT_DISCARD ||
      pp.SwapEffect > D3DSWAPEFFECT_COPY_VSYNC || pp.BackBufferCount > 3 || !PresentationIntervalValid(pp))
    return D3DERR_INVALIDCALL;
  if (pp.EnableAutoDepthStencil) {
    const FormatInfo* f = FindFormat(pp.AutoDepthStencilFormat);
    if (!f || !f->depth) return D3DERR_INVALIDCALL;
  }
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  if (!renderer_->MakeCurrent()) return D3DERR_NOTAVAILABLE;
  HRESULT hr = D3D_OK;
  backBuffer_.reset(
      Surface::Create(this, SurfaceKind::kBackBuffer, pp.BackBufferWidth, pp.BackBufferHeight, pp.BackBufferFormat, &hr));
  if (!backBuffer_) return hr;
  if (pp.EnableAutoDepthStencil) {
    depthBuffer_.reset(Surface::Create(this, SurfaceKind::kAutoDepthStencil, pp.BackBufferWidth, pp.BackBufferHeight,
                                       pp.AutoDepthStencilFormat, &hr));
    if (!depthBuffer_) return hr;
  }
  target_ = backBuffer_.get();
  depth_ = depthBuffer_.get();
  BindTarget();
  return D3D_OK;
}

void Device::ReleaseSurfaces() {
  if (target_ && !target_->implicit()) target_->Release();
  if (depth_ && !depth_->implicit()) depth_->Release();
  target_ = depth_ = nullptr;
  backBuffer_.reset();
  depthBuffer_.reset();
}

void Device::BindTarget() {
  RenderTarget t;
  if (target_) {
    t.colorTexture = target_->glTexture();
    t.level = int(target_->glLevel());
    t.face = target_->glFace();
    t.width = target_->desc().Width;
    t.height = target_->desc().Height;
  }
  if (depth_) {
    t.depthRenderbuffer = depth_->glRenderbuffer();
    const FormatInfo* f = FindFormat(depth_->desc().Format);
    t.stencil = f && f->stencil;
  }
  renderer_->SetTarget(t);
}

// --- Device, swap chain and cursor -------------------------------------------------------------

HRESULT Device::TestCooperativeLevel() { return lost_ ? D3DERR_DEVICENOTRESET : D3D_OK; }
UINT Device::GetAvailableTextureMem() { return kVideoMemoryBytes; }
HRESULT Device::ResourceManagerDiscardBytes(DWORD) { return D3D_OK; }

HRESULT Device::GetDirect3D(IDirect3D8** d3d) {
  if (!d3d) return D3DERR_INVALIDCALL;
  Hand<IDirect3D8>(d3d_, d3d);
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS8* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = CurrentCaps(creation_.AdapterOrdinal, creation_.DeviceType);
  return D3D_OK;
}

HRESULT Device::GetDisplayMode(D3DDISPLAYMODE* mode) { return d3d_->GetAdapterDisplayMode(0, mode); }

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) {
  if (!p) return D3DERR_INVALIDCALL;
  *p = creation_;
  return D3D_OK;
}

HRESULT Device::SetCursorProperties(UINT, UINT, IDirect3DSurface8* bitmap) {
  if (!bitmap) return D3DERR_INVALIDCALL;
  // Accepted, but no cursor is drawn over the frame.
  Unimplemented("SetCursorProperties");
  return D3D_OK;
}
void Device::SetCursorPosition(int, int, DWORD) {}

BOOL Device::ShowCursor(BOOL show) {
  log_.Add("ShowCursor", show);
  BOOL old = cursorShown_;
  cursorShown_ = show;
  return old;
}

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain8** chain) {
  if (chain) *chain = nullptr;
  return Unimplemented("CreateAdditionalSwapChain");
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* pp) {
  log_.Add("Reset", pp ? pp->BackBufferWidth : 0, pp ? pp->BackBufferHeight : 0);
  if (!pp) return D3DERR_INVALIDCALL;
  // Every default-pool resource must be released before a reset.
  if (defaultPoolCount_ > 0) return D3DERR_INVALIDCALL;
  HRESULT injected = Direct3D8::TakeResetFailure();
  if (FAILED(injected)) {
    lost_ = true;
    return injected;
  }
  // Bound resources go before the surfaces; state blocks survive a reset.
  core_.SetDefaults(pp_, false);
  ReleaseSurfaces();
  D3DPRESENT_PARAMETERS old = pp_;
  pp_ = *pp;
  HRESULT hr = MakeSurfaces();
  if (FAILED(hr)) {
    pp_ = old;
    lost_ = true;
    MakeSurfaces();
    return hr;
  }
  *pp = pp_;
  core_.SetDefaults(pp_, (creation_.BehaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0);
  lost_ = false;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface8** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (index >= pp_.BackBufferCount || !backBuffer_) return D3DERR_INVALIDCALL;
  Hand<IDirect3DSurface8>(backBuffer_.get(), surface);
  return D3D_OK;
}

HRESULT Device::GetRasterStatus(D3DRASTER_STATUS* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = {FALSE, 0};
  return D3D_OK;
}
void Device::SetGammaRamp(DWORD, const D3DGAMMARAMP* ramp) {
  // Kept for GetGammaRamp, not applied to presented frames.
  Unimplemented("SetGammaRamp");
  if (ramp) gamma_ = *ramp;
}
void Device::GetGammaRamp(D3DGAMMARAMP* ramp) {
  if (ramp) *ramp = gamma_;
}

// --- Resources ---------------------------------------------------------------------------------

HRESULT Device::CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture8** texture) {
  log_.Add("CreateTexture", w, h, levels, usage, format, pool);
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* f = FindFormat(format);
  if (w == 0 || h == 0 || w > kMaxTextureSide || h > kMaxTextureSide || !f || !f->color || pool > D3DPOOL_SYSTEMMEM)
    return D3DERR_INVALIDCALL;
  if (RenderTargetTextureRefused(usage, format, pool)) return D3DERR_INVALIDCALL;
  if (!renderer_->MakeCurrent()) return D3DERR_OUTOFVIDEOMEMORY;
  *texture = new Texture(this, w, h, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                    IDirect3DVolumeTexture8** t) {
  if (t) *t = nullptr;
  return Unimplemented("CreateVolumeTexture");
}

HRESULT Device::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture8** texture) {
  log_.Add("CreateCubeTexture", edge, levels, usage, format, pool);
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const FormatInfo* f = FindFormat(format);
  if (edge == 0 || edge > kMaxTextureSide || !f || !f->color || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (RenderTargetTextureRefused(usage, format, pool)) return D3DERR_INVALIDCALL;
  if (!renderer_->MakeCurrent()) return D3DERR_OUTOFVIDEOMEMORY;
  *texture = new CubeTexture(this, edge, levels, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer8** buffer) {
  log_.Add("CreateVertexBuffer", length, usage, fvf, pool);
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM) return D3DERR_INVALIDCALL;
  if (length > kVideoMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
  *buffer = new VertexBuffer(this, length, usage, fvf, pool);
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer8** buffer) {
  log_.Add("CreateIndexBuffer", length, usage, format, pool);
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = nullptr;
  if (length == 0 || pool > D3DPOOL_SYSTEMMEM || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (length > kVideoMemoryBytes) return D3DERR_OUTOFVIDEOMEMORY;
  *buffer = new IndexBuffer(this, length, usage, format, pool);
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE, BOOL,
                                   IDirect3DSurface8** surface) {
  return MakeSurface(SurfaceKind::kRenderTarget, w, h, format, surface);
}

HRESULT Device::CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE,
                                          IDirect3DSurface8** surface) {
  return MakeSurface(SurfaceKind::kDepthStencil, w, h, format, surface);
}

HRESULT Device::CreateImageSurface(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** surface) {
  return MakeSurface(SurfaceKind::kImage, w, h, format, surface);
}

HRESULT Device::MakeSurface(SurfaceKind kind, UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  HRESULT hr = D3D_OK;
  *surface = Surface::Create(this, kind, w, h, format, &hr);
  return hr;
}

HRESULT Device::CopyRects(IDirect3DSurface8* src, const RECT* rects, UINT count, IDirect3DSurface8* dst,
                          const POINT* points) {
  if (!src || !dst || src == dst) return D3DERR_INVALIDCALL;
  auto* s = static_cast<Surface*>(src);
  auto* d = static_cast<Surface*>(dst);
  if (s->desc().Format != d->desc().Format || s->IsDepth()) return D3DERR_INVALIDCALL;
  RECT whole{0, 0, LONG(s->desc().Width), LONG(s->desc().Height)};
  if (count == 0 || !rects) {
    rects = &whole;
    count = 1;
  }
  D3DLOCKED_RECT sl, dl;
  if (FAILED(s->LockRect(&sl, nullptr, D3DLOCK_READONLY))) return D3DERR_INVALIDCALL;
  if (FAILED(d->LockRect(&dl, nullptr, 0))) {
    s->UnlockRect();
    return D3DERR_INVALIDCALL;
  }
  const UINT bpp = FindFormat(s->desc().Format)->bytesPerPixel;
  HRESULT hr = D3D_OK;
  for (UINT i = 0; i < count; ++i) {
    const RECT& r = rects[i];
    LONG dx = points ? points[i].x : r.left, dy = points ? points[i].y : r.top;
    LONG w = r.right - r.left, h = r.bottom - r.top;
    if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > LONG(s->desc().Width) ||
        r.bottom > LONG(s->desc().Height) || dx < 0 || dy < 0 || dx + w > LONG(d->desc().Width) ||
        dy + h > LONG(d->desc().Height)) {
      hr = D3DERR_INVALIDCALL;
      continue;
    }
    for (LONG y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(dl.pBits) + size_t(dy + y) * dl.Pitch + size_t(dx) * bpp,
                  static_cast<const uint8_t*>(sl.pBits) + size_t(r.top + y) * sl.Pitch + size_t(r.left) * bpp,
                  size_t(w) * bpp);
  }
  d->UnlockRect();
  s->UnlockRect();
  return hr;
}

namespace {

// A texture's or cube texture's levels: sub-resource i is face i / levels,
// level i % levels.
struct Levels {
  LevelContainer* container = nullptr;
  UINT levels = 0, faces = 1;
  D3DSURFACE_DESC desc[16]{};  // of each level
};
bool LevelsOf(IDirect3DBaseTexture8* texture, Levels& l) {
  l.levels = std::min<UINT>(texture->GetLevelCount(), 16);
  for (UINT i = 0; i < l.levels; ++i) {
    if (texture->GetType() == D3DRTYPE_TEXTURE) {
      auto* t = static_cast<Texture*>(texture);
      l.container = t;
      if (t->GetLevelDesc(i, &l.desc[i]) != D3D_OK) return false;
    } else {
      auto* c = static_cast<CubeTexture*>(texture);
      l.container = c;
      l.faces = 6;
      if (c->GetLevelDesc(i, &l.desc[i]) != D3D_OK) return false;
    }
  }
  return l.container != nullptr;
}

}  // namespace

HRESULT Device::UpdateTexture(IDirect3DBaseTexture8* src, IDirect3DBaseTexture8* dst) {
  if (!src || !dst || src->GetType() != dst->GetType()) return D3DERR_INVALIDCALL;
  if (src->GetType() != D3DRTYPE_TEXTURE && src->GetType() != D3DRTYPE_CUBETEXTURE)
    return Unimplemented("UpdateTexture of volume textures");
  Levels s, d;
  if (!LevelsOf(src, s) || !LevelsOf(dst, d) || s.levels != d.levels) return D3DERR_INVALIDCALL;
  for (UINT l = 0; l < s.levels; ++l)
    if (s.desc[l].Width != d.desc[l].Width || s.desc[l].Height != d.desc[l].Height ||
        s.desc[l].Format != d.desc[l].Format)
      return D3DERR_INVALIDCALL;
  for (UINT sub = 0; sub < s.levels * s.faces; ++sub) {
    uint8_t *from = s.container->LevelBits(sub), *to = d.container->LevelBits(sub);
    if (!from || !to || s.container->LevelPitch(sub) != d.container->LevelPitch(sub)) return D3DERR_INVALIDCALL;
  }
  for (UINT sub = 0; sub < s.levels * s.faces; ++sub)
    std::memcpy(d.container->LevelBits(sub), s.container->LevelBits(sub),
                size_t(s.container->LevelPitch(sub)) * s.desc[sub % s.levels].Height);
  d.container->MarkDirty();
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) {
  log_.Add("SetRenderTarget", target, depth);
  auto* t = static_cast<Surface*>(target);
  auto* d = static_cast<Surface*>(depth);
  if (t && (!(t->desc().Usage & D3DUSAGE_RENDERTARGET) || !t->glTexture())) return D3DERR_INVALIDCALL;
  if (d && (!d->IsDepth() || !d->glRenderbuffer())) return D3DERR_INVALIDCALL;
  if (!t) t = target_;
  if (d && (d->desc().Width < t->desc().Width || d->desc().Height < t->desc().Height)) return D3DERR_INVALIDCALL;
  if (t != target_) {
    if (!t->implicit()) t->AddRef();
    if (target_ && !target_->implicit()) target_->Release();
    target_ = t;
  }
  if (d != depth_) {
    if (d && !d->implicit()) d->AddRef();
    if (depth_ && !depth_->implicit()) depth_->Release();
    depth_ = d;
  }
  // The viewport follows the new target.
  core_.current.viewport = {0, 0, target_->desc().Width, target_->desc().Height, 0.0f, 1.0f};
  BindTarget();
  return D3D_OK;
}

HRESULT Device::GetRenderTarget(IDirect3DSurface8** target) {
  if (!target) return D3DERR_INVALIDCALL;
  Hand<IDirect3DSurface8>(target_, target);
  return target_ ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface8** depth) {
  if (!depth) return D3DERR_INVALIDCALL;
  Hand<IDirect3DSurface8>(depth_, depth);
  return depth_ ? D3D_OK : D3DERR_NOTFOUND;
}

// --- Scene -------------------------------------------------------------------------------------

HRESULT Device::BeginScene() {
  log_.Add("BeginScene");
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  // A frame: another context (a window's, a hand-over) may have been made
  // current since the last one; draws do not check again.
  renderer_->MakeCurrent();
  return D3D_OK;
}

HRESULT Device::EndScene() {
  log_.Add("EndScene");
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  log_.Add("Clear", count, flags, color, z, stencil);
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth_) return D3DERR_INVALIDCALL;
  if ((flags & D3DCLEAR_STENCIL) && !FindFormat(depth_->desc().Format)->stencil) return D3DERR_INVALIDCALL;
  if (count && !rects) return D3DERR_INVALIDCALL;
  renderer_->Clear(core_.current, count, rects, flags, color, z, stencil);
  return D3D_OK;
}

// --- States ------------------------------------------------------------------------------------

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE st, const D3DMATRIX* m) {
  if (m)
    log_.Add("SetTransform", st, m->_11, m->_12, m->_13, m->_14, m->_21, m->_22, m->_23, m->_24, m->_31, m->_32,
             m->_33, m->_34, m->_41, m->_42, m->_43, m->_44);
  int slot = TransformSlot(st);
  if (!m || slot < 0) return D3DERR_INVALIDCALL;
  core_.SetTransform(slot, *m);
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE st, D3DMATRIX* m) {
  int slot = TransformSlot(st);
  if (!m || slot < 0) return D3DERR_INVALIDCALL;
  *m = core_.current.transforms[slot];
  return D3D_OK;
}

HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE st, const D3DMATRIX* m) {
  int slot = TransformSlot(st);
  if (!m || slot < 0) return D3DERR_INVALIDCALL;
  // The new matrix comes first: M' = m * M.
  D3DMATRIX r = Multiply(*m, core_.current.transforms[slot]);
  return SetTransform(st, &r);
}

HRESULT Device::SetViewport(const D3DVIEWPORT8* v) {
  if (!v) return D3DERR_INVALIDCALL;
  log_.Add("SetViewport", v->X, v->Y, v->Width, v->Height, v->MinZ, v->MaxZ);
  const UINT tw = target_ ? target_->desc().Width : 0, th = target_ ? target_->desc().Height : 0;
  if (v->Width == 0 || v->Height == 0 || v->X + v->Width > tw || v->Y + v->Height > th || v->X > tw ||
      v->Y > th || v->MinZ < 0.0f || v->MaxZ > 1.0f || v->MinZ > v->MaxZ)
    return D3DERR_INVALIDCALL;
  core_.SetViewport(*v);
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT8* v) {
  if (!v) return D3DERR_INVALIDCALL;
  *v = core_.current.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL8* m) {
  log_.Add("SetMaterial");
  if (!m) return D3DERR_INVALIDCALL;
  core_.SetMaterial(*m);
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL8* m) {
  if (!m) return D3DERR_INVALIDCALL;
  *m = core_.current.material;
  return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT8* light) {
  log_.Add("SetLight", index, light ? light->Type : 0);
  if (!light) return D3DERR_INVALIDCALL;
  if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
  core_.SetLight(index, *light);
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT8* light) {
  if (!light) return D3DERR_INVALIDCALL;
  auto it = core_.current.lights.find(index);
  if (it == core_.current.lights.end() || !it->second.defined) return D3DERR_INVALIDCALL;
  *light = it->second.light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  log_.Add("LightEnable", index, enable);
  core_.LightEnable(index, enable != FALSE);
  return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  if (!enable) return D3DERR_INVALIDCALL;
  auto it = core_.current.lights.find(index);
  if (it == core_.current.lights.end() || !it->second.defined) return D3DERR_INVALIDCALL;
  *enable = it->second.enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT Device::SetClipPlane(DWORD index, const float* plane) {
  if (!plane || index >= kClipPlaneCount) return D3DERR_INVALIDCALL;
  core_.SetClipPlane(index, plane);
  return D3D_OK;
}

HRESULT Device::GetClipPlane(DWORD index, float* plane) {
  if (!plane || index >= kClipPlaneCount) return D3DERR_INVALIDCALL;
  std::memcpy(plane, core_.current.clipPlanes[index].data(), 16);
  return D3D_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE st, DWORD value) {
  log_.Add("SetRenderState", st, value);
  if (DWORD(st) >= DWORD(kRenderStateCount)) return D3DERR_INVALIDCALL;
  core_.SetRenderState(st, value);
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE st, DWORD* value) {
  if (!value || DWORD(st) >= DWORD(kRenderStateCount)) return D3DERR_INVALIDCALL;
  *value = core_.current.renderStates[st];
  return D3D_OK;
}

HRESULT Device::BeginStateBlock() {
  log_.Add("BeginStateBlock");
  return core_.BeginStateBlock();
}

HRESULT Device::EndStateBlock(DWORD* token) {
  log_.Add("EndStateBlock");
  return core_.EndStateBlock(token);
}

HRESULT Device::ApplyStateBlock(DWORD token) {
  log_.Add("ApplyStateBlock", token);
  return core_.ApplyStateBlock(token);
}

HRESULT Device::CaptureStateBlock(DWORD token) {
  log_.Add("CaptureStateBlock", token);
  return core_.CaptureStateBlock(token);
}

HRESULT Device::DeleteStateBlock(DWORD token) {
  log_.Add("DeleteStateBlock", token);
  return core_.DeleteStateBlock(token);
}

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
  log_.Add("CreateStateBlock", type);
  return core_.CreateStateBlock(type, token);
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS8* status) {
  if (!status) return D3DERR_INVALIDCALL;
  clipStatus_ = *status;
  return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS8* status) {
  if (!status) return D3DERR_INVALIDCALL;
  *status = clipStatus_;
  return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) {
  if (!texture || stage >= DWORD(kStageCount)) return D3DERR_INVALIDCALL;
  Hand(core_.current.textures[stage].Get(), texture);
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  log_.Add("SetTexture", stage, texture);
  if (stage >= DWORD(kStageCount)) return D3DERR_INVALIDCALL;
  core_.SetTexture(stage, texture);
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (!value || stage >= DWORD(kStageCount) || DWORD(type) >= DWORD(kStageStateCount)) return D3DERR_INVALIDCALL;
  *value = core_.current.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  log_.Add("SetTextureStageState", stage, type, value);
  if (stage >= DWORD(kStageCount) || DWORD(type) >= DWORD(kStageStateCount)) return D3DERR_INVALIDCALL;
  core_.SetStageState(stage, type, value);
  return D3D_OK;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
  if (!passes) return D3DERR_INVALIDCALL;
  *passes = 1;
  return D3D_OK;
}

HRESULT Device::GetInfo(DWORD, void*, DWORD) { return S_FALSE; }
HRESULT Device::SetPaletteEntries(UINT, const PALETTEENTRY*) { return Unimplemented("SetPaletteEntries"); }
HRESULT Device::GetPaletteEntries(UINT, PALETTEENTRY*) { return Unimplemented("GetPaletteEntries"); }
HRESULT Device::SetCurrentTexturePalette(UINT) { return Unimplemented("SetCurrentTexturePalette"); }
HRESULT Device::GetCurrentTexturePalette(UINT*) { return Unimplemented("GetCurrentTexturePalette"); }

// --- Drawing -----------------------------------------------------------------------------------

HRESULT Device::Draw(DrawCall& call) {
  if (call.primitiveCount == 0) return D3D_OK;
  PixelShaderGl* ps = nullptr;
  if (const DWORD handle = core_.current.pixelShader) {
    PixelShader* found = FindPixelShader(handle);
    if (!found) return D3DERR_INVALIDCALL;
    ps = &found->gl;
  }
  if (!ps && UsesFixedBump(core_.current)) {
    // Bump mapping in the fixed-function stages runs as a program of them;
    // stages no program can express draw it as a modulation, said once.
    ps = FixedBumpShader();
    if (!ps) Unimplemented("D3DTOP_BUMPENVMAP with these fixed-function stages");
  }
  if (core_.current.vertexShader & 1) return DrawThroughShader(call, ps);
  call.fvf = core_.current.vertexShader;
  // A vertex needs a position, and the stride must hold the whole vertex.
  if (call.fvf != sizedFvf_) {
    fvfSize_ = LayoutOf(call.fvf).size;
    sizedFvf_ = call.fvf;
  }
  if ((call.fvf & D3DFVF_POSITION_MASK) == 0 || call.stride < fvfSize_) return D3DERR_INVALIDCALL;
  if (!renderer_->Draw(core_.current, call, ps)) Unimplemented("a pixel shader that this OpenGL cannot compile");
  return D3D_OK;
}

PixelShaderGl* Device::FixedBumpShader() {
  const StateValues& s = core_.current;
  std::vector<DWORD> key = {s.renderStates[D3DRS_TEXTUREFACTOR], s.renderStates[D3DRS_SPECULARENABLE]};
  for (int i = 0; i < 4; ++i)
    for (auto type : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
                      D3DTSS_ALPHAARG2})
      key.push_back(s.stageStates[i][type]);
  auto found = fixedBump_.find(key);
  if (found == fixedBump_.end()) {
    auto gl = std::make_unique<PixelShaderGl>();
    if (!FixedBumpProgram(s, gl->program, gl->bumpStages)) gl.reset();
    found = fixedBump_.emplace(std::move(key), std::move(gl)).first;
  }
  return found->second.get();
}

HRESULT Device::DrawThroughShader(const DrawCall& call, PixelShaderGl* ps) {
  VertexShader* found = FindVertexShader(core_.current.vertexShader);
  if (!found) return D3DERR_INVALIDCALL;
  const VertexShader& vs = *found;
  if (vs.functionTokens.empty()) {
    Unimplemented("drawing with a vertex declaration without a shader function");
    return D3D_OK;
  }
  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  // The vertex numbers the draw reaches: first .. first + n - 1.
  UINT first = 0, n = count;
  if (call.rangeExact) {
    first = call.minIndex;
    n = call.numVertices;
  } else if (call.indices) {
    const IndexRange range = IndexRangeOf(call.indices, call.index32, count);
    first = range.lo;
    n = range.hi - range.lo + 1;
  }
  // Each stream the declaration reads must hold every vertex reached. Only
  // those streams are looked at (and filled in) here.
  struct Stream {
    const uint8_t* data;
    UINT stride;
  };
  std::array<Stream, d3d8shader::kVertexStreams> streams;
  for (unsigned left = vs.streamsRead; left;) {
    const unsigned i = unsigned(std::countr_zero(left));
    left &= left - 1;
    const unsigned bytes = vs.declaration.streamSizes[i];
    if (call.userPointer) {
      // The caller's array is stream 0, with no size to check against.
      if (i != 0) return D3DERR_INVALIDCALL;
      streams[i] = {call.vertices, call.stride};
      continue;
    }
    const StreamSlot& slot = core_.current.streams[i];
    auto* vb = static_cast<VertexBuffer*>(slot.buffer.Get());
    if (!vb || slot.stride == 0) return D3DERR_INVALIDCALL;
    const uint64_t last = uint64_t(call.baseVertex) + first + n - 1;
    if (last * slot.stride + bytes > vb->size()) return D3DERR_INVALIDCALL;
    streams[i] = {vb->data(), slot.stride};
  }
  if (!SoftwareVertexProcessing(call.userPointer ? 0u : vs.streamsRead)) {
    // Hardware vertex processing: the program runs in OpenGL on the
    // streams as they are.
    GpuShaderDraw draw;
    draw.type = call.type;
    draw.primitiveCount = call.primitiveCount;
    const uint64_t base = call.userPointer ? 0 : call.baseVertex;
    for (const auto& e : vs.declaration.elements) {
      const Stream& st = streams[e.stream];
      draw.inputs[e.reg] = {st.data + base * st.stride + e.offset, st.stride, e.type};
      draw.inputMask |= 1u << e.reg;
    }
    draw.indices = call.indices;
    draw.index32 = call.index32;
    draw.minIndex = first;
    draw.maxIndex = first + n - 1;
    ++gpuShaderDraws_;
    if (!renderer_->Draw(core_.current, draw, found->gl, ps))
      Unimplemented("a vertex or pixel shader that this OpenGL cannot compile");
    return D3D_OK;
  }
  ++cpuShaderDraws_;
  shaded_.resize(n);
  std::array<d3d8shader::Vec4, d3d8shader::kVertexInputs> inputs;
  for (UINT k = 0; k < n; ++k) {
    const uint64_t vertex = uint64_t(call.userPointer ? 0 : call.baseVertex) + first + k;
    inputs.fill({0.0f, 0.0f, 0.0f, 1.0f});
    for (const auto& e : vs.declaration.elements) {
      const Stream& st = streams[e.stream];
      inputs[e.reg] = d3d8shader::DecodeElement(e.type, st.data + vertex * st.stride + e.offset);
    }
    d3d8shader::RunVertexShader(vs.gl.program, inputs, core_.current.vertexConstants, shaded_[k]);
    for (auto& colour : shaded_[k].colors)
      for (float& c : colour) c = std::clamp(c, 0.0f, 1.0f);
  }
  ShadedDraw draw;
  draw.type = call.type;
  draw.primitiveCount = call.primitiveCount;
  draw.vertices = shaded_.data();
  draw.vertexCount = n;
  draw.pointSizes = vs.gl.pointSize;
  if (call.indices) {
    shadedIndices_.resize(count);
    for (UINT k = 0; k < count; ++k) {
      const uint32_t index = call.index32 ? static_cast<const uint32_t*>(call.indices)[k]
                                          : static_cast<const uint16_t*>(call.indices)[k];
      shadedIndices_[k] = index - first;
    }
    draw.indices = shadedIndices_.data();
  }
  if (!renderer_->Draw(core_.current, draw, ps)) Unimplemented("a pixel shader that this OpenGL cannot compile");
  return D3D_OK;
}

bool Device::SoftwareVertexProcessing(unsigned streamMask) const {
  const DWORD flags = creation_.BehaviorFlags;
  if (flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) return true;
  if ((flags & D3DCREATE_MIXED_VERTEXPROCESSING) && core_.current.renderStates[D3DRS_SOFTWAREVERTEXPROCESSING])
    return true;
  for (unsigned left = streamMask; left;) {
    const unsigned i = unsigned(std::countr_zero(left));
    left &= left - 1;
    auto* vb = static_cast<VertexBuffer*>(core_.current.streams[i].buffer.Get());
    if (vb && (vb->usage() & D3DUSAGE_SOFTWAREPROCESSING)) return true;
  }
  return false;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) {
  log_.Add("DrawPrimitive", type, start, count);
  const StreamSlot& s = core_.current.streams[0];
  auto* vb = static_cast<VertexBuffer*>(s.buffer.Get());
  UINT n = VertexCountOf(type, count);
  if (!vb || s.stride == 0 || n == 0 || uint64_t(start + uint64_t(n)) * s.stride > vb->size())
    return D3DERR_INVALIDCALL;
  log_.AttachVertices(vb->data() + size_t(start) * s.stride, size_t(n) * s.stride);
  DrawCall call;
  call.type = type;
  call.primitiveCount = count;
  call.vertices = vb->data();
  call.stride = s.stride;
  call.startVertex = start;
  call.baseVertex = start;
  return Draw(call);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                                     UINT count) {
  log_.Add("DrawIndexedPrimitive", type, minIndex, numVertices, startIndex, count);
  const StreamSlot& s = core_.current.streams[0];
  auto* vb = static_cast<VertexBuffer*>(s.buffer.Get());
  auto* ib = static_cast<IndexBuffer*>(core_.current.indices.Get());
  UINT n = VertexCountOf(type, count);
  if (!vb || !ib || s.stride == 0 || n == 0) return D3DERR_INVALIDCALL;
  const bool i32 = ib->format() == D3DFMT_INDEX32;
  const UINT isize = i32 ? 4 : 2;
  if (uint64_t(startIndex + uint64_t(n)) * isize > ib->size()) return D3DERR_INVALIDCALL;
  // Every index, offset by the base vertex, must lie inside the buffer.
  const uint64_t base = core_.current.baseVertexIndex;
  const uint64_t vcount = vb->size() / s.stride;
  const uint8_t* idx = ib->data() + size_t(startIndex) * isize;
  const IndexRange range = ib->RangeOf(startIndex, n);
  if (base + range.hi >= vcount) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = type;
  call.primitiveCount = count;
  call.vertices = vb->data() + size_t(base) * s.stride;
  call.stride = s.stride;
  call.indices = idx;
  call.index32 = i32;
  call.baseVertex = UINT(base);
  // OpenGL reads the vertices the indices reach, whatever MinIndex and
  // NumVertices say: those would let it read past the buffer.
  call.minIndex = range.lo;
  call.numVertices = range.hi - range.lo + 1;
  call.rangeExact = true;
  return Draw(call);
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) {
  log_.Add("DrawPrimitiveUP", type, count, stride);
  if (!data || stride == 0 || VertexCountOf(type, count) == 0) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = type;
  call.primitiveCount = count;
  call.vertices = static_cast<const uint8_t*>(data);
  call.stride = stride;
  call.userPointer = true;
  HRESULT hr = Draw(call);
  // The call leaves stream 0 and the indices unset.
  core_.current.streams[0] = StreamSlot{};
  return hr;
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                       const void* indices, D3DFORMAT indexFormat, const void* data, UINT stride) {
  log_.Add("DrawIndexedPrimitiveUP", type, minIndex, numVertices, count, indexFormat, stride);
  if (!data || !indices || stride == 0 || VertexCountOf(type, count) == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = type;
  call.primitiveCount = count;
  call.vertices = static_cast<const uint8_t*>(data);
  call.stride = stride;
  call.indices = indices;
  call.userPointer = true;
  call.index32 = indexFormat == D3DFMT_INDEX32;
  call.minIndex = minIndex;
  call.numVertices = numVertices;
  HRESULT hr = Draw(call);
  core_.current.streams[0] = StreamSlot{};
  core_.current.indices.Reset(nullptr);
  return hr;
}

HRESULT Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) { return Unimplemented("ProcessVertices"); }

// --- Shaders ------------------------------------------------------------------------------------

HRESULT Device::Refuse(const char* call, const std::string& reason) {
  std::fprintf(stderr, "d3d8: %s refused: %s\n", call, reason.c_str());
  log_.Add("Refused", call);
  return D3DERR_INVALIDCALL;
}

namespace {

// The copy a Get*Function or Get*Declaration hands out: the size alone for
// NULL data, D3DERR_MOREDATA when the caller's buffer is too small.
HRESULT HandTokens(const std::vector<DWORD>& tokens, void* data, DWORD* size) {
  if (!size) return D3DERR_INVALIDCALL;
  const DWORD bytes = DWORD(tokens.size() * sizeof(DWORD));
  if (!data) {
    *size = bytes;
    return D3D_OK;
  }
  if (*size < bytes) {
    *size = bytes;
    return D3DERR_MOREDATA;
  }
  if (bytes) std::memcpy(data, tokens.data(), bytes);
  *size = bytes;
  return D3D_OK;
}

}  // namespace

HRESULT Device::CreateVertexShader(const DWORD* decl, const DWORD* function, DWORD* handle, DWORD usage) {
  log_.Add("CreateVertexShader", usage);
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = 0;
  if (!decl) return D3DERR_INVALIDCALL;
  auto vs = std::make_unique<VertexShader>();
  std::string error;
  if (!d3d8shader::ReadDeclaration(decl, d3d8shader::kMaxDeclarationTokens, vs->declaration, &error))
    return Refuse("CreateVertexShader", "declaration: " + error);
  vs->declarationTokens.assign(decl, decl + vs->declaration.tokenCount);
  if (function) {
    if (!d3d8shader::ReadShaderTokens(function, d3d8shader::kMaxShaderTokens, vs->gl.program, &error))
      return Refuse("CreateVertexShader", error);
    if (vs->gl.program.pixel) return Refuse("CreateVertexShader", "a pixel shader");
    vs->functionTokens.assign(function, function + vs->gl.program.tokenCount);
  }
  for (const auto& e : vs->declaration.elements) {
    vs->gl.declared[e.reg] = true;
    vs->streamsRead |= 1u << e.stream;
  }
  vs->gl.pointSize = d3d8shader::WritesPointSize(vs->gl.program);
  // Odd numbers: a flexible vertex format never has bit 0 set.
  const DWORD h = (nextShader_++ << 1) | 1u;
  vertexShaders_[h] = std::move(vs);
  foundVertex_ = nullptr;
  *handle = h;
  return D3D_OK;
}

HRESULT Device::SetVertexShader(DWORD handle) {
  log_.Add("SetVertexShader", handle);
  if (handle & 1) {
    auto found = vertexShaders_.find(handle);
    if (found == vertexShaders_.end()) return D3DERR_INVALIDCALL;
    // The declaration's constants load when the shader is set.
    for (const auto& c : found->second->declaration.constants) core_.SetVertexShaderConstants(c.reg, c.value.data(), 1);
  }
  core_.SetVertexShader(handle);
  return D3D_OK;
}

HRESULT Device::GetVertexShader(DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = core_.current.vertexShader;
  return D3D_OK;
}

HRESULT Device::DeleteVertexShader(DWORD handle) {
  log_.Add("DeleteVertexShader", handle);
  auto found = vertexShaders_.find(handle);
  if (found == vertexShaders_.end()) return D3DERR_INVALIDCALL;
  renderer_->DeleteVertexShader(found->second->gl);
  vertexShaders_.erase(found);
  foundVertex_ = nullptr;
  return D3D_OK;
}

HRESULT Device::SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) {
  if (!ConstantsInRange(data, reg, count, kVertexShaderConstants)) return D3DERR_INVALIDCALL;
  core_.SetVertexShaderConstants(reg, data, count);
  return D3D_OK;
}

HRESULT Device::GetVertexShaderConstant(DWORD reg, void* data, DWORD count) {
  return CopyConstants(core_.current.vertexConstants, reg, data, count);
}

HRESULT Device::GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) {
  auto found = vertexShaders_.find(handle);
  if (found == vertexShaders_.end()) return D3DERR_INVALIDCALL;
  return HandTokens(found->second->declarationTokens, data, size);
}

HRESULT Device::GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) {
  auto found = vertexShaders_.find(handle);
  if (found == vertexShaders_.end()) return D3DERR_INVALIDCALL;
  return HandTokens(found->second->functionTokens, data, size);
}

HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  log_.Add("SetStreamSource", stream, buffer, stride);
  if (stream >= UINT(kStreamCount)) return D3DERR_INVALIDCALL;
  core_.SetStreamSource(stream, buffer, stride);
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer8** buffer, UINT* stride) {
  if (!buffer || !stride || stream >= UINT(kStreamCount)) return D3DERR_INVALIDCALL;
  Hand(core_.current.streams[stream].buffer.Get(), buffer);
  *stride = core_.current.streams[stream].stride;
  return D3D_OK;
}

HRESULT Device::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) {
  log_.Add("SetIndices", buffer, baseVertex);
  core_.SetIndices(buffer, baseVertex);
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertex) {
  if (!buffer || !baseVertex) return D3DERR_INVALIDCALL;
  Hand(core_.current.indices.Get(), buffer);
  *baseVertex = core_.current.baseVertexIndex;
  return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, DWORD* handle) {
  log_.Add("CreatePixelShader");
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = 0;
  if (!function) return D3DERR_INVALIDCALL;
  auto ps = std::make_unique<PixelShader>();
  std::string error, glsl;
  if (!d3d8shader::ReadShaderTokens(function, d3d8shader::kMaxShaderTokens, ps->gl.program, &error))
    return Refuse("CreatePixelShader", error);
  if (!ps->gl.program.pixel) return Refuse("CreatePixelShader", "a vertex shader");
  if (!d3d8shader::TranslatePixelShader(ps->gl.program, 0, glsl, &error)) return Refuse("CreatePixelShader", error);
  ps->tokens.assign(function, function + ps->gl.program.tokenCount);
  const DWORD h = nextShader_++;
  pixelShaders_[h] = std::move(ps);
  foundPixel_ = nullptr;
  *handle = h;
  return D3D_OK;
}

HRESULT Device::SetPixelShader(DWORD handle) {
  log_.Add("SetPixelShader", handle);
  if (handle && !pixelShaders_.count(handle)) return D3DERR_INVALIDCALL;
  core_.SetPixelShader(handle);
  return D3D_OK;
}

HRESULT Device::GetPixelShader(DWORD* handle) {
  if (!handle) return D3DERR_INVALIDCALL;
  *handle = core_.current.pixelShader;
  return D3D_OK;
}

HRESULT Device::DeletePixelShader(DWORD handle) {
  log_.Add("DeletePixelShader", handle);
  auto found = pixelShaders_.find(handle);
  if (found == pixelShaders_.end()) return D3DERR_INVALIDCALL;
  for (auto& [vsHandle, vs] : vertexShaders_) renderer_->ForgetPixelShader(vs->gl, found->second->gl);
  renderer_->DeletePixelShader(found->second->gl);
  pixelShaders_.erase(found);
  foundPixel_ = nullptr;
  return D3D_OK;
}

HRESULT Device::SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) {
  if (!ConstantsInRange(data, reg, count, kPixelShaderConstants)) return D3DERR_INVALIDCALL;
  core_.SetPixelShaderConstants(reg, data, count);
  return D3D_OK;
}

HRESULT Device::GetPixelShaderConstant(DWORD reg, void* data, DWORD count) {
  return CopyConstants(core_.current.pixelConstants, reg, data, count);
}

HRESULT Device::GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) {
  auto found = pixelShaders_.find(handle);
  if (found == pixelShaders_.end()) return D3DERR_INVALIDCALL;
  return HandTokens(found->second->tokens, data, size);
}
HRESULT Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) { return Unimplemented("DrawRectPatch"); }
HRESULT Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) { return Unimplemented("DrawTriPatch"); }
HRESULT Device::DeletePatch(UINT) { return Unimplemented("DeletePatch"); }

}  // namespace zelvo::d3d8

const char* ZelvoD3D8DeviceFailure() {
  // Copied into storage of the calling thread: the text stays valid while
  // another thread makes a device.
  thread_local std::string copy;
  std::lock_guard<std::mutex> lock(zelvo::d3d8::gDeviceFailureMutex);
  copy = zelvo::d3d8::gDeviceFailure;
  return copy.c_str();
}
