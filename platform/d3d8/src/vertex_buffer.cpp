#include "vertex_buffer.h"

namespace zelvo::d3d8 {

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : core_(device, pool, usage), fvf_(fvf), data_(length) {}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD) {
  return LockBuffer(data_, locks_, offset, size, data);
}

HRESULT VertexBuffer::Unlock() { return UnlockBuffer(locks_); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, core_.usage(), core_.pool(), UINT(data_.size()), fvf_};
  return D3D_OK;
}

}  // namespace zelvo::d3d8
