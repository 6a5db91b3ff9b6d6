#include "index_buffer.h"

namespace zelvo::d3d8 {

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : core_(device, pool, usage), format_(format), data_(length) {}

namespace {
// Ranges kept per buffer; a buffer drawn in more pieces than this scans the
// others on every draw.
constexpr size_t kKnownRanges = 64;
}  // namespace

HRESULT IndexBuffer::Lock(UINT offset, UINT size, BYTE** data, DWORD flags) {
  // What the caller may write is unknown: every kept range goes. A read-only
  // lock writes nothing.
  if (!(flags & D3DLOCK_READONLY)) ranges_.clear();
  return LockBuffer(data_, locks_, offset, size, data);
}

IndexRange IndexBuffer::RangeOf(UINT start, UINT count) {
  for (const KnownRange& k : ranges_)
    if (k.start == start && k.count == count) return k.range;
  const bool i32 = format_ == D3DFMT_INDEX32;
  const IndexRange range = IndexRangeOf(data_.data() + size_t(start) * (i32 ? 4 : 2), i32, count);
  // While locked the caller may still be writing: nothing is kept.
  if (locks_ == 0) {
    if (ranges_.size() == kKnownRanges) ranges_.erase(ranges_.begin());
    ranges_.push_back({start, count, range});
  }
  return range;
}

HRESULT IndexBuffer::Unlock() { return UnlockBuffer(locks_); }

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = {format_, D3DRTYPE_INDEXBUFFER, core_.usage(), core_.pool(), UINT(data_.size())};
  return D3D_OK;
}

}  // namespace zelvo::d3d8
