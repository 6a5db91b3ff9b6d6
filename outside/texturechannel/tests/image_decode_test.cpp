// The texture channel's image decoder over files written by hand (BMP) and by
// libpng (PNG): the pixels it gives, and hostile files (cut off at every
// offset, damaged headers, sizes past the data, images beyond the limit)
// refused with a reason, never read past.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "ImageDecode.h"
#include "zelvo_test/hex_bytes.h"

using texture_image::Decode;
using texture_image::Image;
using zelvo_test::Bytes;
using zelvo_test::Hex;

namespace {

// A 2 x 2 BMP of 24 bits, bottom-up: blue, green on the top row; red, white below.
const Bytes kBmp24 = Hex(R"(
  'BM' 46000000 0000 0000 36000000          # file header: size 70, pixels at 54
  28000000 02000000 02000000 0100 1800      # info header: 40 bytes, 2 x 2, 1 plane, 24 bits
  00000000 10000000 130B0000 130B0000 00000000 00000000
  0000FF FFFFFF 0000                        # bottom row: red, white, padding
  FF0000 00FF00 0000                        # top row: blue, green, padding
)");

// The same pixels top-down (negative height), 32 bits.
const Bytes kBmp32TopDown = Hex(R"(
  'BM' 46000000 0000 0000 36000000
  28000000 02000000 FEFFFFFF 0100 2000
  00000000 10000000 130B0000 130B0000 00000000 00000000
  FF000000 00FF0000                         # top row: blue, green
  0000FF00 FFFFFF00                         # bottom row: red, white
)");

// 2 x 1, 8 bits with a palette of two colours.
const Bytes kBmp8 = Hex(R"(
  'BM' 46000000 0000 0000 3E000000          # pixels at 62: after 2 palette entries
  28000000 02000000 01000000 0100 0800
  00000000 04000000 130B0000 130B0000 02000000 00000000
  00FF0000 FF000000                         # palette: green, blue
  0100 0000                                 # blue, green, padding
)");

// Blue, green / red, white as B G R A.
const Bytes kExpected = Hex("FF0000FF 00FF00FF 0000FFFF FFFFFFFF");

Bytes Png(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgba(size_t(width) * height * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 7);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
  Bytes out(size);
  EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr));
  out.resize(size);
  return out;
}

// A PNG whose header announces another size, with a correct checksum.
Bytes WithSize(Bytes png, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, png.data() + 12, 17);  // tag and data of IHDR
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

bool Decodes(const Bytes& bytes, Image& image, std::string& error) {
  return Decode(bytes.data(), bytes.size(), image, error);
}

}  // namespace

