// IDirect3DVertexBuffer8: vertex data in CPU memory that draws read directly.
#pragma once

#include <vector>

#include "resource.h"

namespace zelvo::d3d8 {

class VertexBuffer final : public IDirect3DVertexBuffer8 {
 public:
  VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

  ZELVO_D3D8_REFCOUNT(VertexBuffer)
  HRESULT GetDevice(IDirect3DDevice8** d) override { return core_.GetDevice(d); }
  HRESULT SetPrivateData(REFGUID g, const void* p, DWORD s, DWORD f) override {
    return core_.SetPrivateData(g, p, s, f);
  }
  HRESULT GetPrivateData(REFGUID g, void* p, DWORD* s) override { return core_.GetPrivateData(g, p, s); }
  HRESULT FreePrivateData(REFGUID g) override { return core_.FreePrivateData(g); }
  DWORD SetPriority(DWORD p) override { return core_.SetPriority(p); }
  DWORD GetPriority() override { return core_.GetPriority(); }
  void PreLoad() override {}
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, BYTE** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  const uint8_t* data() const { return data_.data(); }
  UINT size() const { return UINT(data_.size()); }

 private:
  ~VertexBuffer() = default;
  std::atomic<ULONG> refs_{1};
  ResourceCore core_;
  DWORD fvf_;
  std::vector<uint8_t> data_;
  int locks_ = 0;
};

}  // namespace zelvo::d3d8
