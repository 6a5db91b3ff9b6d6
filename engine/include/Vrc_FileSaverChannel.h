// The file-saver channel ("FileSaver.dll"): writes chunked data to a file, or
// into memory. A file is written to a temporary file beside it, of its own
// for each save, and put in place by CloseSaveFile, so neither a failed save
// nor two saves of one file at once leave a half-written or mixed file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {108C5C2D-560A-49D1-8370-DA8DB8E28B1C}
inline constexpr GUID kFileSaverChannelType = {0x108C5C2D, 0x560A, 0x49D1,
                                               {0x83, 0x70, 0xDA, 0x8D, 0xB8, 0xE2, 0x8B, 0x1C}};

class VRC_API Vrc_FileSaverChannel : public Nvk_Channel {
 public:
  Vrc_FileSaverChannel();
  // A file still open is dropped, not completed.
  ~Vrc_FileSaverChannel() override;
  Vrc_FileSaverChannel(const Vrc_FileSaverChannel&) = delete;
  Vrc_FileSaverChannel& operator=(const Vrc_FileSaverChannel&) = delete;

  // Starts a new file; true when it can be written. Callers pass false.
  virtual bool OpenSaveFile(const char* file, bool flag);
  // The write operations return the number of bytes written, 0 on failure.
  virtual int SaveTag(const char* tag);
  // The size as 32 bits, little-endian.
  virtual int SaveBlockSize(unsigned long size);
  virtual int SaveDataToFile(const void* data, unsigned long size);
  // Completes the file; after any failed write it is dropped with a message,
  // an earlier file of that name stays as it was and GetLastError tells why.
  virtual void CloseSaveFile();
  virtual char* GetSaveFileName();
  // Writing into memory: from OpenMemory on, writes collect in a buffer that
  // GetBuffer and GetBufferSize show until the next OpenMemory.
  virtual void OpenMemory();
  virtual void CloseMemory();
  virtual char* GetBuffer();
  virtual unsigned long GetBufferSize();

 private:
  int Write(const void* bytes, unsigned long count);
  // Writes what the file buffer holds; a failed write marks the save failed.
  void Flush();
  void Discard();
  // Marks the save failed; the first system reason is kept.
  void Fail(DWORD reason);

  HANDLE file;
  bool failed;
  DWORD failure;
  bool toMemory;
  char fileName[MAX_PATH];
  std::string tempName;
  char* memory;
  unsigned long memorySize;
  unsigned long memoryCapacity;
  // Chunks are small; they are collected here and written in large pieces.
  std::vector<char> pending;
};
