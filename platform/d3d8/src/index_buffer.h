// IDirect3DIndexBuffer8: 16- or 32-bit indices in CPU memory.
#pragma once

#include <vector>

#include "resource.h"

namespace zelvo::d3d8 {

class IndexBuffer final : public IDirect3DIndexBuffer8 {
 public:
  IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

  ZELVO_D3D8_REFCOUNT(IndexBuffer)
  ZELVO_D3D8_RESOURCE(D3DRTYPE_INDEXBUFFER)
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  const uint8_t* data() const { return data_.data(); }
  UINT size() const { return UINT(data_.size()); }
  D3DFORMAT format() const { return format_; }

 private:
  ~IndexBuffer() = default;
  std::atomic<ULONG> refs_{1};
  ResourceCore core_;
  D3DFORMAT format_;
  std::vector<uint8_t> data_;
  int locks_ = 0;
};

}  // namespace zelvo::d3d8
