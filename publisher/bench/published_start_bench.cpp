// A published project's start beside a plain zlib extraction of its items.
//
// Measured: the demo project published with zlvbundle (the build's publisher,
// viewer, engine and modules), started as a child program, headless, until
// its viewer has started: the viewer writes its process id to the FIFO that
// ZELVO_TEST_STARTED names as soon as it runs, and this program waits for
// that line. The run is then ended by SIGTERM, which the published program
// hands to its viewer before it removes its folder; that end is not timed.
//
// Baseline: published_start_baseline, a plain program that reads the same
// published file and writes the same items with zlib's uncompress to files
// in a new folder, started as a child program until it has ended.
//
// Before the timing, both sides run once and the files they wrote must agree
// name for name and byte for byte (the engine's channel.lst aside, which the
// published program's engine writes and no item holds). The two sides take
// turns within one benchmark, each going first in every other round.
//
// Counters: ratio = start-to-viewer wall time / extraction wall time (above
// 1: slower); baseline_ms, the extraction's time per round; items and
// unpacked_MiB, what both sides write.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zelvo_test/child_process.h"
#include "zelvo_test/temp_folder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBoundSeconds = 60;

// What a side wrote: relative path -> bytes.
using Files = std::map<std::string, std::string>;

Files ReadTree(const fs::path& root) {
  Files files;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = zelvo_test::TempFolder::ReadFile(it->path());
  return files;
}

class Setup {
 public:
  Setup() {
    if (folder_.Path().empty()) {
      error_ = "no temporary folder";
      return;
    }
    published_ = folder_ / "DemoPublished";
    fs::create_directories(folder_ / "tmp");
    fifo_ = folder_ / "viewer-started";
    if (mkfifo(fifo_.c_str(), 0600) != 0) {
      error_ = "mkfifo failed";
      return;
    }
    // Read and write: the FIFO never reports an end while no viewer has it open.
    started_ = open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    const zelvo_test::RunResult made =
        zelvo_test::Run(ZELVO_INSTALL_DIR "/zlvbundle",
                        {"project", ZELVO_INSTALL_DIR "/Zelvo3DExe", published_, ZELVO_INSTALL_DIR,
                         ZELVO_INSTALL_DIR "/demo/Demo.zlv"},
                        folder_.Path(), {}, kBoundSeconds);
    if (made.exitCode != 0) error_ = "zlvbundle failed: " + made.output;
    environment_ = zelvo_test::ChildEnvironment({{"TMPDIR", folder_ / "tmp"},
                                                 {"ZELVO_REGISTRY", folder_ / "registry"},
                                                 {"ZELVO_HEADLESS", "1"},
                                                 {"ZELVO_FRAMES", "1"},
                                                 {"ZELVO_TEST_STARTED", fifo_},
                                                 {"LD_LIBRARY_PATH", ZELVO_SYSTEM_DIR}});
  }
  ~Setup() {
    if (started_ >= 0) close(started_);
  }

  const std::string& Error() const { return error_; }

  // The published program started; false when its viewer did not start.
  bool StartToViewer(pid_t& pid) {
    pid = Spawn(published_, {});
    if (pid < 0) return false;
    pollfd p{started_, POLLIN, 0};
    if (poll(&p, 1, kBoundSeconds * 1000) != 1) return false;
    char line[64];
    return read(started_, line, sizeof line) > 0;
  }
  // Ends a run of the published program: true when it ended by the signal.
  static bool EndRun(pid_t pid) {
    if (pid < 0) return false;
    kill(pid, SIGTERM);
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
  }
  // The published program's folder while its viewer runs (one at a time).
  fs::path RunFolder() const {
    for (const auto& entry : fs::directory_iterator(fs::path(folder_ / "tmp")))
      if (entry.path().filename().string().rfind("Zelvo3D", 0) == 0) return entry.path();
    return {};
  }

  bool Extract() {
    const pid_t pid = Spawn(BASELINE_PROGRAM, {published_, Extracted()});
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string Extracted() const { return folder_ / "tmp/baseline"; }
  void RemoveExtracted() const { fs::remove_all(Extracted()); }

 private:
  pid_t Spawn(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = folder_ / "children.log";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment_) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  zelvo_test::TempFolder folder_;
  std::string published_, fifo_, error_;
  std::vector<std::string> environment_;
  int started_ = -1;
};

// Both sides once: the same files with the same bytes. Empty when they agree.
std::string Check(Setup& setup, Files& written) {
  pid_t pid = -1;
  const bool started = setup.StartToViewer(pid);
  Files run;
  if (started) run = ReadTree(setup.RunFolder());
  if (!Setup::EndRun(pid) || !started) return "the published demo's viewer did not start";
  run.erase("channel.lst");
  if (!setup.Extract()) return "the baseline failed";
  written = ReadTree(setup.Extracted());
  setup.RemoveExtracted();
  if (written.empty() || written != run)
    return "the baseline wrote " + std::to_string(written.size()) + " files, the published program " +
           std::to_string(run.size()) + ", or their bytes differ";
  return {};
}

void BM_PublishedDemoStartBesideZlibExtraction(benchmark::State& state) {
  Setup setup;
  Files written;
  std::string error = setup.Error();
  if (error.empty()) error = Check(setup, written);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  double measured = 0, baseline = 0;
  bool measuredFirst = true;
  for (auto _ : state) {
    double m = 0;
    for (int turn = 0; turn < 2 && error.empty(); ++turn) {
      const Clock::time_point start = Clock::now();
      if ((turn == 0) == measuredFirst) {
        pid_t pid = -1;
        const bool started = setup.StartToViewer(pid);
        m = std::chrono::duration<double>(Clock::now() - start).count();
        if (!Setup::EndRun(pid) || !started) error = "a run's viewer did not start or the run did not end by SIGTERM";
      } else {
        const bool extracted = setup.Extract();
        baseline += std::chrono::duration<double>(Clock::now() - start).count();
        setup.RemoveExtracted();
        if (!extracted) error = "the baseline failed";
      }
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
    measured += m;
    measuredFirst = !measuredFirst;
    state.SetIterationTime(m);
  }
  uint64_t bytes = 0;
  for (const auto& [name, content] : written) bytes += content.size();
  state.counters["ratio"] = measured / baseline;
  state.counters["baseline_ms"] = baseline / static_cast<double>(state.iterations()) * 1e3;
  state.counters["items"] = static_cast<double>(written.size());
  state.counters["unpacked_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_PublishedDemoStartBesideZlibExtraction)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
