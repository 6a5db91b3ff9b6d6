// Packed bundle items: a zlib stream followed by the unpacked size (u32 LE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// zlib cannot shrink data by more than about 1032:1; an announced size beyond
// this ratio is a damaged item, not a reason to allocate.
inline constexpr uint64_t kMaxUnpackRatio = 1040;

// The size of the piece that streamed inflation fills before handing it on:
// large enough that a write per piece costs little, small enough to stay in
// the cache and keep memory use independent of the item's size.
inline constexpr size_t kUnpackPieceSize = 256u << 10;

// False, with a reason in error, when an item whose zlib stream has packed
// bytes could not hold unpacked bytes.
bool BelievableUnpackedSize(uint64_t packed, uint64_t unpacked, std::string& error);

// Fills out with up to count bytes of the packed stream, in order; answers
// how many (0: nothing more can be read).
using UnpackSource = std::function<size_t(uint8_t* out, size_t count)>;
// Takes the next inflated piece; false stops the inflation.
using UnpackSink = std::function<bool(const uint8_t* bytes, size_t size)>;

enum class UnpackOutcome {
  Done,        // exactly unpacked bytes went to the sink, and the stream ended
  Damaged,     // the stream is unsound, cut short, or holds more or fewer bytes; error says which
  SinkFailed,  // the sink refused a piece
};

// Inflates a zlib stream of packed bytes from source into sink, piece by
// piece through one buffer of at most kUnpackPieceSize bytes (ISA-L's
// inflater: the same format, half again as fast as zlib's). The sink never
// receives more than unpacked bytes in all, whatever the stream holds.
UnpackOutcome InflateStream(uint64_t packed, uint32_t unpacked, const UnpackSource& source, const UnpackSink& sink,
                            std::string& error);

// Packed items of at most this many bytes, packed and unpacked, are inflated
// whole into memory the caller reuses (libdeflate, faster than any streaming
// inflater at hand); larger ones are streamed.
inline constexpr uint32_t kWholeUnpackLimit = 8u << 20;

// Inflates a whole zlib stream of packed bytes (bytes after its end are
// ignored, as the stream does) into out, which takes exactly unpacked bytes.
// Damaged, with a reason in error, when the stream is unsound or cut short,
// or yields fewer or more bytes; out then holds no meaning.
UnpackOutcome InflateWhole(const uint8_t* packed, size_t packedSize, uint8_t* out, uint32_t unpacked,
                           std::string& error);

// Memory reused from item to item: pages touched once stay with the process
// instead of being mapped anew for every item, which costs more than the
// inflating on some machines. Large pages are asked for.
class ScratchBuffer {
 public:
  ScratchBuffer() = default;
  ~ScratchBuffer() { Release(); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  // At least size bytes (their content undefined), or nullptr when the
  // memory cannot be had. Earlier pointers are invalid after a call.
  uint8_t* Get(size_t size);
  void Release();

 private:
  void* data_ = nullptr;
  size_t capacity_ = 0;
};

// Inflates a packed item into out. False, with a reason in error and out
// empty, when the item is shorter than its size field, announces an
// unbelievable size, is no sound zlib stream, or yields fewer or more bytes
// than it announces.
bool UnpackItem(const uint8_t* item, size_t size, std::vector<uint8_t>& out, std::string& error);
