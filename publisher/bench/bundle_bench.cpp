// Extraction of a published project beside zlib's uncompress of the same
// items in memory. The bundle carries one packed item of 128 MiB (the
// viewer) and four wrapped plug-ins of 32 MiB (256 MiB unpacked;
// ZELVO_BUNDLE_BENCH_MIB scales it) besides the engine and core modules the
// run mode needs.
//
// Extraction: the run mode of the installer over that bundle, from the
// bundle file to every file written, the engine loaded to unwrap the
// plug-ins; the viewer is not started, the files are measured instead.
// Baseline: uncompress of every item's zlib stream, already in memory, into
// one buffer made beforehand. Both count the bytes they produce, which must
// agree. For comparison, with the same check: ISA-L's streaming inflater in
// pieces (the publisher's way for large packed items) and libdeflate on whole
// buffers (its way for small packed items and wrapped plug-ins).
//
// Counters: ratio = extraction wall time / uncompress wall time (above 1:
// slower), ratio_cpu the same of the process's CPU time;
// peak_MiB = the largest growth of the process's resident memory during one
// extraction (VmHWM after a reset of it, less the resident size before, with
// the free memory of earlier iterations given back).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifdef ZELVO_BENCH_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <isa-l/igzip_lib.h>

#include "BundleWriter.h"
#include "Installer.h"
#include "ItemUnpack.h"
#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
// The wrapped items stay below the engine's cap on what one unwrapping yields.
constexpr size_t kWrappedCount = 4;

// Data that packs to about half its size: words over noise.
Bytes SampleData(size_t size, uint32_t seed) {
  Bytes data(size);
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

std::string ModulePath(const std::string& item) {
  std::string relative = item;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  const fs::path path = fs::path(ZELVO_INSTALL_DIR) / relative;
  if (fs::exists(path)) return path.string();
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    if (strcasecmp(entry.path().filename().c_str(), path.filename().c_str()) == 0) return entry.path().string();
  return path.string();
}

const char* const kCoreItems[] = {
    "Tessary.dll",
    "channels\\FileSaver.dll",
    "channels\\Directory.dll",
    "channels\\FileLoader.dll",
    "channels\\2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
    "channels\\CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
    "channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
    "channels\\4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll",
};

// A zlib stream and the size it unpacks to.
struct Stream {
  Bytes bytes;
  size_t unpacked;
};

struct Bundle {
  zelvo_test::TempFolder folder;
  std::string file;
  std::vector<Stream> streams;  // every packed and wrapped item's stream
  uint64_t unpacked = 0;        // their unpacked bytes in all
  size_t largest = 0;
};

// Offset of the zlib stream in a wrapped item: "NRKF" 16, "ZIOS" 4, "ZINS" 4, "ZICB" size.
constexpr size_t kWrappedStreamAt = 8 + 16 + 12 + 12 + 8;

// Made once, removed with its folder when the program ends.
const Bundle& TheBundle() {
  static const std::unique_ptr<Bundle> bundle = [] {
    auto b = std::make_unique<Bundle>();
    size_t total = 256;
    if (const char* scale = std::getenv("ZELVO_BUNDLE_BENCH_MIB")) total = std::max<size_t>(8, std::strtoul(scale, nullptr, 10));
    const size_t packedSize = total / 2 * kMiB, wrappedSize = total / 8 * kMiB;

    std::vector<zlvbundle::Item> items = {{"APPDATA", "CheckDx8", zlvbundle::FlagItem(0)}};
    auto addPacked = [&](const std::string& name, const Bytes& data) {
      items.push_back({"APPDATA", name, zlvbundle::PackedItem(data)});
      const Bytes& item = items.back().bytes;
      b->streams.push_back({Bytes(item.begin(), item.end() - 4), data.size()});
    };
    // The viewer is the large packed item: packed items are inflated by the
    // publisher itself before the engine is there.
    addPacked("ZelvoViewer.exe", SampleData(packedSize, 1));
    for (const char* core : kCoreItems) addPacked(core, zlvbundle::ReadWholeFile(ModulePath(core)));
    items.push_back({"APPDATA", "ZLVStart.zlv", Bytes(100, 1)});
    items.push_back({"CHANNELINFO", "ChannelCount", zlvbundle::U32Item(kWrappedCount)});
    for (size_t i = 0; i < kWrappedCount; ++i) {
      const std::string name = "big\\wrapped" + std::to_string(i) + ".dll";
      items.push_back({"CHANNELINFO", "ChannelItemNameID" + std::to_string(i), zlvbundle::TextItem(name)});
      const Bytes data = SampleData(wrappedSize, static_cast<uint32_t>(2 + i));
      items.push_back({"APPDATA", name, zlvbundle::WrappedItem(data)});
      const Bytes& item = items.back().bytes;
      b->streams.push_back({Bytes(item.begin() + kWrappedStreamAt, item.end()), data.size()});
    }
    items.push_back({"CHANNELINFO", "ChannelDLLCount", zlvbundle::U32Item(0)});
    items.push_back({"FILEINFO", "FileCount", zlvbundle::U32Item(0)});
    for (const Stream& s : b->streams) {
      b->unpacked += s.unpacked;
      b->largest = std::max(b->largest, s.unpacked);
    }
    const std::string host = (fs::path(b->folder.Path()) / "host").string();
    std::ofstream(host, std::ios::binary) << std::string(4096, 'P');
    b->file = (fs::path(b->folder.Path()) / "published").string();
    zlvbundle::WritePublished(host, b->file, items);
    fs::create_directories(fs::path(b->folder.Path()) / "tmp");
    setenv("TMPDIR", (fs::path(b->folder.Path()) / "tmp").c_str(), 1);
    setenv("ZELVO_REGISTRY", (fs::path(b->folder.Path()) / "registry").c_str(), 1);
    return b;
  }();
  return *bundle;
}

// The run mode with the viewer's start replaced: the files written (all but
// the stored project file and the engine's registry file) are counted while
// they are there.
class MeasuredInstaller : public Installer {
 public:
  using Installer::Installer;
  void StartViewer(bool) override {
    for (const auto& entry : fs::recursive_directory_iterator(win32::ToPosixPath(TargetFolder())))
      if (entry.is_regular_file() && entry.path().extension() != ".lst" && entry.path().extension() != ".zlv")
        written += entry.file_size();
  }
  uint64_t written = 0;
};

uint64_t StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  return 0;
}

