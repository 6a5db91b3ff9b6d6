// "DDRAW.DLL": DirectDraw as far as the DirectX version probe uses it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "ddraw_probe.h"

#define DDRAW_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// ZELVO_DDRAW_LACK names, comma-separated, what this DirectDraw lacks.
bool Lacks(std::string_view what) {
  const char* list = std::getenv("ZELVO_DDRAW_LACK");
  if (list == nullptr) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.size() == what.size() && strncasecmp(item.data(), what.data(), what.size()) == 0) return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

template <class Base>
class Counted : public Base {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  virtual ~Counted() = default;

 protected:
  HRESULT Answer(void** object) {
    AddRef();
    *object = this;
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
};

class Surface final : public Counted<IDirectDrawSurface> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) return Answer(object);
    if (iid == IID_IDirectDrawSurface3 && !Lacks("IDirectDrawSurface3")) return Answer(object);
    if (iid == IID_IDirectDrawSurface4 && !Lacks("IDirectDrawSurface4")) return Answer(object);
    return E_NOINTERFACE;
  }
};

class DirectDraw final : public Counted<IDirectDraw> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) return Answer(object);
    if (iid == IID_IDirectDraw2 && !Lacks("IDirectDraw2")) return Answer(object);
    if (iid == IID_IDirectDraw7 && !Lacks("DirectDrawCreateEx")) return Answer(object);
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override {
    if (Lacks("SetCooperativeLevel")) return E_FAIL;
    cooperative_ = (flags & DDSCL_NORMAL) != 0;
    return cooperative_ ? S_OK : E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface, IUnknown* outer) override {
    if (surface == nullptr) return E_INVALIDARG;
    *surface = nullptr;
    if (!cooperative_) return E_FAIL;  // DirectDraw wants a cooperative level first
    if (desc == nullptr || desc->dwSize != sizeof(DDSURFACEDESC) || (desc->dwFlags & DDSD_CAPS) == 0 ||
        (desc->ddsCaps & DDSCAPS_PRIMARYSURFACE) == 0 || outer != nullptr)
      return E_INVALIDARG;
    if (Lacks("CreateSurface")) return E_FAIL;
    *surface = new Surface;
    return S_OK;
  }

  // Nothing calls the rest of DirectDraw on this system.
  HRESULT STDMETHODCALLTYPE Compact() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateClipper(DWORD, void**, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreatePalette(DWORD, void*, void**, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DuplicateSurface(IDirectDrawSurface*, IDirectDrawSurface**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD, DDSURFACEDESC*, void*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD, DDSURFACEDESC*, void*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE FlipToGDISurface() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetCaps(void*, void*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(DDSURFACEDESC*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFourCCCodes(DWORD*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGDISurface(IDirectDrawSurface**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetScanLine(DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Initialize(GUID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RestoreDisplayMode() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD, HANDLE) override { return E_NOTIMPL; }

 private:
  bool cooperative_ = false;
};

}  // namespace

DDRAW_EXPORT HRESULT DirectDrawCreate(GUID* driver, IDirectDraw** object, IUnknown* outer) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (driver != nullptr || outer != nullptr || Lacks("DirectDrawCreate")) return E_FAIL;
  *object = new DirectDraw;
  return S_OK;
}

DDRAW_EXPORT HRESULT DirectDrawCreateEx(GUID* driver, void** object, REFIID iid, IUnknown* outer) {
  if (object == nullptr) return E_INVALIDARG;
  *object = nullptr;
  if (driver != nullptr || outer != nullptr || Lacks("DirectDrawCreateEx")) return E_FAIL;
  if (!(iid == IID_IDirectDraw7)) return E_INVALIDARG;
  *object = static_cast<IDirectDraw*>(new DirectDraw);
  return S_OK;
}
