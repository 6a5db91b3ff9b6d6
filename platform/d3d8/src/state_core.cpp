#include "state_core.h"

#include <cstring>

#include "routines.h"
#include "state_block.h"

namespace zelvo::d3d8 {
namespace {

// Render states that only concern pixel processing, and those that concern
// vertex processing, as the state block types divide them.
const D3DRENDERSTATETYPE kPixelRenderStates[] = {
    D3DRS_ZENABLE, D3DRS_FILLMODE, D3DRS_SHADEMODE, D3DRS_LINEPATTERN, D3DRS_ZWRITEENABLE,
    D3DRS_ALPHATESTENABLE, D3DRS_LASTPIXEL, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_ZFUNC, D3DRS_ALPHAREF,
    D3DRS_ALPHAFUNC, D3DRS_DITHERENABLE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY,
    D3DRS_EDGEANTIALIAS, D3DRS_ZBIAS, D3DRS_STENCILENABLE, D3DRS_STENCILFAIL, D3DRS_STENCILZFAIL,
    D3DRS_STENCILPASS, D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK,
    D3DRS_TEXTUREFACTOR, D3DRS_WRAP0, D3DRS_WRAP1, D3DRS_WRAP2, D3DRS_WRAP3, D3DRS_WRAP4, D3DRS_WRAP5,
    D3DRS_WRAP6, D3DRS_WRAP7, D3DRS_COLORWRITEENABLE, D3DRS_BLENDOP};
const D3DRENDERSTATETYPE kVertexRenderStates[] = {
    D3DRS_SHADEMODE, D3DRS_SPECULARENABLE, D3DRS_CULLMODE, D3DRS_FOGENABLE, D3DRS_FOGCOLOR,
    D3DRS_FOGTABLEMODE, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_RANGEFOGENABLE,
    D3DRS_AMBIENT, D3DRS_COLORVERTEX, D3DRS_FOGVERTEXMODE, D3DRS_CLIPPING, D3DRS_LIGHTING,
    D3DRS_NORMALIZENORMALS, D3DRS_LOCALVIEWER, D3DRS_EMISSIVEMATERIALSOURCE,
    D3DRS_AMBIENTMATERIALSOURCE, D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_SPECULARMATERIALSOURCE,
    D3DRS_VERTEXBLEND, D3DRS_CLIPPLANEENABLE, D3DRS_SOFTWAREVERTEXPROCESSING, D3DRS_POINTSIZE,
    D3DRS_POINTSIZE_MIN, D3DRS_POINTSPRITEENABLE, D3DRS_POINTSCALEENABLE, D3DRS_POINTSCALE_A,
    D3DRS_POINTSCALE_B, D3DRS_POINTSCALE_C, D3DRS_MULTISAMPLEANTIALIAS, D3DRS_MULTISAMPLEMASK,
    D3DRS_PATCHEDGESTYLE, D3DRS_PATCHSEGMENTS, D3DRS_POINTSIZE_MAX, D3DRS_INDEXEDVERTEXBLENDENABLE,
    D3DRS_TWEENFACTOR, D3DRS_POSITIONORDER, D3DRS_NORMALORDER};
const D3DTEXTURESTAGESTATETYPE kPixelStageStates[] = {
    D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1,
    D3DTSS_ALPHAARG2, D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
    D3DTSS_BUMPENVMAT11, D3DTSS_TEXCOORDINDEX, D3DTSS_ADDRESSU, D3DTSS_ADDRESSV, D3DTSS_BORDERCOLOR,
    D3DTSS_MAGFILTER, D3DTSS_MINFILTER, D3DTSS_MIPFILTER, D3DTSS_MIPMAPLODBIAS, D3DTSS_MAXMIPLEVEL,
    D3DTSS_MAXANISOTROPY, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET, D3DTSS_TEXTURETRANSFORMFLAGS,
    D3DTSS_ADDRESSW, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0, D3DTSS_RESULTARG};

}  // namespace

D3DLIGHT8 DefaultLight() {
  D3DLIGHT8 l{};
  l.Type = D3DLIGHT_DIRECTIONAL;
  l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
  l.Direction = {0.0f, 0.0f, 1.0f};
  return l;
}

void SetDefaultStates(StateValues& s, const D3DPRESENT_PARAMETERS& pp, bool softwareVertexProcessing) {
  auto& rs = s.renderStates;
  rs.fill(0);
  rs[D3DRS_ZENABLE] = pp.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
  rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
  rs[D3DRS_ZWRITEENABLE] = TRUE;
  rs[D3DRS_LASTPIXEL] = TRUE;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_FOGSTART] = FloatBits(0.0f);
  rs[D3DRS_FOGEND] = FloatBits(1.0f);
  rs[D3DRS_FOGDENSITY] = FloatBits(1.0f);
  rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
  rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
  rs[D3DRS_CLIPPING] = TRUE;
  rs[D3DRS_LIGHTING] = TRUE;
  rs[D3DRS_COLORVERTEX] = TRUE;
  rs[D3DRS_LOCALVIEWER] = TRUE;
  rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
  rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
  rs[D3DRS_AMBIENTMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_EMISSIVEMATERIALSOURCE] = D3DMCS_MATERIAL;
  rs[D3DRS_SOFTWAREVERTEXPROCESSING] = softwareVertexProcessing ? TRUE : FALSE;
  rs[D3DRS_POINTSIZE] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MIN] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_A] = FloatBits(1.0f);
  rs[D3DRS_POINTSCALE_B] = FloatBits(0.0f);
  rs[D3DRS_POINTSCALE_C] = FloatBits(0.0f);
  rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
  rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_PATCHSEGMENTS] = FloatBits(1.0f);
  rs[D3DRS_POINTSIZE_MAX] = FloatBits(64.0f);
  rs[D3DRS_COLORWRITEENABLE] = 0x0000000Fu;
  rs[D3DRS_TWEENFACTOR] = FloatBits(0.0f);
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_POSITIONORDER] = D3DORDER_CUBIC;
  rs[D3DRS_NORMALORDER] = D3DORDER_LINEAR;

  for (int i = 0; i < kStageCount; ++i) {
    auto& t = s.stageStates[i];
    t.fill(0);
    t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    t[D3DTSS_TEXCOORDINDEX] = DWORD(i);
    t[D3DTSS_ADDRESSU] = D3DTADDRESS_WRAP;
    t[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
    t[D3DTSS_ADDRESSW] = D3DTADDRESS_WRAP;
    t[D3DTSS_MAGFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MINFILTER] = D3DTEXF_POINT;
    t[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
    t[D3DTSS_MAXANISOTROPY] = 1;
    t[D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_DISABLE;
    t[D3DTSS_COLORARG0] = D3DTA_CURRENT;
    t[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
  }

  s.transforms.fill(IdentityMatrix());
  s.viewport = {0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.0f, 1.0f};
  s.material = {};
  s.lights.clear();
  for (auto& p : s.clipPlanes) p.fill(0.0f);
  for (auto& t : s.textures) t.Reset(nullptr);
  for (auto& st : s.streams) {
    st.buffer.Reset(nullptr);
    st.stride = 0;
  }
  s.indices.Reset(nullptr);
  s.baseVertexIndex = 0;
  s.vertexShader = 0;
  s.pixelShader = 0;
  for (auto& c : s.vertexConstants) c.fill(0.0f);
  for (auto& c : s.pixelConstants) c.fill(0.0f);
}

StateMask MaskPixel() {
  StateMask m;
  for (auto rs : kPixelRenderStates) m.renderStates.set(rs);
  for (auto& stage : m.stageStates)
    for (auto t : kPixelStageStates) stage.set(t);
  m.pixelShader = true;
  m.pixelConstants.set();
  return m;
}

StateMask MaskVertex(const StateValues& current) {
  StateMask m;
  for (auto rs : kVertexRenderStates) m.renderStates.set(rs);
  for (auto& stage : m.stageStates) {
    stage.set(D3DTSS_TEXCOORDINDEX);
    stage.set(D3DTSS_TEXTURETRANSFORMFLAGS);
  }
  for (const auto& [index, slot] : current.lights) m.lights[index] = {true, true};
  m.vertexShader = true;
  m.vertexConstants.set();
  return m;
}

StateMask MaskAll(const StateValues& current) {
  StateMask m;
  for (int i = 7; i < kRenderStateCount; ++i) m.renderStates.set(i);
  for (auto& stage : m.stageStates) {
    stage.set();
    stage.reset(0);
    stage.reset(12);
  }
  m.transforms.set();
  m.viewport = m.material = true;
  for (const auto& [index, slot] : current.lights) m.lights[index] = {true, true};
  m.clipPlanes.set();
  m.textures.set();
  m.streams.set();
  m.indices = m.vertexShader = m.pixelShader = true;
  m.vertexConstants.set();
  m.pixelConstants.set();
  return m;
}

void CopyMasked(const StateMask& m, const StateValues& from, StateValues& to) {
  for (int i = 0; i < kRenderStateCount; ++i)
    if (m.renderStates.test(i)) to.renderStates[i] = from.renderStates[i];
  for (int s = 0; s < kStageCount; ++s)
    for (int t = 0; t < kStageStateCount; ++t)
      if (m.stageStates[s].test(t)) to.stageStates[s][t] = from.stageStates[s][t];
  for (int i = 0; i < kTransformSlots; ++i)
    if (m.transforms.test(i)) to.transforms[i] = from.transforms[i];
  if (m.viewport) to.viewport = from.viewport;
  if (m.material) to.material = from.material;
  for (const auto& [index, what] : m.lights) {
    auto it = from.lights.find(index);
    LightSlot src = it != from.lights.end() ? it->second : LightSlot{};
    LightSlot& dst = to.lights[index];
    if (what.first && src.defined) {
      dst.defined = true;
      dst.light = src.light;
    }
    if (what.second) {
      if (!dst.defined) {
        dst.defined = true;
        dst.light = DefaultLight();
      }
      dst.enabled = src.enabled;
    }
  }
  for (int i = 0; i < kClipPlaneCount; ++i)
    if (m.clipPlanes.test(i)) to.clipPlanes[i] = from.clipPlanes[i];
  for (int i = 0; i < kStageCount; ++i)
    if (m.textures.test(i)) to.textures[i] = from.textures[i];
  for (int i = 0; i < kStreamCount; ++i)
    if (m.streams.test(i)) to.streams[i] = from.streams[i];
  if (m.indices) {
    to.indices = from.indices;
    to.baseVertexIndex = from.baseVertexIndex;
  }
  if (m.vertexShader) to.vertexShader = from.vertexShader;
  if (m.pixelShader) to.pixelShader = from.pixelShader;
  for (int i = 0; i < kVertexShaderConstants; ++i)
    if (m.vertexConstants.test(i)) to.vertexConstants[i] = from.vertexConstants[i];
  for (int i = 0; i < kPixelShaderConstants; ++i)
    if (m.pixelConstants.test(i)) to.pixelConstants[i] = from.pixelConstants[i];
}

// --- StateCore ---------------------------------------------------------------------------------

StateCore::StateCore() = default;
StateCore::~StateCore() = default;

StateValues& StateCore::Target() { return recording_ ? recording_->values : current; }
StateMask* StateCore::Marks() { return recording_ ? &recording_->mask : nullptr; }

void StateCore::SetDefaults(const D3DPRESENT_PARAMETERS& pp, bool softwareVertexProcessing) {
  recording_.reset();
  SetDefaultStates(current, pp, softwareVertexProcessing);
  current.dirty = kDirtyAll;
}

void StateCore::Clear() {
  recording_.reset();
  blocks_.clear();
  SetDefaultStates(current, D3DPRESENT_PARAMETERS{}, false);
  current.dirty = kDirtyAll;
}

void StateCore::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  Target().renderStates[state] = value;
  Touch(kDirtyRenderStates);
  if (StateMask* m = Marks()) m->renderStates.set(state);
}

void StateCore::SetStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  Target().stageStates[stage][type] = value;
  Touch(kDirtyStages);
  if (StateMask* m = Marks()) m->stageStates[stage].set(type);
}

void StateCore::RecordTransform(int slot, const D3DMATRIX& matrix) {
  recording_->values.transforms[size_t(slot)] = matrix;
  recording_->mask.transforms.set(size_t(slot));
}

void StateCore::SetViewport(const D3DVIEWPORT8& v) {
  Target().viewport = v;
  Touch(kDirtyViewport);
  if (StateMask* m = Marks()) m->viewport = true;
}

void StateCore::SetMaterial(const D3DMATERIAL8& material) {
  Target().material = material;
  Touch(kDirtyMaterial);
  if (StateMask* m = Marks()) m->material = true;
}

void StateCore::SetLight(DWORD index, const D3DLIGHT8& light) {
  LightSlot& slot = Target().lights[index];
  slot.defined = true;
  slot.light = light;
  Touch(kDirtyLights);
  if (StateMask* m = Marks()) m->lights[index].first = true;
}

void StateCore::LightEnable(DWORD index, bool enable) {
  LightSlot& slot = Target().lights[index];
  if (!slot.defined) {
    slot.defined = true;
    slot.light = DefaultLight();
  }
  slot.enabled = enable;
  Touch(kDirtyLights);
  if (StateMask* m = Marks()) m->lights[index].second = true;
}

void StateCore::SetClipPlane(DWORD index, const float* plane) {
  std::memcpy(Target().clipPlanes[index].data(), plane, 16);
  Touch(kDirtyClipPlanes);
  if (StateMask* m = Marks()) m->clipPlanes.set(index);
}

void StateCore::SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) {
  // The state holds a reference to the texture while it is set.
  Target().textures[stage].Reset(texture);
  Touch(kDirtyStages);
  if (StateMask* m = Marks()) m->textures.set(stage);
}

