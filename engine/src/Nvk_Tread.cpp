#include "Nvk_Tread.h"

#include <dlfcn.h>

#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "DebugMessage.h"
#include "EngineInterface.h"
#include "TreadSettings.h"

namespace {

std::atomic<DWORD> closeWait{kTreadCloseWait};
std::atomic<DWORD> nextThreadId{1};

// Guards a job's owner pointer: the job's thread asks its owner whether to go
// on while the host's thread may be taking the owner away.
std::mutex& OwnerLock() {
  static std::mutex lock;
  return lock;
}

// What threadHandle points to: the engine's record of the job's thread.
struct TreadRecord {
  std::thread thread;
};

void RunTreadEntry(Nvk_RunTread* job) {
  if (!job) return;
  job->SetIfTreadReady(false);
  job->TreadFunction();
  job->SetIfTreadReady(true);
}

// A thread cannot be ended from outside; one that is left running needs the
// code it runs for as long as the process lives. The extra reference, taken
// with RTLD_NODELETE, keeps the module mapped after every FreeLibrary.
void KeepModuleLoaded(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return;
  (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Waits for the thread of a job whose TreadFunction has returned.
void JoinThread(HANDLE handle) {
  auto* record = static_cast<TreadRecord*>(handle);
  if (!record || !record->thread.joinable()) return;
  if (record->thread.get_id() == std::this_thread::get_id())
    record->thread.detach();  // the job deletes itself on its own thread
  else
    record->thread.join();
}

}  // namespace

void SetTreadCloseWait(DWORD milliseconds) { closeWait = milliseconds; }
DWORD GetTreadCloseWait() { return closeWait; }

// ---- Nvk_RunTread ------------------------------------------------------------

Nvk_RunTread::Nvk_RunTread()
    : treadClass(nullptr), ready(false), threadHandle(nullptr), threadId(0), customPointer(nullptr),
      exitFlag(false) {}

Nvk_RunTread::~Nvk_RunTread() {
  JoinThread(threadHandle);
  delete static_cast<TreadRecord*>(threadHandle);
}

void Nvk_RunTread::TreadFunction() {}

void Nvk_RunTread::ExitThread() { exitFlag = true; }

bool Nvk_RunTread::GetIfExitThread() { return exitFlag; }

void Nvk_RunTread::SetTreadClass(Nvk_Tread* tread) {
  std::lock_guard lock(OwnerLock());
  treadClass = tread;
}

bool Nvk_RunTread::GetIfTreadReady() { return ready; }

// The thread is not let go here: its owner joins it before the job is
// deleted, so that no job is freed while its thread may still use it.
void Nvk_RunTread::SetIfTreadReady(bool value) { ready = value; }

bool Nvk_RunTread::CreateTread() {
  if (!treadClass || threadHandle) return false;
  auto* record = new (std::nothrow) TreadRecord;
  int error = ERROR_NOT_ENOUGH_MEMORY;
  // A failed creation is tried once more.
  for (int attempt = 0; record && attempt < 2; ++attempt) {
    try {
      record->thread = std::thread(RunTreadEntry, this);
      threadHandle = record;
      threadId = nextThreadId++;
      return true;
    } catch (const std::system_error& failure) {
      error = failure.code().value();
    }
  }
  delete record;
  if (treadClass->engine) treadClass->engine->error("Error thread not created : ", error);
  return false;
}

void Nvk_RunTread::ForceTreadClose() {
  auto* record = static_cast<TreadRecord*>(threadHandle);
  if (record && record->thread.joinable() && !ready) {
    // No safe way to end a thread from outside: it is let go, and the job's
    // module and the engine, which hold the code it runs, stay loaded.
    KeepModuleLoaded(&typeid(*this));
    KeepModuleLoaded(reinterpret_cast<const void*>(&RunTreadEntry));
    record->thread.detach();
  }
  SetTreadClass(nullptr);
}

bool Nvk_RunTread::GetIfContinueTreadCalls() {
  std::lock_guard lock(OwnerLock());
  return treadClass && treadClass->GetIfKeepRunningTread();
}

void* Nvk_RunTread::GetCustomPointer() { return GetIfContinueTreadCalls() ? customPointer : nullptr; }

void Nvk_RunTread::SetCustomPointer(void* pointer) { customPointer = pointer; }

bool Nvk_RunTread::IsDone() { return !threadHandle || ready; }

// ---- Nvk_Tread ---------------------------------------------------------------

Nvk_Tread::Nvk_Tread() : Nvk_Tread(globalEngine) {}

Nvk_Tread::Nvk_Tread(EngineInterface* engine)
    : job(nullptr), running(false), engine(engine), keepRunning(false), classId(0) {}

Nvk_Tread::~Nvk_Tread() {
  running = false;
  keepRunning = false;
  if (!job) return;
  if (engine) engine->error("Nvk_Tread::~Nvk_Tread ForceTreadClose something is wrong in the thread");
  job->ForceTreadClose();
  job->SetTreadClass(nullptr);
  // A thread that is still running keeps its job: it is never freed under it.
  if (job->IsDone()) {
    JoinThread(job->threadHandle);
    delete job;
  }
  job = nullptr;
}

bool Nvk_Tread::StartTread(Nvk_RunTread* newJob) {
  if (!newJob) return false;
  job = newJob;
  job->SetTreadClass(this);
  running = true;
  keepRunning = true;
  if (!job->CreateTread()) {
    running = false;
    keepRunning = false;
    return false;
  }
  return true;
}

void Nvk_Tread::CloseTread() {
  keepRunning = false;
  if (!job) return;
  // A job that has ended, or whose thread never started, goes at once.
  if (job->IsDone()) {
    JoinThread(job->threadHandle);
    delete job;
    job = nullptr;
    running = false;
    if (engine && engine->ext) engine->ext->KillTread(this);  // deletes this handle
    return;
  }
  if (debugOutPut) debugOutPut->SetUseDebug(false);
  job->ExitThread();
  const DWORD start = GetTickCount();
  const DWORD wait = GetTreadCloseWait();
  for (;;) {
    if (job->IsDone()) {
      if (debugOutPut) debugOutPut->SetUseDebug(true);
      CloseTread();
      return;
    }
    if (GetTickCount() - start > wait) {
      if (debugOutPut) debugOutPut->SetUseDebug(true);
      if (engine) engine->error("Thread is not responding");
      return;
    }
    Sleep(10);
  }
}

void Nvk_Tread::ExitThread() {
  if (job) job->ExitThread();
}

bool Nvk_Tread::GetIfTreadRunning() { return running; }

bool Nvk_Tread::GetIfKeepRunningTread() { return keepRunning; }

int Nvk_Tread::GetClassID() { return classId; }

void Nvk_Tread::SetClassID(int id) { classId = id; }
