// Outside channel types that the engine calls directly. Their
// modules are not part of the engine; only these operations are relied on.
#pragma once

#include <cstddef>

#include "DynamicLoaderChannelType.h"
#include "FileDialogChannelType.h"
#include "Nvk_Channel.h"

// The outside modules' classes are known here only by the order of their
// virtual operations, so these calls go through the virtual table by slot:
// the destructor's two entries and the eleven channel operations come first,
// a channel type's own operations follow them.
inline constexpr size_t kFirstOwnSlot = 2 + 11;

template <typename Func>
Func OwnOperation(Nvk_Channel* channel, size_t n) {
  void** table = *reinterpret_cast<void***>(channel);
  return reinterpret_cast<Func>(table[kFirstOwnSlot + n - 1]);
}

// The file dialog's tenth own operation asks for a file to open and writes the
// chosen path into a 260-character buffer (left empty on cancel).
inline void OpenFileDialog(Nvk_Channel* dialog, char* path) {
  using Open = int (*)(Nvk_Channel*, const char*, const char*, char*);
  OwnOperation<Open>(dialog, 10)(dialog, "Zelvo3D file (*.zlv)", "zlv", path);
}

// The dynamic loader's third own operation drops what it loaded.
inline void ReleaseLoadedGroups(Nvk_Channel* loader) {
  using Release = void (*)(Nvk_Channel*);
  OwnOperation<Release>(loader, 3)(loader);
}

// The dynamic loader's first own operation loads a group file into a pool at
// its own pace.
inline void LoadGroupDynamically(Nvk_Channel* loader, const char* path, const char* pool) {
  using Load = void (*)(Nvk_Channel*, const char*, const char*);
  OwnOperation<Load>(loader, 1)(loader, path, pool);
}