void StateCore::SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) {
  StreamSlot& s = Target().streams[stream];
  s.buffer.Reset(buffer);
  s.stride = stride;
  if (StateMask* m = Marks()) m->streams.set(stream);
}

void StateCore::SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) {
  StateValues& v = Target();
  v.indices.Reset(buffer);
  v.baseVertexIndex = baseVertex;
  if (StateMask* m = Marks()) m->indices = true;
}

void StateCore::SetVertexShader(DWORD handle) {
  Target().vertexShader = handle;
  if (StateMask* m = Marks()) m->vertexShader = true;
}

void StateCore::SetPixelShader(DWORD handle) {
  Target().pixelShader = handle;
  if (StateMask* m = Marks()) m->pixelShader = true;
}

void StateCore::RecordVertexShaderConstants(DWORD reg, const void* data, DWORD count) {
  std::memcpy(recording_->values.vertexConstants[reg].data(), data, size_t(count) * 16);
  for (DWORD i = 0; i < count; ++i) recording_->mask.vertexConstants.set(reg + i);
}

void StateCore::RecordPixelShaderConstants(DWORD reg, const void* data, DWORD count) {
  std::memcpy(recording_->values.pixelConstants[reg].data(), data, size_t(count) * 16);
  for (DWORD i = 0; i < count; ++i) recording_->mask.pixelConstants.set(reg + i);
}

