// The presented frame as a PNG file (ZELVO_CAPTURE) and for tools.
#include <png.h>

#include <cstdio>
#include <vector>

#include "d3d8_ext.h"

bool ZelvoD3D8WritePng(const char* path, const uint32_t* pixels, UINT width, UINT height) {
  if (!path || !pixels || width == 0 || height == 0) return false;
  FILE* f = std::fopen(path, "wb");
  if (!f) {
    std::fprintf(stderr, "d3d8: cannot write %s\n", path);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(size_t(width) * 4);
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (UINT y = 0; y < height; ++y) {
      for (UINT x = 0; x < width; ++x) {
        uint32_t p = pixels[size_t(y) * width + x];
        row[x * 4 + 0] = uint8_t(p >> 16);
        row[x * 4 + 1] = uint8_t(p >> 8);
        row[x * 4 + 2] = uint8_t(p);
        row[x * 4 + 3] = uint8_t(p >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return ok;
}
