// The directory-lister channel ("Directory.dll"): lists the files with one
// accepted extension and the subfolders of a folder.
#pragma once

#include <string>
#include <vector>

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {CF052FE5-C8F6-4014-8F4A-1D3129F8B064}
inline constexpr GUID kDirectoryChannelType = {0xCF052FE5, 0xC8F6, 0x4014,
                                               {0x8F, 0x4A, 0x1D, 0x31, 0x29, 0xF8, 0xB0, 0x64}};

class VRC_API Vrc_DirectoryChannel : public Nvk_Channel {
 public:
  Vrc_DirectoryChannel();
  ~Vrc_DirectoryChannel() override;

  virtual int GetTotalFiles();
  // Subfolders, "." and ".." among them.
  virtual int GetTotalDirs();
  // Lists a pattern such as "Z:\folder\*.*"; false when it names no folder.
  virtual bool ReadDir(const char* pattern);
  // "DLL" (a leading dot is allowed); empty accepts every file.
  virtual void SetAcceptedExtention(const char* extension);
  // The name's extension equals the accepted one without regard to case.
  virtual bool CheckExtention(const char* name);
  // Names without the folder; NULL outside the list.
  virtual char* GetFileName(int index);
  virtual char* GetDirName(int index);

 private:
  std::string extension;
  std::vector<std::string> files;
  std::vector<std::string> dirs;
};
