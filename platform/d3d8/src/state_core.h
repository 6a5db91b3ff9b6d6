// Every state of a Direct3D 8 device, with Direct3D 8's defaults, apart from
// any drawing. The device keeps one; each state block keeps one together with
// the mask of what it holds.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "com_ref.h"
#include "d3d8.h"

namespace zelvo::d3d8 {

constexpr int kRenderStateCount = 174;
constexpr int kStageCount = 8;
constexpr int kStageStateCount = 29;
constexpr int kStreamCount = 16;
constexpr int kClipPlaneCount = 6;
constexpr int kVertexShaderConstants = 96;
constexpr int kPixelShaderConstants = 8;
// Transform slots: D3DTS_WORLDMATRIX(0..255) first, then view, projection and
// the eight texture matrices.
constexpr int kWorldSlot = 0;
constexpr int kViewSlot = 256;
constexpr int kProjectionSlot = 257;
constexpr int kTextureSlot0 = 258;
constexpr int kTransformSlots = kTextureSlot0 + kStageCount;

// -1 for a transform state that does not exist.
inline int TransformSlot(D3DTRANSFORMSTATETYPE state) {
  const DWORD s = DWORD(state);
  if (s >= 256 && s < 512) return kWorldSlot + int(s - 256);
  if (s == D3DTS_VIEW) return kViewSlot;
  if (s == D3DTS_PROJECTION) return kProjectionSlot;
  if (s >= D3DTS_TEXTURE0 && s <= D3DTS_TEXTURE7) return kTextureSlot0 + int(s - D3DTS_TEXTURE0);
  return -1;
}

struct LightSlot {
  bool defined = false;
  D3DLIGHT8 light{};
  bool enabled = false;
};

struct StreamSlot {
  ComRef<IDirect3DVertexBuffer8> buffer;
  UINT stride = 0;
};

using StageStates = std::array<DWORD, kStageStateCount>;

// Groups of states a renderer applies together; a set marks its group, and
// the renderer clears a group's bit once it has applied it.
enum DirtyGroup : uint32_t {
  kDirtyRenderStates = 1u << 0,
  kDirtyStages = 1u << 1,  // stage states and textures
  kDirtyWorld = 1u << 2,
  kDirtyView = 1u << 3,
  kDirtyProjection = 1u << 4,
  kDirtyTextureTransforms = 1u << 5,
  kDirtyViewport = 1u << 6,
  kDirtyLights = 1u << 7,
  kDirtyMaterial = 1u << 8,
  kDirtyClipPlanes = 1u << 9,
  kDirtyPixelConstants = 1u << 10,
  kDirtyVertexConstants = 1u << 11,
  kDirtyAll = ~0u,
};

struct StateValues {
  std::array<DWORD, kRenderStateCount> renderStates{};
  std::array<StageStates, kStageCount> stageStates{};
  std::array<D3DMATRIX, kTransformSlots> transforms{};
  D3DVIEWPORT8 viewport{};
  D3DMATERIAL8 material{};
  std::map<DWORD, LightSlot> lights;
  std::array<std::array<float, 4>, kClipPlaneCount> clipPlanes{};
  std::array<ComRef<IDirect3DBaseTexture8>, kStageCount> textures;
  std::array<StreamSlot, kStreamCount> streams;
  ComRef<IDirect3DIndexBuffer8> indices;
  UINT baseVertexIndex = 0;
  DWORD vertexShader = 0;
  DWORD pixelShader = 0;
  std::array<std::array<float, 4>, kVertexShaderConstants> vertexConstants{};
  std::array<std::array<float, 4>, kPixelShaderConstants> pixelConstants{};
  // DirtyGroup bits not yet applied by the renderer, which clears them.
  mutable uint32_t dirty = kDirtyAll;
  // The constant registers set since: from first to last, while their
  // group's bit is set in `dirty` (kDirtyAll: any may have changed).
  struct ChangedRegisters {
    uint8_t first = 0, last = 0;
  };
  ChangedRegisters vertexConstantsSet, pixelConstantsSet;
  void MarkConstants(uint32_t group, ChangedRegisters& set, DWORD reg, DWORD count) {
    if (count == 0) return;
    const auto first = uint8_t(reg), last = uint8_t(reg + count - 1);
    if (dirty & group) {
      set.first = std::min(set.first, first);
      set.last = std::max(set.last, last);
    } else {
      set = {first, last};
      dirty |= group;
    }
  }
};

// Which states a state block holds.
struct StateMask {
  std::bitset<kRenderStateCount> renderStates;
  std::array<std::bitset<kStageStateCount>, kStageCount> stageStates;
  std::bitset<kTransformSlots> transforms;
  bool viewport = false;
  bool material = false;
  std::map<DWORD, std::pair<bool, bool>> lights;  // index -> (parameters, enable)
  std::bitset<kClipPlaneCount> clipPlanes;
  std::bitset<kStageCount> textures;
  std::bitset<kStreamCount> streams;
  bool indices = false;
  bool vertexShader = false;
  bool pixelShader = false;
  std::bitset<kVertexShaderConstants> vertexConstants;
  std::bitset<kPixelShaderConstants> pixelConstants;
};

// The defaults of a device whose present parameters are `pp`.
void SetDefaultStates(StateValues& s, const D3DPRESENT_PARAMETERS& pp, bool softwareVertexProcessing);
// The default light that SetLight fills in before the first definition.
D3DLIGHT8 DefaultLight();

// Masks of the state block types.
StateMask MaskAll(const StateValues& current);
StateMask MaskPixel();
StateMask MaskVertex(const StateValues& current);

// Copies the masked states from `from` into `to`.
void CopyMasked(const StateMask& mask, const StateValues& from, StateValues& to);

struct StateBlock;  // state_block.h

// The device's current states and its state blocks. Between BeginStateBlock
// and EndStateBlock every set goes into the block being recorded and marks
// its mask; otherwise it changes the current values. The device checks the
// arguments before it calls a setter.
class StateCore {
 public:
  StateCore();
  ~StateCore();
  StateCore(const StateCore&) = delete;
  StateCore& operator=(const StateCore&) = delete;

