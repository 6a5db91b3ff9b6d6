// An engine interface whose channel creation loads the file channels' modules
// from the install folder, and helpers that write chunked data as bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Vrc_DirectoryChannel.h"
#include "Vrc_FileConvert.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"
#include "zelvo_test/hex_bytes.h"

using Bytes = std::vector<uint8_t>;

// {1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A} in Windows order.
inline const Bytes kZipIdBytes = zelvo_test::Hex("A18ECF1A EE8E 78C7 7745D2C5A196BB7A");
inline constexpr GUID kZipType = {0x1ACF8EA1, 0x8EEE, 0xC778, {0x77, 0x45, 0xD2, 0xC5, 0xA1, 0x96, 0xBB, 0x7A}};

inline constexpr const char* kZipModule = "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll";
inline constexpr const char* kConvertModule = "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll";

struct ModuleFile {
  GUID type;
  const char* file;
};
inline const ModuleFile kModuleFiles[] = {
    {kFileLoaderChannelType, "fileloader.dll"}, {kFileSaverChannelType, "FileSaver.dll"},
    {kDirectoryChannelType, "Directory.dll"},   {kFileConvertChannelType, kConvertModule},
    {kZipType, kZipModule},
};

inline std::string ModulePath(const char* file) {
  return win32::ToWindowsPath(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file);
}

// Creates channels as the engine does: the module's InitDLL with globalEngine
// and globalDllInstance set. Modules named in missing are treated as absent.
class ModuleEngine : public EngineInterface {
 public:
  explicit ModuleEngine(std::set<std::string> missingModules = {}) : missing(std::move(missingModules)) {}
  ~ModuleEngine() override {
    for (auto it = modules.rbegin(); it != modules.rend(); ++it) FreeLibrary(*it);
  }

  using EngineInterface::InitChannelFromType;
  Nvk_Channel* InitChannelFromType(GUID type, Nvk_ChannelGroup*, bool) override {
    ++requests;
    for (const ModuleFile& module : kModuleFiles)
      if (module.type == type && !missing.count(module.file)) return Create(module.file);
    return nullptr;
  }

  Nvk_Channel* Create(const char* file) {
    HMODULE handle = LoadLibraryA(ModulePath(file).c_str());
    if (!handle) return nullptr;
    modules.push_back(handle);
    auto init = reinterpret_cast<InitDLLFunc>(GetProcAddress(handle, "InitDLL"));
    if (!init) return nullptr;
    globalEngine = this;
    globalDllInstance = handle;
    return static_cast<Nvk_Channel*>(init());
  }

  int requests = 0;

 private:
  std::set<std::string> missing;
  std::vector<HMODULE> modules;
};

// ---- writing chunked data ----------------------------------------------------

using zelvo_test::Hex;

inline void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

inline Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

inline Bytes Tag(const char* tag) { return Bytes(tag, tag + 4); }

inline Bytes Chunk(const char* tag, const Bytes& data) {
  Bytes out = Tag(tag);
  Append(out, U32(static_cast<uint32_t>(data.size())));
  Append(out, data);
  return out;
}

// The zlib translator's wrapping of payload; sizes may be overridden.
struct ZipWrap {
  Bytes id = kZipIdBytes;
  int64_t unpacked = -1;  // -1: the payload's size
  int64_t packed = -1;    // -1: the stream's size
};

// The zlib translator's wrapping of a zlib stream that unpacks to unpacked bytes.
inline Bytes WrapStream(const Bytes& stream, uint64_t unpacked, const ZipWrap& how = {}) {
  Bytes out = Chunk("NRKF", how.id);
  Append(out, Chunk("ZIOS", U32(static_cast<uint32_t>(how.unpacked < 0 ? unpacked : how.unpacked))));
  Append(out, Chunk("ZINS", U32(static_cast<uint32_t>(how.packed < 0 ? stream.size() : how.packed))));
  Append(out, Chunk("ZICB", stream));
  return out;
}

inline Bytes Wrap(const Bytes& payload, const ZipWrap& how = {}) {
  uLongf length = compressBound(payload.size());
  Bytes stream(length);
  compress(stream.data(), &length, payload.data(), payload.size());
  stream.resize(length);
  return WrapStream(stream, payload.size(), how);
}

// A zlib stream of mebibytes MiB of zeros, made in milliseconds: one MiB is
// compressed and repeated. Each piece ends in a full flush, so the pieces are
// byte-aligned and independent; the Adler-32 of the whole is combined.
inline Bytes ZeroStream(uint32_t mebibytes) {
  static const Bytes zeros(1u << 20);
  z_stream s{};
  deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 8, Z_RLE);
  auto run = [&](int flush) {
    Bytes out(compressBound(zeros.size()) + 64);
    s.next_in = const_cast<Bytef*>(zeros.data());
    s.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, flush);
    out.resize(out.size() - s.avail_out);
    return out;
  };
  Bytes out = run(Z_FULL_FLUSH);  // the zlib header and the first MiB
  const Bytes piece = run(Z_FULL_FLUSH);
  const Bytes tail = run(Z_FINISH);  // the last block and an Adler-32 that is replaced
  deflateEnd(&s);
  for (uint32_t i = 1; i < mebibytes; ++i) Append(out, piece);
  out.insert(out.end(), tail.begin(), tail.end() - 4);
  const uLong one = adler32(1, zeros.data(), static_cast<uInt>(zeros.size()));
  uLong sum = one;
  for (uint32_t i = 1; i < mebibytes; ++i) sum = adler32_combine(sum, one, static_cast<z_off_t>(zeros.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(sum >> shift));
  return out;
}

// A new[] copy, for SetBuffer with take-over.
inline char* Owned(const Bytes& bytes) {
  char* copy = new char[bytes.empty() ? 1 : bytes.size()];
  if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
  return copy;
}

inline Bytes Held(const char* data, int size) {
  return size > 0 && data ? Bytes(data, data + size) : Bytes();
}
