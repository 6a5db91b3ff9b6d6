// The file-loader channel ("fileloader.dll"): holds one file or buffer of
// chunked data and reads it at a position. A chunk is a 4-byte tag, a 32-bit
// little-endian size and that many bytes. No read goes past the data held:
// an operation that would leaves the position where it was.
#pragma once

#include <cstdint>

#include "Nvk_Channel.h"
#include "Vrc_Export.h"

// {0D762706-382C-4BDD-A1C7-E9554B9F8BA7}
inline constexpr GUID kFileLoaderChannelType = {0x0D762706, 0x382C, 0x4BDD,
                                                {0xA1, 0xC7, 0xE9, 0x55, 0x4B, 0x9F, 0x8B, 0xA7}};

class VRC_API Vrc_FileLoaderChannel : public Nvk_Channel {
 public:
  // Files larger than this are refused with a message.
  static constexpr uint32_t kMaxFileSize = 1u << 30;

  Vrc_FileLoaderChannel();
  ~Vrc_FileLoaderChannel() override;
  Vrc_FileLoaderChannel(const Vrc_FileLoaderChannel&) = delete;
  Vrc_FileLoaderChannel& operator=(const Vrc_FileLoaderChannel&) = delete;

  // Reads the whole file; position at its start. On failure no data is held.
  virtual bool LoadFile(const char* file);
  // Files are read whole; the block size is kept only.
  virtual void SetBlockSize(unsigned long size);
  // Reads from buffer; takeOver: the loader owns it (made with new[]) and
  // frees it, else the caller keeps it alive while the loader reads. The
  // loader's own data handed back from its start without takeOver passes to
  // the caller, who frees it from then on; any other part of its own data is
  // copied first.
  virtual void SetBuffer(char* buffer, int size, bool takeOver);
  // The data of the chunk whose size stands at the position; NULL when it
  // does not fit the data.
  virtual char* GetTagData();
  // Reads the size at the position, copies that many bytes and moves past
  // them; a size past the end of the data copies nothing and moves nothing.
  virtual void CopyTagDataToPointer(void* destination);
  // True when the next 4 bytes are tag; consume moves past them on a match.
  virtual bool CheckHeader(const char* tag, bool consume);
  // Walks the chunks from the position to the next one tagged tag and stops
  // past its tag; false leaves the position. Callers pass 0 for start.
  virtual bool GotoTag(const char* tag, int start);
  // CheckHeader with consume: a miss consumes nothing.
  virtual bool GetInfoIfTag(const char* tag);
  // The 32-bit size at the position (0 when fewer than 4 bytes are left);
  // consume moves past it.
  virtual unsigned long GetSizeDataBlock(bool consume);
  virtual void ResetPosition();
  // The data at the position.
  virtual char* GetBuffer();
  // Size of all data held.
  virtual int GetBufferSize();
  // Moves the position, kept within the data.
  virtual void AddBufferPos(int count);
  virtual bool GetIfEndOfFile();
  // Moves past the whole chunk at the position; false when it does not fit.
  virtual bool SkipCurrentTag();
  // Loading from URLs is not offered: these keep nothing and find nothing.
  virtual void SetURL(const char* url);
  virtual bool CheckULRCache(const char* url);
  virtual const char* GetChacheFileNameFromURL(const char* url);
  virtual void SaveURLToCache(const char* url);
  // Changes one byte of the data held; outside the data nothing happens.
  virtual void SetBufferChar(int index, char value);
  // Loads finish before LoadFile returns; nothing to stop.
  virtual void StopLoading();
  // zlib's crc32 of all data held.
  virtual int GetCRC();

 private:
  void Release();
  bool Fits(uint64_t count) const { return position + count <= size; }
  uint32_t ReadU32(uint32_t at) const;

  char* data;
  uint32_t size;
  uint32_t position;
  bool ownsData;
  unsigned long blockSize;
};
