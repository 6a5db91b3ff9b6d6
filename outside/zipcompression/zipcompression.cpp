// The zlib translator. Its payload after the "NRKF" chunk:
//   "ZIOS" size 4: unpacked size (u32)
//   "ZINS" size 4: packed size (u32)
//   "ZICB" packed size: the zlib stream
#include <libdeflate.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "ChannelModule.h"
#include "NvkChunkReader.h"
#include "NvkFileLoader.h"
#include "Vrc_FileConvert.h"

namespace {

// {1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A}
constexpr GUID kZipCompressionChannelType = {0x1ACF8EA1, 0x8EEE, 0xC778,
                                             {0x77, 0x45, 0xD2, 0xC5, 0xA1, 0x96, 0xBB, 0x7A}};

// Limits on "ZIOS": deflate's best ratio (about 1032:1) with room for a tiny
// stream, and the engine's cap on what unwrapping may produce.
constexpr uint64_t kMaxRatio = 1032;
constexpr uint64_t kSmallStreamAllowance = 1024;

// Fresh memory is filled page by page as it is first written; for a large
// result, 2 MiB pages cost a small part of the faults of 4 KiB ones.
void PreferLargePages(char* data, size_t size) {
  constexpr uintptr_t kLarge = uintptr_t{2} << 20;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kLarge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// A chunk that holds exactly one u32; false when missing or of another size.
bool ReadU32Chunk(NvkChunkReader& reader, const char* tag, uint32_t& value) {
  std::vector<char> data;
  if (reader.Block(tag, data, 4) != NvkChunkRead::Copied || data.size() != 4) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(data.data());
  value = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
          static_cast<uint32_t>(b[3]) << 24;
  return true;
}

class Vrc_ZipCompression : public Vrc_FileConvert {
 public:
  bool ConvertToOriginal(NvkFileLoader* loader) override {
    if (!loader) return false;
    const char* start = loader->GetBuffer();
    const char* failure = Unpack(loader);
    if (!failure) return true;
    // Back to where the call found the loader; its data is untouched.
    if (start) loader->AddBufferPos(static_cast<int>(start - loader->GetBuffer()));
    if (engine) engine->error("Vrc_ZipCompression::ConvertToOriginal:", failure);
    return false;
  }

 private:
  // NULL on success, else what is wrong.
  static const char* Unpack(NvkFileLoader* loader) {
    NvkChunkReader reader(*loader);
    uint32_t unpacked = 0, packed = 0;
    if (!ReadU32Chunk(reader, "ZIOS", unpacked)) return "no unpacked size (ZIOS)";
    if (!ReadU32Chunk(reader, "ZINS", packed)) return "no packed size (ZINS)";
    if (unpacked > packed * kMaxRatio + kSmallStreamAllowance) return "the unpacked size (ZIOS) is not believable";
    if (unpacked > EngineInterfaceExt::kMaxUnwrappedSize)
      return "the unpacked size (ZIOS) exceeds kMaxUnwrappedSize (64 MiB); refused before unpacking";
    // The stream is inflated where the loader holds it; the loader keeps that
    // data until the result replaces it.
    if (!reader.Tag("ZICB")) return "no packed data (ZICB) of the packed size";
    const uint64_t left = reader.Left();
    const uint64_t stored = left >= 4 ? loader->GetSizeDataBlock(false) : 0;
    if (left < 4 || stored + 4 > left) return "the packed data (ZICB) is cut off";
    if (stored != packed) return "no packed data (ZICB) of the packed size";
    const char* stream = loader->GetBuffer() + 4;

    char* out = new (std::nothrow) char[unpacked > 0 ? unpacked : 1];
    if (!out) return "out of memory";
    PreferLargePages(out, unpacked);
    // libdeflate inflates the same format about twice as fast as zlib; it
    // checks the Adler-32 and the exact unpacked size as uncompress does.
    libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
    if (!inflater) {
      delete[] out;
      return "out of memory";
    }
    const libdeflate_result result = libdeflate_zlib_decompress(inflater, stream, packed, out, unpacked, nullptr);
    libdeflate_free_decompressor(inflater);
    if (result != LIBDEFLATE_SUCCESS) {
      delete[] out;
      if (result == LIBDEFLATE_SHORT_OUTPUT || result == LIBDEFLATE_INSUFFICIENT_SPACE)
        return "the data does not unpack to its unpacked size (ZIOS)";
      return "damaged zlib stream";
    }
    loader->SetBuffer(out, static_cast<int>(unpacked), true);
    return nullptr;
  }
};

}  // namespace

ZELVO_CHANNEL_MODULE(Vrc_ZipCompression, "Zip Compression",
                     kZipCompressionChannelType, kFileConvertChannelType)
