// Bounded reading of chunked files (the registry file and project files).
// Every size is checked against the data left and against its destination:
// a chunk that does not fit its destination is skipped whole, so the chunks
// behind it are read in step; a size past the end of the data ends reading.
#pragma once

#include <cstdint>
#include <cstring>

#include "Vrc_Export.h"

// Loader: NvkFileLoader or Vrc_FileLoaderChannel (the same operations); the
// latter's module is loaded at run time, never linked (see VRC_UNCHECKED_CALL).
template <typename Loader>
class ChunkReader {
 public:
  // Made right after the loader received its data (position at the start).
  VRC_UNCHECKED_CALL explicit ChunkReader(Loader* loader)
      : loader(loader),
        start(loader->GetBuffer()),
        size(loader->GetBufferSize() > 0 ? static_cast<uint64_t>(loader->GetBufferSize()) : 0) {}

  VRC_UNCHECKED_CALL bool Tag(const char* tag) { return loader->GetInfoIfTag(tag); }

  // The data of the chunk tagged tag into destination (at most capacity
  // bytes). false: no such chunk, or it was skipped.
  VRC_UNCHECKED_CALL bool Chunk(const char* tag, void* destination, uint32_t capacity, uint32_t* got = nullptr) {
    if (!Tag(tag)) return false;
    return Untagged(destination, capacity, got);
  }

  // A size and its data without a tag.
  VRC_UNCHECKED_CALL bool Untagged(void* destination, uint32_t capacity, uint32_t* got = nullptr) {
    uint32_t length = 0;
    if (!Size(&length)) return false;
    if (length > capacity) {
      Skip(length);
      return false;
    }
    loader->CopyTagDataToPointer(destination);
    if (got) *got = length;
    return true;
  }

  // A NUL-ended text of fewer than capacity bytes; a longer one is skipped.
  VRC_UNCHECKED_CALL bool Text(const char* tag, char* destination, uint32_t capacity) {
    if (!Tag(tag)) return false;
    uint32_t length = 0;
    if (!Size(&length)) return false;
    if (length >= capacity) {
      Skip(length);
      return false;
    }
    std::memset(destination, 0, capacity);
    loader->CopyTagDataToPointer(destination);
    return true;
  }

  // A 4-byte value; a chunk of another size is skipped.
  VRC_UNCHECKED_CALL bool Int(const char* tag, int32_t* value) {
    int32_t read = 0;
    uint32_t got = 0;
    if (!Chunk(tag, &read, sizeof read, &got) || got != sizeof read) return false;
    *value = read;
    return true;
  }

  // The size at the position, when its data is all there. A size past the
  // end moves the position to the end and gives false.
  VRC_UNCHECKED_CALL bool Size(uint32_t* length) {
    const uint64_t left = Left();
    if (left < 4) {
      ToEnd();
      return false;
    }
    *length = static_cast<uint32_t>(loader->GetSizeDataBlock(false));
    if (uint64_t{*length} + 4 > left) {
      ToEnd();
      return false;
    }
    return true;
  }

  // Passes over the size at the position and length bytes (checked by Size).
  VRC_UNCHECKED_CALL void Skip(uint32_t length) {
    loader->GetSizeDataBlock(true);
    loader->AddBufferPos(static_cast<int>(length));
  }

  VRC_UNCHECKED_CALL uint64_t Left() {
    const char* at = loader->GetBuffer();
    if (!start || !at || at < start) return 0;
    const uint64_t position = static_cast<uint64_t>(at - start);
    return position < size ? size - position : 0;
  }

  VRC_UNCHECKED_CALL bool AtEnd() { return Left() == 0; }

  VRC_UNCHECKED_CALL void ToEnd() {
    const uint64_t left = Left();
    if (left > 0) loader->AddBufferPos(static_cast<int>(left));
  }

 private:
  Loader* loader;
  const char* start;
  uint64_t size;
};
