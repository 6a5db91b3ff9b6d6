// The shader effect base: shader slots, buffers, drawing, skinning and the
// tangent basis shared by every effect of the shader surface.
#include "ShaderEffect.h"

#include <cmath>
#include <cstring>

#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_SkinnedMesh.h"
#include "Vrc_VectorChannel.h"
#include "windows.h"

namespace {

// Bytes of each vertex kind, in the order BuildBuffers writes them.
struct Component {
  int kind;
  uint32_t bytes;
};
// Each entry gives a kind's byte size, in the order BuildBuffers writes the components; the order
// differs from the enum numbers, since the pair and set-1 coordinates come before the tangent
// basis. ComputeStride adds up the sizes of the kinds the effect uses. For example, position,
// normal, zero x 3, u v, tangent, binormal and basis normal give 12+12+12+8+12+12+12 = 80 bytes,
// which is the layout BuildTangentBasis expects.
constexpr Component kLayout[] = {{kVertexPosition, 12}, {kVertexNormal, 12}, {kVertexZero, 4},
                                 {kVertexZero3, 12},    {kVertexU, 4},       {kVertexUV, 8},
                                 {kVertexUVPair, 8},    {kVertexUV2, 8},     {kVertexTangent, 12},
                                 {kVertexBinormal, 12}, {kVertexBasisNormal, 12}, {kVertexScalar, 4}};

// These are writable arrays rather than string literals because GetErrorText returns them as
// char*.
char kSucces[] = "Succes";
char kNoShader[] = "No vertex shader compiled or error creating vertex shader";

bool IsSkinnedType(Nvk_Channel* channel) {
  return vrc_links::IsOfType(channel, kSkinnedMeshAType) || vrc_links::IsOfType(channel, kSkinnedMeshBType);
}

// Mesh data proper: the skinned sources link as mesh data but are none.
bool IsMeshData(Nvk_Channel* channel) {
  // Both skinned-source types link as mesh data, so a type test alone would let them through; the
  // extra test keeps them out.
  return channel != nullptr && vrc_links::IsOfType(channel, kObjectDataType) &&
         !IsSkinnedType(channel);
}

// The pointer is set to null after Release, so a second call on the same member does nothing.
template <typename T>
void ReleaseCom(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

// strnlen is bounded by the buffer size, so assembler output that lacks a terminating zero is
// still cut at the buffer's end. A missing buffer or missing data gives an empty string.
std::string BufferText(ID3DXBuffer* buffer) {
  if (buffer == nullptr || buffer->GetBufferPointer() == nullptr) return {};
  const char* text = static_cast<const char*>(buffer->GetBufferPointer());
  return std::string(text, strnlen(text, buffer->GetBufferSize()));
}

}  // namespace

// Zero in a shader slot means no shader. Because created starts false, the first DoEffect builds
// the effect.
ShaderEffect::ShaderEffect()
    : engine(nullptr),
      debugMode(false),
      shaderMade(false),
      shaderCode(nullptr),
      shaderErrors(nullptr),
      vertexShaders{},
      surface(nullptr),
      device(nullptr),
      pixelShaders{},
      vertexStride(0),
      vertexCount(0),
      indexCount(0),
      vertexBuffer(nullptr),
      indexBuffer(nullptr),
      created(false),
      meshStamp(0),
      skinnedSource(false) {}

// ReleaseAll is called from the destructor, so ShaderEffect's own version runs here, not a derived
// override.
ShaderEffect::~ShaderEffect() { ReleaseAll(); }

IDirect3DDevice8* ShaderEffect::Direct3DDevice() { return device != nullptr ? device->GetDirect3dDevice() : nullptr; }

Nvk_Channel* ShaderEffect::MeshChild() { return surface != nullptr ? surface->GetChildFast(0) : nullptr; }

// Messages are matched by position against the previous failed Create. If that attempt said "A",
// "B" and this one says "A", then "C", the "A" is kept back, "C" is reported, and any message past
// the old count is reported. Outside Create, every message goes to engine when engine is set.
void ShaderEffect::Error(const std::string& text) {
  if (inCreate_) {
    createMessages_.push_back(text);
    // The same cause as in the previous failed attempt: said already.
    if (createMessages_.size() <= failedCreateMessages_.size() &&
        failedCreateMessages_[createMessages_.size() - 1] == text)
      return;
  }
  if (engine != nullptr) engine->error(text.c_str());
}

bool ShaderEffect::InvertWorld(const D3DXMATRIX& world, D3DXMATRIX& inverse) {
  D3DXMATRIX result;
  // The finiteness test also rejects an inverse that D3DX returns with inf or NaN entries.
  bool ok = D3DXMatrixInverse(&result, nullptr, &world) != nullptr;
  for (int i = 0; ok && i < 16; ++i) ok = std::isfinite(result.m[i / 4][i % 4]);
  if (ok) {
    inverse = result;
    // Clearing the flag on success means that a later singular matrix is reported again.
    singularReported_ = false;
    return true;
  }
  D3DXMatrixIdentity(&inverse);
  if (!singularReported_ && engine != nullptr) engine->error("ShaderEffect : the world matrix has no inverse");
  singularReported_ = true;
  return false;
}

// Every handle is zeroed even without a device, so the next build starts from empty slots. With
// shaderMade false, GetErrorText gives the no-shader text.
void ShaderEffect::DeleteShaders() {
  IDirect3DDevice8* d3d = Direct3DDevice();
  for (int slot = 0; slot < kSlots; ++slot) {
    if (vertexShaders[slot] != 0 && d3d != nullptr) d3d->DeleteVertexShader(vertexShaders[slot]);
    if (pixelShaders[slot] != 0 && d3d != nullptr) d3d->DeletePixelShader(pixelShaders[slot]);
    vertexShaders[slot] = 0;
    pixelShaders[slot] = 0;
  }
  shaderMade = false;
}

// The device keeps what is bound to it: the buffers are taken off it first, so
// that nothing of the default pool outlives a release (and blocks a reset).
void ShaderEffect::ReleaseBuffers() {
  // The loop runs until GetStreamSource fails, so the number of streams is set by the device. Each
  // Get adds a reference to what it returns, which is why every buffer returned is released,
  // whether it is this effect's own or not.
  if (IDirect3DDevice8* d3d = Direct3DDevice(); d3d != nullptr && (vertexBuffer != nullptr || indexBuffer != nullptr)) {
    for (UINT stream = 0;; ++stream) {
      IDirect3DVertexBuffer8* bound = nullptr;
      UINT stride = 0;
      if (FAILED(d3d->GetStreamSource(stream, &bound, &stride))) break;
      if (bound == nullptr) continue;
      if (bound == vertexBuffer) d3d->SetStreamSource(stream, nullptr, 0);
      bound->Release();
    }
    IDirect3DIndexBuffer8* indices = nullptr;
    UINT base = 0;
    if (SUCCEEDED(d3d->GetIndices(&indices, &base)) && indices != nullptr) {
      if (indices == indexBuffer) d3d->SetIndices(nullptr, 0);
      indices->Release();
    }
  }
  // The buffers are released only after they are unbound from the device.
  ReleaseCom(vertexBuffer);
  ReleaseCom(indexBuffer);
}

void ShaderEffect::ReleaseAssembly() {
  ReleaseCom(shaderCode);
  ReleaseCom(shaderErrors);
}

// Unlike InvalidateDeviceObjects, this also drops the assembled code and error buffers and resets
// the stride.
void ShaderEffect::ReleaseAll() {
  ReleaseAssembly();
  DeleteShaders();
  ReleaseBuffers();
  created = false;
  vertexStride = 0;
}

// The base class never succeeds, so a bare ShaderEffect never becomes created and DoEffect tries
// Create again on every frame.
bool ShaderEffect::Create() { return false; }

// The assembly buffers and programText are kept. With created false, the next DoEffect builds
// everything again.
void ShaderEffect::InvalidateDeviceObjects() {
  DeleteShaders();
  ReleaseBuffers();
  created = false;
}

// The checks run in this order: declaration, then slot, then text. Each failure is reported
// through Error, while a missing device returns false without a message.
bool ShaderEffect::CreateVertexShader(int slot, const char* text, DWORD* declaration) {
  if (text == nullptr) text = GetShaderText();
  if (declaration == nullptr)
    declaration = IsSkinnedSource() && HasSkinnedVersion() ? GetSkinnedDeclaration() : GetDeclaration();
  if (declaration == nullptr) {
    Error("Error in shader description");
    return false;
  }
  if (slot < 0 || slot >= kSlots) {
    Error("Error invalid shadernr");
    return false;
  }
  if (text == nullptr) {
    Error("shaderCode==NULL");
    return false;
  }
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return false;
  // The previous code and messages are dropped first, so shaderErrors only ever holds this
  // assembly's messages.
  ReleaseAssembly();
  if (FAILED(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), D3DXASM_DEBUG, nullptr, &shaderCode,
                                &shaderErrors))) {
    Error("Error asseble : " + BufferText(shaderErrors));
    return false;
  }
  // The slot's old shader is deleted only after a successful assembly; when assembly fails, the
  // old shader stays in the slot.
  if (vertexShaders[slot] != 0) d3d->DeleteVertexShader(vertexShaders[slot]);
  vertexShaders[slot] = 0;
  // Dropping the messages after success makes GetErrorText fall back to its fixed texts.
  ReleaseCom(shaderErrors);
  // Software processing is used when the device lacks hardware transform and lighting, when there
  // is no surface, or when the surface reports no vertex shader support.
  const bool software = (device->GetDeviceCaps().DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) == 0 ||
                        surface == nullptr || !surface->GetVertexShaderSupport();
  const HRESULT hr = d3d->CreateVertexShader(declaration, static_cast<const DWORD*>(shaderCode->GetBufferPointer()),
                                             &vertexShaders[slot], software ? D3DUSAGE_SOFTWAREPROCESSING : 0);
  if (FAILED(hr)) {
    vertexShaders[slot] = 0;
    Error("hr : " + std::to_string(static_cast<long>(hr)));
    // This message gives the numeric value of D3DERR_INVALIDCALL, whatever hr was.
    Error("hr : " + std::to_string(static_cast<long>(D3DERR_INVALIDCALL)));
    Error("Failed to create vertex shader");
    return false;
  }
  shaderMade = true;
  return true;
}

