#include "DirectXVersionProbe.h"

#include <string>

#include "ddraw_probe.h"

namespace {

// {636B9F10-0C7D-11D1-95B2-0020AFDC7421}
constexpr CLSID CLSID_DirectMusic = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
// {6536115A-7B2D-11D2-BA18-0000F875AC12}
constexpr IID IID_IDirectMusic = {0x6536115A, 0x7B2D, 0x11D2, {0xBA, 0x18, 0x00, 0x00, 0xF8, 0x75, 0xAC, 0x12}};

// The system folder's module of that name, by its full path: a bare name
// would be looked for in the program's own folder first, where anything can
// lie (a published program is often run from a downloads folder).
std::string SystemModule(const char* name) {
  char folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryA(folder, sizeof folder);
  if (length == 0 || length >= sizeof folder) return std::string();
  std::string path(folder, length);
  if (path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}

// A system module loaded for the length of a scope.
class Library {
 public:
  explicit Library(const char* name) {
    const std::string path = SystemModule(name);
    module_ = path.empty() ? nullptr : LoadLibraryA(path.c_str());
  }
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  explicit operator bool() const { return module_ != nullptr; }
  template <class F>
  F Find(const char* name) const {
    return module_ != nullptr ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};

// An interface pointer released at the end of its scope.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { Reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T** Out() {
    Reset();
    return &object_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  void Reset() {
    if (object_ != nullptr) object_->Release();
    object_ = nullptr;
  }

 private:
  T* object_ = nullptr;
};

// CoInitialize for the length of a scope, balanced only when it succeeded.
class ComScope {
 public:
  ComScope() : ok_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComScope() {
    if (ok_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool ok_;
};

void Debug(const char* text) { OutputDebugStringA(text); }

}  // namespace

uint32_t DirectXVersionProbe::ProbeDirectXVersion() {
  // Declared first, so that every object below is released before the
  // library that made it is freed.
  Library ddraw("DDRAW.DLL");
  const auto directDrawCreate = ddraw.Find<DirectDrawCreateFunc>("DirectDrawCreate");
  if (directDrawCreate == nullptr) {
    Debug("Couldn't LoadLibrary DDraw\r\n");
    return 0;
  }
  {
    Ref<IDirectDraw> directDraw;
    if (FAILED(directDrawCreate(nullptr, directDraw.Out(), nullptr)) || !directDraw) {
      Debug("Couldn't create DDraw\r\n");
      return 0;
    }
    {
      Ref<IUnknown> directDraw2;
      if (FAILED(directDraw->QueryInterface(IID_IDirectDraw2, directDraw2.OutVoid())) || !directDraw2) {
        Debug("Couldn't QI DDraw2\r\n");
        return 0x100;
      }
    }
    {
      Library dinput("DINPUT.DLL");
      if (!dinput) {
        Debug("Couldn't LoadLibrary DInput\r\n");
        return 0x200;
      }
      if (dinput.Find<FARPROC>("DirectInputCreateA") == nullptr) {
        Debug("Couldn't GetProcAddress DInputCreate\r\n");
        return 0x200;
      }
    }
    if (FAILED(directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
      Debug("Couldn't Set coop level\r\n");
      return 0;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps = DDSCAPS_PRIMARYSURFACE;
    Ref<IDirectDrawSurface> surface;
    if (FAILED(directDraw->CreateSurface(&desc, surface.Out(), nullptr)) || !surface) {
      Debug("Couldn't CreateSurface\r\n");
      return 0;
    }
    Ref<IUnknown> surface3;
    if (FAILED(surface->QueryInterface(IID_IDirectDrawSurface3, surface3.OutVoid())) || !surface3) return 0x300;
    Ref<IUnknown> surface4;
    if (FAILED(surface->QueryInterface(IID_IDirectDrawSurface4, surface4.OutVoid())) || !surface4) return 0x500;
  }
  {
    ComScope com;
    Ref<IUnknown> music;
    if (FAILED(CoCreateInstance(CLSID_DirectMusic, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectMusic,
                                music.OutVoid())) ||
        !music) {
      Debug("Couldn't create CLSID_DirectMusic\r\n");
      return 0x600;
    }
  }
  {
    const auto directDrawCreateEx = ddraw.Find<DirectDrawCreateExFunc>("DirectDrawCreateEx");
    if (directDrawCreateEx == nullptr) return 0x601;
    Ref<IUnknown> directDraw7;
    if (FAILED(directDrawCreateEx(nullptr, directDraw7.OutVoid(), IID_IDirectDraw7, nullptr)) || !directDraw7)
      return 0x601;
  }
  if (Library d3d8("D3D8.DLL"); !d3d8) return 0x700;
  if (Library dpnhpast("dpnhpast.dll"); !dpnhpast) {
    Debug("Couldn't LoadLibrary dpnhpast.dll\r\n");
    return 0x800;
  }
  return 0x801;
}
