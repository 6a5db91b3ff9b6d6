// Paths of group files that refer to each other. A referring group file stores
// the file of a group it loads on demand relative to itself (".\x.cgr",
// "..\b\x.cgr"); FilePathFind makes such names and completes them again.
// Made on the stack for one lookup: SetSourcePath with the referring file,
// then one GetValidRelativeDir or GetCompleteFilePath. Paths are Windows
// paths; folders are counted from the fourth character, after the drive
// prefix, and a component is a folder only when a "\" follows it.
#pragma once

#include "EngineInterface.h"
#include "TessaryExport.h"

class TESSARY_API FilePathFind : public DllInterface {
 public:
  FilePathFind();
  ~FilePathFind() override;

  // The referring file; a relative path is completed against the current folder.
  virtual void SetSourcePath(const char* path);
  // The target relative to the source's folder; the target itself (and a
  // message) when it is on another drive. Valid until the next lookup.
  virtual const char* GetValidRelativeDir(const char* target);
  // The full path of a name relative to the source's folder. Valid until the
  // next lookup.
  virtual const char* GetCompleteFilePath(const char* name);
  // In place: "/" becomes "\", doubled separators collapse and a leading "."
  // is replaced by folder. path must hold kSourceMax + 1 characters.
  virtual void CreateValidFilePath(char* path, const char* folder);
  // Both begin with the same drive prefix (letter case counts).
  virtual bool CheckValidDrive(const char* a, const char* b);
  // Leading folders the two paths share (case-blind).
  virtual int GetDirShareCount(const char* a, const char* b);
  virtual int GetRelativeDirCount(const char* a, const char* b);
  // Folder n (from 0) copied into out (kResultMax + 1 characters); NULL when none.
  virtual const char* GetDirName(char* out, const char* path, int n);
  virtual int GetDirCount(const char* path);
  // In place: the part after the last separator.
  virtual const char* GetFileName(char* path);
  // In place: cut at the last separator.
  virtual const char* GetFilePath(char* path);
  // Minus the number of leading "..\" groups.
  virtual int GetBackDirCount(const char* path);
  virtual int GetDirCountFromBackDir(const char* path);
  virtual const char* GetDirNameFromBackDir(char* out, const char* path, int n);

  static constexpr int kSourceMax = 398;
  static constexpr int kResultMax = 298;

 private:
  char sourcePath[kSourceMax + 1];
  char resultPath[kResultMax + 1];
};