// An out-of-range slot returns false without a message. Without vertex shader support, the text is
// still assembled and the slot's old shader deleted, but no new shader is made and false is
// returned silently.
bool ShaderEffect::CreatePixelShader(int slot, const char* text) {
  if (slot < 0 || slot >= kSlots) return false;
  if (text == nullptr) {
    Error("shadeNr : " + std::to_string(slot));
    Error("No pixel shader code found");
    return false;
  }
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return false;
  ReleaseAssembly();
  if (FAILED(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), D3DXASM_SKIPVALIDATION, nullptr,
                                &shaderCode, &shaderErrors))) {
    Error("D3DXAssembleShader : " + BufferText(shaderErrors));
    Error("Error compiling pixel shader code");
    return false;
  }
  if (pixelShaders[slot] != 0) d3d->DeletePixelShader(pixelShaders[slot]);
  pixelShaders[slot] = 0;
  ReleaseCom(shaderErrors);
  if (surface == nullptr || !surface->GetVertexShaderSupport()) return false;
  if (FAILED(d3d->CreatePixelShader(static_cast<const DWORD*>(shaderCode->GetBufferPointer()), &pixelShaders[slot]))) {
    pixelShaders[slot] = 0;
    Error("Error creating pixel shader");
    return false;
  }
  shaderMade = true;
  return true;
}

