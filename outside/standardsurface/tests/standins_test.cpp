// The material, texture and standard surface stand-ins over the device
// channel's test engine: the material on the device and its chunk, the
// texture from a BMP file with its description, binding and chunk, and the
// standard surface's draw of its mesh with its material and textures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MeshTestEngine.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_StandardSurface.h"
#include "Vrc_DX8_Texture.h"
#include "win32_ext.h"
#include "zelvo_test/hex_bytes.h"
#include "zelvo_test/temp_folder.h"

using namespace device_test;
using mesh_test::MeshTestEngine;

namespace {

// These are the module file names the engine loads to create each channel. The standard surface
// name matches the one its source file states.
constexpr const char* kMaterialModule = "E7B19448-70D2-1401-98D3-209AF33B6492.dll";
constexpr const char* kTextureModule = "EC151005-89A7-58AD-F3C8-2DC8A5A03EB9.dll";
constexpr const char* kStandardSurfaceModule = "3B1C5E27-9A4D-4F61-8E2B-7D15C0A9F342.dll";

// A 2 x 2 BMP of 24 bits: blue, green over red, white.
const zelvo_test::Bytes kBmp = zelvo_test::Hex(R"(
  'BM' 46000000 0000 0000 36000000
  28000000 02000000 02000000 0100 1800
  00000000 10000000 130B0000 130B0000 00000000 00000000
  0000FF FFFFFF 0000
  FF0000 00FF00 0000
)");

// The record of a fresh channel named "T" without links, then its chunks.
Bytes Record(const Bytes& own) {
  // Every hand-written record in these tests starts with the same base chunks, so comparing Save
  // output with it checks the channel's own chunks byte for byte.
  return Join({Chunk("CHIC", {0}), Chunk("CHNA", Text("T")), Chunk("CHIT", U32(0)), Chunk("CHLC", U32(0)), own});
}

// The fixture owns every channel it creates through `owned`, and the destructor deletes them
// newest first.
class StandInTest : public ::testing::Test {
 protected:
  MeshTestEngine engine;
  zelvo_test::TempFolder folder;
  std::vector<Nvk_Channel*> owned;

  ~StandInTest() override {
    // The device holds what is bound to it, and each of those holds the device.
    if (IDirect3DDevice8* device = D3D()) {
      // Stream, indices and all eight texture stages are unbound before any channel is deleted.
      device->SetStreamSource(0, nullptr, 0);
      device->SetIndices(nullptr, 0);
      for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
  }
  // Creates a channel from the module through the engine and records it for deletion; the cast
  // relies on the module making a T.
  template <typename T>
  T* New(const char* module) {
    auto* channel = static_cast<T*>(engine.Create(module));
    owned.push_back(channel);
    return channel;
  }
  IDirect3DDevice8* D3D() { return engine.Device()->GetDirect3dDevice(); }
  // Writes the bytes into the temporary folder and returns the Windows-style path that
  // SetTextureFile and the chunk tests expect.
  std::string WriteFile(const std::string& name, const zelvo_test::Bytes& bytes) {
    folder.Write(name, std::string(bytes.begin(), bytes.end()));
    return win32::ToWindowsPath(folder / name);
  }
  // The record is copied into a char buffer that lives until LoadChannel returns, and the loader
  // reads from that buffer.
  bool Load(Nvk_Channel* channel, const Bytes& record, Nvk_ChannelGroup* group) {
    std::vector<char> bytes(record.begin(), record.end());
    NvkFileLoader loader(&engine);
    loader.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), false);
    return channel->LoadChannel(loader, group);
  }
  // The written bytes are copied out while the memory buffer is still open, before CloseMemory.
  Bytes Save(Nvk_Channel* channel) {
    NvkFileSaver saver(&engine);
    saver.OpenMemory();
    EXPECT_TRUE(channel->SaveChannel(saver));
    Bytes written(saver.GetBuffer(), saver.GetBuffer() + saver.GetBufferSize());
    saver.CloseMemory();
    return written;
  }
};

