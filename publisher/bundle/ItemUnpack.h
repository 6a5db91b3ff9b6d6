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
// piece through one buffer of at most kUnpackPieceSize bytes. The sink never
// receives more than unpacked bytes in all, whatever the stream holds.
UnpackOutcome InflateStream(uint64_t packed, uint32_t unpacked, const UnpackSource& source, const UnpackSink& sink,
                            std::string& error);

// Inflates a packed item into out. False, with a reason in error and out
// empty, when the item is shorter than its size field, announces an
// unbelievable size, is no sound zlib stream, or yields fewer or more bytes
// than it announces.
bool UnpackItem(const uint8_t* item, size_t size, std::vector<uint8_t>& out, std::string& error);