void ShaderEffect::SetSurface(Vrc_DX8_PixelShaderSurface* owner) { surface = owner; }
void ShaderEffect::SetDevice(Vrc_DX8_DirectGraphicsChannel* graphics) { device = graphics; }

// A build happens when the effect is not created or when the mesh child's time stamp has changed.
// The messages of a failed Create are saved so that Error can hold back repeats next frame;
// success clears them and records the mesh child's stamp.
void ShaderEffect::DoEffect() {
  Nvk_Channel* mesh = MeshChild();
  bool build = !created;
  if (mesh != nullptr && mesh->GetTimeStamp() != meshStamp) build = true;
  if (build) {
    inCreate_ = true;
    createMessages_.clear();
    const bool ok = Create();
    inCreate_ = false;
    if (ok) {
      failedCreateMessages_.clear();
      if (mesh != nullptr) meshStamp = mesh->GetTimeStamp();
    } else {
      failedCreateMessages_ = createMessages_;
    }
  }
  if (!created || device == nullptr) return;
  // Stages 0 to 3 get their transforms switched off and read the coordinate set of their own
  // number before Render runs.
  for (uint32_t stage = 0; stage < 4; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
  }
  // Without vertex shader support, software vertex processing is switched on for Render only.
  if (surface != nullptr && !surface->GetVertexShaderSupport()) {
    device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, TRUE);
    Render();
    if (device != nullptr) device->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
  } else {
    Render();
  }
}

