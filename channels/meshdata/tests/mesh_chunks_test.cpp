// The stored form of mesh data: hand-written bytes load into the model and are
// written back byte for byte; missing, oversized, truncated and hostile chunks
// fail cleanly; every combination of arrays round-trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "MeshChunks.h"
#include "golden_mesh.h"
#include "span_chunk_reader.h"
#include "zelvo_test/hex_bytes.h"

using namespace zelvo::meshdata;
using zelvo_test::Hex;

// Found by argument lookup, so beside the records.
static bool operator==(const VertPos& a, const VertPos& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
static bool operator==(const VertTUV& a, const VertTUV& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

namespace {

MeshLoadResult Load(MeshData& mesh, const std::vector<uint8_t>& bytes) {
  SpanChunkReader reader(bytes.data(), bytes.size());
  return LoadMeshChunks(mesh, reader);
}

std::vector<uint8_t> Save(MeshData& mesh) {
  ByteSaver saver;
  EXPECT_TRUE(SaveMeshChunks(mesh, saver));
  return saver.bytes;
}

TEST(MeshChunks, GoldenBytesLoadIntoTheModelAndAreWrittenBack) {
  const std::vector<uint8_t> golden = GoldenMeshBytes();
  MeshData mesh;
  const MeshLoadResult r = Load(mesh, golden);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, nullptr);
  EXPECT_TRUE(r.hasVertices);
  EXPECT_EQ(mesh.GetVertexCount(), 3u);
  EXPECT_TRUE(mesh.GetVertexPositionUse() && mesh.GetVertexNormalUse() && mesh.GetVertexTUUse() &&
              mesh.GetVertexColorUse());
  EXPECT_FALSE(mesh.GetVertexTU2Use());
  EXPECT_EQ(mesh.GetVertexPosition(1), (VertPos{1, 0, 0}));
  EXPECT_EQ(mesh.GetVertexPosition(2), (VertPos{0, 1, 0}));
  EXPECT_EQ(mesh.GetVertexNormal(2).z, -1.0f);
  EXPECT_EQ(mesh.GetVertexTUV(2), (VertTUV{0, 1}));
  EXPECT_EQ(mesh.GetVertexColor(1).color, 0xFF445566u);
  EXPECT_EQ(mesh.GetIndexCount(), 3u);
  EXPECT_EQ(mesh.GetIndexes(1), 2);
  EXPECT_EQ(mesh.GetIndexes(2), 1);
  EXPECT_EQ(mesh.GetPolygonType(), kTriangleList);
  EXPECT_EQ(mesh.MappingType(0), 1);
  EXPECT_EQ(mesh.MappingType(1), 2);
  EXPECT_EQ(mesh.Offset(0).scaleU, 1.0f);
  EXPECT_EQ(Save(mesh), golden);
  EXPECT_EQ(mesh.GetFVFlags(), 0x152u);
  EXPECT_EQ(mesh.GetVertexSize(), 36u);
}

TEST(MeshChunks, AnEmptyMeshIsWrittenWithItsCountsTypeAndMapping) {
  MeshData mesh;
  EXPECT_EQ(Save(mesh), Hex("56 52 43 4F 04 00 00 00 00 00 00 00  56 52 46 4C 04 00 00 00 00 00 00 00"
                            "  50 4F 43 4F 04 00 00 00 00 00 00 00  50 4F 44 41 00 00 00 00"
                            "  50 4F 54 59 04 00 00 00 04 00 00 00"
                            "  50 4F 54 4D 08 00 00 00 00 00 00 00 00 00 00 00"));
}

TEST(MeshChunks, MissingChunksGiveTheirMessage) {
  // A failed load keeps what it read before the missing chunk: the golden
  // mesh's vertex count once VRCO is read.
  const struct {
    const char* leftOut;
    bool ok;
    const char* message;
    uint32_t vertexCount;
  } cases[] = {
      {"VRCO", true, "Couldn't find VRCO header", 0}, {"VRFL", false, "Couldn't find VRFL header", 3},
      {"VPDA", false, "Couldn't find VPDA header", 3}, {"POCO", false, "Couldn't find POCO header", 3},
      {"PODA", false, "Couldn't find PODA header", 3}, {"POTY", false, "Couldn't find POTY header", 3},
      // Optional: the member keeps its value.
      {"VNDA", true, nullptr, 3}, {"VTDA", true, nullptr, 3}, {"VTOP", true, nullptr, 3}, {"VCDA", true, nullptr, 3},
      {"POTM", true, nullptr, 3},
  };
  for (const auto& c : cases) {
    MeshData mesh;
    const MeshLoadResult r = Load(mesh, GoldenMeshBytes(c.leftOut));
    EXPECT_EQ(r.ok, c.ok) << c.leftOut;
    EXPECT_STREQ(r.message ? r.message : "", c.message ? c.message : "") << c.leftOut;
    EXPECT_EQ(mesh.GetVertexCount(), c.vertexCount) << c.leftOut;
  }
  MeshData mesh;
  Load(mesh, GoldenMeshBytes("VRCO"));
  EXPECT_FALSE(mesh.GetVertexPositionUse());  // nothing more is read
}

// A mesh without vertices whose use flags are all set: VRFL announces every
// array, each written empty, and both VTOP records. The reader takes them all
// and what follows them; only positions are in use without vertices.
TEST(MeshChunks, AMeshWithoutVerticesButWithUseFlagsLoadsBack) {
  const std::vector<uint8_t> stored =
      Hex("56 52 43 4F 04 00 00 00 00 00 00 00  56 52 46 4C 04 00 00 00 52 02 00 00"
          "  56 50 44 41 00 00 00 00  56 4E 44 41 00 00 00 00"
          "  56 54 44 41 00 00 00 00  56 54 4F 50 18 00 00 00"
          "    00 00 00 3F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 80 3F 00 00 80 3F"  // offset u 0.5
          "  56 54 44 41 00 00 00 00  56 54 4F 50 18 00 00 00"
          "    00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00 00 80 3F"  // scale u 2
          "  56 43 44 41 00 00 00 00"
          "  50 4F 43 4F 04 00 00 00 00 00 00 00  50 4F 44 41 00 00 00 00"
          "  50 4F 54 59 04 00 00 00 02 00 00 00"
          "  50 4F 54 4D 08 00 00 00 01 00 00 00 03 00 00 00");
  MeshData mesh;
  mesh.SetVertexPositionUse(true);
  mesh.SetVertexNormalUse(true);
  mesh.SetVertexColorUse(true);
  mesh.SetVertexTUUse(true);
  mesh.SetVertexTU2Use(true);
  mesh.Offset(0).offsetU = 0.5f;
  mesh.Offset(1).scaleU = 2;
  mesh.SetPolygonType(kLineList);
  mesh.MappingType(0) = 1;
  mesh.MappingType(1) = 3;
  EXPECT_EQ(Save(mesh), stored);

  MeshData loaded;
  const MeshLoadResult r = Load(loaded, stored);
  EXPECT_TRUE(r.ok);
  EXPECT_STREQ(r.message ? r.message : "", "");
  EXPECT_FALSE(r.hasVertices);
  EXPECT_EQ(loaded.GetVertexCount(), 0u);
  EXPECT_TRUE(loaded.GetVertexPositionUse());
  EXPECT_FALSE(loaded.GetVertexNormalUse() || loaded.GetVertexTUUse() || loaded.GetVertexTU2Use() ||
               loaded.GetVertexColorUse());
  EXPECT_EQ(loaded.Offset(0).offsetU, 0.5f);
  EXPECT_EQ(loaded.Offset(1).scaleU, 2.0f);
  EXPECT_EQ(loaded.GetPolygonType(), kLineList);
  EXPECT_EQ(loaded.MappingType(1), 3);
}

// Replaces the 4 bytes at offset with value.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
  return bytes;
}

TEST(MeshChunks, HostileCountsAndSizesFailCleanly) {
  const std::vector<uint8_t> golden = GoldenMeshBytes();
  // Offsets in the golden bytes: VRCO's count, VPDA's size, POCO's count.
  const size_t vrcoCount = 8, vpdaSize = 28, poco = golden.size() - 54, pocoCount = poco + 8;
  ASSERT_EQ(std::memcmp(golden.data() + poco, "POCO", 4), 0);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"vertex count 2^32 - 1", Patched(golden, vrcoCount, 0xFFFFFFFFu), "Vertex count larger than the data"},
      {"vertex count beyond the data", Patched(golden, vrcoCount, 1000), "Vertex count larger than the data"},
      {"index count 2^31 - 1", Patched(golden, pocoCount, 0x7FFFFFFFu), "Index count larger than the data"},
      {"index count 2^32 - 1", Patched(golden, pocoCount, 0xFFFFFFFFu), "Index count larger than the data"},
      // A size of 2 GiB or more runs past the end: cut off, never backwards.
      {"VPDA of 2 GiB", Patched(golden, vpdaSize, 0x80000000u), "Couldn't find VPDA header"},
      {"VPDA of 4 GiB - 1", Patched(golden, vpdaSize, 0xFFFFFFFFu), "Couldn't find VPDA header"},
  };
  for (const auto& c : cases) {
    MeshData mesh;
    const MeshLoadResult r = Load(mesh, c.bytes);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_STREQ(r.message ? r.message : "", c.message) << c.name;
  }
}

