#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EngineInterface.h"
#include "Nvk_Tread.h"
#include "TestSupport.h"
#include "TreadSettings.h"

namespace {

constexpr const char* kNotResponding = "Thread is not responding";
constexpr const char* kForced = "Nvk_Tread::~Nvk_Tread ForceTreadClose something is wrong in the thread";

// Records the messages and every switch of message output.
class SwitchRecordingSink : public RecordingSink {
 public:
  void SetUseDebug(bool use) override {
    switches.push_back(use);
    RecordingSink::SetUseDebug(use);
  }
  bool Has(const std::string& text) const {
    return std::any_of(messages.begin(), messages.end(), [&](const auto& m) { return m.second == text; });
  }
  int Count(const std::string& text) const {
    return static_cast<int>(
        std::count_if(messages.begin(), messages.end(), [&](const auto& m) { return m.second == text; }));
  }
  std::vector<bool> switches;
};

// Waits for a condition that another thread makes true; the bound only keeps
// a broken build from hanging.
template <class Condition>
bool Eventually(Condition condition) {
  for (int i = 0; i < 100000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return condition();
}

// Base of the test jobs: tells the test when it is gone.
class TestJob : public Nvk_RunTread {
 public:
  explicit TestJob(std::atomic<bool>* destroyed) : destroyed(destroyed) {}
  ~TestJob() override {
    if (destroyed) *destroyed = true;
  }
  std::atomic<bool> started{false};

 private:
  std::atomic<bool>* destroyed;
};

// Returns at once.
class QuickJob : public TestJob {
 public:
  using TestJob::TestJob;
  void TreadFunction() override { started = true; }
};

// Polls the exit signal; notes what it saw once it was asked to stop.
struct PollingSeen {
  std::atomic<bool> continueCalls{true};
  std::atomic<void*> customPointer{nullptr};
};
class PollingJob : public TestJob {
 public:
  PollingJob(std::atomic<bool>* destroyed, PollingSeen* seen = nullptr) : TestJob(destroyed), seen(seen) {}
  void TreadFunction() override {
    started = true;
    while (!GetIfExitThread()) std::this_thread::yield();
    if (seen) {
      seen->continueCalls = GetIfContinueTreadCalls();
      seen->customPointer = GetCustomPointer();
    }
  }

 private:
  PollingSeen* seen;
};

// Ignores the exit signal until the test lets it go.
class StubbornJob : public TestJob {
 public:
  using TestJob::TestJob;
  void TreadFunction() override {
    started = true;
    while (!release) std::this_thread::yield();
  }
  std::atomic<bool> release{false};
};

// The system gives it no thread.
class UnstartableJob : public TestJob {
 public:
  using TestJob::TestJob;
  bool CreateTread() override { return false; }
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { SetTreadCloseWait(kTreadCloseWait); }
  void TearDown() override {
    engine.ext->Release();  // the handles still listed go with the engine's shutdown
    SetTreadCloseWait(kTreadCloseWait);
  }

  EngineInterface engine;
  SwitchRecordingSink sink;
  SinkScope scope{&sink};
};

TEST_F(ThreadTest, JobThatEndsAtOnceIsClosedWithoutWaitingAndItsSlotIsReused) {
  Nvk_Tread* first = engine.ext->GetNewTread();
  Nvk_Tread* second = engine.ext->GetNewTread();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->GetClassID(), 0);
  EXPECT_EQ(second->GetClassID(), 1);
  EXPECT_EQ(engine.ext->GetTreadFromID(1), second);

  std::atomic<bool> destroyed{false};
  auto* job = new QuickJob(&destroyed);
  ASSERT_TRUE(first->StartTread(job));
  EXPECT_TRUE(first->GetIfTreadRunning());
  EXPECT_TRUE(first->GetIfKeepRunningTread());
  ASSERT_TRUE(Eventually([&] { return job->GetIfTreadReady(); }));

  first->CloseTread();  // deletes the job and the handle
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(engine.ext->GetTreadFromID(0), nullptr);
  EXPECT_TRUE(sink.switches.empty()) << "no wait for a job that has ended";
  EXPECT_TRUE(sink.messages.empty());

  Nvk_Tread* third = engine.ext->GetNewTread();
  EXPECT_EQ(third->GetClassID(), 0);
  EXPECT_EQ(engine.ext->GetTreadFromID(0), third);
  EXPECT_EQ(engine.ext->GetTreadFromID(2), nullptr);
  EXPECT_EQ(engine.ext->GetTreadFromID(-1), nullptr);
}

TEST_F(ThreadTest, PollingJobStopsOnTheExitSignalWithMessagesSwitchedOffMeanwhile) {
  Nvk_Tread* tread = engine.ext->GetNewTread();
  std::atomic<bool> destroyed{false};
  PollingSeen seen;
  auto* job = new PollingJob(&destroyed, &seen);
  int custom = 0;
  job->SetCustomPointer(&custom);
  ASSERT_TRUE(tread->StartTread(job));
  ASSERT_TRUE(Eventually([&] { return job->started.load(); }));
  EXPECT_TRUE(job->GetIfContinueTreadCalls());
  EXPECT_EQ(job->GetCustomPointer(), &custom);

  engine.ext->KillTread(tread);  // running: closes it
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(engine.ext->GetTreadFromID(0), nullptr);
  EXPECT_EQ(sink.switches, (std::vector<bool>{false, true}));
  EXPECT_FALSE(sink.Has(kNotResponding));
  // The close was asked before the exit signal: the job no longer gets its pointer.
  EXPECT_FALSE(seen.continueCalls);
  EXPECT_EQ(seen.customPointer, nullptr);
}

TEST_F(ThreadTest, JobThatIgnoresTheStopIsReportedAndLeftToItsThreadAtShutdown) {
  SetTreadCloseWait(20);
  Nvk_Tread* tread = engine.ext->GetNewTread();
  std::atomic<bool> destroyed{false};
  auto* job = new StubbornJob(&destroyed);
  ASSERT_TRUE(tread->StartTread(job));

  tread->CloseTread();
  EXPECT_EQ(sink.Count(kNotResponding), 1);
  EXPECT_EQ(sink.switches, (std::vector<bool>{false, true}));
  EXPECT_EQ(engine.ext->GetTreadFromID(0), tread) << "the handle stays until shutdown";
  EXPECT_TRUE(tread->GetIfTreadRunning());
  EXPECT_FALSE(tread->GetIfKeepRunningTread());
  EXPECT_TRUE(job->GetIfExitThread());

  engine.ext->Release();
  EXPECT_EQ(sink.Count(kNotResponding), 2);
  EXPECT_TRUE(sink.Has(kForced));
  EXPECT_EQ(engine.ext->GetTreadFromID(0), nullptr);
  EXPECT_FALSE(destroyed) << "a job is never freed while its thread runs";
  EXPECT_FALSE(job->GetIfContinueTreadCalls());

  // The thread was let go; once it ends, its job can be freed.
  job->release = true;
  ASSERT_TRUE(Eventually([&] { return job->GetIfTreadReady(); }));
  delete job;
  EXPECT_TRUE(destroyed);
}

TEST_F(ThreadTest, ModuleOfAThreadThatNeverStoppedStaysLoaded) {
  SetTreadCloseWait(20);
  const std::string path = win32::ToWindowsPath(STUCK_JOB_MODULE);
  HMODULE module = LoadLibraryA(path.c_str());
  ASSERT_NE(module, nullptr);
  using MakeJob = Nvk_RunTread* (*)(std::atomic<bool>*);
  auto make = reinterpret_cast<MakeJob>(reinterpret_cast<void (*)()>(GetProcAddress(module, "MakeStuckJob")));
  ASSERT_NE(make, nullptr);
  std::atomic<bool> release{false};
  Nvk_RunTread* job = make(&release);
  ASSERT_TRUE(engine.ext->GetNewTread()->StartTread(job));

  engine.ext->Release();
  EXPECT_TRUE(sink.Has(kForced));
  FreeLibrary(module);  // as the engine frees the modules it loaded
  EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr) << "the thread still runs the module's code";