// Wall time and the process's CPU time (user and system: the kernel's work
// of writing the files is in it); on a shared, busy machine the second is
// the steadier.
struct Times {
  double wall = 0, cpu = 0;
};
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}
class Stopwatch {
 public:
  explicit Stopwatch(Times& total) : total_(total) {}
  ~Stopwatch() {
    total_.wall += std::chrono::duration<double>(Clock::now() - wall_).count();
    total_.cpu += CpuNow() - cpu_;
  }

 private:
  Times& total_;
  Clock::time_point wall_ = Clock::now();
  double cpu_ = CpuNow();
};

Times baseline;  // per iteration, of the baseline run before

void Report(benchmark::State& state, Times times, uint64_t bytes) {
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
  if (baseline.wall > 0) state.counters["ratio"] = times.wall / n / baseline.wall;
  if (baseline.cpu > 0) state.counters["ratio_cpu"] = times.cpu / n / baseline.cpu;
}

void BM_ZlibUncompressInMemory(benchmark::State& state) {
  const Bundle& bundle = TheBundle();
  Bytes out(bundle.largest);
  std::fill(out.begin(), out.end(), 0);  // touched once, before the timing
  Times times;
  for (auto _ : state) {
    uint64_t produced = 0;
    Stopwatch watch(times);
    for (const Stream& s : bundle.streams) {
      uLongf size = static_cast<uLongf>(out.size());
      if (uncompress(out.data(), &size, s.bytes.data(), static_cast<uLong>(s.bytes.size())) != Z_OK) {
        state.SkipWithError("uncompress failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
      produced += size;
    }
    if (produced != bundle.unpacked) state.SkipWithError("uncompress produced another count of bytes");
  }
  baseline = {times.wall / static_cast<double>(state.iterations()), times.cpu / static_cast<double>(state.iterations())};
  Report(state, times, bundle.unpacked);
}

void BM_PublisherExtraction(benchmark::State& state) {
  const Bundle& bundle = TheBundle();
  Times times;
  uint64_t peakKiB = 0;
  for (auto _ : state) {
    MeasuredInstaller installer(bundle.file);
    installer.SetContext(nullptr, nullptr);
    // Free memory of earlier iterations goes back first, so that the growth
    // is what this extraction holds at its peak.
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
    const uint64_t before = StatusKiB("VmRSS:");
    bool ran = false;
    {
      Stopwatch watch(times);
      ran = installer.RunMode();
    }
    peakKiB = std::max(peakKiB, StatusKiB("VmHWM:") - std::min(before, StatusKiB("VmHWM:")));
    if (!ran) state.SkipWithError("the run mode failed");
    if (installer.written != bundle.unpacked) state.SkipWithError("the files written hold another count of bytes");
  }
  Report(state, times, bundle.unpacked);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

#ifdef ZELVO_BENCH_LIBDEFLATE
// A faster inflater of the same format, for comparison only: whole buffers.
void BM_LibdeflateInMemory(benchmark::State& state) {
  const Bundle& bundle = TheBundle();
  Bytes out(bundle.largest);
  std::fill(out.begin(), out.end(), 0);
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  Times times;
  for (auto _ : state) {
    uint64_t produced = 0;
    Stopwatch watch(times);
    for (const Stream& s : bundle.streams) {
      size_t size = 0;
      if (libdeflate_zlib_decompress(inflater, s.bytes.data(), s.bytes.size(), out.data(), s.unpacked, &size) !=
          LIBDEFLATE_SUCCESS) {
        state.SkipWithError("libdeflate failed");
        break;
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
      produced += size;
    }
    if (produced != bundle.unpacked) state.SkipWithError("libdeflate produced another count of bytes");
  }
  libdeflate_free_decompressor(inflater);
  Report(state, times, bundle.unpacked);
}
#endif

// The streaming inflater the publisher adopted for large packed items, for
// comparison: every stream in pieces of kUnpackPieceSize, as the publisher
// reads and inflates them, into one piece buffer.
void BM_IsalStreamInMemory(benchmark::State& state) {
  const Bundle& bundle = TheBundle();
  Bytes piece(kUnpackPieceSize);
  const auto inflater = std::make_unique<inflate_state>();
  Times times;
  for (auto _ : state) {
    uint64_t produced = 0;
    Stopwatch watch(times);
    for (const Stream& s : bundle.streams) {
      isal_inflate_init(inflater.get());
      inflater->crc_flag = ISAL_ZLIB;
      for (size_t at = 0; inflater->block_state != ISAL_BLOCK_FINISH;) {
        if (inflater->avail_in == 0) {
          const size_t n = std::min(kUnpackPieceSize, s.bytes.size() - at);
          inflater->next_in = const_cast<uint8_t*>(s.bytes.data() + at);
          inflater->avail_in = static_cast<uint32_t>(n);
          at += n;
        }
        inflater->next_out = piece.data();
        inflater->avail_out = static_cast<uint32_t>(piece.size());
        if (isal_inflate(inflater.get()) < 0 || (inflater->avail_in == 0 && at == s.bytes.size() &&
                                                               inflater->block_state != ISAL_BLOCK_FINISH &&
                                                               inflater->avail_out > 0)) {
          state.SkipWithError("isal_inflate failed");
          return;
        }
        benchmark::DoNotOptimize(piece.data());
        benchmark::ClobberMemory();
        produced += piece.size() - inflater->avail_out;
      }
    }
    if (produced != bundle.unpacked) state.SkipWithError("isal_inflate produced another count of bytes");
  }
  Report(state, times, bundle.unpacked);
}

}  // namespace

// The baseline runs first: the others' ratio is taken against it.
BENCHMARK(BM_ZlibUncompressInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PublisherExtraction)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_IsalStreamInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#ifdef ZELVO_BENCH_LIBDEFLATE
BENCHMARK(BM_LibdeflateInMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

BENCHMARK_MAIN();
