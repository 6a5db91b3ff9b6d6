// IDirect3DIndexBuffer8: 16- or 32-bit indices in CPU memory.
#pragma once

#include <cstdint>
#include <vector>

#include "resource.h"
#include "routines.h"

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
  // The lowest and highest of indices start..start+count-1 (which the
  // caller has checked lie inside the buffer). Kept per range until the
  // buffer is locked for writing, so a run of draws scans them once.
  IndexRange RangeOf(UINT start, UINT count);

 private:
  ~IndexBuffer() = default;
  std::atomic<ULONG> refs_{1};
  ResourceCore core_;
  D3DFORMAT format_;
  std::vector<uint8_t> data_;
  int locks_ = 0;
  struct KnownRange {
    UINT start, count;
    IndexRange range;
  };
  std::vector<KnownRange> ranges_;
};

}  // namespace zelvo::d3d8
