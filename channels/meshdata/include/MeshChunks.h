// The stored form of mesh data: the chunks VRCO, VRFL, VPDA, VNDA, VTDA, VTOP,
// VTDA, VTOP, VCDA, POCO, PODA, POTY, POTM in this order (tag, 32-bit size,
// little-endian data).
//
// The writer writes nothing the reader cannot read back: the arrays follow
// the format in VRFL (texture set 1 only together with set 0), and each holds
// vertex count (PODA: index count) records, zeros where the array is shorter.
//
// The reader works over any chunk reader with the engine reader's rule
// (Value, Block and Left; an oversized chunk is passed over and its
// destination keeps its value). Before allocating it checks the counts
// against the data that is left, in 64-bit arithmetic.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "MeshData.h"

namespace zelvo::meshdata {

// The largest vertex count taken from a stored mesh.
inline constexpr uint32_t kMaxStoredVertices = 1u << 24;

struct MeshLoadResult {
  bool ok = true;
  // The message to report, or null.
  const char* message = nullptr;
  // A vertex count other than 0 was loaded: the buffers are to be built.
  bool hasVertices = false;
};

namespace detail {

// A mandatory chunk that is not there, whole, as the next chunk.
template <typename Read>
bool Missing(Read read) {
  return read == Read::Missing || read == Read::CutOff;
}
template <typename Read>
bool Copied(Read read) {
  return read == Read::Copied;
}

inline uint32_t RecordBytes(uint32_t format) {
  // The smallest record of the arrays the format announces, 0 for none.
  if (format & kFvfColor) return sizeof(VertColor);
  if (format & (kFvfTex1 | kFvfTex2)) return sizeof(VertTUV);
  if (format & (kFvfPosition | kFvfNormal)) return sizeof(VertPos);
  return 0;
}

// Reads the tagged chunk into the array (allocated beforehand) when it fits.
template <typename Reader, typename T>
auto ReadArray(Reader& reader, const char* tag, std::vector<T>& array) {
  std::vector<char> data;
  const auto read = reader.Block(tag, data, uint32_t(array.size() * sizeof(T)));
  if (Copied(read) && !data.empty()) std::memcpy(array.data(), data.data(), data.size());
  return read;
}

template <typename Saver>
void Chunk(Saver& saver, const char* tag, const void* data, uint32_t size) {
  saver.SaveTag(tag);
  saver.SaveBlockSize(size);
  if (size) saver.SaveDataToFile(data, size);
}

// count records of the array, zeros past its end (count x record fits 32 bits).
template <typename Saver, typename T>
void ArrayChunk(Saver& saver, const char* tag, const std::vector<T>& array, uint32_t count) {
  saver.SaveTag(tag);
  saver.SaveBlockSize(uint32_t(count * sizeof(T)));
  const size_t held = std::min<size_t>(array.size(), count);
  if (held) saver.SaveDataToFile(array.data(), uint32_t(held * sizeof(T)));
  static const char zeros[4096] = {};
  for (uint64_t left = (count - held) * sizeof(T); left > 0;) {
    const uint32_t piece = uint32_t(std::min<uint64_t>(left, sizeof zeros));
    saver.SaveDataToFile(zeros, piece);
    left -= piece;
  }
}

}  // namespace detail

template <typename Reader>
MeshLoadResult LoadMeshChunks(MeshData& mesh, Reader& reader) {
  using detail::Missing;
  uint32_t count = mesh.GetVertexCount();
  if (Missing(reader.Value("VRCO", count))) return {true, "Couldn't find VRCO header"};
  uint32_t format = 0;
  if (Missing(reader.Value("VRFL", format))) {
    // A failed load keeps what it read: the count, unless it is refused anyway.
    if (count <= kMaxStoredVertices) mesh.SetStoredVertexCount(count);
    return {false, "Couldn't find VRFL header"};
  }
  const uint32_t record = detail::RecordBytes(format);
  if (count > kMaxStoredVertices || (record && uint64_t(count) * record > reader.Left()))
    return {false, "Vertex count larger than the data"};
  mesh.SetStoredVertexCount(count);

  if (format & kFvfPosition) {
    mesh.SetVertexPositionUse(true);
    mesh.Positions().assign(count, VertPos{});
    if (Missing(detail::ReadArray(reader, "VPDA", mesh.Positions()))) return {false, "Couldn't find VPDA header"};
  }
  // Without vertices the other arrays take no part, but their chunks, which
  // the writer writes for every use flag, are still passed over (and VTOP
  // read): an empty destination copies nothing.
  const bool arrays = count != 0;
  if (format & kFvfNormal) {
    std::vector<VertNormal> none;
    if (arrays) {
      mesh.SetVertexNormalUse(true);
      mesh.Normals().assign(count, VertNormal{});
    }
    detail::ReadArray(reader, "VNDA", arrays ? mesh.Normals() : none);
  }
  // Set 1 is stored only together with set 0 (kFvfTex2).
  for (int set = 0; set < 2; ++set) {
    if (!(format & (set == 0 ? kFvfTex1 | kFvfTex2 : kFvfTex2))) continue;
    std::vector<VertTUV> none;
    if (arrays) {
      mesh.TextureSet(set).clear();
      set == 0 ? mesh.SetVertexTUUse(true) : mesh.SetVertexTU2Use(true);
    }
    detail::ReadArray(reader, "VTDA", arrays ? mesh.TextureSet(set) : none);
    reader.Value("VTOP", mesh.Offset(set));
  }
  if (format & kFvfColor) {
    std::vector<VertColor> none;
    if (arrays) {
      mesh.SetVertexColorUse(true);
      mesh.Colors().assign(count, VertColor{});
    }
    detail::ReadArray(reader, "VCDA", arrays ? mesh.Colors() : none);
  }

  uint32_t indexCount = mesh.GetIndexCount();
  if (Missing(reader.Value("POCO", indexCount))) return {false, "Couldn't find POCO header"};
  if (uint64_t(indexCount) * sizeof(uint16_t) > reader.Left()) return {false, "Index count larger than the data"};
  mesh.SetIndexCount(int(std::min<uint32_t>(indexCount, INT32_MAX)));
  mesh.IndexArray().assign(mesh.GetIndexCount(), 0);
  if (Missing(detail::ReadArray(reader, "PODA", mesh.IndexArray()))) return {false, "Couldn't find PODA header"};
  int32_t type = mesh.GetPolygonType();
  if (Missing(reader.Value("POTY", type))) return {false, "Couldn't find POTY header"};
  mesh.SetPolygonType(type);
  int32_t mapping[2] = {mesh.MappingType(0), mesh.MappingType(1)};
  if (detail::Copied(reader.Value("POTM", mapping))) {
    mesh.MappingType(0) = mapping[0];
    mesh.MappingType(1) = mapping[1];
  }
  return {true, nullptr, count != 0};
}

// False, with nothing written, when an array chunk would not fit a 32-bit size.
template <typename Saver>
bool SaveMeshChunks(MeshData& mesh, Saver& saver) {
  mesh.ComputeVertexFormat();
  const uint32_t format = mesh.GetFVFlags(), count = mesh.GetVertexCount();
  if (uint64_t(count) * sizeof(VertPos) > UINT32_MAX || uint64_t(mesh.GetIndexCount()) * 2 > UINT32_MAX) return false;
  detail::Chunk(saver, "VRCO", &count, 4);
  detail::Chunk(saver, "VRFL", &format, 4);
  if (format & kFvfPosition) detail::ArrayChunk(saver, "VPDA", mesh.Positions(), count);
  if (format & kFvfNormal) detail::ArrayChunk(saver, "VNDA", mesh.Normals(), count);
  for (int set = 0; set < 2; ++set) {
    if (!(format & (set == 0 ? kFvfTex1 | kFvfTex2 : kFvfTex2))) continue;
    detail::ArrayChunk(saver, "VTDA", mesh.TextureSet(set), count);
    detail::Chunk(saver, "VTOP", &mesh.Offset(set), sizeof(VertTUVOffset));
  }
  if (format & kFvfColor) detail::ArrayChunk(saver, "VCDA", mesh.Colors(), count);
  const uint32_t indexCount = mesh.GetIndexCount();
  detail::Chunk(saver, "POCO", &indexCount, 4);
  detail::ArrayChunk(saver, "PODA", mesh.Indexes(), indexCount);
  const int32_t type = mesh.GetPolygonType();
  detail::Chunk(saver, "POTY", &type, 4);
  const int32_t mapping[2] = {mesh.MappingType(0), mesh.MappingType(1)};
  detail::Chunk(saver, "POTM", mapping, 8);
  return true;
}

}  // namespace zelvo::meshdata
