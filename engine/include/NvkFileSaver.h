// Writing chunked data. NvkFileSaver owns one file-saver channel and forwards
// every call to it; without a channel every call returns false, 0 or NULL.
//
// A chunk: SaveTag(tag), SaveBlockSize(n), SaveDataToFile(data, n); a text is
// written with its NUL (n = length + 1). A bare tag is SaveTag alone, an
// untagged value SaveBlockSize and SaveDataToFile.
#pragma once

#include "EngineInterface.h"
#include "TessaryExport.h"

class Vrc_FileSaverChannel;

class TESSARY_API NvkFileSaver {
 public:
  // Takes the engine from globalEngine.
  NvkFileSaver();
  explicit NvkFileSaver(EngineInterface* engine);
  virtual ~NvkFileSaver();
  NvkFileSaver(const NvkFileSaver&) = delete;
  NvkFileSaver& operator=(const NvkFileSaver&) = delete;

  // Writing into memory instead of a file.
  virtual void OpenMemory();
  virtual void CloseMemory();
  virtual char* GetBuffer();
  virtual unsigned long GetBufferSize();

  // Callers pass false for flag.
  bool OpenSaveFile(const char* file, bool flag);
  int SaveTag(const char* tag);
  int SaveBlockSize(unsigned long size);
  int SaveDataToFile(const void* data, unsigned long size);
  // Completes the file.
  void CloseSaveFile();
  const char* GetSaveingFileName();

 private:
  Vrc_FileSaverChannel* channel;
  EngineInterface* engine;
};
