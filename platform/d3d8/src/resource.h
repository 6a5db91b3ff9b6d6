// What every resource of a device shares: the reference count, the device it
// holds, its pool and usage, and its private data.
#pragma once

#include <atomic>
#include <cstring>
#include <map>
#include <vector>

#include "d3d8.h"

namespace zelvo::d3d8 {

class Device;

// Keeps the device alive and counts default-pool resources for Reset.
class ResourceCore {
 public:
  ResourceCore(Device* device, D3DPOOL pool, DWORD usage);
  ~ResourceCore();
  ResourceCore(const ResourceCore&) = delete;
  ResourceCore& operator=(const ResourceCore&) = delete;

  Device* device() const { return device_; }
  D3DPOOL pool() const { return pool_; }
  DWORD usage() const { return usage_; }

  HRESULT GetDevice(IDirect3DDevice8** out);
  HRESULT SetPrivateData(REFGUID guid, const void* data, DWORD size, DWORD flags);
  HRESULT GetPrivateData(REFGUID guid, void* data, DWORD* size);
  HRESULT FreePrivateData(REFGUID guid);
  DWORD SetPriority(DWORD p);
  DWORD GetPriority() const { return priority_; }

 private:
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
  };
  struct PrivateData {
    std::vector<uint8_t> bytes;
    IUnknown* object = nullptr;  // with D3DSPD_IUNKNOWN: held with a reference
  };
  void ReleasePrivate(PrivateData& d);

  Device* device_;
  D3DPOOL pool_;
  DWORD usage_;
  DWORD priority_ = 0;
  std::map<GUID, PrivateData, GuidLess> private_;
};

}  // namespace zelvo::d3d8

// The QueryInterface/AddRef/Release of a class with a `refs_` counter.
#define ZELVO_D3D8_REFCOUNT(Class)                                    \
  HRESULT QueryInterface(REFIID, void** object) override {            \
    if (object) *object = nullptr;                                    \
    return E_NOINTERFACE;                                             \
  }                                                                   \
  ULONG AddRef() override { return ++refs_; }                         \
  ULONG Release() override {                                          \
    ULONG left = --refs_;                                             \
    if (left == 0) delete this;                                       \
    return left;                                                      \
  }