// Values are set by index 0 to 11. Indexes 12 and -1 are out of range: setting them changes
// nothing, and reading them gives 0.
TEST_F(StandInTest, TheMaterialGoesOnTheDeviceAndReadsBackByNumber) {
  auto* material = New<Vrc_DX8_MaterialChannel>(kMaterialModule);
  const float values[12] = {0.5f, 0.25f, 1, 0.1f, 0.2f, 0.3f, 1, 1, 0, 8, 0.5f, 0.75f};
  for (int i = 0; i < 12; ++i) material->SetMaterialValue(i, values[i]);
  material->SetMaterialValue(12, 9);
  material->SetMaterialValue(-1, 9);
  material->SetMaterial();
  D3DMATERIAL8 m{};
  D3D()->GetMaterial(&m);
  // Value 11 (0.75) is expected as the alpha of both diffuse and ambient.
  EXPECT_EQ((std::vector<float>{m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a}),
            (std::vector<float>{0.5f, 0.25f, 1, 0.75f}));
  EXPECT_EQ((std::vector<float>{m.Ambient.r, m.Ambient.g, m.Ambient.b, m.Ambient.a}),
            (std::vector<float>{0.1f, 0.2f, 0.3f, 0.75f}));
  EXPECT_EQ((std::vector<float>{m.Specular.r, m.Specular.g, m.Specular.b}), (std::vector<float>{1, 1, 0}));
  // Emissive is expected as the diffuse colour times one half: 0.5 x 0.5 = 0.25, 0.25 x 0.5 =
  // 0.125, 1 x 0.5 = 0.5.
  EXPECT_EQ((std::vector<float>{m.Emissive.r, m.Emissive.g, m.Emissive.b}), (std::vector<float>{0.25f, 0.125f, 0.5f}));
  EXPECT_EQ(m.Power, 8);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(material->GetMaterialValue(i), values[i]) << i;
  EXPECT_EQ(material->GetMaterialValue(12), 0);
  EXPECT_EQ(material->GetMaterialValue(-1), 0);
}

TEST_F(StandInTest, TheMaterialChunkIsReadFromBytesWrittenByHandAndWrittenBackTheSame) {
  Nvk_ChannelGroup group(&engine);
  const Bytes stored = Record(Chunk("MTRV", Floats({0.5f, 0.25f, 1, 0.1f, 0.2f, 0.3f, 1, 1, 0, 8, 0.5f, 0.75f})));
  auto* material = New<Vrc_DX8_MaterialChannel>(kMaterialModule);
  ASSERT_TRUE(Load(material, stored, &group));
  EXPECT_EQ(material->GetMaterialValue(11), 0.75f);
  // Saving reproduces the hand-written record exactly, so the MTRV layout is twelve floats in
  // index order.
  EXPECT_EQ(Save(material), stored);

  // Another size is passed over; the defaults stay.
  auto* other = New<Vrc_DX8_MaterialChannel>(kMaterialModule);
  ASSERT_TRUE(Load(other, Record(Chunk("MTRV", Floats({0, 0, 0}))), &group));
  // The 3-float chunk is ignored, and both ends of the value range keep their default of 1.
  EXPECT_EQ(other->GetMaterialValue(0), 1);
  EXPECT_EQ(other->GetMaterialValue(11), 1);
}

