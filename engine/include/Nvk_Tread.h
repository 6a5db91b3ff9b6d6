// Worker threads for plug-ins. A plug-in gets an Nvk_Tread from the engine
// (EngineInterfaceExt::GetNewTread), derives its job from Nvk_RunTread with the
// work in TreadFunction and starts it with Nvk_Tread::StartTread. Stopping is
// cooperative: the job polls GetIfExitThread or GetIfContinueTreadCalls;
// closing waits a bounded time for it. The order of the virtual operations
// and of the fields is part of the module interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "TessaryExport.h"
#include "windows.h"

class EngineInterface;
class Nvk_Tread;

// A job: its TreadFunction runs on a thread of its own. Owned by its handle
// once started.
class TESSARY_API Nvk_RunTread {
 public:
  Nvk_RunTread();
  // Waits for the job's thread to end when it still runs.
  virtual ~Nvk_RunTread();

  // The work; should return soon after GetIfExitThread or
  // GetIfContinueTreadCalls says so. Empty in the base class.
  virtual void TreadFunction();
  // Asks the job to stop.
  virtual void ExitThread();
  virtual bool GetIfExitThread();
  virtual void SetTreadClass(Nvk_Tread* tread);
  // True once TreadFunction has returned.
  virtual bool GetIfTreadReady();
  virtual void SetIfTreadReady(bool ready);
  // Starts the thread; false without an owner, for a job that already has its
  // thread, or when the system gives no thread (reported).
  virtual bool CreateTread();
  // Gives up on a thread that does not stop: it is detached and the modules
  // that hold its code stay loaded. Leaves the job without an owner.
  virtual void ForceTreadClose();
  // False without an owner or once the owner was asked to close.
  virtual bool GetIfContinueTreadCalls();
  // The custom pointer while GetIfContinueTreadCalls holds, else NULL.
  virtual void* GetCustomPointer();
  virtual void SetCustomPointer(void* pointer);

 protected:
  Nvk_Tread* treadClass;
  std::atomic<bool> ready;
  HANDLE threadHandle;  // the engine's record of the thread; NULL until started
  DWORD threadId;
  void* customPointer;
  std::atomic<bool> exitFlag;

 private:
  friend class Nvk_Tread;
  // No thread was started, or TreadFunction has returned: the job may go.
  bool IsDone();
};

// The handle through which the engine starts, stops and owns one job.
class TESSARY_API Nvk_Tread {
 public:
  // Reports to globalEngine.
  Nvk_Tread();
  explicit Nvk_Tread(EngineInterface* engine);
  // A job still held is reported; a job whose thread still runs is left to it.
  virtual ~Nvk_Tread();

  // Takes the job over and starts its thread; false for NULL or when the
  // thread cannot be made (the job stays held).
  virtual bool StartTread(Nvk_RunTread* job);
  // Asks the job to stop and waits for it (at most 30000 ms, polling every
  // 10 ms, with message output switched off). When the job has ended, the job
  // and, through EngineInterfaceExt::KillTread, this handle are deleted: the
  // caller must not use the handle afterwards.
  virtual void CloseTread();
  virtual void ExitThread();
  virtual bool GetIfTreadRunning();
  virtual bool GetIfKeepRunningTread();
  // The handle's index in the engine's thread list.
  virtual int GetClassID();
  virtual void SetClassID(int id);

 private:
  friend class Nvk_RunTread;

  Nvk_RunTread* job;
  bool running;
  EngineInterface* engine;
  std::atomic<bool> keepRunning;
  int32_t classId;
};