  StateValues current;

  bool recording() const { return recording_ != nullptr; }
  // Direct3D's defaults; a block being recorded is dropped, the others stay.
  void SetDefaults(const D3DPRESENT_PARAMETERS& pp, bool softwareVertexProcessing);
  // Drops every state block and releases every bound object.
  void Clear();

  void SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void SetStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  // The sets a draw loop makes are inline: a block being recorded takes them
  // out of line.
  void SetTransform(int slot, const D3DMATRIX& m) {
    if (recording_) return RecordTransform(slot, m);
    current.transforms[size_t(slot)] = m;
    current.dirty |= slot == kViewSlot         ? kDirtyView
                     : slot == kProjectionSlot ? kDirtyProjection
                     : slot >= kTextureSlot0   ? kDirtyTextureTransforms
                                               : kDirtyWorld;
  }
  void SetViewport(const D3DVIEWPORT8& v);
  void SetMaterial(const D3DMATERIAL8& m);
  void SetLight(DWORD index, const D3DLIGHT8& light);
  // Enabling a light never set gives it the default light's parameters.
  void LightEnable(DWORD index, bool enable);
  void SetClipPlane(DWORD index, const float* plane);
  void SetTexture(DWORD stage, IDirect3DBaseTexture8* texture);
  void SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride);
  void SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex);
  void SetVertexShader(DWORD handle);
  void SetPixelShader(DWORD handle);
  void SetVertexShaderConstants(DWORD reg, const void* data, DWORD count) {
    if (recording_) return RecordVertexShaderConstants(reg, data, count);
    std::memcpy(current.vertexConstants[reg].data(), data, size_t(count) * 16);
    current.MarkConstants(kDirtyVertexConstants, current.vertexConstantsSet, reg, count);
  }
  void SetPixelShaderConstants(DWORD reg, const void* data, DWORD count) {
    if (recording_) return RecordPixelShaderConstants(reg, data, count);
    std::memcpy(current.pixelConstants[reg].data(), data, size_t(count) * 16);
    current.MarkConstants(kDirtyPixelConstants, current.pixelConstantsSet, reg, count);
  }

  HRESULT BeginStateBlock();
  HRESULT EndStateBlock(DWORD* token);
  HRESULT ApplyStateBlock(DWORD token);
  HRESULT CaptureStateBlock(DWORD token);
  HRESULT DeleteStateBlock(DWORD token);
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token);

 private:
  void RecordTransform(int slot, const D3DMATRIX& m);
  void RecordVertexShaderConstants(DWORD reg, const void* data, DWORD count);
  void RecordPixelShaderConstants(DWORD reg, const void* data, DWORD count);
  // Where a set goes, and the mask it marks (NULL when not recording).
  StateValues& Target();
  StateMask* Marks();
  // Marks a group of the current values changed (not while recording).
  void Touch(uint32_t groups) {
    if (!recording_) current.dirty |= groups;
  }
  DWORD Keep(std::unique_ptr<StateBlock> block);

  std::unique_ptr<StateBlock> recording_;
  std::map<DWORD, std::unique_ptr<StateBlock>> blocks_;
  DWORD nextToken_ = 1;
};

}  // namespace zelvo::d3d8
