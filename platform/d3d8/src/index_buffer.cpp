#include "index_buffer.h"

namespace zelvo::d3d8 {

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : core_(device, pool, usage), format_(format), data_(length) {}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD) {
  return LockBuffer(data_, locks_, offset, size, data);
}

HRESULT IndexBuffer::Unlock() { return UnlockBuffer(locks_); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_INDEXBUFFER, core_.usage(), core_.pool(), UINT(data_.size())};
  return D3D_OK;
}

}  // namespace zelvo::d3d8
