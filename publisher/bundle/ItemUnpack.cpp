#include "ItemUnpack.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Ends the stream on every way out.
struct Inflater {
  z_stream stream{};
  bool ready = false;
  Inflater() { ready = inflateInit(&stream) == Z_OK; }
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

UnpackOutcome Damaged(std::string& error, const char* reason) {
  error = reason;
  return UnpackOutcome::Damaged;
}

}  // namespace

bool BelievableUnpackedSize(uint64_t packed, uint64_t unpacked, std::string& error) {
  // A zlib stream of some bytes can only describe so much output (plus a
  // little for the stream's own header and an empty input).
  if (unpacked > packed * kMaxUnpackRatio + 64) {
    error = "packed item announces an impossible size";
    return false;
  }
  return true;
}

UnpackOutcome InflateStream(uint64_t packed, uint32_t unpacked, const UnpackSource& source, const UnpackSink& sink,
                            std::string& error) {
  if (packed == 0) return Damaged(error, "packed item is no sound zlib stream");
  Inflater inflater;
  // Small items need no more than their own size.
  const size_t inSize = static_cast<size_t>(std::min<uint64_t>(packed, kUnpackPieceSize));
  const size_t outSize = std::clamp<size_t>(unpacked, 1, kUnpackPieceSize);
  const std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[inSize]);
  const std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[outSize]);
  if (!inflater.ready || !in || !out) return Damaged(error, "out of memory");
  z_stream& zs = inflater.stream;

  uint64_t left = packed;  // stream bytes not yet read
  uint64_t produced = 0;
  for (;;) {
    if (zs.avail_in == 0 && left > 0) {
      const size_t got = source(in.get(), static_cast<size_t>(std::min<uint64_t>(left, inSize)));
      if (got == 0) return Damaged(error, "packed item is cut short");
      left -= got;
      zs.next_in = in.get();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = out.get();
    zs.avail_out = static_cast<uInt>(outSize);
    const int result = inflate(&zs, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
      return Damaged(error, "packed item is no sound zlib stream");
    const size_t have = outSize - zs.avail_out;
    // Nothing beyond the announced size reaches the sink: that size is what
    // the caller made room for.
    if (have > unpacked - produced) return Damaged(error, "packed item holds more bytes than announced");
    if (have > 0 && !sink(out.get(), have)) return UnpackOutcome::SinkFailed;
    produced += have;
    if (result == Z_STREAM_END) {
      if (produced != unpacked) return Damaged(error, "packed item holds fewer bytes than announced");
      return UnpackOutcome::Done;
    }
    // All input taken and all output given, yet no end: the stream is cut.
    if (zs.avail_out > 0 && zs.avail_in == 0 && left == 0) return Damaged(error, "packed item is cut short");
  }
}

bool UnpackItem(const uint8_t* item, size_t size, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (item == nullptr || size < 4) {
    error = "packed item too short";
    return false;
  }
  const size_t packed = size - 4;
  const uint8_t* tail = item + packed;
  const uint32_t unpacked = static_cast<uint32_t>(tail[0]) | static_cast<uint32_t>(tail[1]) << 8 |
                            static_cast<uint32_t>(tail[2]) << 16 | static_cast<uint32_t>(tail[3]) << 24;
  if (!BelievableUnpackedSize(packed, unpacked, error)) return false;
  try {
    out.reserve(unpacked);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  size_t at = 0;
  const UnpackSource source = [&](uint8_t* to, size_t count) {
    const size_t n = std::min(count, packed - at);
    std::memcpy(to, item + at, n);
    at += n;
    return n;
  };
  const UnpackSink sink = [&](const uint8_t* bytes, size_t n) {
    out.insert(out.end(), bytes, bytes + n);
    return true;
  };
  if (InflateStream(packed, unpacked, source, sink, error) != UnpackOutcome::Done) {
    out.clear();
    return false;
  }
  return true;
}
