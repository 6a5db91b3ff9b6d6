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

// Lock and Unlock of a vertex or index buffer held in CPU memory; a size of 0
// locks the whole buffer.
HRESULT LockBuffer(std::vector<uint8_t>& bytes, int& locks, UINT offset, UINT size, BYTE** data);
HRESULT UnlockBuffer(int& locks);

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

// The IDirect3DResource8 methods of a class whose `core_` is a ResourceCore,
// declared in the interface's order.
#define ZELVO_D3D8_RESOURCE(Type)                                                  \
  HRESULT GetDevice(IDirect3DDevice8** d) override { return core_.GetDevice(d); }  \
  HRESULT SetPrivateData(REFGUID g, const void* p, DWORD s, DWORD f) override {    \
    return core_.SetPrivateData(g, p, s, f);                                       \
  }                                                                                \
  HRESULT GetPrivateData(REFGUID g, void* p, DWORD* s) override {                  \
    return core_.GetPrivateData(g, p, s);                                          \
  }                                                                                \
  HRESULT FreePrivateData(REFGUID g) override { return core_.FreePrivateData(g); } \
  DWORD SetPriority(DWORD p) override { return core_.SetPriority(p); }             \
  DWORD GetPriority() override { return core_.GetPriority(); }                     \
  void PreLoad() override {}                                                       \
  D3DRESOURCETYPE GetType() override { return Type; }
