// Bounded chunk reads for the engine's own readers. A chunk larger than its
// destination is skipped and the destination keeps its value; data that ends
// inside a chunk is told apart, so that a reader can stop instead of reading
// on from the middle of a chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NvkFileLoader.h"
#include "NvkFileSaver.h"

enum class ChunkRead {
  Absent,     // the next chunk has another tag; nothing consumed
  Copied,     // the data is in the destination
  Skipped,    // larger than the destination: passed over
  Truncated,  // the data ends inside the chunk
};

// Bytes from the position to the end of the data. The loader tells its
// position only as a pointer, so the start is found and the position restored.
inline uint64_t DataLeft(NvkFileLoader& loader) {
  const char* at = loader.GetBuffer();
  const int size = loader.GetBufferSize();
  if (!at || size <= 0) return 0;
  loader.ResetPosition();
  const ptrdiff_t offset = at - loader.GetBuffer();
  loader.AddBufferPos(static_cast<int>(offset));
  return offset >= 0 && offset <= size ? static_cast<uint64_t>(size - offset) : 0;
}

// Skips the data of the chunk whose tag was just taken.
inline ChunkRead SkipChunkData(NvkFileLoader& loader) {
  const unsigned long size = loader.GetSizeDataBlock(false);
  const char* before = loader.GetBuffer();
  if (uint64_t{size} + 4 > DataLeft(loader)) return ChunkRead::Truncated;
  loader.GetSizeDataBlock(true);
  if (loader.GetBuffer() == before) return ChunkRead::Truncated;  // no room for the size
  const char* start = loader.GetBuffer();
  loader.AddBufferPos(static_cast<int>(size));
  return loader.GetBuffer() - start == static_cast<ptrdiff_t>(size) ? ChunkRead::Skipped : ChunkRead::Truncated;
}

// Reads the chunk tag into destination (capacity bytes) when it comes next.
inline ChunkRead ReadChunk(NvkFileLoader& loader, const char* tag, void* destination, size_t capacity) {
  if (!loader.GetInfoIfTag(tag)) return ChunkRead::Absent;
  const unsigned long size = loader.GetSizeDataBlock(false);
  if (size > capacity) return SkipChunkData(loader) == ChunkRead::Skipped ? ChunkRead::Skipped : ChunkRead::Truncated;
  const char* before = loader.GetBuffer();
  loader.CopyTagDataToPointer(destination);
  return loader.GetBuffer() != before ? ChunkRead::Copied : ChunkRead::Truncated;
}

template <typename T>
ChunkRead ReadValue(NvkFileLoader& loader, const char* tag, T& value) {
  return ReadChunk(loader, tag, &value, sizeof value);
}

// Reads a text chunk of any size (never more than the data holds) and ends it.
// size: the stored size when given.
inline ChunkRead ReadText(NvkFileLoader& loader, const char* tag, std::string& text,
                          unsigned long* storedSize = nullptr) {
  if (!loader.GetInfoIfTag(tag)) return ChunkRead::Absent;
  const unsigned long size = loader.GetSizeDataBlock(false);
  if (storedSize) *storedSize = size;
  if (uint64_t{size} + 4 > DataLeft(loader)) return ChunkRead::Truncated;
  std::vector<char> buffer(size + 1, '\0');
  const char* before = loader.GetBuffer();
  loader.CopyTagDataToPointer(buffer.data());
  if (loader.GetBuffer() == before) return ChunkRead::Truncated;
  text.assign(buffer.data());  // up to the first zero
  return ChunkRead::Copied;
}

inline void SaveChunk(NvkFileSaver& saver, const char* tag, const void* data, unsigned long size) {
  saver.SaveTag(tag);
  saver.SaveBlockSize(size);
  saver.SaveDataToFile(data, size);
}

template <typename T>
void SaveValue(NvkFileSaver& saver, const char* tag, const T& value) {
  SaveChunk(saver, tag, &value, sizeof value);
}

inline void SaveText(NvkFileSaver& saver, const char* tag, const char* text) {
  const std::string copy(text ? text : "");
  SaveChunk(saver, tag, copy.c_str(), static_cast<unsigned long>(copy.size() + 1));
}
