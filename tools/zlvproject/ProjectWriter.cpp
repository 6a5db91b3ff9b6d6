#include "ProjectWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace zlvproject {

namespace {

class ChunkOut {
 public:
  void Tag(const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }
  void U32(uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  void Data(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  // Size, then data; no tag.
  void Untagged(const void* data, size_t size) {
    U32(Size(size));
    Data(data, size);
  }
  void Chunk(const char* tag, const void* data, size_t size) {
    Tag(tag);
    Untagged(data, size);
  }
  void Int(const char* tag, int32_t value) {
    const uint32_t stored = static_cast<uint32_t>(value);
    Tag(tag);
    U32(4);
    U32(stored);
  }
  // Texts are stored with their terminating NUL.
  void Text(const char* tag, const std::string& text) { Chunk(tag, text.c_str(), text.size() + 1); }

  std::vector<uint8_t> bytes;

 private:
  static uint32_t Size(size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) throw WriteError("a chunk of more than 4 GiB");
    return static_cast<uint32_t>(size);
  }
};

void CheckModuleSize(const CarriedModule& module) {
  if (module.bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw WriteError("carried module too large: " + module.name);
}

}  // namespace

std::optional<TypeId> ParseTypeId(const std::string& input) {
  std::string text = input;
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    return std::nullopt;
  std::string hex;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) continue;
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    hex += text[i];
  }
  auto byteAt = [&](size_t i) { return static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)); };
  // Text order: Data1 (4 bytes), Data2 (2), Data3 (2), Data4 (8); the first
  // three fields are stored little-endian.
  TypeId id{};
  for (int i = 0; i < 4; ++i) id[i] = byteAt(3 - i);
  id[4] = byteAt(5);
  id[5] = byteAt(4);
  id[6] = byteAt(7);
  id[7] = byteAt(6);
  for (int i = 8; i < 16; ++i) id[i] = byteAt(i);
  return id;
}

std::string TypeIdText(const TypeId& id) {
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id[3],
                id[2], id[1], id[0], id[5], id[4], id[7], id[6], id[8], id[9], id[10], id[11], id[12], id[13], id[14],
                id[15]);
  return text;
}

int32_t ModuleChecksum(const std::vector<uint8_t>& bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // crc32 takes at most a uInt at a time.
  size_t done = 0;
  while (done < bytes.size()) {
    const size_t step = std::min<size_t>(bytes.size() - done, 1u << 30);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(step));
    done += step;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(crc));
}

std::vector<uint8_t> WriteProject(const Project& project) {
  ChunkOut out;
  out.Int("ZSPT", project.header);
  if (project.startGroup) out.Text("ZSGR", *project.startGroup);
  if (project.engineVersion) out.Int("ZTSV", *project.engineVersion);

  if (project.types) {
    out.Int("ZDDC", static_cast<int32_t>(project.types->size()));
    for (const TypeEntry& entry : *project.types) {
      if (entry.empty) {
        out.Tag("ZFDB");
        continue;
      }
      out.Chunk("ZNDB", entry.type.data(), entry.type.size());
      // The version triple and the checksum are untagged values.
      out.U32(12);
      for (int32_t number : entry.version) out.U32(static_cast<uint32_t>(number));
      const uint32_t checksum = static_cast<uint32_t>(entry.checksum);
      out.U32(4);
      out.U32(checksum);
      if (entry.module) {
        CheckModuleSize(*entry.module);
        out.Text("ZCAN", entry.module->name);
        out.Int("ZCAS", static_cast<int32_t>(entry.module->bytes.size()));
        out.Chunk("ZCAF", entry.module->bytes.data(), entry.module->bytes.size());
      }
    }
  }

  if (project.extraModules) {
    out.Int("ZDGC", static_cast<int32_t>(project.extraModules->size()));
    for (const ExtraModuleEntry& entry : *project.extraModules) {
      if (entry.empty) {
        out.Tag("ZDFF");
        continue;
      }
      if (entry.fileName) out.Text("ZDDF", *entry.fileName);
      if (entry.checksum) out.Int("ZCRC", *entry.checksum);
      if (entry.module) {
        CheckModuleSize(*entry.module);
        out.Text("ZDLN", entry.module->name);
        out.Int("ZDLS", static_cast<int32_t>(entry.module->bytes.size()));
        out.Chunk("ZDLF", entry.module->bytes.data(), entry.module->bytes.size());
      }
    }
  }
  return out.bytes;
}

std::vector<uint8_t> WrapZlib(const std::vector<uint8_t>& data) {
  if (data.size() > std::numeric_limits<uint32_t>::max() / 2) throw WriteError("data too large to wrap");
  uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw WriteError("zlib could not pack the data");
  packed.resize(packedSize);

  ChunkOut out;
  const TypeId translator = *ParseTypeId(kZlibTranslator);
  out.Chunk("NRKF", translator.data(), translator.size());
  out.Tag("ZIOS");
  out.U32(4);
  out.U32(static_cast<uint32_t>(data.size()));
  out.Tag("ZINS");
  out.U32(4);
  out.U32(static_cast<uint32_t>(packed.size()));
  out.Chunk("ZICB", packed.data(), packed.size());
  return out.bytes;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) throw WriteError("cannot read " + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WriteError("cannot read " + path);
  try {
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {  // the stream buffer's own text names no file
    throw WriteError("cannot read " + path);
  }
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw WriteError("cannot write " + path);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw WriteError("cannot write " + path);
}

}  // namespace zlvproject
