// Outside channel types that the engine calls directly. Their
// modules are not part of the engine; only these operations are relied on.
#pragma once

#include <cstddef>

#include "Nvk_Channel.h"

// {EBD84E0B-137A-45E2-A63E-EC1D98852828}
inline constexpr GUID kFileDialogChannelType = {0xEBD84E0B, 0x137A, 0x45E2,
                                                {0xA6, 0x3E, 0xEC, 0x1D, 0x98, 0x85, 0x28, 0x28}};
// {0DE141BF-025D-4313-94AF-BE13150C6458}
inline constexpr GUID kDynamicLoaderChannelType = {0x0DE141BF, 0x025D, 0x4313,
                                                   {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};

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