void ShaderEffect::Render() {}

// The text is copied into errorText_ so that the pointer stays valid until the next call.
char* ShaderEffect::GetErrorText() {
  if (shaderErrors != nullptr) {
    errorText_ = BufferText(shaderErrors);
    return errorText_.data();
  }
  return shaderMade ? kSucces : kNoShader;
}

const char* ShaderEffect::GetShaderText() {
  const char* text = programText.GetString();
  return text != nullptr && *text != '\0' ? text : nullptr;
}

DWORD* ShaderEffect::GetDeclaration() { return nullptr; }
bool ShaderEffect::UsesPixelShader() { return false; }
void ShaderEffect::SetDebugMode(bool on) { debugMode = on; }
bool ShaderEffect::GetDebugMode() { return debugMode; }

uint32_t ShaderEffect::ComputeStride() {
  uint32_t stride = 0;
  for (const Component& c : kLayout)
    if (UsesVertexComponent(c.kind)) stride += c.bytes;
  return stride;
}

// The mesh and skinned-source channels come from modules loaded at run time.
bool ShaderEffect::BuildBuffers() {
  // When the effect has a skinned version, a skinned child is replaced by its own link-0 child,
  // which must be mesh data. A skinned child under an effect without a skinned version fails the
  // IsMeshData test below, and no buffers are made.
  Nvk_Channel* c = MeshChild();
  if (c == nullptr) return false;
  // Only mesh data is asked to update; a skinned source's mesh is asked below.
  if (IsMeshData(c)) static_cast<Vrc_DX8_ObjectDataChannel*>(c)->UpdateData();
  skinnedSource = false;
  Vrc_SkinnedMesh* source = nullptr;
  if (HasSkinnedVersion()) {
    for (const GUID& type : {kSkinnedMeshAType, kSkinnedMeshBType}) {
      if (!vrc_links::IsOfType(c, type)) continue;
      source = static_cast<Vrc_SkinnedMesh*>(c);
      skinnedSource = true;
      c = source->GetChildFast(0);
      if (c == nullptr) {
        Error("No objectdata found");
        return false;
      }
      if (!vrc_links::IsOfType(c, kObjectDataType)) return false;
      if (IsMeshData(c)) static_cast<Vrc_DX8_ObjectDataChannel*>(c)->UpdateData();
    }
  }
  // Any other kind of child has no mesh to build from.
  if (!IsMeshData(c)) return false;
  auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(c);
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (d3d == nullptr) return false;
  vertexCount = mesh->GetVertexCount();
  if (vertexCount == 0) return false;

  // The old buffers go before the new ones are made. From here until success, created stays false,
  // so a failure leaves the effect unbuilt.
  ReleaseBuffers();
  created = false;
  indexCount = mesh->GetIndexCount();
  vertexStride = ComputeStride() + (skinnedSource ? kSkinnedBlockBytes : 0);
  // The size is computed in 64 bits so that a product above 4 GiB is caught rather than wrapped.
  const uint64_t vertexBytes = uint64_t(vertexCount) * vertexStride;
  // The index buffer is created with the same usage.
  const DWORD usage = surface != nullptr && surface->GetVertexShaderSupport() ? D3DUSAGE_WRITEONLY
                                                                              : D3DUSAGE_SOFTWAREPROCESSING;
  if (vertexStride == 0 || vertexBytes > UINT32_MAX ||
      FAILED(d3d->CreateVertexBuffer(UINT(vertexBytes), usage, 0, D3DPOOL_DEFAULT, &vertexBuffer))) {
    vertexBuffer = nullptr;
    Error("Error creating vertex buffer");
    return false;
  }

  bool uses[kVertexKindCount];
  // The answers are cached so that the virtual call runs once per kind rather than once per
  // vertex.
  for (int kind = 0; kind < kVertexKindCount; ++kind) uses[kind] = UsesVertexComponent(kind);
  const int weights = skinnedSource ? source->GetWeightsPerVertex() : 0;
  std::vector<float> staging;
  staging.reserve(size_t(vertexBytes / sizeof(float)));
  for (uint32_t v = 0; v < vertexCount; ++v) {
    for (const Component& component : kLayout) {
      if (!uses[component.kind]) continue;
      switch (component.kind) {
        case kVertexPosition: {
          const VertPos p = mesh->GetVertexPosition(v);
          staging.insert(staging.end(), {p.x, p.y, p.z});
          break;
        }
        case kVertexNormal: {
          const VertNormal n = mesh->GetVertexNormals(v);
          staging.insert(staging.end(), {n.x, n.y, n.z});
          break;
        }
        case kVertexU:
          staging.push_back(mesh->GetVertexTUV(v).u);
          break;
        case kVertexUV:
        case kVertexUVPair: {
          const VertTUV t = mesh->GetVertexTUV(v);
          staging.insert(staging.end(), {t.u, t.v});
          break;
        }
        case kVertexUV2: {
          const VertTUV t = mesh->GetVertexTUV2(v);
          staging.insert(staging.end(), {t.u, t.v});
          break;
        }
        case kVertexScalar:
          staging.push_back(GetVertexScalar(int(v)));
          break;
        // This branch covers zero, zero x 3 and the tangent, binormal and basis normal, which
        // BuildTangentBasis fills later.
        default:  // zeros, and the basis that BuildTangentBasis fills
          staging.insert(staging.end(), component.bytes / sizeof(float), 0.0f);
          break;
      }
    }
    if (skinnedSource) {
      const VertexBlend r = source->GetVertexBlend(int(v));
      // With two weights per vertex and a stored weight[0] of 0.7, the result is w0 0.7, w1 0.3,
      // w3 0, and w2 as stored. Any count other than 1, 2 or 3 keeps the three stored weights and
      // puts the remainder in w3.
      float w0 = r.weight[0], w1 = r.weight[1], w2 = r.weight[2], w3 = 1.0f - (w2 + w1 + w0);
      switch (weights) {
        case 1: w0 = 1.0f; w3 = 0.0f; break;
        case 2: w1 = 1.0f - w0; w3 = 0.0f; break;
        case 3: w2 = 1.0f - (w0 + w1); w3 = 0.0f; break;
        default: break;
      }
      staging.insert(staging.end(), {w0, w1, w2, w3});
      // Byte k of bones is a bone index, turned into its first constant register. For example,
      // bone 2 gives 3*2+20 = 26.
      for (int k = 0; k < 4; ++k)
        staging.push_back(float(3 * ((r.bones >> (8 * k)) & 0xFF) + kFirstBoneRegister));
    }
  }

  BYTE* data = nullptr;
  if (FAILED(vertexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) {
    Error("Couldn't lock buffer");
    return false;
  }
  // Every component is a whole number of floats, so staging holds exactly vertexBytes bytes.
  std::memcpy(data, staging.data(), size_t(vertexBytes));
  vertexBuffer->Unlock();

  // A point list has no indices: no index buffer then.
  if (indexCount > 0) {
    // Indices are 16-bit, so the buffer takes two bytes each. It lives in the managed pool, while
    // the vertex buffer lives in the default pool.
    if (FAILED(d3d->CreateIndexBuffer(2 * indexCount, usage, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer))) {
      indexBuffer = nullptr;
      Error("Couldn't CreateIndexBuffer");
      return false;
    }
    if (FAILED(indexBuffer->Lock(0, 0, &data, 0)) || data == nullptr) {
      Error("Couldn't lock INDEX buffer");
      return false;
    }
    mesh->CopyIndexBufferInBuffer(data);
    indexBuffer->Unlock();
  }

  // The basis is built only when all three basis kinds are used. A nonzero result fails the whole
  // build; for example, a point list has no index buffer, so BuildTangentBasis returns E_FAIL.
  if (uses[kVertexTangent] && uses[kVertexBinormal] && uses[kVertexBasisNormal] &&
      BuildTangentBasis(vertexBuffer, indexBuffer) != 0)
    return false;
  // For a skinned source, this is the stamp of the source's child. DoEffect then overwrites it
  // with the link-0 child's stamp after a successful Create.
  meshStamp = c->GetTimeStamp();
  created = true;
  return true;
}

// The mesh and skinned-source channels come from modules loaded at run time.
void ShaderEffect::DrawMesh() {
  // Polygon types 1 to 4 draw a point list, a line list, a line strip and a triangle list. With 12
  // indices, that is 6 lines, 11 strip segments or 4 triangles. A skinned source gets no world
  // matrix and no visibility test.
  Nvk_Channel* m = MeshChild();
  IDirect3DDevice8* d3d = Direct3DDevice();
  if (!created || m == nullptr || d3d == nullptr) return;
  int type = 0;
  if (IsSkinnedSource()) {
    type = static_cast<Vrc_SkinnedMesh*>(m)->GetPolygonType();
  } else {
    if (!IsMeshData(m)) return;
    auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(m);
    // surface is not null here, because MeshChild returned a child.
    mesh->SetWorldMatrix(surface->GetWorldMatrix());
    if (!mesh->GetIfObjectIsVisible()) return;
    type = mesh->GetPolygonType();
  }
  d3d->SetStreamSource(0, vertexBuffer, vertexStride);
  d3d->SetIndices(indexBuffer, 0);
  // Indexed lists need their index buffer (none is made without indices).
  const bool indexed = indexBuffer != nullptr;
  switch (type) {
    case 1:
      d3d->DrawPrimitive(D3DPT_POINTLIST, 0, vertexCount);
      break;
    case 2:
      if (indexed && indexCount / 2 > 0)
        d3d->DrawIndexedPrimitive(D3DPT_LINELIST, 0, vertexCount, 0, indexCount / 2);
      break;
    case 3:
      if (indexed && indexCount > 1)
        d3d->DrawIndexedPrimitive(D3DPT_LINESTRIP, 0, vertexCount, 0, indexCount - 1);
      break;
    case 4:
      if (indexed && indexCount / 3 > 0 &&
          FAILED(d3d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, vertexCount, 0, indexCount / 3)))
        Error("CRAP");
      break;
    default:
      break;
  }
}