  release = true;
  ASSERT_TRUE(Eventually([&] { return job->GetIfTreadReady(); }));
  delete job;  // its destructor is the module's code
}

TEST_F(ThreadTest, JobWhoseThreadNeverStartedDoesNotDelayShutdown) {
  Nvk_Tread* tread = engine.ext->GetNewTread();
  std::atomic<bool> destroyed{false};
  EXPECT_FALSE(tread->StartTread(new UnstartableJob(&destroyed)));
  EXPECT_FALSE(tread->GetIfTreadRunning());
  EXPECT_FALSE(tread->GetIfKeepRunningTread());

  engine.ext->Release();  // the close wait is the full 30000 ms here
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(sink.switches.empty());
  EXPECT_FALSE(sink.Has(kNotResponding));
  EXPECT_EQ(engine.ext->GetTreadFromID(0), nullptr);
}

TEST_F(ThreadTest, ShutdownStopsPollingAndFinishedJobs) {
  std::atomic<bool> pollingGone{false}, quickGone{false};
  Nvk_Tread* polling = engine.ext->GetNewTread();
  Nvk_Tread* quick = engine.ext->GetNewTread();
  Nvk_Tread* idle = engine.ext->GetNewTread();
  ASSERT_TRUE(polling->StartTread(new PollingJob(&pollingGone)));
  ASSERT_TRUE(quick->StartTread(new QuickJob(&quickGone)));
  ASSERT_NE(idle, nullptr);

  engine.ext->Release();
  EXPECT_TRUE(pollingGone);
  EXPECT_TRUE(quickGone);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(engine.ext->GetTreadFromID(id), nullptr);
  EXPECT_FALSE(sink.Has(kNotResponding));
  EXPECT_FALSE(sink.Has(kForced));
}

TEST_F(ThreadTest, StartAndCreateNeedAJobAndAnOwner) {
  Nvk_Tread tread(&engine);
  EXPECT_FALSE(tread.StartTread(nullptr));
  EXPECT_FALSE(tread.GetIfTreadRunning());

  Nvk_RunTread orphan;
  EXPECT_FALSE(orphan.CreateTread());
  EXPECT_FALSE(orphan.GetIfContinueTreadCalls());
  int custom = 0;
  orphan.SetCustomPointer(&custom);
  EXPECT_EQ(orphan.GetCustomPointer(), nullptr);
  EXPECT_FALSE(orphan.GetIfTreadReady());
  EXPECT_FALSE(orphan.GetIfExitThread());
  orphan.ExitThread();
  EXPECT_TRUE(orphan.GetIfExitThread());

  // A job runs on one thread only.
  std::atomic<bool> destroyed{false};
  auto* job = new PollingJob(&destroyed);
  Nvk_Tread* owner = engine.ext->GetNewTread();
  ASSERT_TRUE(owner->StartTread(job));
  EXPECT_FALSE(job->CreateTread());
  owner->CloseTread();
  EXPECT_TRUE(destroyed);
}

}  // namespace
