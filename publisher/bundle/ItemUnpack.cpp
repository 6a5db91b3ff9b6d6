#include "ItemUnpack.h"

#include <zlib.h>

#include <new>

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
  // A zlib stream of some bytes can only describe so much output (plus a
  // little for the stream's own header and an empty input).
  if (uint64_t{unpacked} > uint64_t{packed} * kMaxUnpackRatio + 64) {
    error = "packed item announces an impossible size";
    return false;
  }
  try {
    out.resize(unpacked);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  uLongf produced = unpacked;
  // uncompress wants a non-NULL destination even for an empty result.
  Bytef spare = 0;
  Bytef* dest = unpacked > 0 ? out.data() : &spare;
  const int result = uncompress(dest, &produced, item, static_cast<uLong>(packed));
  if (result != Z_OK) {
    error = result == Z_BUF_ERROR && packed > 0 ? "packed item is cut short or larger than announced"
                                                : "packed item is no sound zlib stream";
    out.clear();
    return false;
  }
  if (produced != unpacked) {
    error = "packed item holds fewer bytes than announced";
    out.clear();
    return false;
  }
  return true;
}