TEST(ImageDecode, BmpImagesGiveTheirPixelsTopRowFirst) {
  struct Case {
    const char* name;
    Bytes file;
    uint32_t width, height;
    Bytes pixels;
  };
  const Case cases[] = {
      {"24 bits, bottom-up", kBmp24, 2, 2, kExpected},
      {"32 bits, top-down", kBmp32TopDown, 2, 2, kExpected},
      {"8 bits with a palette", kBmp8, 2, 1, Hex("FF0000FF 00FF00FF")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    std::string error;
    ASSERT_TRUE(Decodes(c.file, image, error)) << error;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    EXPECT_EQ(image.pixels, c.pixels);
  }
}

TEST(ImageDecode, PngImagesGiveTheirPixelsAsBlueGreenRedAlpha) {
  Image image;
  std::string error;
  ASSERT_TRUE(Decodes(Png(3, 2), image, error)) << error;
  EXPECT_EQ(image.width, 3u);
  EXPECT_EQ(image.height, 2u);
  ASSERT_EQ(image.pixels.size(), 24u);
  for (size_t i = 0; i < 6; ++i) {
    const auto at = [&](size_t k) { return static_cast<uint8_t>((i * 4 + k) * 7); };
    EXPECT_EQ(image.pixels[i * 4 + 0], at(2));
    EXPECT_EQ(image.pixels[i * 4 + 1], at(1));
    EXPECT_EQ(image.pixels[i * 4 + 2], at(0));
    EXPECT_EQ(image.pixels[i * 4 + 3], at(3));
  }
}

TEST(ImageDecode, DamagedFilesAreRefusedWithTheirReason) {
  Bytes badPalette = kBmp8;
  badPalette[46] = 0x00;  // 256 colours announced: they run into the pixels
  badPalette[47] = 0x01;
  Bytes rle = kBmp24;
  rle[30] = 1;
  Bytes pixelsPastEnd = kBmp24;
  pixelsPastEnd[10] = 0x40;  // pixels at 64: 16 bytes needed, 6 left
  Bytes hugeOffset = kBmp24;
  hugeOffset[13] = 0xFF;
  Bytes headerPastEnd = kBmp24;
  headerPastEnd[14] = 0xFF;
  Bytes wide = kBmp24;
  wide[20] = 0x01;  // 65538 pixels wide
  Bytes negativeWidth = kBmp24;
  negativeWidth[21] = 0xFF;
  Bytes smallestHeight = kBmp24;
  smallestHeight[22] = 0x00;
  smallestHeight[25] = 0x80;  // height -2^31
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  const Case cases[] = {
      {"empty", {}, "the file is no PNG or BMP image"},
      {"text", Hex("'GIF89a'"), "the file is no PNG or BMP image"},
      {"a BMP header cut off", Hex("'BM' 0000"), "the BMP header is cut off"},
      {"compressed", rle, "only uncompressed BMP images of 8, 24 or 32 bits are read"},
      {"a palette into the pixels", badPalette, "the BMP palette is damaged"},
      {"pixels past the end", pixelsPastEnd, "the BMP pixels run past the end of the file"},
      {"a pixel offset past the end", hugeOffset, "the BMP pixels run past the end of the file"},
      {"an info header past the end", headerPastEnd, "the BMP header is damaged"},
      {"too wide", wide, "the image is larger than 8192 x 8192 pixels"},
      {"a negative width", negativeWidth, "the image has no pixels"},
      {"the smallest height", smallestHeight, "the image is larger than 8192 x 8192 pixels"},
      {"a PNG larger than the limit", WithSize(Png(2, 2), 20000, 20000), "the image is larger than 8192 x 8192 pixels"},
      {"a PNG of 8192 x 4096 pixels is within the sides but beyond the count",
       WithSize(Png(2, 2), 8192, 4096), "the image is larger than 8192 x 8192 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image;
    std::string error;
    EXPECT_FALSE(Decodes(c.file, image, error));
    EXPECT_EQ(error, c.reason);
    EXPECT_TRUE(image.pixels.empty());
  }
}

TEST(ImageDecode, APngAnnouncingMorePixelsThanItHoldsIsRefused) {
  Image image;
  std::string error;
  EXPECT_FALSE(Decodes(WithSize(Png(2, 2), 64, 64), image, error));
  EXPECT_EQ(error.rfind("the PNG data is damaged (", 0), 0u) << error;
}

// Run under AddressSanitizer: no cut reads past the bytes it is given.
TEST(ImageDecode, FilesCutOffAtEveryOffsetAreRefusedOrWhole) {
  for (const Bytes& file : {kBmp24, kBmp32TopDown, kBmp8, Png(5, 3)}) {
    Image whole;
    std::string error;
    ASSERT_TRUE(Decodes(file, whole, error));
    for (size_t cut = 0; cut < file.size(); ++cut) {
      SCOPED_TRACE(cut);
      // A copy of exactly that length, so that a read past it is caught.
      std::unique_ptr<uint8_t[]> copy(new uint8_t[cut == 0 ? 1 : cut]);
      std::memcpy(copy.get(), file.data(), cut);
      Image image;
      if (Decode(copy.get(), cut, image, error)) {
        EXPECT_EQ(image.pixels, whole.pixels);  // only the trailer was cut
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}
