// The engine library's internal object: group table, unique-channel group,
// channel-type registry, public-channel requests, worker threads, loaded
// modules and event registrations; the tree count, events, registry values
// and the shutdown order. Channels and hosts reach it only through
// EngineInterface and EngineInterfaceExt.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "ChannelType.h"
#include "Nvk_List.h"
#include "windows.h"

class ChannelList;
class DllInterface;
class EngineInterface;
class Nvk_Channel;
class Nvk_ChannelGroup;
class Nvk_Tread;
struct PublicCallInfo;

// The message of the latest event 1.
struct WindowMessageRecord {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

class Engine {
 public:
  static constexpr int kTreeCountMax = 30000;
  static constexpr int kTextSize = 300;       // install folder, registry key
  static constexpr int kClassNameSize = 260;
  static constexpr int kEventReleased = -3;   // current event after Release

  Engine();
  virtual ~Engine();

  virtual const char* GetInstallDir();
  virtual Nvk_ChannelGroup* CreateNewGroup(const char* pool, bool array, int nr);
  virtual void DeleteChannelGroup(int index);
  virtual int GetChannelGroupCount();
  virtual void ReleaseGroups();
  virtual void CheckPublicChannelRemoval(Nvk_Channel* channel, int poolNr);
  virtual void CheckPublicCallChannelRemoval(Nvk_Channel* channel);
  virtual void CheckInterfaceChange(const char* pool);
  virtual Nvk_Channel* GetPublicChannel(PublicCallInfo* info);
  virtual bool AddChannelRequest(int index, Nvk_Channel* channel);
  virtual void CheckChannelRequest(Nvk_ChannelGroup* group, int index, Nvk_Channel* channel);
  virtual HWND GetWindowHandle();
  virtual void SetWindowHandle(HWND window);
  virtual void SetEngineInterface(EngineInterface* engine);
  virtual bool SetRegData(const char* name, const char* value);
  virtual bool GetRegData(const char* name, char* buffer, int max);
  virtual Nvk_Tread* GetNewTread();
  virtual void KillTread(Nvk_Tread* tread);
  virtual Nvk_Tread* GetTreadFromID(int id);
  virtual int GetCurrentEvent();
  virtual void DoEvent(int event, uintptr_t param);
  virtual void AddChannelToEvent(Nvk_Channel* channel, int event);
  virtual void RemoveChannelFromEvent(Nvk_Channel* channel, int event);
  virtual void ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
  virtual void SetStartGroup(int index);
  virtual int GetStartGroup();

  bool InitEngine(HINSTANCE instance, const char* className);
  void Release();
  void IncreaseTreeCount();
  void UpdateChannelTree();
  Nvk_ChannelGroup* GetChannelGroup(int index);
  Nvk_ChannelGroup* GetChannelGroup(const char* file, int poolNr);
  Nvk_ChannelGroup* GetPoolGroup(const char* pool, int nr);
  int GetHighInstance(const char* pool);
  Nvk_ChannelGroup* LoadChannelGroup(const char* file, const char* pool);
  int AddGroup(Nvk_ChannelGroup* group);
  int GetTreeCalculateCount();
  void SetTreeCalculateCount(int count);
  void SetInstallDir(const char* folder);
  void SetRegKey(const char* key);
  const char* GetEngineClassName();
  HINSTANCE GetEngineInstance();
  int GetUniqueChannelCount();
  ChannelList* GetChannelList();
  int GetLibraryCount();
  // Drops every event registration of a channel (its destructor calls this).
  void RemoveChannelFromAllEvents(Nvk_Channel* channel);
  // Registrations held (a check for benchmarks and tests).
  size_t EventRegistrationCount() const { return events.size() - droppedEvents; }

