// Extraction of a published project beside zlib's uncompress of the same
// items in memory, at 16 MiB, 256 MiB and 1 GiB of unpacked items. Each
// bundle carries one packed item (the viewer, a quarter of the size) and
// wrapped plug-ins of at most 32 MiB each (the rest), within what a run
// unwraps of one item, besides the engine and core modules the run mode needs.
//
// Extraction: the run mode of the installer over that bundle, from the
// bundle file to every file written, the engine loaded to check the
// plug-ins' translator; the viewer is not started, the files are measured
// instead. Baseline: uncompress of every item's zlib stream, already in
// memory, into one buffer made beforehand. Both count the bytes they produce,
// which must agree. The two sides alternate within one benchmark, each going
// first in every other round, so that neither is measured on a machine that
// the other left warmer or busier.
//
// Counters: ratio = extraction wall time / uncompress wall time (above 1:
// slower), ratio_cpu the same of the process's CPU time, baseline_ms the
// uncompress time per round; peak_MiB = the largest growth of the process's
// resident memory during one extraction (VmHWM after a reset of it, less the
// resident size before, with the free memory of earlier rounds given back),
// which must stay below 64 MiB whatever the bundle's size (an error
// otherwise).
#include <benchmark/benchmark.h>
#include <fcntl.h>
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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BundleWriter.h"
#include "EngineInterface.h"
#include "Installer.h"
#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kMaxWrapped = 32 * kMiB;
constexpr double kPeakBoundMiB = 64;
static_assert(kMaxWrapped <= EngineInterfaceExt::kMaxUnwrappedSize);
static_assert(zlvbundle::kMaxUnwrappedSize == EngineInterfaceExt::kMaxUnwrappedSize);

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

void PutU32(Bytes& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// zlib's fastest level keeps a 1 GiB bundle quick to make; the format is the
// one every level writes.
Bytes Deflate(const Bytes& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 1) != Z_OK) std::abort();
  out.resize(size);
  return out;
}

// A zlib stream and the size it unpacks to.
struct Stream {
  Bytes bytes;
  size_t unpacked;
};

// The bundle file is written item by item: a 1 GiB bundle is not held twice.
class BundleFile {
 public:
  void Add(const std::string& group, const std::string& name, Bytes bytes) {
    entries_.push_back({group, name, static_cast<uint32_t>(bytes.size())});
    data_.push_back(std::move(bytes));
  }
  // Stream items: the stream's bytes go between head and tail.
  void AddStream(const std::string& name, Bytes head, const Stream& stream, Bytes tail) {
    entries_.push_back({"APPDATA", name, static_cast<uint32_t>(head.size() + stream.bytes.size() + tail.size())});
    data_.push_back(std::move(head));
    streamAt_[data_.size()] = &stream;
    data_.emplace_back();
    data_.push_back(std::move(tail));
  }
  void Write(const std::string& path, size_t programSize) const {
    std::ofstream out(path, std::ios::binary);
    out << std::string(programSize, 'P');
    Bytes head(zlvbundle::kMagic, zlvbundle::kMagic + 36);
    PutU32(head, static_cast<uint32_t>(entries_.size()));
    for (const Entry& e : entries_) {
      for (const std::string* text : {&e.group, &e.name}) {
        PutU32(head, static_cast<uint32_t>(text->size() + 1));
        head.insert(head.end(), text->begin(), text->end());
        head.push_back(0);
      }
      PutU32(head, e.size);
    }
    PutU32(head, static_cast<uint32_t>(head.size() + 4));
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    for (size_t i = 0; i < data_.size(); ++i) {
      const auto stream = streamAt_.find(i);
      const Bytes& bytes = stream != streamAt_.end() ? stream->second->bytes : data_[i];
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes end;
    PutU32(end, static_cast<uint32_t>(programSize));
    out.write(reinterpret_cast<const char*>(end.data()), 4);
  }

 private:
  struct Entry {
    std::string group, name;
    uint32_t size;
  };
  std::vector<Entry> entries_;
  std::vector<Bytes> data_;
  std::map<size_t, const Stream*> streamAt_;
};

struct Bundle {
  zelvo_test::TempFolder folder;
  std::string file;
  std::vector<Stream> streams;  // every packed and wrapped item's stream
  uint64_t unpacked = 0;        // their unpacked bytes in all
  size_t largest = 0;
  // The runs' temporary folder and registry, in the folder; the program's
  // own again when the bundle goes, before its folder is removed.
  std::optional<zelvo_test::EnvironmentVariable> tmp, registry;
};

// Made once per size, removed with its folder when the program ends.
const Bundle& TheBundle(size_t totalMiB) {
  static std::map<size_t, std::unique_ptr<Bundle>> bundles;
  std::unique_ptr<Bundle>& made = bundles[totalMiB];
  if (made) return *made;
  // Another size's streams are not needed any more.
  for (auto& [size, other] : bundles)
    if (size != totalMiB) other.reset();
  auto b = std::make_unique<Bundle>();
  const size_t total = totalMiB * kMiB;
  const size_t viewerSize = total / 4;
  const size_t wrappedCount = std::max<size_t>(1, (total - viewerSize + kMaxWrapped - 1) / kMaxWrapped);
  const size_t wrappedSize = (total - viewerSize) / wrappedCount;

  b->streams.reserve(1 + std::size(kCoreItems) + wrappedCount);
  auto stream = [&](const Bytes& data) -> const Stream& {
    b->streams.push_back({Deflate(data), data.size()});
    return b->streams.back();
  };
  BundleFile file;
  file.Add("APPDATA", "CheckDx8", zlvbundle::FlagItem(0));
  auto addPacked = [&](const std::string& name, const Bytes& data) {
    Bytes size;
    PutU32(size, static_cast<uint32_t>(data.size()));
    file.AddStream(name, {}, stream(data), size);
  };
  // The viewer is the large packed item: packed items are inflated by the
  // publisher itself before the engine is there.
  addPacked("ZelvoViewer.exe", SampleData(viewerSize, 1));
  for (const char* core : kCoreItems) addPacked(core, zlvbundle::ReadWholeFile(ModulePath(core)));
  file.Add("APPDATA", "ZLVStart.zlv", Bytes(100, 1));
  file.Add("CHANNELINFO", "ChannelCount", zlvbundle::U32Item(static_cast<uint32_t>(wrappedCount)));
  for (size_t i = 0; i < wrappedCount; ++i) {
    const std::string name = "big\\wrapped" + std::to_string(i) + ".dll";
    file.Add("CHANNELINFO", "ChannelItemNameID" + std::to_string(i), zlvbundle::TextItem(name));
    const Stream& s = stream(SampleData(wrappedSize, static_cast<uint32_t>(2 + i)));
    // The zlib translator's form, as the bundle tool writes it.
    Bytes head = zlvbundle::WrappedItem({});
    head.resize(8 + 16);
    for (const auto& [tag, value] : {std::pair<const char*, uint32_t>{"ZIOS", static_cast<uint32_t>(s.unpacked)},
                                     {"ZINS", static_cast<uint32_t>(s.bytes.size())}}) {
      head.insert(head.end(), tag, tag + 4);
      PutU32(head, 4);
      PutU32(head, value);
    }
    head.insert(head.end(), {'Z', 'I', 'C', 'B'});
    PutU32(head, static_cast<uint32_t>(s.bytes.size()));
    file.AddStream(name, head, s, {});
  }
  file.Add("CHANNELINFO", "ChannelDLLCount", zlvbundle::U32Item(0));
  file.Add("FILEINFO", "FileCount", zlvbundle::U32Item(0));
  for (const Stream& s : b->streams) {
    b->unpacked += s.unpacked;
    b->largest = std::max(b->largest, s.unpacked);
  }
  b->file = (fs::path(b->folder.Path()) / "published").string();
  file.Write(b->file, 4096);
  fs::create_directories(fs::path(b->folder.Path()) / "tmp");
  b->tmp.emplace("TMPDIR", (fs::path(b->folder.Path()) / "tmp").string());
  b->registry.emplace("ZELVO_REGISTRY", (fs::path(b->folder.Path()) / "registry").string());
  made = std::move(b);
  return *made;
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

// The baseline: every stream inflated in memory; false when one fails or the
// count of bytes differs.
bool UncompressAll(const Bundle& bundle, Bytes& out) {
  uint64_t produced = 0;
  for (const Stream& s : bundle.streams) {
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, s.bytes.data(), static_cast<uLong>(s.bytes.size())) != Z_OK) return false;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    produced += size;
  }
  return produced == bundle.unpacked;
}

