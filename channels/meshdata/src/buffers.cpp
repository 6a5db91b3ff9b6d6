// The mesh's Direct3D buffers, its texture transforms and its draws.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Links.h"
#include "Vrc_MatrixChannel.h"

using namespace zelvo::meshdata;

namespace {

// Maps a camera-space normal or reflection vector to u = 0.5x + 0.5,
// v = -0.5y - 0.5 with the two-coordinate texture transform.
const D3DXMATRIX kSphereMapMatrix(0.5f, 0, 0, 0,  //
                                  0, -0.5f, 0, 0,  //
                                  0, 0, 0, 0,      //
                                  0.5f, -0.5f, 0, 1);

// The single-precision factor of the triangle count, 0x3EAAA64C.
constexpr float kTriangleFactor = 0.3333f;

template <typename Buffer>
void ReleaseBuffer(Buffer*& buffer) {
  if (buffer != nullptr) buffer->Release();
  buffer = nullptr;
}

void Add(Vrc_FloatChannel* counter, float amount) {
  if (counter != nullptr) counter->SetFloat(counter->GetFloat() + amount);
}

}  // namespace

IDirect3DDevice8* Vrc_DX8_ObjectDataChannel::Device() {
  return directGraphics_ != nullptr ? directGraphics_->GetDirect3dDevice() : nullptr;
}

// A buffer still bound to the device is held by it, and holds the device:
// neither would ever be freed. The streams and indices that hold one of the
// mesh's buffers are emptied before it is released.
void Vrc_DX8_ObjectDataChannel::Unbind() {
  IDirect3DDevice8* device = Device();
  if (device == nullptr || (vertexBuffer_ == nullptr && indexBuffer_ == nullptr)) return;
  for (UINT stream = 0;; ++stream) {
    IDirect3DVertexBuffer8* bound = nullptr;
    UINT stride = 0;
    if (FAILED(device->GetStreamSource(stream, &bound, &stride))) break;
    if (bound != nullptr) {
      if (bound == vertexBuffer_) device->SetStreamSource(stream, nullptr, 0);
      bound->Release();
    }
  }
  IDirect3DIndexBuffer8* indices = nullptr;
  UINT base = 0;
  if (SUCCEEDED(device->GetIndices(&indices, &base)) && indices != nullptr) {
    if (indices == indexBuffer_) device->SetIndices(nullptr, 0);
    indices->Release();
  }
}

void Vrc_DX8_ObjectDataChannel::InvalidateDeviceObjects() {
  buffersValid_ = false;
  Unbind();
  ReleaseBuffer(vertexBuffer_);
  ReleaseBuffer(indexBuffer_);
}

void Vrc_DX8_ObjectDataChannel::UpdateData() {
  if (!buffersValid_) CreateVertexBuffer();
}

void Vrc_DX8_ObjectDataChannel::InvalidateVertexDataInfo() { bounds_.Invalidate(); }

bool Vrc_DX8_ObjectDataChannel::CreateVertexBuffer() {
  buffersValid_ = false;
  IDirect3DDevice8* device = Device();
  const uint32_t count = mesh_.GetVertexCount();
  if (device == nullptr || count == 0 || mesh_.TextureSetsUnusable()) return false;
  InvalidateVertexDataInfo();
  mesh_.ComputeVertexFormat();
  InvalidateDeviceObjects();

  const uint64_t bytes = uint64_t(count) * mesh_.GetVertexSize();
  if (bytes > UINT32_MAX || FAILED(device->CreateVertexBuffer(UINT(bytes), vertexBufferUsage_, mesh_.GetFVFlags(),
                                                              D3DPOOL_DEFAULT, &vertexBuffer_))) {
    vertexBuffer_ = nullptr;
    if (engine != nullptr) {
      engine->error("Failed to create vertex buffer");
      engine->error(GetChannelName());
      if (Nvk_ChannelGroup* group = GetChannelGroup()) engine->error(group->GetChannelGroupFileName());
      engine->error(static_cast<unsigned long>(count));
      engine->error(static_cast<unsigned long>(mesh_.GetVertexSize()));
    }
    return false;
  }
  BYTE* vertices = nullptr;
  if (FAILED(vertexBuffer_->Lock(0, 0, &vertices, 0)) || vertices == nullptr) {
    if (engine != nullptr) engine->error("Couldn't lock buffer");
    return false;
  }
  mesh_.Interleave(vertices);
  vertexBuffer_->Unlock();

  // A mesh without indices (a point list) has no index buffer: it draws
  // without one.
  const uint32_t indexCount = mesh_.GetIndexCount();
  if (indexCount != 0) {
    if (FAILED(device->CreateIndexBuffer(indexCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                         &indexBuffer_))) {
      indexBuffer_ = nullptr;
      if (engine != nullptr) engine->error("Couldn't CreateIndexBuffer");
      return false;
    }
    BYTE* data = nullptr;
    if (FAILED(indexBuffer_->Lock(0, 0, &data, 0)) || data == nullptr) {
      if (engine != nullptr) engine->error("Couldn't lock INDEX buffer");
      return false;
    }
    const std::vector<uint16_t>& indexes = mesh_.Indexes();
    if (indexes.empty()) {
      if (engine != nullptr) engine->error("Index buffer == NULL!!!");
      std::memset(data, 0, indexCount * 2);  // index 0 is always a vertex
    } else {
      // The entries that are drawn: the array may be longer than the count.
      const size_t drawn = std::min<size_t>(indexCount, indexes.size());
      for (size_t i = 0; i < drawn; ++i)
        if (indexes[i] >= count) {
          // Once for the mesh as it is, not on every frame that retries.
          if (!invalidIndexReported_ && engine != nullptr)
            engine->messageBox("Vrc_DX8_ObjectDataChannel::CreateVertexBuffer Invalid index data");
          invalidIndexReported_ = true;
          indexBuffer_->Unlock();
          return false;
        }
      CopyIndexBufferInBuffer(data);
    }
    indexBuffer_->Unlock();
  }
  buffersValid_ = true;
  SetTimeStamp();
  return true;
}

