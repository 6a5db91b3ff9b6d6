// Extraction throughput: reads every packed item of a large bundle through
// BundleReader, inflates it with UnpackItem and writes it out, beside zlib's
// own uncompress of the same items already in memory.
//
//   publisher_bundle_bench [unpacked MB, default 384]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "BundleReader.h"
#include "BundleWriter.h"
#include "ItemUnpack.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kItemBytes = 8u << 20;

// Data that packs to about half its size: words over noise.
std::vector<uint8_t> SampleBlock() {
  std::vector<uint8_t> data(kItemBytes);
  uint32_t seed = 12345;
  static const char* words[] = {"channel ", "group ", "mesh ", "vertex ", "light ", "camera ", "texture "};
  for (size_t i = 0; i < data.size();) {
    seed = seed * 214013u + 2531011u;
    if ((seed >> 16) & 1) {
      for (const char* w = words[(seed >> 20) % 7]; *w != '\0' && i < data.size(); ++w) data[i++] = *w;
    } else {
      for (int k = 0; k < 6 && i < data.size(); ++k) {
        seed = seed * 214013u + 2531011u;
        data[i++] = static_cast<uint8_t>(seed >> 16);
      }
    }
  }
  return data;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  const size_t totalMb = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 384;
  const size_t count = std::max<size_t>(1, (totalMb << 20) / kItemBytes);
  const fs::path dir = fs::temp_directory_path() / ("zelvo_bundle_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "out");

  const std::vector<uint8_t> block = SampleBlock();
  const std::vector<uint8_t> packed = zlvbundle::PackedItem(block);
  std::vector<zlvbundle::Item> items;
  for (size_t i = 0; i < count; ++i) items.push_back({"APPDATA", "item" + std::to_string(i), packed});
  const std::string publisherPath = (dir / "publisher").string();
  std::ofstream(publisherPath, std::ios::binary) << std::string(4096, 'P');
  const std::string bundlePath = (dir / "published").string();
  zlvbundle::WritePublished(publisherPath, bundlePath, items);
  items.clear();

  const double unpackedMb = static_cast<double>(count * kItemBytes) / (1 << 20);
  std::printf("bundle: %zu items, %.0f MB on disk, %.0f MB unpacked\n", count,
              static_cast<double>(fs::file_size(bundlePath)) / (1 << 20), unpackedMb);

  // Through the reader, as the publisher extracts: read, inflate and, when
  // asked, write.
  auto throughReader = [&](bool write) -> double {
    const auto start = Clock::now();
    BundleReader reader(bundlePath);
    std::vector<uint8_t> out;
    std::string error;
    for (size_t i = 0; i < count; ++i) {
      const std::string name = "item" + std::to_string(i);
      if (!reader.ReadItem(name.c_str(), nullptr, 0, nullptr) ||
          !UnpackItem(reader.GetBuffer(), reader.GetSize(), out, error)) {
        std::fprintf(stderr, "extraction failed at %s: %s\n", name.c_str(), error.c_str());
        std::exit(1);
      }
      if (write)
        std::ofstream((dir / "out" / name).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    }
    return Seconds(start);
  };
  const double extract = throughReader(true);
  const double readInflate = throughReader(false);

  auto start = Clock::now();
  // zlib's uncompress alone, the packed bytes already in memory.
  {
    std::vector<uint8_t> out(kItemBytes);
    for (size_t i = 0; i < count; ++i) {
      uLongf size = kItemBytes;
      if (uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size() - 4)) != Z_OK) return 1;
    }
  }
  const double zlibOnly = Seconds(start);

  std::printf("extract (read, inflate, write):  %7.1f MB/s  (%.2f s)\n", unpackedMb / extract, extract);
  std::printf("read and inflate (no write):     %7.1f MB/s  (%.2f s)\n", unpackedMb / readInflate, readInflate);
  std::printf("zlib uncompress in memory:       %7.1f MB/s  (%.2f s)\n", unpackedMb / zlibOnly, zlibOnly);
  fs::remove_all(dir);
  return 0;
}
