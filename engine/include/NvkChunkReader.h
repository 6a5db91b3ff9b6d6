// Bounded chunk reading over an NvkFileLoader: the one place where the rule
// of every reader is kept. A chunk larger than its destination is passed over
// whole (Skipped) and the destination keeps its value; a chunk whose size or data runs
// past the end of the data is cut off: nothing is copied and the position goes
// to the end, so every later read answers Missing. Sizes and skips are 64-bit
// and clamped to the data, so a stored size of 2 GiB or more never moves the
// position backwards.
//
//   NvkChunkReader reader(loader);
//   int32_t count = 0;
//   if (reader.Value("CHLC", count) != NvkChunkRead::Copied) return false;
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "NvkFileLoader.h"

// What one read did.
enum class NvkChunkRead {
  Copied,     // the data is in the destination
  Missing,    // the next chunk has another tag (or there is none); nothing consumed
  Skipped,    // passed over: larger than its destination (which keeps its value), or by Skip
  CutOff,     // the data ends inside the chunk: the position is at the end
};

// The reading rule over any loader with the file loader's operations; the
// engine also uses it over a loader channel of its own.
template <typename Loader>
class NvkBasicChunkReader {
 public:
  // Reads from the loader's position on; the loader keeps its data meanwhile.
  explicit NvkBasicChunkReader(Loader& loader) : loader(loader) {}

  // A bare tag: true (and consumed) when the next 4 bytes are tag.
  bool Tag(const char* tag) { return loader.GetInfoIfTag(tag); }

