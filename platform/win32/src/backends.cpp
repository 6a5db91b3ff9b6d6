// Loading of the layer's backend modules (backends.h).
#include "backends.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "win32_internal.h"

namespace win32::backend {

namespace {

// The module file of the layer's folder: loaded by its full path, so that a
// library of the same name in the program's folder, the current folder or a
// folder of the loader's path is never taken. Its own imports resolve as the
// layer's do.
const void* LoadTable(const char* file, const char* entry) {
  const std::string path = detail::SystemFolder() + "/" + file;
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "window layer: cannot load %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  void* symbol = dlsym(module, entry);
  if (symbol == nullptr) {
    std::fprintf(stderr, "window layer: %s has no %s\n", path.c_str(), entry);
    return nullptr;
  }
  // Kept for the life of the process: its windows and threads may outlive
  // any user of them.
  using Entry = const void* (*)();
  return reinterpret_cast<Entry>(symbol)();
}

}  // namespace

const Sdl* LoadSdl() {
  static std::once_flag once;
  static const Sdl* table = nullptr;
  std::call_once(once, [] { table = static_cast<const Sdl*>(LoadTable("libzelvo_win32_sdl.so", "ZelvoWin32SdlBackend")); });
  return table;
}

const Toolkit* LoadToolkit() {
  static std::once_flag once;
  static const Toolkit* table = nullptr;
  std::call_once(once,
                 [] { table = static_cast<const Toolkit*>(LoadTable("libzelvo_win32_gtk.so", "ZelvoWin32Toolkit")); });
  return table;
}

}  // namespace win32::backend

namespace {

// The layer's folder is taken at load time, while a relative path by which
// the loader found it (LD_LIBRARY_PATH=build/...) still names it.
__attribute__((constructor)) void NoteLayerFolder() { win32::detail::SystemFolder(); }

}  // namespace