HRESULT StateCore::BeginStateBlock() {
  if (recording_) return D3DERR_INVALIDCALL;
  recording_ = std::make_unique<StateBlock>();
  // Recording starts from the current values, so that partial sets (a light's
  // enable without its parameters) keep the rest.
  recording_->values = current;
  return D3D_OK;
}

HRESULT StateCore::EndStateBlock(DWORD* token) {
  if (!token || !recording_) return D3DERR_INVALIDCALL;
  // The block keeps only what it recorded.
  auto clean = std::make_unique<StateBlock>();
  clean->mask = recording_->mask;
  CopyMasked(clean->mask, recording_->values, clean->values);
  recording_.reset();
  *token = Keep(std::move(clean));
  return D3D_OK;
}

HRESULT StateCore::ApplyStateBlock(DWORD token) {
  auto it = blocks_.find(token);
  if (it == blocks_.end() || recording_) return D3DERR_INVALIDCALL;
  it->second->Apply(current);
  current.dirty = kDirtyAll;
  return D3D_OK;
}

HRESULT StateCore::CaptureStateBlock(DWORD token) {
  auto it = blocks_.find(token);
  if (it == blocks_.end() || recording_) return D3DERR_INVALIDCALL;
  it->second->Capture(current);
  return D3D_OK;
}

HRESULT StateCore::DeleteStateBlock(DWORD token) {
  if (recording_ || blocks_.erase(token) == 0) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

HRESULT StateCore::CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) {
  if (!token || recording_) return D3DERR_INVALIDCALL;
  auto block = std::make_unique<StateBlock>();
  switch (type) {
    case D3DSBT_ALL: block->mask = MaskAll(current); break;
    case D3DSBT_PIXELSTATE: block->mask = MaskPixel(); break;
    case D3DSBT_VERTEXSTATE: block->mask = MaskVertex(current); break;
    default: return D3DERR_INVALIDCALL;
  }
  block->Capture(current);
  *token = Keep(std::move(block));
  return D3D_OK;
}

DWORD StateCore::Keep(std::unique_ptr<StateBlock> block) {
  const DWORD token = nextToken_++;
  blocks_[token] = std::move(block);
  return token;
}

}  // namespace zelvo::d3d8
