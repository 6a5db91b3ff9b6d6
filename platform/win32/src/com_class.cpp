// COM apartments and in-process class servers (see objbase.h).
#include <cstdio>
#include <string>
#include <vector>

#include "objbase.h"
#include "win32_internal.h"

namespace {

// Per-thread COM state: initCount counts CoInitialize calls on this thread, and servers holds each
// module CoCreateInstance loaded, freed in reverse order when the count returns to zero.
struct Apartment {
  int initCount = 0;
  std::vector<HMODULE> servers;  // in load order
};
thread_local Apartment apartment;

// {636B9F10-0C7D-11D1-95B2-0020AFDC7421}: DirectMusic, served by the system's
// "dmusic.dll" as on Windows.
constexpr CLSID kDirectMusic = {0x636B9F10, 0x0C7D, 0x11D1, {0x95, 0xB2, 0x00, 0x20, 0xAF, 0xDC, 0x74, 0x21}};
struct SystemClass {
  CLSID clsid;
  const char* module;
};
constexpr SystemClass kSystemClasses[] = {{kDirectMusic, "dmusic.dll"}};

// Formats the GUID in registry-key form with upper-case hex, braces and hyphens; the 38 characters
// plus the terminator fill the 39-byte buffer exactly.
std::string GuidText(const GUID& g) {
  char text[39];
  std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

// The server module of a class: the registration, else the system's table.
std::string ServerModule(REFCLSID clsid) {
  // The default (unnamed) value of this key under HKEY_CLASSES_ROOT holds the server module's
  // path.
  const std::string keyPath = "CLSID\\" + GuidText(clsid) + "\\InprocServer32";
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    char module[MAX_PATH] = {};
    DWORD type = REG_NONE;
    // One byte is held back so the terminator written below always fits, even when the stored
    // string has none.
    DWORD size = sizeof(module) - 1;
    const LONG result =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(module), &size);
    RegCloseKey(key);
    if (result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // size counts the bytes written, which may include a stored terminator; clamping keeps the
      // index inside the buffer.
      module[size < sizeof(module) ? size : sizeof(module) - 1] = '\0';
      if (module[0] != '\0') return module;
    }
  }
  // A system class is served from the system folder itself, never from a
  // module of that name in the program's folder.
  for (const SystemClass& known : kSystemClasses) {
    if (known.clsid != clsid) continue;
    std::string folder = win32::ToWindowsPath(win32::detail::SystemFolder());
    // A separator is added only when the folder does not already end in one.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder + known.module;
  }
  // An empty name means no server is known, and CoCreateInstance then tries its built-in objects.
  return std::string();
}

}  // namespace

extern "C" {

// Only the first call on a thread returns S_OK; nested calls return S_FALSE, and each call needs a
// matching CoUninitialize.
HRESULT CoInitialize(LPVOID) { return apartment.initCount++ == 0 ? S_OK : S_FALSE; }

void CoUninitialize(void) {
  // An unmatched call (count already zero) does nothing; modules are freed only by the call that
  // takes the count to zero.
  if (apartment.initCount == 0 || --apartment.initCount > 0) return;
  for (auto it = apartment.servers.rbegin(); it != apartment.servers.rend(); ++it) FreeLibrary(*it);
  apartment.servers.clear();
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (apartment.initCount == 0) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  const std::string moduleName = ServerModule(clsid);
  // Built-in objects are tried only when neither the registration nor the system table names a
  // module; builtIn carries their result.
  if (HRESULT builtIn = S_OK; moduleName.empty() && win32::detail::CreateBuiltInObject(clsid, iid, object, builtIn))
    return builtIn;
  if (moduleName.empty()) return REGDB_E_CLASSNOTREG;

  HMODULE module = LoadLibraryA(moduleName.c_str());
  if (module == nullptr) return CO_E_DLLNOTFOUND;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(
      reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (getClassObject == nullptr) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  IClassFactory* factory = nullptr;
  HRESULT result = getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(result) && factory != nullptr) {
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
  } else if (SUCCEEDED(result)) {
    result = CLASS_E_CLASSNOTAVAILABLE;
  }
  // A server that reports success but hands back no object counts as E_NOINTERFACE; every failure
  // path frees the module it loaded.
  if (FAILED(result) || *object == nullptr) {
    *object = nullptr;
    FreeLibrary(module);
    return FAILED(result) ? result : E_NOINTERFACE;
  }
  // The module stays loaded until the thread's last CoUninitialize, because the object's code
  // lives in it.
  apartment.servers.push_back(module);
  return S_OK;
}

}  // extern "C"
