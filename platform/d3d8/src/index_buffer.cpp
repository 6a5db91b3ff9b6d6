#include "index_buffer.h"

namespace zelvo::d3d8 {

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : core_(device, pool, usage), format_(format), data_(length) {}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  // A size of 0 locks the whole buffer.
  if (offset > data_.size() || (size && size > data_.size() - offset)) {
    *data = nullptr;
    return D3DERR_INVALIDCALL;
  }
  ++locks_;
  *data = data_.data() + offset;
  return D3D_OK;
}

HRESULT IndexBuffer::Unlock() {
  if (locks_ == 0) return D3DERR_INVALIDCALL;
  --locks_;
  return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_INDEXBUFFER, core_.usage(), core_.pool(), UINT(data_.size())};
  return D3D_OK;
}

}  // namespace zelvo::d3d8