  // A chunk of at most sizeof value bytes, copied into value.
  template <typename T>
  NvkChunkRead Value(const char* tag, T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "chunk data is copied bytewise");
    return Tagged(tag, [&] { return Copy(&value, sizeof value); });
  }

  // A size and its data without tag, at most sizeof value bytes.
  template <typename T>
  NvkChunkRead Untagged(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "chunk data is copied bytewise");
    return Copy(&value, sizeof value);
  }

  // A text chunk of at most capacity bytes (its NUL counted), copied into
  // field and ended there even when the data holds no NUL.
  NvkChunkRead Text(const char* tag, char* field, uint32_t capacity) {
    std::vector<char> bytes;
    const NvkChunkRead read = Block(tag, bytes, capacity);
    if (read != NvkChunkRead::Copied || capacity == 0) return read;
    size_t length = 0;
    while (length < bytes.size() && length + 1 < capacity && bytes[length]) ++length;
    for (size_t i = 0; i < length; ++i) field[i] = bytes[i];
    field[length] = '\0';
    return read;
  }

  // A text chunk of at most capacity bytes, up to its first NUL.
  NvkChunkRead Text(const char* tag, std::string& text, uint32_t capacity = UINT32_MAX) {
    std::vector<char> bytes;
    const NvkChunkRead read = Block(tag, bytes, capacity);
    // An empty chunk leaves bytes without storage: its data() may be null.
    if (read == NvkChunkRead::Copied) text.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), '\0'));
    return read;
  }

  // A chunk of any size up to capacity bytes; data holds exactly its bytes.
  NvkChunkRead Block(const char* tag, std::vector<char>& data, uint32_t capacity = UINT32_MAX) {
    return Tagged(tag, [&] {
      uint32_t size = 0;
      if (const NvkChunkRead sized = Peek(size); sized != NvkChunkRead::Copied) return sized;
      if (size > capacity) return PassOver(size);
      std::vector<char> bytes(size + 1);  // never empty: the copy needs a destination
      const NvkChunkRead read = Copy(bytes.data(), size);
      if (read == NvkChunkRead::Copied) data.assign(bytes.begin(), bytes.end() - 1);
      return read;
    });
  }

  // A chunk passed over whatever its size.
  NvkChunkRead Skip(const char* tag) {
    return Tagged(tag, [&] {
      uint32_t size = 0;
      const NvkChunkRead sized = Peek(size);
      return sized == NvkChunkRead::Copied ? PassOver(size) : sized;
    });
  }

  // Moves to the next chunk tagged tag further on (ready for Untagged); a
  // search that would not move forward finds nothing and moves nothing.
  bool Seek(const char* tag) {
    const uint64_t before = Position();
    if (!loader.GotoTag(tag, 0)) return false;
    if (Position() > before) return true;
    MoveTo(before);
    return false;
  }

  // Moves to the next chunk tagged tag within the current record (ready for
  // Untagged), passing over the chunks before it. The search ends, moving
  // nothing, at a chunk tagged with one of stops (where the next record
  // begins), at a chunk cut off by the end of the data, or at the end.
  bool SeekWithin(const char* tag, std::initializer_list<const char*> stops) {
    const uint64_t before = Position();
    while (Left() >= 4) {
      char next[5] = {};
      std::memcpy(next, loader.GetBuffer(), 4);
      if (std::memcmp(next, tag, 4) == 0) return loader.GetInfoIfTag(tag);
      bool stop = false;
      for (const char* s : stops) stop = stop || std::memcmp(next, s, 4) == 0;
      // Every chunk passed over moves the position on by at least 8 bytes.
      if (stop || Skip(next) != NvkChunkRead::Skipped) break;
    }
    MoveTo(before);
    return false;
  }

  // Bytes from the position to the end of the data.
  uint64_t Left() {
    const int size = loader.GetBufferSize();
    const uint64_t at = Position();
    return size > 0 && at < static_cast<uint64_t>(size) ? static_cast<uint64_t>(size) - at : 0;
  }
  bool AtEnd() { return Left() == 0; }

 private:
  template <typename Read>
  NvkChunkRead Tagged(const char* tag, Read read) {
    return loader.GetInfoIfTag(tag) ? read() : NvkChunkRead::Missing;
  }

  // The size at the position, when it and its data are all there.
  NvkChunkRead Peek(uint32_t& size) {
    const uint64_t left = Left();
    if (left < 4) return CutOff();
    size = static_cast<uint32_t>(loader.GetSizeDataBlock(false));
    return uint64_t{size} + 4 > left ? CutOff() : NvkChunkRead::Copied;
  }

  // The size at the position and its data: copied into destination when it
  // holds at most capacity bytes, else passed over.
  NvkChunkRead Copy(void* destination, uint64_t capacity) {
    uint32_t size = 0;
    if (const NvkChunkRead sized = Peek(size); sized != NvkChunkRead::Copied) return sized;
    if (size > capacity) return PassOver(size);
    const uint64_t before = Position();
    loader.CopyTagDataToPointer(destination);
    // A loader that refused the copy moved nothing.
    return Position() == before + 4 + size ? NvkChunkRead::Copied : CutOff();
  }

  // Passes over the size at the position and its data (checked by Peek).
  NvkChunkRead PassOver(uint32_t size) {
    loader.GetSizeDataBlock(true);
    Advance(size);
    return NvkChunkRead::Skipped;
  }

  NvkChunkRead CutOff() {
    Advance(Left());
    return NvkChunkRead::CutOff;
  }

  // The loader tells its position only as a pointer into its data.
  uint64_t Position() {
    const char* at = loader.GetBuffer();
    if (!at) return 0;
    loader.ResetPosition();
    const char* start = loader.GetBuffer();
    const int64_t offset = start && at >= start ? at - start : 0;
    loader.AddBufferPos(static_cast<int>(offset > INT_MAX ? INT_MAX : offset));
    return static_cast<uint64_t>(offset);
  }

  void MoveTo(uint64_t offset) {
    loader.ResetPosition();
    Advance(offset);
  }

  // Never past the end, never backwards: the loader takes an int.
  void Advance(uint64_t count) {
    const uint64_t left = Left();
    loader.AddBufferPos(static_cast<int>(count < left ? count : left));
  }

  Loader& loader;
};

// The reader every engine reader and channel plug-in uses over its loader.
class NvkChunkReader : public NvkBasicChunkReader<NvkFileLoader> {
 public:
  explicit NvkChunkReader(NvkFileLoader& loader) : NvkBasicChunkReader<NvkFileLoader>(loader) {}
};