  // Plug-in modules and channel creation.
  void SetSearchPath();
  ChannelType GetDLLType(const char* file);
  ChannelType GetDLLType(HINSTANCE module);
  DllInterface* GetDLLInstance(const char* file);
  Nvk_Channel* CreateChannelFromDLL(const char* file, Nvk_ChannelGroup* group, bool children, bool unique);
  Nvk_Channel* InitChannelFromType(GUID type, Nvk_ChannelGroup* group, bool children, bool unique);
  Nvk_Channel* GetUniqueChannel(GUID type, const char* name);

 private:
  // A public-channel request; a free slot has no placeholder.
  struct RequestRecord {
    Nvk_Channel* placeholder;
    int32_t index;
  };
  struct EventRecord {
    Nvk_Channel* channel;
    int32_t event;
  };

  DllInterface* CreateFromModule(HINSTANCE module, const char* file);
  // The exports of a module kept loaded until shutdown, looked up once.
  struct ModuleExports {
    FARPROC getType;
    FARPROC initDll;
  };
  const ModuleExports* KeptModuleExports(HINSTANCE module);
  Nvk_Channel* SetUpChannel(DllInterface* object, Nvk_ChannelGroup* group, bool children, bool unique,
                            bool checkUpdate);
  // The shutdown of Release, also run by the destructor for whatever a
  // missing Release left: events off, threads asked to stop, groups, requests,
  // registry, unique group, threads, then the modules, last loaded first.
  void TearDown();
  void CloseTreads();  // closes and deletes every worker-thread handle left
  // Empties a record of the event list (it stays in its place until CompactEvents).
  void RemoveEventRecord(size_t index);
  void CompactEvents();
  bool PoolNameMatches(Nvk_ChannelGroup* group, const char* pool);
  void ReportPoolExists();
  // Copies the tree count into every group that follows it.
  void RefreshCountsInForce();

  Nvk_ChannelGroup* uniqueGroup;
  Nvk_List groups;  // Nvk_ChannelGroup*, owned; a group's index is its slot
  int32_t treeCount;
  ChannelList* channelList;
  HWND window;
  std::vector<RequestRecord> requests;
  char className[kClassNameSize];
  HINSTANCE instance;
  char installDir[kTextSize];
  char regKey[kTextSize];
  EngineInterface* engineInterface;
  bool running;
  Nvk_List treads;  // Nvk_Tread*, owned; a thread's index is its class id
  std::vector<HMODULE> libraries;  // in load order, duplicates allowed
  std::vector<EventRecord> events;  // in registration order; channel NULL: dropped
  size_t droppedEvents = 0;
  // Each registered channel's positions in events, in order.
  std::unordered_map<Nvk_Channel*, std::vector<uint32_t>> eventsOf;
  int32_t currentEvent;
  WindowMessageRecord lastWindowMessage;
  int32_t startGroup;
  std::vector<int*> eventWalks;  // positions of the event walks under way
  // Only modules of the library list, which stay loaded until shutdown: a
  // freed module's handle may come back for another module.
  std::unordered_map<HINSTANCE, ModuleExports> moduleExports;
  // The entry found last (channels of one module are made in runs; the
  // map's entries stay where they are until it is cleared).
  HINSTANCE lastExportsModule = nullptr;
  const ModuleExports* lastExports = nullptr;
};

// The engine's one lock, held while a module's InitDLL runs: process-wide
// and recursive, as a critical section is (a constructor may create channels
// itself). A load creates thousands of channels on one thread, so the lock
// costs no locked instruction while the process has one thread: nothing can
// contend then, and a thread started while it is held sees it held.
class EngineLock {
 public:
  void Enter();
  void Leave();
  // A thread waits for the lock.
  bool Contended() const { return state.load(std::memory_order_relaxed) == 2; }

 private:
  void Wait();
  // 0 free, 1 held, 2 held with threads waiting.
  std::atomic<int> state{0};
  // The holding thread, written and cleared only by it.
  std::atomic<uintptr_t> owner{0};
  int depth = 0;
};
EngineLock& TheEngineLock();