// The measured side: the run mode; its peak growth of resident memory in KiB.
bool ExtractAll(const Bundle& bundle, uint64_t& peakKiB, std::string& error) {
  MeasuredInstaller installer(bundle.file);
  installer.SetContext(nullptr, nullptr);
  // Free memory of earlier rounds goes back first, so that the growth is
  // what this extraction holds at its peak.
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM := VmRSS
  const uint64_t before = StatusKiB("VmRSS:");
  const bool ran = installer.RunMode();
  const uint64_t high = StatusKiB("VmHWM:");
  peakKiB = std::max(peakKiB, high - std::min(before, high));
  if (!ran) error = "the run mode failed";
  else if (installer.written != bundle.unpacked) error = "the files written hold another count of bytes";
  return error.empty();
}

void BM_ExtractionBesideUncompress(benchmark::State& state) {
  const Bundle& bundle = TheBundle(static_cast<size_t>(state.range(0)));
  Bytes out(bundle.largest);
  std::fill(out.begin(), out.end(), 0);  // touched once, before the timing
  Times measured, baseline;
  uint64_t peakKiB = 0;
  bool measuredFirst = false;
  for (auto _ : state) {
    measuredFirst = !measuredFirst;
    std::string error;
    for (int side = 0; side < 2 && error.empty(); ++side) {
      if ((side == 0) == measuredFirst) {
        const double wallBefore = measured.wall;
        {
          Stopwatch watch(measured);
          ExtractAll(bundle, peakKiB, error);
        }
        state.SetIterationTime(measured.wall - wallBefore);
      } else {
        Stopwatch watch(baseline);
        if (!UncompressAll(bundle, out)) error = "uncompress produced another count of bytes";
      }
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const double peakMiB = static_cast<double>(peakKiB) / 1024.0;
  if (peakMiB >= kPeakBoundMiB) {
    const std::string error = "the extraction's memory grew by " + std::to_string(peakMiB) + " MiB, not below 64 MiB";
    state.SkipWithError(error.c_str());
    return;
  }
  const auto n = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bundle.unpacked * state.iterations()));
  state.counters["ratio"] = measured.wall / baseline.wall;
  state.counters["ratio_cpu"] = measured.cpu / baseline.cpu;
  state.counters["baseline_ms"] = baseline.wall / n * 1e3;
  state.counters["peak_MiB"] = peakMiB;
}

}  // namespace

// Unpacked MiB of the items; fixed rounds of both sides each.
BENCHMARK(BM_ExtractionBesideUncompress)->Arg(16)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractionBesideUncompress)->Arg(256)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractionBesideUncompress)->Arg(1024)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
