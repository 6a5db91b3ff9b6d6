#include "resource.h"

#include "device.h"

namespace zelvo::d3d8 {

ResourceCore::ResourceCore(Device* device, D3DPOOL pool, DWORD usage)
    : device_(device), pool_(pool), usage_(usage) {
  device_->AddRef();
  if (pool_ == D3DPOOL_DEFAULT) device_->CountDefaultResource(+1);
}

ResourceCore::~ResourceCore() {
  for (auto& [guid, d] : private_) ReleasePrivate(d);
  if (pool_ == D3DPOOL_DEFAULT) device_->CountDefaultResource(-1);
  device_->Release();
}

HRESULT ResourceCore::GetDevice(IDirect3DDevice8** out) {
  if (!out) return D3DERR_INVALIDCALL;
  device_->AddRef();
  *out = device_;
  return D3D_OK;
}

void ResourceCore::ReleasePrivate(PrivateData& d) {
  if (d.object) d.object->Release();
  d.object = nullptr;
}

HRESULT ResourceCore::SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags) {
  if (!data && size) return D3DERR_INVALIDCALL;
  FreePrivateData(guid);
  PrivateData d;
  if (flags & D3DSPD_IUNKNOWN) {
    if (size != sizeof(IUnknown*)) return D3DERR_INVALIDCALL;
    std::memcpy(&d.object, data, sizeof(IUnknown*));
    if (d.object) d.object->AddRef();
  } else {
    d.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  }
  private_[guid] = std::move(d);
  return D3D_OK;
}

HRESULT ResourceCore::GetPrivateData(REFGUID guid, void* data, DWORD* size) {
  auto it = private_.find(guid);
  if (it == private_.end()) return D3DERR_NOTFOUND;
  if (!size) return D3DERR_INVALIDCALL;
  const PrivateData& d = it->second;
  DWORD need = d.object ? DWORD(sizeof(IUnknown*)) : DWORD(d.bytes.size());
  if (!data) {
    *size = need;
    return D3D_OK;
  }
  if (*size < need) {
    *size = need;
    return D3DERR_MOREDATA;
  }
  if (d.object) {
    d.object->AddRef();
    std::memcpy(data, &d.object, sizeof(IUnknown*));
  } else if (need) {
    std::memcpy(data, d.bytes.data(), need);
  }
  *size = need;
  return D3D_OK;
}

HRESULT ResourceCore::FreePrivateData(REFGUID guid) {
  auto it = private_.find(guid);
  if (it == private_.end()) return D3DERR_NOTFOUND;
  ReleasePrivate(it->second);
  private_.erase(it);
  return D3D_OK;
}

DWORD ResourceCore::SetPriority(DWORD p) {
  DWORD old = priority_;
  if (pool_ == D3DPOOL_MANAGED) priority_ = p;
  return old;
}

HRESULT LockBuffer(std::vector<uint8_t>& bytes, int& locks, UINT offset, UINT size, BYTE** data) {
  if (!data) return D3DERR_INVALIDCALL;
  if (offset > bytes.size() || (size && size > bytes.size() - offset)) {
    *data = nullptr;
    return D3DERR_INVALIDCALL;
  }
  ++locks;
  *data = bytes.data() + offset;
  return D3D_OK;
}

HRESULT UnlockBuffer(int& locks) {
  if (locks == 0) return D3DERR_INVALIDCALL;
  --locks;
  return D3D_OK;
}

}  // namespace zelvo::d3d8