void Vrc_DX8_ObjectDataChannel::StreamTextureMatrices() {
  IDirect3DDevice8* device = Device();
  if (device == nullptr) return;
  directGraphics_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  directGraphics_->SetRenderState(D3DRS_LOCALVIEWER, 1);
  for (DWORD stage = 0; stage < 3; ++stage) {
    // Stages 1 and 2 share the second link.
    Nvk_Channel* child = GetChildFromLinkPosition(stage == 0 ? 0 : 1, 0);
    const auto transform = D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + stage);
    if (vrc_links::IsOfType(child, kMatrixChannelType)) {
      const D3DXMATRIX matrix = static_cast<Vrc_MatrixChannel*>(child)->GetMatrix();
      device->SetTransform(transform, &matrix);
      continue;
    }
    DWORD index = 0;
    device->GetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, &index);
    const bool sphereMap = index == D3DTSS_TCI_CAMERASPACENORMAL || index == (D3DTSS_TCI_CAMERASPACENORMAL | 1) ||
                           index == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR ||
                           index == (D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR | 1);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(transform, sphereMap ? &kSphereMapMatrix : &identity);
  }
}

void Vrc_DX8_ObjectDataChannel::Bind(int stream) {
  IDirect3DDevice8* device = Device();
  device->SetVertexShader(mesh_.GetFVFlags());
  device->SetStreamSource(UINT(stream), vertexBuffer_, mesh_.GetVertexSize());
  if (indexBuffer_ != nullptr) device->SetIndices(indexBuffer_, 0);
}

bool Vrc_DX8_ObjectDataChannel::SetDataToStream(int stream) {
  if (Device() == nullptr) return false;
  directGraphics_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  directGraphics_->SetRenderState(D3DRS_LOCALVIEWER, 1);
  StreamTextureMatrices();
  if (!buffersValid_ && !CreateVertexBuffer()) return false;
  if (!buffersValid_ || !GetIfObjectIsVisible()) return false;
  Bind(stream);
  return true;
}

void Vrc_DX8_ObjectDataChannel::CallChannel() { StreamVertexData(); }

void Vrc_DX8_ObjectDataChannel::StreamVertexData() {
  IDirect3DDevice8* device = Device();
  if (device == nullptr) return;
  // The texture transforms once per frame; later draws of the frame bind only.
  if (CheckRenderCountFast()) {
    if (!SetDataToStream(0)) return;
  } else {
    if (!buffersValid_ || !GetIfObjectIsVisible()) return;
    Bind(0);
  }
  if (!buffersValid_) return;

  const uint32_t vertices = mesh_.GetVertexCount(), indexes = mesh_.GetIndexCount();
  uint32_t primitives = 0;
  float polygons = 0;
  D3DPRIMITIVETYPE type;
  // Counted before the limit test, so skipped draws count too.
  switch (mesh_.GetPolygonType()) {
    case kPointList:
      Add(vertexCounter_, float(vertices));
      Add(polygonCounter_, float(indexes));
      device->DrawPrimitive(D3DPT_POINTLIST, 0, vertices);
      return;
    case kLineList:
      type = D3DPT_LINELIST;
      polygons = float(indexes) * 0.5f;
      primitives = uint32_t(polygons);
      if (polygons >= float(maxPrimitiveCount_)) primitives = 0;
      break;
    case kLineStrip:
      type = D3DPT_LINESTRIP;
      polygons = float(indexes) * 0.5f;
      primitives = indexes - 1 >= maxPrimitiveCount_ ? 0 : indexes - 1;
      break;
    case kTriangleList:
      type = D3DPT_TRIANGLELIST;
      polygons = float(indexes) * kTriangleFactor;
      primitives = indexes / 3 >= maxPrimitiveCount_ ? 0 : indexes / 3;
      break;
    default:
      return;
  }
  Add(vertexCounter_, float(vertices));
  Add(polygonCounter_, polygons);
  // Nothing to draw (too few indices) is no draw call either.
  if (primitives != 0 && indexBuffer_ != nullptr) device->DrawIndexedPrimitive(type, 0, vertices, 0, primitives);
}
