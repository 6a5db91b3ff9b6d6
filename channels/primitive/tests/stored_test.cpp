// The primitive's stored form: the channel record, then its settings as the
// chunks PRST, PRFP, PRT1, PRT2, PRTM, PRUT, PRU2; the mesh is not stored.
#include <gtest/gtest.h>

#include <memory>

#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "PrimitiveTestEngine.h"

namespace {

using namespace device_test;
using primitive_test::PrimitiveTestEngine;
using Primitive = Vrc_DX8_Primitive;

// record holds the bytes the base channel record of a new primitive is written as; every expected
// stream is that record followed by the primitive's chunks.
class PrimitiveStored : public ::testing::Test {
 protected:
  void SetUp() override {
    Primitive* primitive = engine.NewPrimitive();
    record = Saved(primitive, true);
  }

  // What SaveChannel writes; only the channel record with recordOnly.
  Bytes Saved(Primitive* primitive, bool recordOnly = false) {
    NvkFileSaver saver(&engine);
    saver.OpenMemory();
    // recordOnly calls the base class's SaveChannel, which writes the record without the
    // primitive's chunks.
    EXPECT_TRUE(recordOnly ? primitive->Nvk_Channel::SaveChannel(saver) : primitive->SaveChannel(saver));
    // The bytes are copied out before CloseMemory.
    Bytes bytes(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
    saver.CloseMemory();
    return bytes;
  }

  // Loads the bytes from an allocation of exactly their size.
  bool Load(Primitive* primitive, const Bytes& bytes) {
    // The buffer is allocated to exactly the data's size, so any read past the data goes beyond
    // the allocation; an empty input still gets one byte but is passed with length 0.
    std::unique_ptr<char[]> data(new char[bytes.size() + (bytes.empty() ? 1 : 0)]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(data.get(), int(bytes.size()), false);
    Nvk_ChannelGroup group(&engine);
    return primitive->LoadChannel(loader, &group);
  }

  // The six floats are written in the order offset, added, scale, each as U then V; Floats6 reads
  // them back in the same order so the two compare as vectors.
  static Bytes Offset(float offsetU, float offsetV, float addedU, float addedV, float scaleU, float scaleV) {
    return Floats({offsetU, offsetV, addedU, addedV, scaleU, scaleV});
  }
  static std::vector<float> Floats6(const VertTUVOffset& r) {
    return {r.offsetU, r.offsetV, r.addedU, r.addedV, r.scaleU, r.scaleV};
  }

  PrimitiveTestEngine engine;
  Bytes record;
};

TEST_F(PrimitiveStored, ANewChannelIsWrittenAsItsDefaults) {
  // The defaults are type 0, no flip, offsets and added values 0 with scale 1, both mapping types
  // 0, and both texture sets used.
  const Bytes expected =
      Join({record, Chunk("PRST", U32(0)), Chunk("PRFP", {0}), Chunk("PRT1", Offset(0, 0, 0, 0, 1, 1)),
            Chunk("PRT2", Offset(0, 0, 0, 0, 1, 1)), Chunk("PRTM", Join({U32(0), U32(0)})), Chunk("PRUT", {1}),
            Chunk("PRU2", {1})});
  Primitive* primitive = engine.NewPrimitive();
  primitive->UpdateData();  // a built mesh is not stored
  EXPECT_GT(primitive->GetVertexCount(), 0u);
  EXPECT_EQ(Saved(primitive), expected);
}

TEST_F(PrimitiveStored, HandWrittenSettingsLoadAndAreWrittenBackByteForByte) {
  const Bytes chunks = Join({Chunk("PRST", U32(2)), Chunk("PRFP", {1}), Chunk("PRT1", Offset(0.25f, 0.5f, 0.125f, 0, 2, 3)),
                             Chunk("PRT2", Offset(-1, 0, 0, 0.75f, 1, 0.5f)), Chunk("PRTM", Join({U32(4), U32(5)})),
                             Chunk("PRUT", {1}), Chunk("PRU2", {0})});
  Primitive* primitive = engine.NewPrimitive(kPrimitiveBox);
  primitive->UpdateData();
  // Loading after a build replaces the settings the box was built with.
  ASSERT_TRUE(Load(primitive, Join({record, chunks})));
  EXPECT_EQ(primitive->GetPrimitiveType(), kPrimitiveSphere);
  EXPECT_TRUE(primitive->GetPolygonFlip());
  EXPECT_EQ(Floats6(primitive->GetTUVOffSet(0)), std::vector<float>({0.25f, 0.5f, 0.125f, 0, 2, 3}));
  EXPECT_EQ(Floats6(primitive->GetTUVOffSet(1)), std::vector<float>({-1, 0, 0, 0.75f, 1, 0.5f}));
  EXPECT_EQ(primitive->GetTextureMapping(0), 4);
  EXPECT_EQ(primitive->GetTextureMapping(1), 5);
  // The loaded settings build the next shape.
  EXPECT_TRUE(primitive->CheckIfPrimitiveChange());
  primitive->UpdateData();
  // The loaded type is the sphere at its default complexity 12: 24 slices and 12 stacks, so 2 + 24
  // * 11 = 266 vertices.
  EXPECT_EQ(primitive->GetVertexCount(), 2u + 24u * 11u);
  EXPECT_TRUE(primitive->GetVertexTUUse());
  EXPECT_FALSE(primitive->GetVertexTU2Use());
  // The loaded settings are written back exactly as the hand-written chunks.
  EXPECT_EQ(Saved(primitive), Join({record, chunks}));
}

TEST_F(PrimitiveStored, MissingOversizedAndShortChunks) {
  struct Case {
    const char* name;
    Bytes chunks;
    int type;
    bool flip;
    int mapping0, mapping1;
    bool useSet0;
  };
  // A missing chunk leaves its default; an oversized chunk is passed over whole, so its setting
  // keeps its previous value and the chunks after it are still read; any nonzero flag byte counts
  // as set; a PRTM of one value sets only the first mapping; an unknown chunk stops the reading;
  // and 0xFFFFFFFF is kept as type -1.
  const Case cases[] = {
      {"no chunks: the defaults", {}, 0, false, 0, 0, true},
      {"only the first and the last", Join({Chunk("PRST", U32(5)), Chunk("PRU2", {0})}), 5, false, 0, 0, true},
      {"an oversized type is passed over, the rest read",
       Join({Chunk("PRST", Join({U32(3), U32(3)})), Chunk("PRFP", {1})}), 0, true, 0, 0, true},
      {"an oversized flag keeps its value", Join({Chunk("PRFP", U32(1)), Chunk("PRUT", {0})}), 0, false, 0, 0, false},
      {"a flag byte other than 1 is set", Chunk("PRFP", {7}), 0, true, 0, 0, true},
      {"half the mapping types", Chunk("PRTM", U32(3)), 0, false, 3, 0, true},
      {"an unknown chunk ends the settings", Join({Chunk("XXXX", U32(1)), Chunk("PRST", U32(4))}), 0, false, 0, 0,
       true},
      {"a type outside the shapes is kept", Chunk("PRST", U32(0xFFFFFFFF)), -1, false, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Primitive* primitive = engine.NewPrimitive();
    ASSERT_TRUE(Load(primitive, Join({record, c.chunks})));
    EXPECT_EQ(primitive->GetPrimitiveType(), c.type);
    EXPECT_EQ(primitive->GetPolygonFlip(), c.flip);
    EXPECT_EQ(primitive->GetTextureMapping(0), c.mapping0);
    EXPECT_EQ(primitive->GetTextureMapping(1), c.mapping1);
    const Bytes saved = Saved(primitive);
    // Only the saved PRUT byte is looked for, by searching the whole saved stream for that chunk.
    const Bytes prut = Chunk("PRUT", {uint8_t(c.useSet0)});
    EXPECT_NE(std::search(saved.begin(), saved.end(), prut.begin(), prut.end()), saved.end());
  }
}

// Cut off at every length: nothing is read beyond the data, and a cut-off
// chunk leaves its setting as it was.
TEST_F(PrimitiveStored, ARecordCutOffAnywhereLoadsNoMoreThanItHolds) {
  const Bytes full = Join({record, Chunk("PRST", U32(3)), Chunk("PRFP", {1}), Chunk("PRT1", Offset(1, 2, 3, 4, 5, 6)),
                           Chunk("PRT2", Offset(6, 5, 4, 3, 2, 1)), Chunk("PRTM", Join({U32(1), U32(2)})),
                           Chunk("PRUT", {0}), Chunk("PRU2", {0})});
  // Every prefix is loaded, from the empty one to the whole stream.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(length);
    Primitive* primitive = engine.NewPrimitive();
    const bool loaded = Load(primitive, Bytes(full.begin(), full.begin() + long(length)));
    // A prefix holding at least the record loads; an empty one fails; a prefix cut inside the
    // record may do either.
    if (length >= record.size()) {
      EXPECT_TRUE(loaded);
    }
    if (length == 0) {
      EXPECT_FALSE(loaded);
    }
    const int type = primitive->GetPrimitiveType();
    // The type and first offset must be either their defaults or the full stream's values, never a
    // partly read value.
    EXPECT_TRUE(type == 0 || type == 3) << type;
    const std::vector<float> offset = Floats6(primitive->GetTUVOffSet(0));
    EXPECT_TRUE(offset == std::vector<float>({0, 0, 0, 0, 1, 1}) || offset == std::vector<float>({1, 2, 3, 4, 5, 6}));
    primitive->CallChannel();  // builds whatever was read
  }
  Primitive* primitive = engine.NewPrimitive();
  // The whole stream loads and is written back byte for byte.
  ASSERT_TRUE(Load(primitive, full));
  EXPECT_EQ(Saved(primitive), full);
}

}  // namespace