TEST_F(StandInTest, ATextureFromABmpFileBindsAndDescribesItself) {
  auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
  ASSERT_TRUE(texture->SetTextureFile(WriteFile("t.bmp", kBmp).c_str()));
  const D3DSURFACE_DESC description = texture->GetTextureDescription(0);
  EXPECT_EQ(description.Width, 2u);
  EXPECT_EQ(description.Height, 2u);
  EXPECT_EQ(description.Format, D3DFMT_A8R8G8B8);
  // Levels other than 0 and negative levels describe themselves with width 0.
  EXPECT_EQ(texture->GetTextureDescription(1).Width, 0u);
  EXPECT_EQ(texture->GetTextureDescription(-1).Width, 0u);

  IDirect3DTexture8* made = texture->GetTexture();
  ASSERT_NE(made, nullptr);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(made->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const auto* texel = static_cast<const uint8_t*>(locked.pBits);
  // These are the first two texels of the top row, blue then green, stored as B, G, R, A bytes of
  // A8R8G8B8 in little-endian memory.
  EXPECT_EQ((std::vector<uint8_t>(texel, texel + 8)), (std::vector<uint8_t>{0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0xFF}));
  made->UnlockRect(0);

  texture->SetTexture(3);
  IDirect3DBaseTexture8* bound = nullptr;
  D3D()->GetTexture(3, &bound);
  EXPECT_EQ(bound, made);
  // The device's GetTexture adds a COM reference, so the test releases the bound texture.
  if (bound) bound->Release();

  // Released before a reset, the texture is made again from the kept pixels.
  texture->InvalidateDeviceObjects();
  ASSERT_NE(texture->GetTexture(), nullptr);
  EXPECT_EQ(texture->GetTextureDescription(0).Width, 2u);
}

// Each case first loads a good file, so the test can see the failed load drop the earlier texture,
// not merely fail to make one.
TEST_F(StandInTest, AnImageThatDoesNotLoadIsReportedAndLeavesNoTexture) {
  struct Case {
    const char* name;
    std::string file;
    std::string message;
  };
  // The file holds only the signature and two more bytes, short of a BMP header.
  const std::string damaged = WriteFile("damaged.bmp", zelvo_test::Hex("'BM' 0000"));
  const std::string missing = win32::ToWindowsPath(folder / "missing.png");
  const Case cases[] = {
      {"missing", missing, "Texture Channel: cannot read the image " + missing},
      {"damaged", damaged, "Texture Channel: " + damaged + ": the BMP header is cut off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
    ASSERT_TRUE(texture->SetTextureFile(WriteFile("t.bmp", kBmp).c_str()));
    engine.ClearMessages();
    EXPECT_FALSE(texture->SetTextureFile(c.file.c_str()));
    EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, c.message));
    EXPECT_EQ(texture->GetTexture(), nullptr);
    // The failed file name is still kept as the texture's file.
    EXPECT_STREQ(texture->GetTextureFile(), c.file.c_str());
    texture->SetTexture(0);
    IDirect3DBaseTexture8* bound = nullptr;
    D3D()->GetTexture(0, &bound);
    EXPECT_EQ(bound, nullptr);
  }
}

