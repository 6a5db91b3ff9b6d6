#include "interface.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "caps.h"
#include "d3d8_ext.h"
#include "device.h"
#include "format.h"
#include "unimplemented.h"

namespace zelvo::d3d8 {
namespace {

std::atomic<HRESULT> gCreateFailure{D3D_OK};
std::atomic<HRESULT> gResetFailure{D3D_OK};

// The modes the adapter offers; the desktop is the first.
const D3DDISPLAYMODE kModes[] = {
    {1024, 768, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8},  {800, 600, 60, D3DFMT_X8R8G8B8},
    {1280, 720, 60, D3DFMT_X8R8G8B8}, {1280, 1024, 60, D3DFMT_X8R8G8B8}, {1920, 1080, 60, D3DFMT_X8R8G8B8},
};

bool ValidType(D3DDEVTYPE type) { return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF; }

}  // namespace

HRESULT Direct3D8::TakeCreateFailure() { return gCreateFailure.exchange(D3D_OK); }
HRESULT Direct3D8::TakeResetFailure() { return gResetFailure.exchange(D3D_OK); }

HRESULT Direct3D8::QueryInterface(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOINTERFACE;
}

ULONG Direct3D8::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT Direct3D8::RegisterSoftwareDevice(void*) {
  static std::mutex mutex;
  static std::set<std::string> warned;
  std::lock_guard<std::mutex> lock(mutex);
  WarnUnimplemented(warned, "RegisterSoftwareDevice");
  return D3DERR_INVALIDCALL;
}

HRESULT Direct3D8::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER8* id) {
  if (!id || adapter != 0) return D3DERR_INVALIDCALL;
  std::memset(id, 0, sizeof *id);
  std::snprintf(id->Driver, sizeof id->Driver, "%s", "zelvo_d3d8");
  std::snprintf(id->Description, sizeof id->Description, "%s", "Zelvo Direct3D 8 on OpenGL");
  id->DriverVersion.QuadPart = (int64_t(8) << 48) | (int64_t(1) << 32);
  return D3D_OK;
}

UINT Direct3D8::GetAdapterModeCount(UINT adapter) {
  return adapter == 0 ? UINT(sizeof kModes / sizeof kModes[0]) : 0;
}

HRESULT Direct3D8::EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) {
  if (!out || adapter != 0 || mode >= GetAdapterModeCount(0)) return D3DERR_INVALIDCALL;
  *out = kModes[mode];
  return D3D_OK;
}

HRESULT Direct3D8::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
  if (!mode || adapter != 0) return D3DERR_INVALIDCALL;
  *mode = kModes[0];
  return D3D_OK;
}

HRESULT Direct3D8::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                                   BOOL) {
  if (adapter != 0 || !ValidType(type)) return D3DERR_INVALIDCALL;
  if (!IsDisplayFormat(display) || !IsDisplayFormat(backBuffer)) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D8::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                                     D3DRESOURCETYPE rtype, D3DFORMAT format) {
  if (adapter != 0 || !ValidType(type)) return D3DERR_INVALIDCALL;
  if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
  const FormatInfo* f = FindFormat(format);
  if (!f) return D3DERR_NOTAVAILABLE;
  if (usage & D3DUSAGE_DEPTHSTENCIL) return f->depth && rtype == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
  if (f->depth) return D3DERR_NOTAVAILABLE;
  if (rtype != D3DRTYPE_TEXTURE && rtype != D3DRTYPE_SURFACE && rtype != D3DRTYPE_CUBETEXTURE)
    return D3DERR_NOTAVAILABLE;
  if (rtype == D3DRTYPE_CUBETEXTURE && (usage & D3DUSAGE_RENDERTARGET)) return D3DERR_NOTAVAILABLE;
  if ((usage & D3DUSAGE_RENDERTARGET) && !IsDisplayFormat(format) && format != D3DFMT_A8R8G8B8)
    return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D8::CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT, BOOL,
                                              D3DMULTISAMPLE_TYPE ms) {
  if (adapter != 0 || !ValidType(type)) return D3DERR_INVALIDCALL;
  return ms == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D8::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT target,
                                          D3DFORMAT depth) {
  if (adapter != 0 || !ValidType(type)) return D3DERR_INVALIDCALL;
  const FormatInfo* d = FindFormat(depth);
  if (!IsDisplayFormat(adapterFormat) || !FindFormat(target) || !d || !d->depth) return D3DERR_NOTAVAILABLE;
  return D3D_OK;
}

HRESULT Direct3D8::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) {
  if (!caps || adapter != 0 || !ValidType(type)) return D3DERR_INVALIDCALL;
  *caps = CurrentCaps(adapter, type);
  return D3D_OK;
}

HMONITOR Direct3D8::GetAdapterMonitor(UINT) { return nullptr; }

HRESULT Direct3D8::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                                D3DPRESENT_PARAMETERS* pp, IDirect3DDevice8** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (!pp || adapter != 0 || !ValidType(type)) return D3DERR_INVALIDCALL;
  const DWORD vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                            D3DCREATE_MIXED_VERTEXPROCESSING);
  // Exactly one kind of vertex processing.
  if (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
      vp != D3DCREATE_MIXED_VERTEXPROCESSING)
    return D3DERR_INVALIDCALL;
  HRESULT injected = TakeCreateFailure();
  if (FAILED(injected)) return injected;
  HRESULT hr = D3D_OK;
  Device* d = Device::Create(this, adapter, type, focus, flags, pp, &hr);
  if (!d) return hr;
  *device = d;
  return D3D_OK;
}

}  // namespace zelvo::d3d8

IDirect3D8* Direct3DCreate8(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new zelvo::d3d8::Direct3D8;
}

void ZelvoD3D8FailNextCreateDevice(HRESULT result) { zelvo::d3d8::gCreateFailure = result; }
void ZelvoD3D8FailNextReset(HRESULT result) { zelvo::d3d8::gResetFailure = result; }
