// The presented frame as a PNG file (ZELVO_CAPTURE) and for tools.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "d3d8_ext.h"
#include "win32_ext.h"

namespace {

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

bool EncodePng(const uint32_t* pixels, UINT width, UINT height, std::vector<uint8_t>& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(size_t(width) * 4);
  bool ok = false;
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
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
  return ok;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

const char kTemporarySuffix[] = ".capture";

// The temporary files that killed writers left beside path, removed once for
// each folder a process writes to.
void RemoveLeftovers(const std::string& path) {
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::lock_guard<std::mutex> lock(mutex);
  if (!cleaned.insert(folder).second) return;
  win32::RemoveStaleTemporaryFiles(folder.empty() ? std::string() : win32::ToWindowsPath(folder), kTemporarySuffix);
}

}  // namespace

// The picture is encoded in memory and written under a temporary name beside
// the file, then renamed over it: a run ended during a write (Ctrl+C on a
// capture every frame) leaves the last whole picture, never a cut one.
bool ZelvoD3D8WritePng(const char* path, const uint32_t* pixels, UINT width, UINT height) {
  if (!path || !pixels || width == 0 || height == 0) return false;
  std::vector<uint8_t> bytes;
  if (!EncodePng(pixels, width, height, bytes)) return false;
  RemoveLeftovers(path);
  const std::string temporary = win32::WriterTemporaryName(path, kTemporarySuffix);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    std::fprintf(stderr, "d3d8: cannot write %s: %s\n", path, std::strerror(errno));
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  int error = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && std::rename(temporary.c_str(), path) == 0) return true;
  if (ok) error = errno;
  ::unlink(temporary.c_str());
  std::fprintf(stderr, "d3d8: cannot write %s: %s\n", path, std::strerror(error));
  return false;
}
