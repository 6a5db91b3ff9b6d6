// Loading a group file, and destroying the loaded group, against a raw read of
// the same file: open, fstat and one read(2) of its whole size into a buffer
// of that size. Each iteration times both sides on the same file, so the
// counter `ratio` (load or destroy time / read time) compares like with like.
// Both sides are timed in the CPU time of the thread (the kernel's part of the
// read included): on a shared machine, wall time would also count the waits
// for a CPU, which fall on either side by chance.
//
// Two graphs of channels of one plug-in type:
//   chain: channel i links i+1 (numbered link) and i+2 (list link), at 1,000,
//          10,000 and 100,000 channels;
//   root:  channel 0 lists every other channel in its list link, so all of
//          its links wait for channels further on in the file; at 1,000,
//          10,000 and 65,536 channels (a stored list position is at most
//          65,535: a larger one is refused as hostile).
// Both sides are checked: every slot holds a loaded channel with its links,
// and the read returned the file's size.
//
// Load/ times the load, Destroy/ the deletion of the loaded group, Release/
// its Release() (every channel removed while the group stays, as a load into
// a group that holds channels begins). The counter allocations_per_channel
// counts the calls of operator new during the load.
//
// The C heap in one state for every row. glibc's default policy moves its
// thresholds with what the process did before: the first free of a large
// mapped block raises the size from which blocks are mapped to that block's
// size, and the top of the heap is given back once more than twice that is
// free there. A row run on its own therefore raised them to its own file's
// size (1.7 MB at 10,000 channels), and a load that takes about 3.3 MB at
// the heap's top lay right at the edge of twice that: in some processes every
// destroy gave the top back, and every load and every read faulted in some
// 400 fresh pages again (here about 50 us each: both sides slow, a ratio of
// about 2). Which rows ran before decided it as well (the 100,000-channel
// chain's 18 MB file raises the thresholds for every row after it). So main() frees one mapped block
// of glibc's largest dynamic threshold (32 MiB) first: no mallopt, the
// default policy in the state of a process that once handled a large file.
// The heap's top then stays between the two sides, and each side finds it as
// the other left it: both read into warm heap pages, every iteration. The
// counter refaulting_iterations counts the iterations after the first in
// which either side still faulted in more than a quarter MiB: 0 when steady.
//
// TopPad/<row> repeats a load row with the C heap's top pad that the viewer
// sets (mallopt(M_TOP_PAD, 64 MiB)); the engine sets no allocator policy. The
// setting holds for the rest of the process, so these rows run last.
//
// LoadAfterLarge/root/<n> times the same load as Load/root/<n> after the
// 100,000-channel chain was loaded and destroyed in the same process (untimed,
// once before each run): what memory a large group leaves behind, kept or
// given back, must not make the loads after it dearer than in a process of
// their own.
//
// Two more rows measure the destroy path against a plain graph of objects of
// a channel's size (PlainNode: its links in an array, who links it in a
// vector) that does the same work the plainest way:
//   DestroyRegistered/chain/<n>: deleting the loaded chain group after every
//     channel registered for an event; the plain side deletes its nodes, each
//     erasing its registration from a std::unordered_multimap first.
//     Checked: no registration is left on either side.
//   RemoveEach/chain/<n>: RemoveChannel of every channel but the first, last
//     to first; the plain side empties the links to each node through its
//     vector and deletes it. Checked: the first channel's links are empty on
//     both sides afterwards, every other slot is empty.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ChannelList.h"
#include "Engine.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

extern "C" __attribute__((visibility("default"))) void GroupTestJournal(const char*, int) {}

