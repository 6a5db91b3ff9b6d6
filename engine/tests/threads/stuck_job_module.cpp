// A module whose job ignores the exit signal until the test lets it go. Its
// engine symbols resolve against the test program, which exports them.
#include <atomic>
#include <thread>

#include "Nvk_Tread.h"

namespace {

class ModuleJob : public Nvk_RunTread {
 public:
  explicit ModuleJob(std::atomic<bool>* release) : release(release) {}
  void TreadFunction() override {
    while (!*release) std::this_thread::yield();
  }

 private:
  std::atomic<bool>* release;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) Nvk_RunTread* MakeStuckJob(std::atomic<bool>* release) {
  return new ModuleJob(release);
}
