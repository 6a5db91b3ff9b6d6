// IDirect3DVertexBuffer8: vertex data in CPU memory that draws read directly.
#pragma once

#include <vector>

#include "resource.h"

namespace zelvo::d3d8 {

class VertexBuffer final : public IDirect3DVertexBuffer8 {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

  ZELVO_D3D8_REFCOUNT(VertexBuffer)
  ZELVO_D3D8_RESOURCE(D3DRTYPE_VERTEXBUFFER)
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  const uint8_t* data() const { return data_.data(); }
  UINT size() const { return UINT(data_.size()); }
  DWORD usage() const { return core_.usage(); }

 private:
  ~VertexBuffer() = default;
  std::atomic<ULONG> refs_{1};
  ResourceCore core_;
  DWORD fvf_;
  std::vector<uint8_t> data_;
  int locks_ = 0;
};

}  // namespace zelvo::d3d8