// This expects the 80-byte layout, with floats at these offsets: position 0, normal 3, u v 9 and
// 10, tangent 11, binormal 14, basis normal 17. The data is copied out, per-triangle sums are
// built, each vertex's vectors are normalised, and everything is written back. The normal is
// normalised in place too. The result is 0 on success.
HRESULT ShaderEffect::BuildTangentBasis(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices) {
  constexpr uint32_t kStride = 80, kFloats = kStride / 4;
  constexpr int kPos = 0, kNormal = 3, kU = 9, kV = 10, kT = 11, kB = 14, kN = 17;
  if (vertices == nullptr || indices == nullptr) return E_FAIL;
  D3DVERTEXBUFFER_DESC vdesc{};
  D3DINDEXBUFFER_DESC idesc{};
  if (FAILED(vertices->GetDesc(&vdesc)) || FAILED(indices->GetDesc(&idesc))) return E_FAIL;
  // The vertex count is inferred from the buffer size divided by 80, not from vertexCount.
  const uint32_t count = vdesc.Size / kStride, indexTotal = idesc.Size / 2;
  if (count == 0 || indexTotal == 0) return E_FAIL;

  BYTE* data = nullptr;
  HRESULT hr = vertices->Lock(0, 0, &data, 0);
  if (FAILED(hr)) return hr;
  std::vector<float> v(size_t(count) * kFloats);
  std::memcpy(v.data(), data, v.size() * sizeof(float));
  vertices->Unlock();
  hr = indices->Lock(0, 0, &data, 0);
  if (FAILED(hr)) return hr;
  std::vector<uint16_t> index(indexTotal);
  std::memcpy(index.data(), data, index.size() * sizeof(uint16_t));
  indices->Unlock();

  for (uint32_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) v[i * kFloats + kT + k] = v[i * kFloats + kB + k] = 0.0f;
  // One or two indices left over after the last full triangle are ignored.
  for (size_t t = 0; t + 2 < index.size(); t += 3) {
    const uint32_t i0 = index[t], i1 = index[t + 1], i2 = index[t + 2];
    // An index past the vertices names no vertex: the triangle is left out.
    if (i0 >= count || i1 >= count || i2 >= count) continue;
    const float* a = &v[i0 * kFloats];
    const float* b = &v[i1 * kFloats];
    const float* c = &v[i2 * kFloats];
    const float e1u = b[kU] - a[kU], e1v = b[kV] - a[kV];
    const float e2u = c[kU] - a[kU], e2v = c[kV] - a[kV];
    // This is the determinant of the UV edges. Near zero it means the triangle has no usable
    // mapping, and the triangle is skipped so that nothing is divided by zero.
    const float area = e2v * e1u - e2u * e1v;
    if (std::fabs(area) <= 1e-12f) continue;
    for (int axis = 0; axis < 3; ++axis) {
      const float e1 = b[kPos + axis] - a[kPos + axis], e2 = c[kPos + axis] - a[kPos + axis];
      // Take a at uv (0,0), b at (1,0) and c at (0,1). Then area is 1, dt is minus e1 and db is
      // minus e2. After the subtraction below, the tangent gains the edge toward b (+u) and the
      // binormal gains the edge toward c (+v).
      const float dt = (e2 * e1v - e2v * e1) / area;
      const float db = (e2u * e1 - e2 * e1u) / area;
      for (uint32_t corner : {i0, i1, i2}) {
        v[corner * kFloats + kT + axis] -= dt;
        v[corner * kFloats + kB + axis] -= db;
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) {
    float* p = &v[i * kFloats];
    D3DXVECTOR3 tangent(p[kT], p[kT + 1], p[kT + 2]), binormal(p[kB], p[kB + 1], p[kB + 2]);
    D3DXVECTOR3 normal(p[kNormal], p[kNormal + 1], p[kNormal + 2]), basis;
    D3DXVec3Normalize(&tangent, &tangent);
    D3DXVec3Normalize(&binormal, &binormal);
    D3DXVec3Normalize(&normal, &normal);
    D3DXVec3Cross(&basis, &tangent, &binormal);
    // The basis normal, which is the cross product of tangent and binormal, is flipped onto the
    // side of the vertex normal.
    if (D3DXVec3Dot(&basis, &normal) < 0) basis = -basis;
    std::memcpy(p + kT, &tangent, sizeof(float) * 3);
    std::memcpy(p + kB, &binormal, sizeof(float) * 3);
    std::memcpy(p + kN, &basis, sizeof(float) * 3);
    std::memcpy(p + kNormal, &normal, sizeof(float) * 3);
  }
  hr = vertices->Lock(0, 0, &data, 0);
  if (FAILED(hr)) return hr;
  std::memcpy(data, v.data(), v.size() * sizeof(float));
  vertices->Unlock();
  return 0;
}

bool ShaderEffect::UsesVertexComponent(int) { return false; }

// An out-of-range slot gives 0, the same as an empty slot.
DWORD ShaderEffect::GetVertexShader(int slot) { return slot >= 0 && slot < kSlots ? vertexShaders[slot] : 0; }
DWORD ShaderEffect::GetPixelShader(int slot) { return slot >= 0 && slot < kSlots ? pixelShaders[slot] : 0; }

const char* ShaderEffect::LoadEffectResource(const char* name) {
  if (surface == nullptr || name == nullptr) return nullptr;
  HMODULE module = surface->dllInstance;
  HRSRC found = FindResourceA(module, name, "EFFECTS");
  if (found == nullptr) return nullptr;
  HGLOBAL loaded = LoadResource(module, found);
  const DWORD size = SizeofResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  // Larger texts than a string holds are not taken in part.
  if (bytes == nullptr || size == 0 || size > DWORD(Nvk_String::kMaxLength)) return nullptr;
  const std::string text(static_cast<const char*>(bytes), size);
  programText.SetString(text.c_str());
  return programText.GetString();
}

float ShaderEffect::GetVertexScalar(int) { return 0.0f; }
DWORD* ShaderEffect::GetSkinnedDeclaration() { return nullptr; }
bool ShaderEffect::IsSkinnedSource() { return IsSkinnedType(MeshChild()); }
bool ShaderEffect::HasSkinnedVersion() { return false; }

// The skinned-source channels come from modules loaded at run time.
bool ShaderEffect::SetBoneMatrices() {
  Nvk_Channel* c = MeshChild();
  if (c == nullptr || !HasSkinnedVersion() || !IsSkinnedType(c)) return false;
  auto* source = static_cast<Vrc_SkinnedMesh*>(c);
  const int bones = source->GetBoneCount();
  if (bones > kMaxBones) return false;
  IDirect3DDevice8* d3d = Direct3DDevice();
  for (int b = 0; b < bones && d3d != nullptr; ++b) {
    D3DXMATRIX m = source->GetBoneMatrix(b), t;
    D3DXMatrixTranspose(&t, &m);
    d3d->SetVertexShaderConstant(DWORD(kFirstBoneRegister + 3 * b), &t, 3);
  }
  return true;
}

const char* ShaderEffect::GetDescription() { return nullptr; }

Nvk_Channel* ShaderEffect::ShaderInfo() {
  // This returns the first child that the surface links with the Shader Info type.
  return surface != nullptr ? surface->GetChildFromLinkGuid(kPixelShaderInfoType, 0) : nullptr;
}

// The value and vector channels come from modules loaded at run time.
float ShaderEffect::ShaderInfoValue(int k, float fallback) {
  Nvk_Channel* info = ShaderInfo();
  // k counts among the Shader Info's children that are linked as value channels.
  Nvk_Channel* value = info != nullptr ? info->GetChildFromLinkGuid(kValueChannelType, k) : nullptr;
  if (value == nullptr || !vrc_links::IsOfType(value, kValueChannelType)) return fallback;
  return static_cast<Vrc_FloatChannel*>(value)->GetFloat();
}

D3DXVECTOR3 ShaderEffect::ShaderInfoVector(int k, D3DXVECTOR3 fallback) {
  Nvk_Channel* info = ShaderInfo();
  Nvk_Channel* vector = info != nullptr ? info->GetChildFromLinkGuid(kVectorChannelType, k) : nullptr;
  if (vector == nullptr || !vrc_links::IsOfType(vector, kVectorChannelType)) return fallback;
  return static_cast<Vrc_VectorChannel*>(vector)->GetVector();
}

Vrc_DX8_Texture* ShaderEffect::TextureChild(int k) {
  Nvk_Channel* texture = surface != nullptr ? surface->GetChildFromLinkGuid(kTextureChannelType, k) : nullptr;
  if (texture == nullptr || !vrc_links::IsOfType(texture, kTextureChannelType)) return nullptr;
  return static_cast<Vrc_DX8_Texture*>(texture);
}

// One register is set from four floats.
void ShaderEffect::SetConstant(int reg, float x, float y, float z, float w) {
  const float v[4] = {x, y, z, w};
  if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->SetVertexShaderConstant(DWORD(reg), v, 1);
}

// Register reg+k receives row k of the transpose, which is column k of m.
void ShaderEffect::SetTransposed(int reg, const D3DXMATRIX& m) {
  D3DXMATRIX t;
  D3DXMatrixTranspose(&t, &m);
  if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->SetVertexShaderConstant(DWORD(reg), &t, 4);
}

// Rows are copied as stored, without transposing; for example, rows 3 fills three registers.
void ShaderEffect::SetRows(int reg, const D3DXMATRIX& m, int rows) {
  if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->SetVertexShaderConstant(DWORD(reg), &m, DWORD(rows));
}

// Without a device, or when the view matrix cannot be inverted, the result is the origin.
D3DXVECTOR3 ShaderEffect::CameraPosition() {
  if (device == nullptr) return D3DXVECTOR3(0, 0, 0);
  const D3DXMATRIX view = device->GetCameraMatrix();
  D3DXMATRIX inverse;
  if (D3DXMatrixInverse(&inverse, nullptr, &view) == nullptr) return D3DXVECTOR3(0, 0, 0);
  return D3DXVECTOR3(inverse._41, inverse._42, inverse._43);
}
