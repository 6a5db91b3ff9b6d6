#include "ItemUnpack.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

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
  // Small items need no more than their own size.
  const size_t inSize = static_cast<size_t>(std::min<uint64_t>(packed, kUnpackPieceSize));
  const size_t outSize = std::clamp<size_t>(unpacked, 1, kUnpackPieceSize);
  const std::unique_ptr<inflate_state> state(new (std::nothrow) inflate_state);
  const std::unique_ptr<uint8_t[]> in(new (std::nothrow) uint8_t[inSize]);
  const std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[outSize]);
  if (!state || !in || !out) return Damaged(error, "out of memory");
  inflate_state& zs = *state;
  isal_inflate_init(&zs);
  zs.crc_flag = ISAL_ZLIB;  // header and Adler-32 checked

  uint64_t left = packed;  // stream bytes not yet read
  uint64_t produced = 0;
  for (;;) {
    if (zs.avail_in == 0 && left > 0) {
      const size_t got = source(in.get(), static_cast<size_t>(std::min<uint64_t>(left, inSize)));
      if (got == 0) return Damaged(error, "packed item is cut short");
      left -= got;
      zs.next_in = in.get();
      zs.avail_in = static_cast<uint32_t>(got);
    }
    const uint32_t inBefore = zs.avail_in;
    zs.next_out = out.get();
    zs.avail_out = static_cast<uint32_t>(outSize);
    // Errors are negative; a stream that asks for a preset dictionary is
    // none the packer makes.
    const int result = isal_inflate(&zs);
    if (result < 0 || result == ISAL_NEED_DICT) return Damaged(error, "packed item is no sound zlib stream");
    const size_t have = outSize - zs.avail_out;
    // Nothing beyond the announced size reaches the sink: that size is what
    // the caller made room for.
    if (have > unpacked - produced) return Damaged(error, "packed item holds more bytes than announced");
    if (have > 0 && !sink(out.get(), have)) return UnpackOutcome::SinkFailed;
    produced += have;
    if (zs.block_state == ISAL_BLOCK_FINISH) {
      if (produced != unpacked) return Damaged(error, "packed item holds fewer bytes than announced");
      return UnpackOutcome::Done;
    }
    // All input taken and no more output coming, yet no end: the stream is
    // cut. A call that neither takes nor gives anything would repeat forever.
    if (zs.avail_out > 0 && zs.avail_in == 0 && left == 0) return Damaged(error, "packed item is cut short");
    if (have == 0 && zs.avail_in == inBefore && zs.avail_in > 0)
      return Damaged(error, "packed item is no sound zlib stream");
  }
}

UnpackOutcome InflateWhole(const uint8_t* packed, size_t packedSize, uint8_t* out, uint32_t unpacked,
                           std::string& error) {
  if (packed == nullptr || packedSize == 0) return Damaged(error, "packed item is no sound zlib stream");
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) return Damaged(error, "out of memory");
  // Without a count to return, libdeflate insists on exactly unpacked bytes
  // and checks the Adler-32.
  uint8_t none = 0;
  const libdeflate_result result =
      libdeflate_zlib_decompress(inflater, packed, packedSize, unpacked > 0 ? out : &none, unpacked, nullptr);
  libdeflate_free_decompressor(inflater);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      return UnpackOutcome::Done;
    case LIBDEFLATE_SHORT_OUTPUT:
      return Damaged(error, "packed item holds fewer bytes than announced");
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return Damaged(error, "packed item holds more bytes than announced");
    default:
      return Damaged(error, "packed item is no sound zlib stream");
  }
}

uint8_t* ScratchBuffer::Get(size_t size) {
  if (size <= capacity_ && data_ != nullptr) return static_cast<uint8_t*>(data_);
  Release();
  // Whole large pages, so that the last one is not cut.
  constexpr size_t kLargePage = size_t{2} << 20;
  const size_t capacity = (std::max<size_t>(size, 1) + kLargePage - 1) & ~(kLargePage - 1);
  void* data = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return nullptr;
  madvise(data, capacity, MADV_HUGEPAGE);
  data_ = data;
  capacity_ = capacity;
  return static_cast<uint8_t*>(data_);
}

void ScratchBuffer::Release() {
  if (data_ != nullptr) munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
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