// TXFN holds the file name as written; relative names are found beside the group file. Load
// succeeds in every case, even when no texture results.
TEST_F(StandInTest, TheTextureChunkNamesTheFileBesideTheGroupFile) {
  WriteFile("t.bmp", kBmp);
  Nvk_ChannelGroup group(&engine);
  group.SetChannelGroupFileName(win32::ToWindowsPath(folder / "Scene.cgr").c_str());
  struct Case {
    const char* name;
    Bytes own;
    bool texture;
  };
  const Case cases[] = {
      {"beside the group file", Chunk("TXFN", Text(".\\t.bmp")), true},
      {"a plain name", Chunk("TXFN", Text("t.bmp")), true},
      {"absolute", Chunk("TXFN", Text(win32::ToWindowsPath(folder / "t.bmp").c_str())), true},
      {"none", {}, false},
      {"a size past the end", Bytes{'T', 'X', 'F', 'N', 0xFF, 0xFF, 0xFF, 0xFF, '.'}, false},
      {"longer than a path", Chunk("TXFN", Bytes(400, 'a')), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
    const Bytes stored = Record(c.own);
    ASSERT_TRUE(Load(texture, stored, &group));
    EXPECT_EQ(texture->GetTexture() != nullptr, c.texture);
    if (c.texture) {
      // The name is written back as given, so ".\\t.bmp" stays relative and is not rewritten as an
      // absolute path.
      EXPECT_EQ(Save(texture), stored);
    }
  }
}

// A 4 x 3 BMP of 24 bits laid out as a cube cross of one-texel faces:
// +Y blue, -X green, +Z white, +X red, -Z magenta, -Y yellow; the corners black.
const zelvo_test::Bytes kCrossBmp = zelvo_test::Hex(R"(
  'BM' 5A000000 0000 0000 36000000
  28000000 04000000 03000000 0100 1800
  00000000 24000000 130B0000 130B0000 00000000 00000000
  000000 00FFFF 000000 000000
  00FF00 FFFFFF 0000FF FF00FF
  000000 FF0000 000000 000000
)");

// The first texel of a locked level as bytes.
std::vector<uint8_t> FirstTexel(const D3DLOCKED_RECT& locked, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
  return {bytes, bytes + size};
}

TEST_F(StandInTest, ACubeTextureIsMadeFromACrossImageFaceByFace) {
  auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
  texture->SetCubeTexture(true);
  ASSERT_TRUE(texture->SetTextureFile(WriteFile("cross.bmp", kCrossBmp).c_str()));
  // In cube mode no plain texture is made, only the cube.
  EXPECT_EQ(texture->GetTexture(), nullptr);
  IDirect3DCubeTexture8* cube = texture->GetCubeTexture();
  ASSERT_NE(cube, nullptr);
  // These are the expected first texels in D3DCUBEMAP_FACES order (+X, -X, +Y, -Y, +Z, -Z), as B,
  // G, R, A bytes, each matching the colour the cross comment gives that face.
  const std::vector<uint8_t> faces[6] = {
      {0, 0, 0xFF, 0xFF},     {0, 0xFF, 0, 0xFF},     {0xFF, 0, 0, 0xFF},
      {0, 0xFF, 0xFF, 0xFF},  {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0, 0xFF, 0xFF}};
  for (int face = 0; face < 6; ++face) {
    SCOPED_TRACE(face);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(cube->LockRect(static_cast<D3DCUBEMAP_FACES>(face), 0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(FirstTexel(locked, 4), faces[face]);
    cube->UnlockRect(static_cast<D3DCUBEMAP_FACES>(face), 0);
  }
  // Each face is one texel wide, and the description reports a face's size, not the 4 x 3 image's.
  EXPECT_EQ(texture->GetTextureDescription(0).Width, 1u);
  EXPECT_EQ(texture->GetTextureDescription(0).Format, D3DFMT_A8R8G8B8);
  texture->SetTexture(3);
  IDirect3DBaseTexture8* bound = nullptr;
  D3D()->GetTexture(3, &bound);
  EXPECT_EQ(bound, cube);
  if (bound) bound->Release();

  // Back to a plain texture: the whole cross.
  texture->SetCubeTexture(false);
  EXPECT_EQ(texture->GetCubeTexture(), nullptr);
  // Turning cube mode off rebuilds a plain texture from the whole cross, 4 texels wide.
  EXPECT_EQ(texture->GetTextureDescription(0).Width, 4u);

  // An image that is no cross is reported once and makes no cube.
  texture->SetCubeTexture(true);
  ASSERT_TRUE(texture->SetTextureFile(WriteFile("t.bmp", kBmp).c_str()));
  // Messages are cleared after the file loads, so the one error counted comes from the first
  // GetCubeTexture call and is not repeated by the second.
  engine.ClearMessages();
  EXPECT_EQ(texture->GetCubeTexture(), nullptr);
  EXPECT_EQ(texture->GetCubeTexture(), nullptr);
  EXPECT_EQ(engine.Texts(NVK_MESSAGE_ERROR).size(), 1u);
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Texture Channel: " + win32::ToWindowsPath(folder / "t.bmp") +
                                                ": a cube texture needs a cross image 4 x 3 faces large, not 2 x 2"));
}

TEST_F(StandInTest, TexturesOfOtherFormatsAndTheirA8R8G8B8Thumbnail) {
  auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
  // Before any file is loaded, the desired size is 0 and no thumbnail can be made.
  EXPECT_EQ(texture->GetDesiredWidth(), 0);
  EXPECT_EQ(texture->CreateTumbNailTexture(2, 2), nullptr);
  ASSERT_TRUE(texture->SetTextureFile(WriteFile("t.bmp", kBmp).c_str()));
  EXPECT_EQ(texture->GetDesiredWidth(), 2);
  EXPECT_EQ(texture->GetDesiredHeight(), 2);
  // The first texel (blue) in each format, little-endian.
  struct Case {
    D3DFORMAT format;
    std::vector<uint8_t> texel;
  };
  // Blue packed per format is 0x001F in R5G6B5, 0x801F with the alpha bit in A1R5G5B5, and 0xF00F
  // in A4R4G4B4, giving bytes 1F 00, 1F 80 and 0F F0.
  const Case cases[] = {{D3DFMT_A8R8G8B8, {0xFF, 0, 0, 0xFF}},
                        {D3DFMT_X8R8G8B8, {0xFF, 0, 0, 0xFF}},
                        {D3DFMT_R5G6B5, {0x1F, 0x00}},
                        {D3DFMT_A1R5G5B5, {0x1F, 0x80}},
                        {D3DFMT_A4R4G4B4, {0x0F, 0xF0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Each accepted format rebuilds the texture, and the level description reports the new format.
    ASSERT_TRUE(texture->SetTextureFormat(c.format));
    EXPECT_EQ(texture->GetTextureDescription(0).Format, c.format);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->GetTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(FirstTexel(locked, c.texel.size()), c.texel);
    texture->GetTexture()->UnlockRect(0);
  }
  EXPECT_FALSE(texture->SetTextureFormat(D3DFMT_DXT1));
  // A refused format leaves the last accepted one, A4R4G4B4, in place.
  EXPECT_EQ(texture->GetTextureFormat(), D3DFMT_A4R4G4B4);

  // The thumbnail: A8R8G8B8 whatever the format, nearest texels when scaled.
  struct Size {
    int width, height;
    std::vector<uint8_t> last;  // the last texel of the top row (blue, green)
  };
  // Scaling 2 texels to 4 by nearest texel maps columns 0, 0, 1, 1, so the last texel is green. At
  // 1 x 1, only the top-left blue texel is left.
  const Size sizes[] = {{2, 2, {0, 0xFF, 0, 0xFF}}, {4, 1, {0, 0xFF, 0, 0xFF}}, {1, 1, {0xFF, 0, 0, 0xFF}}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.width);
    IDirect3DTexture8* thumbnail = texture->CreateTumbNailTexture(size.width, size.height);
    ASSERT_NE(thumbnail, nullptr);
    D3DSURFACE_DESC description{};
    thumbnail->GetLevelDesc(0, &description);
    EXPECT_EQ(description.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(description.Width, UINT(size.width));
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(thumbnail->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* row = static_cast<const uint8_t*>(locked.pBits);
    // Each A8R8G8B8 texel is 4 bytes, so the last texel of a row 4 wide spans bytes 12 to 15.
    EXPECT_EQ(std::vector<uint8_t>(row + (size.width - 1) * 4, row + size.width * 4), size.last);
    thumbnail->UnlockRect(0);
    thumbnail->Release();
  }
  // A zero width, a negative height and a width of 8193 each yield no thumbnail.
  for (auto [width, height] : {std::pair{0, 2}, {2, -1}, {8193, 1}})
    EXPECT_EQ(texture->CreateTumbNailTexture(width, height), nullptr) << width << " x " << height;
}

// TXFM holds the format and TXCB the cube flag, each as 32 bits. An unknown format, a wrongly
// sized chunk or a cut-off chunk is ignored, the default stays, and saving then writes only the
// name.
TEST_F(StandInTest, TheFormatAndCubeChunksAreReadFromBytesWrittenByHand) {
  WriteFile("cross.bmp", kCrossBmp);
  Nvk_ChannelGroup group(&engine);
  group.SetChannelGroupFileName(win32::ToWindowsPath(folder / "Scene.cgr").c_str());
  const Bytes name = Chunk("TXFN", Text("cross.bmp"));
  struct Case {
    const char* name;
    Bytes own;
    D3DFORMAT format;
    bool cube;
    bool writtenBack;
  };
  const Case cases[] = {
      {"a cube of R5G6B5", Join({name, Chunk("TXFM", U32(D3DFMT_R5G6B5)), Chunk("TXCB", U32(1))}), D3DFMT_R5G6B5, true,
       true},
      {"a cube", Join({name, Chunk("TXCB", U32(1))}), D3DFMT_A8R8G8B8, true, true},
      {"a format", Join({name, Chunk("TXFM", U32(D3DFMT_X8R8G8B8))}), D3DFMT_X8R8G8B8, false, true},
      {"an unknown format", Join({name, Chunk("TXFM", U32(D3DFMT_DXT1))}), D3DFMT_A8R8G8B8, false, false},
      {"a format chunk of another size", Join({name, Chunk("TXFM", Bytes{23, 0})}), D3DFMT_A8R8G8B8, false, false},
      {"cut off", Join({name, Bytes{'T', 'X', 'C', 'B', 4, 0, 0, 0, 1}}), D3DFMT_A8R8G8B8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
    const Bytes stored = Record(c.own);
    ASSERT_TRUE(Load(texture, stored, &group));
    EXPECT_EQ(texture->GetTextureFormat(), c.format);
    EXPECT_EQ(texture->IsCubeTexture(), c.cube);
    EXPECT_EQ(texture->GetCubeTexture() != nullptr, c.cube);
    // Cube and plain textures are exclusive, so exactly one of the two getters returns a texture.
    EXPECT_EQ(texture->GetTexture() != nullptr, !c.cube);
    if (c.writtenBack) {
      EXPECT_EQ(Save(texture), stored);
    } else {
      EXPECT_EQ(Save(texture), Record(name));
    }
  }
  // Cut at every offset: nothing read past the data, and each chunk counts
  // only when whole.
  const Bytes whole = Record(Join({name, Chunk("TXFM", U32(D3DFMT_R5G6B5)), Chunk("TXCB", U32(1))}));
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
    // Load's result is ignored here; only what it may have read matters.
    Load(texture, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(cut)), &group);
    EXPECT_EQ(texture->IsCubeTexture(), false);
    if (texture->GetTextureFormat() != D3DFMT_A8R8G8B8) {
      EXPECT_EQ(texture->GetTextureFormat(), D3DFMT_R5G6B5);
      // The last chunk, TXCB, takes 12 bytes (tag, size, value), so R5G6B5 can only appear once
      // TXFM is whole. The cube flag never appears, because the loop stops before the full length.
      EXPECT_GE(cut, whole.size() - 12);
    }
  }
  engine.ClearMessages();
  auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
  ASSERT_TRUE(Load(texture, Record(Join({name, Chunk("TXFM", U32(D3DFMT_DXT1))})), &group));
  // The error names the unknown format by its numeric value.
  EXPECT_TRUE(engine.Has(NVK_MESSAGE_ERROR, "Texture Channel: unknown texture format " + std::to_string(D3DFMT_DXT1)));
}

// The scene is one textured triangle, with stage 0 set to ADD and CLAMP so that these calls can be
// told apart from the neutral states restored after the draw.
TEST_F(StandInTest, TheStandardSurfaceDrawsItsMeshWithItsMaterialAndTexturesThenNeutralStages) {
  auto* surface = New<Vrc_DX8_StandardSurface>(kStandardSurfaceModule);
  Vrc_DX8_ObjectDataChannel* mesh = engine.NewMesh();
  owned.push_back(mesh);
  mesh->SetVertexCount(3);
  const VertPos positions[3] = {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
  mesh->SetVertexPosition(const_cast<VertPos*>(positions));
  mesh->SetVertexPositionUse(true);
  mesh->SetVertexTUUse(true);
  mesh->SetIndexCount(3);
  uint16_t indexes[3] = {0, 1, 2};
  mesh->SetIndexes(indexes);
  auto* material = New<Vrc_DX8_MaterialChannel>(kMaterialModule);
  auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
  ASSERT_TRUE(texture->SetTextureFile(WriteFile("t.bmp", kBmp).c_str()));
  ASSERT_EQ(surface->SetChild(mesh, 0, 0), 0);
  ASSERT_GE(surface->SetChild(material, 0, kStandardSurfaceMaterialLink), 0);
  ASSERT_GE(surface->SetChild(texture, -1, kStandardSurfaceTexturesLink), 0);
  surface->SetColorOp(D3DTOP_ADD, 0);
  surface->SetTillingMode(D3DTADDRESS_CLAMP, 0);

  ZelvoD3D8ClearLog(D3D());
  surface->DrawSurface();
  std::vector<std::string> calls;
  // Only the material, texture and draw calls and the stage-0 state calls (arguments starting
  // "0,") are kept, each as "method args".
  for (const ZelvoD3D8Call& call : ZelvoD3D8GetLog(D3D()))
    if (call.method == "SetMaterial" || call.method == "SetTexture" || call.method == "DrawIndexedPrimitive" ||
        (call.method == "SetTextureStageState" && call.args.rfind("0,", 0) == 0))
      calls.push_back(call.method + " " + call.args);
  const std::string colorOp = "SetTextureStageState 0," + std::to_string(D3DTSS_COLOROP) + ",";
  const std::string address = "SetTextureStageState 0," + std::to_string(D3DTSS_ADDRESSU) + ",";
  // Gives the index of the first matching call, or calls.size() when there is none.
  auto at = [&](const std::string& line) {
    return std::find(calls.begin(), calls.end(), line) - calls.begin();
  };
  // The arguments are D3DPT_TRIANGLELIST (4), minimum index 0, 3 vertices, start index 0 and 1
  // triangle.
  const auto draw = at("DrawIndexedPrimitive 4,0,3,0,1");
  ASSERT_LT(draw, std::ssize(calls));
  EXPECT_LT(at(colorOp + std::to_string(D3DTOP_ADD)), draw);
  EXPECT_LT(at(address + std::to_string(D3DTADDRESS_CLAMP)), draw);
  EXPECT_LT(at("SetTexture 0,ptr"), draw);
  EXPECT_LT(at("SetMaterial "), draw);
  // The neutral MODULATE state and the null texture are expected after the draw, from the restore
  // at the end of DoDrawSurface.
  EXPECT_GT(at(colorOp + std::to_string(D3DTOP_MODULATE)), draw);
  EXPECT_GT(at("SetTexture 0,null"), draw);

  DWORD value = 0;
  D3D()->GetTextureStageState(1, D3DTSS_COLOROP, &value);
  // With one texture, the restore loop leaves stage 1 disabled.
  EXPECT_EQ(value, static_cast<DWORD>(D3DTOP_DISABLE));
  IDirect3DBaseTexture8* bound = nullptr;
  D3D()->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);

  // A surface set invisible, or without mesh data, draws nothing.
  surface->SetVisible(false);
  ZelvoD3D8ClearLog(D3D());
  surface->DrawSurface();
  EXPECT_TRUE(Calls(D3D(), "DrawIndexedPrimitive").empty());
  surface->SetVisible(true);
  surface->RemoveChild(0);
  surface->DrawSurface();
  EXPECT_TRUE(Calls(D3D(), "DrawIndexedPrimitive").empty());
}

TEST_F(StandInTest, TheStandardSurfaceIsASurfaceToItsObject) {
  HMODULE module = LoadLibraryA((std::string(ZELVO_INSTALL_DIR) + "/channels/" + kStandardSurfaceModule).c_str());
  ASSERT_NE(module, nullptr);
  auto getType = reinterpret_cast<ChannelType* (*)()>(GetProcAddress(module, "GetType"));
  ASSERT_NE(getType, nullptr);
  EXPECT_TRUE(IsEqualGUID(getType()->typeGuid, kStandardSurfaceType));
  EXPECT_TRUE(IsEqualGUID(getType()->baseTypeGuid, kSurfaceType));
  FreeLibrary(module);
}

}  // namespace