TEST(MeshChunks, AnOversizedChunkIsSkippedAndTheDefaultKept) {
  // VPDA of 4 positions for a 3-vertex mesh, and VTOP of 28 bytes.
  std::vector<uint8_t> bytes;
  for (const GoldenChunk& c : kGoldenMesh) {
    std::vector<uint8_t> chunk = Hex(c.hex);
    const std::string tag = c.tag;
    if (tag == "VPDA" || tag == "VTOP") {
      chunk.insert(chunk.end(), tag == "VPDA" ? 12 : 4, 0x3F);  // a fourth position; a seventh float
      const uint32_t size = uint32_t(chunk.size() - 8);
      std::memcpy(chunk.data() + 4, &size, 4);
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
  }
  MeshData mesh;
  mesh.Offset(0).scaleU = 7;
  const MeshLoadResult r = Load(mesh, bytes);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(mesh.GetVertexPosition(1), (VertPos{0, 0, 0}));  // zeroed, not read
  EXPECT_EQ(mesh.GetVertexNormal(0).z, -1.0f);                // what follows is read
  EXPECT_EQ(mesh.Offset(0).scaleU, 7.0f);
  EXPECT_EQ(mesh.MappingType(1), 2);
}

TEST(MeshChunks, TruncationAtEveryOffsetFailsCleanly) {
  const std::vector<uint8_t> golden = GoldenMeshBytes();
  const size_t withoutPotm = golden.size() - 16;
  for (size_t n = 0; n < golden.size(); ++n) {
    // A copy of exactly n bytes, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> cut(golden.begin(), golden.begin() + long(n));
    MeshData mesh;
    const MeshLoadResult r = Load(mesh, cut);
    if (n < 12) {
      EXPECT_TRUE(r.ok) << n;  // no VRCO: an empty mesh
      EXPECT_STREQ(r.message, "Couldn't find VRCO header");
    } else {
      EXPECT_EQ(r.ok, n >= withoutPotm) << n;  // only POTM is optional at the end
      EXPECT_EQ(r.message != nullptr, n < withoutPotm) << n;
    }
  }
}

// Every combination of the five use flags, with arrays shorter than the
// vertex count and an index array shorter than the index count.
TEST(MeshChunks, EveryFlagCombinationRoundTrips) {
  for (int flags = 0; flags < 32; ++flags) {
    SCOPED_TRACE(flags);
    MeshData mesh;
    mesh.SetVertexCount(2);
    mesh.SetVertexPosition({1, 2, 3}, 1);
    mesh.SetVertexNormal({0, 1, 0}, 0);
    mesh.SetVertexColor({0x80FF0000u}, 1);
    mesh.SetVertexTUUse(true);
    mesh.SetVertexTU2Use(true);
    mesh.SetVertexTUCoord({0.5f, 0.25f}, 1);
    mesh.SetVertexTU2Coord({0.75f, 1}, 0);
    mesh.SetVertexCount(3);  // the other arrays keep 2 entries
    mesh.SetIndexCount(2);
    mesh.SetIndex(1, 1);
    mesh.SetIndexCount(4);  // the index array keeps 2 entries
    mesh.SetVertexPositionUse(flags & 1);
    mesh.SetVertexNormalUse(flags & 2);
    mesh.SetVertexColorUse(flags & 4);
    if (!(flags & 8)) mesh.SetVertexTUUse(false);
    if (!(flags & 16)) mesh.SetVertexTU2Use(false);
    mesh.SetPolygonType(kLineList);

    const std::vector<uint8_t> saved = Save(mesh);
    MeshData loaded;
    const MeshLoadResult r = Load(loaded, saved);
    ASSERT_TRUE(r.ok) << (r.message ? r.message : "");
    EXPECT_EQ(r.message, nullptr);
    EXPECT_EQ(Save(loaded), saved);
    EXPECT_EQ(loaded.GetVertexCount(), 3u);
    EXPECT_EQ(loaded.GetIndexCount(), 4u);
    EXPECT_EQ(loaded.GetIndexes(1), 1);
    EXPECT_EQ(loaded.GetIndexes(3), 0);
    EXPECT_EQ(loaded.GetPolygonType(), kLineList);
    EXPECT_EQ(loaded.GetVertexPositionUse(), bool(flags & 1));
    EXPECT_EQ(loaded.GetVertexTUUse(), bool(flags & 8));
    // Set 1 alone has no vertex format: it is neither announced nor written.
    EXPECT_EQ(loaded.GetVertexTU2Use(), (flags & 24) == 24);
    for (unsigned long i = 0; i < 3; ++i) {
      if (flags & 1) {
        EXPECT_EQ(loaded.GetVertexPosition(i), mesh.GetVertexPosition(i));
      }
      if (flags & 2) {
        EXPECT_EQ(loaded.GetVertexNormal(i).y, mesh.GetVertexNormal(i).y);
      }
      if (flags & 4) {
        EXPECT_EQ(loaded.GetVertexColor(i).color, mesh.GetVertexColor(i).color);
      }
      if (flags & 8) {
        EXPECT_EQ(loaded.GetVertexTUV(i), mesh.GetVertexTUV(i));
      }
      if ((flags & 24) == 24) {
        EXPECT_EQ(loaded.GetVertexTUV2(i), mesh.GetVertexTUV2(i));
      }
    }
  }
}

}  // namespace
