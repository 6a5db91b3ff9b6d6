// The shapes of outside channel types that the engine calls directly. Their
// modules are not part of the engine; only these operations are relied on.
#pragma once

#include "Nvk_Channel.h"

// {EBD84E0B-137A-45E2-A63E-EC1D98852828}
inline constexpr GUID kFileDialogChannelType = {0xEBD84E0B, 0x137A, 0x45E2,
                                                {0xA6, 0x3E, 0xEC, 0x1D, 0x98, 0x85, 0x28, 0x28}};
// {0DE141BF-025D-4313-94AF-BE13150C6458}
inline constexpr GUID kDynamicLoaderChannelType = {0x0DE141BF, 0x025D, 0x4313,
                                                   {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};

// The file dialog: its tenth own operation asks for a file to open and writes
// the chosen path into a 260-character buffer (left empty on cancel).
class FileDialogChannel : public Nvk_Channel {
 public:
  virtual void DialogOperation1() = 0;
  virtual void DialogOperation2() = 0;
  virtual void DialogOperation3() = 0;
  virtual void DialogOperation4() = 0;
  virtual void DialogOperation5() = 0;
  virtual void DialogOperation6() = 0;
  virtual void DialogOperation7() = 0;
  virtual void DialogOperation8() = 0;
  virtual void DialogOperation9() = 0;
  virtual int OpenFileDialog(const char* filter, const char* defaultExtension, char* path) = 0;
};

// The dynamic loader: its third own operation drops what it loaded.
class DynamicLoaderChannel : public Nvk_Channel {
 public:
  virtual void LoaderOperation1() = 0;
  virtual void LoaderOperation2() = 0;
  virtual void ReleaseLoadedGroups() = 0;
};

// The channels come from outside modules whose classes are known here only by
// their slots, not by name; the sanitizer's dynamic type check cannot apply.
__attribute__((no_sanitize("vptr"))) inline void OpenFileDialog(Nvk_Channel* dialog, char* path) {
  static_cast<FileDialogChannel*>(dialog)->OpenFileDialog("Zelvo3D file (*.zlv)", "zlv", path);
}

__attribute__((no_sanitize("vptr"))) inline void ReleaseLoadedGroups(Nvk_Channel* loader) {
  static_cast<DynamicLoaderChannel*>(loader)->ReleaseLoadedGroups();
}