// Every operator new of the loading thread (the engine's and the plug-in's
// too) is counted; the memory comes from malloc as before. A counter of the
// thread, not an atomic one: a locked increment would wait for every store
// before it, a cost of the count, not of the load.
namespace {
thread_local long allocations = 0;
__attribute__((noinline)) void* Allocate(size_t size) {
  ++allocations;
  return std::malloc(size ? size : 1);
}
__attribute__((noinline)) void* AllocateOrThrow(size_t size) {
  if (void* memory = Allocate(size)) return memory;
  throw std::bad_alloc();
}
__attribute__((noinline)) void Deallocate(void* memory) { std::free(memory); }
}  // namespace
void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* memory) noexcept { Deallocate(memory); }
void operator delete[](void* memory) noexcept { Deallocate(memory); }
void operator delete(void* memory, size_t) noexcept { Deallocate(memory); }
void operator delete[](void* memory, size_t) noexcept { Deallocate(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { Deallocate(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { Deallocate(memory); }

namespace {

namespace fs = std::filesystem;

const GUID kNodeType = {0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
constexpr const char* kNodeFile = "5A1E0F11-0000-4000-8000-000000000001.dll";

enum class Graph { Chain, Root };
enum class Timed { Load, Destroy, Release };
constexpr int kLargeCount = 100000;

// CPU seconds of the calling thread.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Page faults of the calling thread so far (first touches of memory).
long ThreadPageFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt + usage.ru_majflt;
}

// Bytes the heap hands out at this moment, the channel heap's slabs included
// (mallinfo2 does not see them).
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd + Nvk_Channel::HeapBytes();
}

// An engine over an install folder of its own with the node, file-loader and
// file-saver modules, and the group files written with it.
class Bench {
 public:
  static Bench& Get() {
    static Bench bench;
    return bench;
  }

  EngineInterface* Engine() { return engine; }

  // The Windows path of the group file of that graph and size, written once.
  const std::string& File(Graph graph, int count) {
    auto [it, added] = files.try_emplace({graph, count});
    if (added) it->second = Write(graph, count);
    return it->second;
  }

 private:
  Bench() {
    const std::string root = install.Path();
    fs::create_directories(root + "/channels");
    fs::create_directories(root + "/registry");
    fs::copy_file(NODE_MODULE_FILE, root + "/channels/" + kNodeFile);
    for (const char* file : {"fileloader.dll", "FileSaver.dll"})
      fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file, root + "/channels/" + file);
    win32::SetRegistryFolder(root + "/registry");
    control = std::make_unique<EngineControl>();
    control->SetInstallDir(win32::ToWindowsPath(root).c_str());
    char className[] = "GroupFileBench";
    if (!control->InitEngine(nullptr, className, nullptr)) return;
    engine = control->GetEngineInterface();
    Register(kNodeType, kNodeFile);
    Register(kFileLoaderChannelType, "fileloader.dll");
    Register(kFileSaverChannelType, "FileSaver.dll");
  }

  void Register(GUID type, const char* file) {
    ChannelList* list = engine->ext->GetChannelList();
    if (list->GetItem(type)) return;
    auto* item = new ChannelListItem;
    item->type.typeGuid = type;
    item->type.baseTypeGuid = type;
    item->fileName.SetString((win32::ToWindowsPath(install.Path()) + "\\channels\\" + file).c_str());
    item->onDisk = true;
    if (!list->AddItem(item)) delete item;
  }

  std::string Write(Graph graph, int count) {
    if (!engine) return {};
    Nvk_ChannelGroup group(engine);
    std::vector<Nvk_Channel*> channels;
    for (int i = 0; i < count; ++i) {
      Nvk_Channel* channel = engine->InitChannelFromType(kNodeType, nullptr, false);
      if (!channel) return {};
      channel->SetChannelName(("Node " + std::to_string(i)).c_str());
      group.AddChannel(channel);
      channels.push_back(channel);
    }
    if (graph == Graph::Chain) {
      for (int i = 0; i + 2 < count; ++i) {
        channels[i]->SetChild(channels[i + 1], 0, 0);
        channels[i]->SetChild(channels[i + 2], -1, 1);
      }
    } else {
      for (int i = 1; i < count; ++i) channels[0]->SetChild(channels[i], -1, 1);
    }
    const std::string file = win32::ToWindowsPath(install / (std::to_string(count) + (graph == Graph::Chain ? "chain" : "root") + ".cgr"));
    return group.SaveChannelGroup(file.c_str()) ? file : std::string();
  }

  zelvo_test::TempFolder install;  // removed after the engine is gone
  std::unique_ptr<EngineControl> control;
  EngineInterface* engine = nullptr;
  std::map<std::pair<Graph, int>, std::string> files;
};

// The raw read: open, fstat, one read(2) of the whole file. The bytes read.
ssize_t RawRead(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat info {};
  ssize_t got = -1;
  if (fstat(fd, &info) == 0) {
    std::unique_ptr<char[]> buffer(new char[info.st_size > 0 ? info.st_size : 1]);
    got = read(fd, buffer.get(), static_cast<size_t>(info.st_size));
    benchmark::DoNotOptimize(buffer.get());
    if (got != info.st_size) got = -1;
  }
  close(fd);
  return got;
}

// Every slot holds a channel, and every link the graph gave it is there, to
// the right channel: both graphs are checked whole.
bool LoadedWhole(Nvk_ChannelGroup& group, Graph graph, int count) {
  if (group.GetChannelCount() != count) return false;
  for (int i = 0; i < count; ++i)
    if (!group.GetChannel(i)) return false;
  if (graph == Graph::Root) {
    Nvk_Channel* root = group.GetChannel(0);
    if (root->GetChildLinkPositionCount(1) != count - 1 || root->GetChildFromLinkPosition(0, 0)) return false;
    for (int i = 1; i < count; ++i)
      if (root->GetChildFromLinkPosition(1, i - 1) != group.GetChannel(i)) return false;
    return true;
  }
  for (int i = 0; i < count; ++i) {
    Nvk_Channel* channel = group.GetChannel(i);
    const bool linked = i + 2 < count;
    if (channel->GetChildLinkPositionCount(1) != (linked ? 1 : 0) ||
        channel->GetChildFromLinkPosition(0, 0) != (linked ? group.GetChannel(i + 1) : nullptr) ||
        channel->GetChildFromLinkPosition(1, 0) != (linked ? group.GetChannel(i + 2) : nullptr))
      return false;
  }
  return true;
}

// Times the load (or the destruction) of a group read from the file, and a
// raw read of the same file, in each iteration.
void Measure(benchmark::State& state, Graph graph, int count, Timed part, bool afterLarge = false) {
  Bench& bench = Bench::Get();
  const std::string& file = bench.File(graph, count);
  const std::string& large = afterLarge ? bench.File(Graph::Chain, kLargeCount) : file;
  if (!bench.Engine() || file.empty() || large.empty()) {
    state.SkipWithError("the engine or the group file could not be made");
    return;
  }
  const std::string posix = win32::ToPosixPath(file);
  const double bytes = static_cast<double>(fs::file_size(posix));
  double measured = 0, read = 0;
  size_t heap = 0;
  long made = 0;
  double faults = 0, readFaults = 0;
  // Iterations after the first in which a side faulted in more than a
  // quarter MiB: the heap gave its top back between the sides, which the
  // settled heap must not do (see SettleTheCHeap).
  long refaulting = 0;
  bool first = true;
  if (RawRead(posix) != static_cast<ssize_t>(bytes)) {  // the file in the page cache before the first round
    state.SkipWithError("the raw read did not return the whole file");
    return;
  }
  if (afterLarge) {
    auto previous = std::make_unique<Nvk_ChannelGroup>(bench.Engine());
    if (!previous->LoadChannelGroupFromFile(large.c_str(), true) ||
        !LoadedWhole(*previous, Graph::Chain, kLargeCount)) {
      state.SkipWithError("the large group did not load whole");
      return;
    }
  }
  for (auto _ : state) {
    const size_t heapBefore = HeapInUse();
    auto group = std::make_unique<Nvk_ChannelGroup>(bench.Engine());
    const long allocationsBefore = allocations;
    const long faultsBefore = ThreadPageFaults();
    const double loadStart = ThreadSeconds();
    const bool ok = group->LoadChannelGroupFromFile(file.c_str(), true);
    const double load = ThreadSeconds() - loadStart;
    const long loadFaults = ThreadPageFaults() - faultsBefore;
    faults += static_cast<double>(loadFaults);
    made = allocations - allocationsBefore;
    if (!ok || !LoadedWhole(*group, graph, count)) {
      state.SkipWithError("the group did not load whole");
      break;
    }
    heap = HeapInUse() - heapBefore;
    double timed = load;
    if (part == Timed::Destroy) {
      const double destroyStart = ThreadSeconds();
      group.reset();
      timed = ThreadSeconds() - destroyStart;
    } else if (part == Timed::Release) {
      const double releaseStart = ThreadSeconds();
      group->Release();
      timed = ThreadSeconds() - releaseStart;
      bool empty = group->GetChannelCount() == count;
      for (int i = 0; i < count && empty; ++i) empty = !group->GetChannel(i);
      if (!empty) {
        state.SkipWithError("the released group still holds channels");
        break;
      }
    }
    group.reset();
    const long readFaultsBefore = ThreadPageFaults();
    const double readStart = ThreadSeconds();
    const ssize_t got = RawRead(posix);
    const double raw = ThreadSeconds() - readStart;
    const long rawFaults = ThreadPageFaults() - readFaultsBefore;
    readFaults += static_cast<double>(rawFaults);
    constexpr long kQuarterMiBOfPages = 64;
    if (!first && (loadFaults > kQuarterMiBOfPages || rawFaults > kQuarterMiBOfPages)) ++refaulting;
    first = false;
    if (got != static_cast<ssize_t>(bytes)) {
      state.SkipWithError("the raw read did not return the whole file");
      break;
    }
    state.SetIterationTime(timed);
    measured += timed;
    read += raw;
  }
  if (read > 0) state.counters["ratio"] = measured / read;
  state.counters["read_us"] = benchmark::Counter(read * 1e6, benchmark::Counter::kAvgIterations);
  state.counters["bytes_per_channel"] = bytes / count;
  state.counters["heap_bytes_per_channel"] = static_cast<double>(heap) / count;
  state.counters["allocations_per_channel"] = static_cast<double>(made) / count;
  // The heap's fresh pages: how much of the load was the kernel's first touches.
  state.counters["load_page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  // The read's buffer: first touches there would make the read dearer.
  state.counters["read_page_faults"] = benchmark::Counter(readFaults, benchmark::Counter::kAvgIterations);
  state.counters["refaulting_iterations"] = static_cast<double>(refaulting);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// A channel's size, its links and who links it: the plain form of a graph.
struct PlainNode {
  virtual ~PlainNode() = default;
  unsigned char body[sizeof(Nvk_Channel)] = {};
  PlainNode* links[2] = {};
  std::vector<std::pair<PlainNode*, int>> linkedBy;
};

// The chain's plain form: node i links i+1 and i+2.
std::vector<PlainNode*> PlainChain(int count) {
  std::vector<PlainNode*> nodes(static_cast<size_t>(count));
  for (PlainNode*& node : nodes) node = new PlainNode;
  for (int i = 0; i < count; ++i)
    for (int k = 0; k < 2 && i + 1 + k < count; ++k) {
      nodes[i]->links[k] = nodes[i + 1 + k];
      nodes[i + 1 + k]->linkedBy.emplace_back(nodes[i], k);
    }
  return nodes;
}

enum class DestroyKind { Registered, RemoveEach };

// Each iteration: the group loaded (untimed), then the timed part on the
// engine's side and on the plain side.
void MeasureDestroyPath(benchmark::State& state, int count, DestroyKind kind) {
  Bench& bench = Bench::Get();
  const std::string& file = bench.File(Graph::Chain, count);
  if (!bench.Engine() || file.empty() || !bench.Engine()->engineObject) {
    state.SkipWithError("the engine or the group file could not be made");
    return;
  }
  Engine& core = *bench.Engine()->engineObject;
  double measured = 0, plain = 0;
  for (auto _ : state) {
    auto group = std::make_unique<Nvk_ChannelGroup>(bench.Engine());
    if (!group->LoadChannelGroupFromFile(file.c_str(), true) || !LoadedWhole(*group, Graph::Chain, count)) {
      state.SkipWithError("the group did not load whole");
      break;
    }
    std::vector<PlainNode*> nodes = PlainChain(count);
    bool ok = true;
    double timed = 0;
    if (kind == DestroyKind::Registered) {
      const size_t before = core.EventRegistrationCount();
      for (int i = 0; i < count; ++i) bench.Engine()->AddChannelToEvent(group->GetChannel(i), 0);
      std::unordered_multimap<PlainNode*, int> registered;
      registered.reserve(nodes.size());
      for (PlainNode* node : nodes) registered.emplace(node, 0);
      const double start = ThreadSeconds();
      group.reset();
      const double middle = ThreadSeconds();
      for (PlainNode* node : nodes) {
        registered.erase(node);
        delete node;
      }
      const double end = ThreadSeconds();
      timed = middle - start;
      measured += timed;
      plain += end - middle;
      ok = core.EventRegistrationCount() == before && registered.empty();
    } else {
      const double start = ThreadSeconds();
      for (int i = count - 1; i > 0; --i) group->RemoveChannel(i);
      const double middle = ThreadSeconds();
      for (int i = count - 1; i > 0; --i) {
        for (const auto& [holder, link] : nodes[i]->linkedBy) holder->links[link] = nullptr;
        delete nodes[i];
      }
      const double end = ThreadSeconds();
      timed = middle - start;
      measured += timed;
      plain += end - middle;
      Nvk_Channel* first = group->GetChannel(0);
      ok = first && !first->GetChildFromLinkPosition(0, 0) && !first->GetChildFromLinkPosition(1, 0) &&
           !nodes[0]->links[0] && !nodes[0]->links[1];
      for (int i = 1; i < count && ok; ++i) ok = !group->GetChannel(i);
      delete nodes[0];
    }
    if (!ok) {
      state.SkipWithError("the two sides did not end alike");
      break;
    }
    state.SetIterationTime(timed);
  }
  if (plain > 0) state.counters["ratio"] = measured / plain;
  state.counters["plain_us"] = benchmark::Counter(plain * 1e6, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// What the viewer sets for its process: the C heap keeps up to 64 MiB free at
// its top instead of giving it back after a destroy. The engine leaves it to
// the program; the TopPad/ rows show the loads with it.
void KeepTheCHeapTop() {
  static const bool set = mallopt(M_TOP_PAD, 64 << 20) == 1;
  if (!set) std::fprintf(stderr, "group_file_bench: mallopt(M_TOP_PAD) refused\n");
}

// glibc raises its dynamic thresholds only when a mapped block is freed, and
// never beyond 32 MiB (its largest dynamic threshold on 64-bit hosts).
void SettleTheCHeap() {
  constexpr size_t kLargestDynamicThreshold = size_t{32} << 20;
  const size_t mappedBefore = mallinfo2().hblks;
  void* block = std::malloc(kLargestDynamicThreshold - 2 * 4096);
  benchmark::DoNotOptimize(block);
  const bool mapped = mallinfo2().hblks > mappedBefore;
  std::free(block);
  if (!mapped) std::fprintf(stderr, "group_file_bench: the 32 MiB block was not mapped; the heap is not settled\n");
}

}  // namespace

int main(int argc, char** argv) {
  SettleTheCHeap();
  for (const int count : {1000, 10000, 100000}) {
    for (const auto& [kind, kindName] :
         {std::pair{DestroyKind::Registered, "DestroyRegistered"}, std::pair{DestroyKind::RemoveEach, "RemoveEach"}}) {
      const std::string name = std::string(kindName) + "/chain/" + std::to_string(count);
      benchmark::RegisterBenchmark(name.c_str(), [count, kind = kind](benchmark::State& state) {
        MeasureDestroyPath(state, count, kind);
      })->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  for (const auto& [graph, graphName] : {std::pair{Graph::Chain, "chain"}, std::pair{Graph::Root, "root"}}) {
    for (const auto& [part, kind] :
         {std::pair{Timed::Load, "Load"}, std::pair{Timed::Destroy, "Destroy"}, std::pair{Timed::Release, "Release"}}) {
      for (const int count : {1000, 10000, graph == Graph::Chain ? kLargeCount : 65536}) {
        const std::string name = std::string(kind) + "/" + graphName + "/" + std::to_string(count);
        benchmark::RegisterBenchmark(name.c_str(), [graph = graph, count, part = part](benchmark::State& state) {
          Measure(state, graph, count, part);
        })->UseManualTime()->Unit(benchmark::kMillisecond);
      }
    }
  }
  for (const int count : {1000, 10000, 65536}) {
    const std::string name = "LoadAfterLarge/root/" + std::to_string(count);
    benchmark::RegisterBenchmark(name.c_str(), [count](benchmark::State& state) {
      Measure(state, Graph::Root, count, Timed::Load, true);
    })->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  // Last, since the setting stays for the rest of the process.
  for (const auto& [graph, graphName, afterLarge] :
       {std::tuple{Graph::Chain, "Load/chain/", false}, std::tuple{Graph::Root, "Load/root/", false},
        std::tuple{Graph::Root, "LoadAfterLarge/root/", true}}) {
    for (const int count : {10000, graph == Graph::Chain ? kLargeCount : 65536}) {
      const std::string name = std::string("TopPad/") + graphName + std::to_string(count);
      benchmark::RegisterBenchmark(name.c_str(), [graph = graph, count, afterLarge = afterLarge](benchmark::State& state) {
        KeepTheCHeapTop();
        Measure(state, graph, count, Timed::Load, afterLarge);
      })->UseManualTime()->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
