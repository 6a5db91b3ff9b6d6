#include "Engine.h"

#include <pthread.h>
#include <sys/single_threaded.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "BoundedText.h"
#include "ChannelInternal.h"
#include "ChannelList.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "Nvk_Tread.h"
#include "OutsideChannels.h"
#include "OwnedList.h"

// Plug-in module loading and channel creation are in EngineModules.cpp.

namespace {

uintptr_t ThisThread() { return static_cast<uintptr_t>(pthread_self()); }

}  // namespace

EngineLock& TheEngineLock() {
  // Constant-initialised and trivially destroyed: usable by every engine and
  // every static destructor.
  static constinit EngineLock lock;
  return lock;
}

void EngineLock::Enter() {
  const uintptr_t self = ThisThread();
  if (owner.load(std::memory_order_relaxed) == self) {
    ++depth;
    return;
  }
  if (__libc_single_threaded) {
    // No other thread to keep out, none waiting: a plain store. A thread
    // started from here on is started after it and finds the lock held.
    state.store(1, std::memory_order_relaxed);
  } else {
    int expected = 0;
    if (!state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) Wait();
  }
  owner.store(self, std::memory_order_relaxed);
  depth = 1;
}

void EngineLock::Leave() {
  if (--depth > 0) return;
  owner.store(0, std::memory_order_relaxed);
  if (__libc_single_threaded) {
    state.store(0, std::memory_order_relaxed);
    return;
  }
  if (state.exchange(0, std::memory_order_release) == 2) state.notify_one();
}

void EngineLock::Wait() {
  while (state.exchange(2, std::memory_order_acquire) != 0) state.wait(2, std::memory_order_relaxed);
}

Engine::Engine()
    : uniqueGroup(nullptr), treeCount(0), channelList(nullptr), window(nullptr), className{},
      instance(nullptr), installDir{}, regKey{}, engineInterface(nullptr), running(false),
      currentEvent(-1), lastWindowMessage{}, startGroup(0) {
}

Engine::~Engine() {
  TearDown();
}

// ---- set-up ----------------------------------------------------------------

void Engine::SetEngineInterface(EngineInterface* engine) {
  engineInterface = engine;
  delete uniqueGroup;
  uniqueGroup = new (std::nothrow) Nvk_ChannelGroup(engine);
  if (uniqueGroup) uniqueGroup->KeepCountInForce(true);
  delete channelList;
  channelList = new (std::nothrow) ChannelList(engine);
}

bool Engine::InitEngine(HINSTANCE hostInstance, const char* hostClassName) {
  instance = hostInstance;
  CopyBounded(className, hostClassName);
  SetSearchPath();
  if (channelList) {
    std::string channels(installDir, strnlen(installDir, 259));
    channels += "\\channels";
    channelList->SetChannelDir(channels.data());
    channelList->CreateChannelList();
  }
  running = true;
  return true;
}

void Engine::SetInstallDir(const char* folder) { CopyBounded(installDir, folder); }
void Engine::SetRegKey(const char* key) { CopyBounded(regKey, key); }
const char* Engine::GetInstallDir() { return installDir; }
const char* Engine::GetEngineClassName() { return className; }
HINSTANCE Engine::GetEngineInstance() { return instance; }
HWND Engine::GetWindowHandle() { return window; }
void Engine::SetWindowHandle(HWND newWindow) {
  if (newWindow) window = newWindow;
}
int Engine::GetTreeCalculateCount() { return treeCount; }
void Engine::SetTreeCalculateCount(int count) {
  treeCount = count;
  RefreshCountsInForce();
}

void Engine::RefreshCountsInForce() {
  if (uniqueGroup) uniqueGroup->RefreshCountInForce();
  for (int i = 0; i < groups.GetItemCount(); ++i)
    if (Nvk_ChannelGroup* group = GetChannelGroup(i)) group->RefreshCountInForce();
}
void Engine::SetStartGroup(int index) { startGroup = index; }
int Engine::GetStartGroup() { return startGroup; }
ChannelList* Engine::GetChannelList() { return channelList; }
int Engine::GetLibraryCount() { return static_cast<int>(libraries.size()); }
int Engine::GetUniqueChannelCount() { return uniqueGroup ? uniqueGroup->GetChannelCount() : 0; }

// ---- frames ----------------------------------------------------------------

void Engine::IncreaseTreeCount() {
  treeCount = treeCount < kTreeCountMax ? treeCount + 1 : 0;
  if (uniqueGroup) uniqueGroup->IncreaseTreeCount();
  for (int i = 0; i < groups.GetItemCount(); ++i)
    if (Nvk_ChannelGroup* group = GetChannelGroup(i)) group->SetParameterChannel(nullptr);
  RefreshCountsInForce();
  DoEvent(0, 0);
}

void Engine::UpdateChannelTree() {
  Nvk_ChannelGroup* group = GetChannelGroup(startGroup);
  if (group) group->CallStartChannel();
}

// ---- group table -----------------------------------------------------------

int Engine::AddGroup(Nvk_ChannelGroup* group) {
  const int index = groups.AddItemOrNULL(group);
  if (index >= 0) {
    group->SetGroupIndex(index);
    // Only the groups of this engine follow its count.
    group->KeepCountInForce(group->engine == engineInterface);
  }
  return index;
}

Nvk_ChannelGroup* Engine::GetChannelGroup(int index) { return ItemOf<Nvk_ChannelGroup>(groups, index); }

int Engine::GetChannelGroupCount() { return groups.GetItemCount(); }

// The slot is emptied before the group goes: its channels may call back into the table.
void Engine::DeleteChannelGroup(int index) { DeleteItemAt<Nvk_ChannelGroup>(groups, index); }

Nvk_ChannelGroup* Engine::GetChannelGroup(const char* file, int poolNr) {
  if (!file) return nullptr;
  for (int i = 0; i < groups.GetItemCount(); ++i) {
    Nvk_ChannelGroup* group = GetChannelGroup(i);
    if (!group || group->GetPoolNr() != poolNr) continue;
    const char* name = group->GetChannelGroupFileName();
    if (name && _stricmp(name, file) == 0) return group;
  }
  return nullptr;
}

Nvk_ChannelGroup* Engine::GetPoolGroup(const char* pool, int nr) {
  if (!pool) return nullptr;
  for (int i = 0; i < groups.GetItemCount(); ++i) {
    Nvk_ChannelGroup* group = GetChannelGroup(i);
    if (!group || group->GetPoolNr() != nr) continue;
    const char* name = group->GetPoolName();
    if (name && _stricmp(name, pool) == 0) return group;
  }
  return nullptr;
}

bool Engine::PoolNameMatches(Nvk_ChannelGroup* group, const char* pool) {
  const char* name = group->GetPoolName();
  return name && name[0] == pool[0] && _stricmp(name, pool) == 0;
}

int Engine::GetHighInstance(const char* pool) {
  if (!pool) return 0;
  int high = -1;
  for (int i = 0; i < groups.GetItemCount(); ++i) {
    Nvk_ChannelGroup* group = GetChannelGroup(i);
    if (group && PoolNameMatches(group, pool) && group->GetPoolNr() > high) high = group->GetPoolNr();
  }
  return high;
}

Nvk_ChannelGroup* Engine::CreateNewGroup(const char* pool, bool array, int nr) {
  if (!pool || !*pool) return nullptr;
  int n = -1;
  if (nr == -2) {
    for (int i = 0; i < groups.GetItemCount(); ++i) {
      if (!GetChannelGroup(i)) {
        n = i;
        break;
      }
    }
  }
  if (nr < 0 && n < 0) {
    n = GetHighInstance(pool) + 1;
  } else if (nr >= 0) {
    n = nr;
    if (Nvk_ChannelGroup* old = GetPoolGroup(pool, n)) DeleteChannelGroup(old->GetGroupIndex());
  }
  if (!array && n > 0) {
    engineInterface->error("Engine::CreateNewGroup non array group created with same name");
    return nullptr;
  }
  if (array && n > 0) {
    Nvk_ChannelGroup* first = GetChannelGroup(pool, 0);
    if (first && !first->GetIfArrayGroup()) {
      engineInterface->error("Engine::CreateNewGroup wanted to create an array of a non array group!");
      return nullptr;
    }
  }
  auto* group = new (std::nothrow) Nvk_ChannelGroup(engineInterface);
  if (!group) return nullptr;
  group->SetPoolNr(n);
  group->SetPoolName(pool);
  group->SetIfArrayGroup(array);
  if (AddGroup(group) < 0) {
    delete group;
    return nullptr;
  }
  return group;
}

void Engine::ReportPoolExists() {
  engineInterface->error("Engine::LoadChannelGroup Pool name already exists");
  engineInterface->error("Arrays can only be made trough CreateGroup (Array_LoadGroup)");
}

Nvk_ChannelGroup* Engine::LoadChannelGroup(const char* file, const char* pool) {
  if (!running) return nullptr;
  if (pool) {
    int n = 0;
    for (int i = 0; i < groups.GetItemCount(); ++i) {
      Nvk_ChannelGroup* group = GetChannelGroup(i);
      if (!group || !PoolNameMatches(group, pool)) continue;
      if (group->GetPoolNr() == -1) return nullptr;
      if (group->GetPoolNr() >= n) {
        if (!group->GetIfArrayGroup()) {
          engineInterface->error("Engine::LoadChannelGroup wanted to load a channel group in a non array pool");
          return nullptr;
        }
        n = group->GetPoolNr() + 1;
      }
    }
    if (n > 0) {
      ReportPoolExists();
      return nullptr;
    }
  }
  auto* group = new (std::nothrow) Nvk_ChannelGroup(engineInterface);
  if (!group) return nullptr;
  const int index = AddGroup(group);
  if (index < 0) {
    delete group;
    return nullptr;
  }
  if (pool) group->SetPoolName(pool);
  if (!group->LoadChannelGroupFromFile(file, pool == nullptr)) {
    DeleteChannelGroup(index);
    engineInterface->error("Engine::LoadChannelGroup: Error loading channel group");
    return nullptr;
  }
  if (pool) {
    group->SetPoolName(pool);
    group->SetPoolNr(0);
  } else if (group->GetPoolNr() != 0) {
    DeleteChannelGroup(index);
    ReportPoolExists();
    return nullptr;
  }
  group->CheckPublicChannels();
  return group;
}

void Engine::ReleaseGroups() {
  requests.clear();
  DeleteAllItems<Nvk_ChannelGroup>(groups);
  Nvk_Channel* loader = GetUniqueChannel(kDynamicLoaderChannelType, nullptr);
  if (loader) ::ReleaseLoadedGroups(loader);
}

// ---- public-channel requests -------------------------------------------------

bool Engine::AddChannelRequest(int index, Nvk_Channel* channel) {
  if (!channel) return true;  // a record without placeholder is never satisfied
  const RequestRecord record{channel, index};
  auto free = std::find_if(requests.begin(), requests.end(), [](const RequestRecord& r) { return !r.placeholder; });
  if (free != requests.end())
    *free = record;
  else
    requests.push_back(record);
  return true;
}

void Engine::CheckChannelRequest(Nvk_ChannelGroup* group, int index, Nvk_Channel* channel) {
  if (!group || !channel) return;
  // By index: the offer may add requests, which can move the records.
  for (size_t i = 0; i < requests.size(); ++i) {
    Nvk_Channel* placeholder = requests[i].placeholder;
    if (placeholder && channelInternal.CheckPublicChannelRequest(placeholder, channel, index, group->GetPoolName()) &&
        i < requests.size() && requests[i].placeholder == placeholder)
      requests[i] = {};
  }
}

void Engine::CheckPublicCallChannelRemoval(Nvk_Channel* channel) {
  // Every record of the placeholder goes (it may wait for several pool
  // numbers): none may outlive the channel it points to.
  if (!channel) return;
  for (RequestRecord& record : requests)
    if (record.placeholder == channel) record = {};
}

Nvk_Channel* Engine::GetPublicChannel(PublicCallInfo* info) {
  if (!info) return nullptr;
  for (int i = 0; i < groups.GetItemCount(); ++i) {
    Nvk_ChannelGroup* group = GetChannelGroup(i);
    if (!group) continue;
    if (Nvk_Channel* channel = group->GetPublicChannel(info)) return channel;
  }
  return nullptr;
}

void Engine::CheckPublicChannelRemoval(Nvk_Channel* channel, int poolNr) {
  for (int i = 0; i < groups.GetItemCount(); ++i)
    if (Nvk_ChannelGroup* group = GetChannelGroup(i)) group->CheckPublicChannelRemoval(channel, poolNr);
}

void Engine::CheckInterfaceChange(const char* pool) {
  for (int i = 0; i < groups.GetItemCount(); ++i)
    if (Nvk_ChannelGroup* group = GetChannelGroup(i)) group->CheckInterfaceChange(pool);
}

// ---- worker threads --------------------------------------------------------

Nvk_Tread* Engine::GetNewTread() {
  auto* tread = new (std::nothrow) Nvk_Tread(engineInterface);
  if (!tread) return nullptr;
  const int index = treads.AddItemOrNULL(tread);
  if (index < 0) {
    delete tread;
    return nullptr;
  }
  tread->SetClassID(index);
  return tread;
}

void Engine::KillTread(Nvk_Tread* tread) {
  if (!tread) return;
  if (tread->GetIfTreadRunning()) {
    tread->CloseTread();
    return;
  }
  for (int i = 0; i < treads.GetItemCount(); ++i)
    if (treads.GetItem(i) == tread) treads.SetItem(nullptr, i);
  delete tread;
}

Nvk_Tread* Engine::GetTreadFromID(int id) { return ItemOf<Nvk_Tread>(treads, id); }

// A job that has ended takes its handle out of the list (KillTread); a
// handle still there is deleted, which lets a thread that never stopped go.
void Engine::CloseTreads() {
  for (int i = 0; i < treads.GetItemCount(); ++i) {
    if (Nvk_Tread* tread = GetTreadFromID(i)) tread->CloseTread();
    DeleteItemAt<Nvk_Tread>(treads, i);
  }
  treads.ReleaseItems();
}

// ---- events ----------------------------------------------------------------

int Engine::GetCurrentEvent() { return currentEvent; }

void Engine::DoEvent(int event, uintptr_t param) {
  if (currentEvent == kEventReleased) return;
  currentEvent = event;
  // Channels may drop registrations (their own or others') or be deleted
  // during the walk: a dropped record stays in its place, empty, until no
  // walk is under way, so no record is skipped or revisited.
  int position = 0;
  eventWalks.push_back(&position);
  for (; position < static_cast<int>(events.size()); ++position) {
    const EventRecord record = events[static_cast<size_t>(position)];
    if (record.channel && record.event == event) record.channel->DoEvent(event, param);
  }
  eventWalks.pop_back();
  CompactEvents();
}

void Engine::RemoveEventRecord(size_t index) {
  events[index].channel = nullptr;
  ++droppedEvents;
}

void Engine::CompactEvents() {
  // Once the dropped records are most of the list (and no walk reads it),
  // the rest move together, in order, and the channels' positions follow.
  if (!eventWalks.empty() || droppedEvents < 32 || droppedEvents * 2 < events.size()) return;
  size_t kept = 0;
  for (const EventRecord& record : events)
    if (record.channel) events[kept++] = record;
  events.resize(kept);
  droppedEvents = 0;
  for (auto& [channel, positions] : eventsOf) positions.clear();
  for (size_t i = 0; i < events.size(); ++i) eventsOf[events[i].channel].push_back(static_cast<uint32_t>(i));
}

void Engine::AddChannelToEvent(Nvk_Channel* channel, int event) {
  if (!channel || event < 0) return;
  eventsOf[channel].push_back(static_cast<uint32_t>(events.size()));
  events.push_back({channel, event});
}

void Engine::RemoveChannelFromEvent(Nvk_Channel* channel, int event) {
  const auto own = eventsOf.find(channel);
  if (own == eventsOf.end()) return;
  std::vector<uint32_t>& positions = own->second;
  size_t kept = 0;
  for (const uint32_t at : positions) {
    if (events[at].event == event)
      RemoveEventRecord(at);
    else
      positions[kept++] = at;
  }
  positions.resize(kept);
  if (positions.empty()) eventsOf.erase(own);
  CompactEvents();
}

void Engine::RemoveChannelFromAllEvents(Nvk_Channel* channel) {
  // Only the channel's own records are visited: deleting many registered
  // channels costs what they registered.
  const auto own = eventsOf.find(channel);
  if (own == eventsOf.end()) return;
  for (const uint32_t at : own->second) RemoveEventRecord(at);
  eventsOf.erase(own);
  CompactEvents();
}

void Engine::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  lastWindowMessage = {message, wParam, lParam};
  DoEvent(1, reinterpret_cast<uintptr_t>(&lastWindowMessage));
}

// ---- registry --------------------------------------------------------------
// Without a key the engine has no place of its own in the registry: reads and
// writes fail rather than touch the root of HKEY_CURRENT_USER.

bool Engine::SetRegData(const char* name, const char* value) {
  if (!regKey[0] || !value) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, regKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  const LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                     static_cast<DWORD>(std::strlen(value)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool Engine::GetRegData(const char* name, char* buffer, int max) {
  if (!regKey[0] || !buffer || max <= 0) return false;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, regKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
  char work[1200];
  DWORD type = REG_NONE;
  DWORD size = sizeof work;
  const LONG result = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(work), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ || size > sizeof work) return false;
  // SetRegData stores texts without their ending; the text ends here.
  const size_t length = strnlen(work, size);
  if (length + 1 > static_cast<size_t>(max)) return false;
  std::memcpy(buffer, work, length);
  buffer[length] = '\0';
  return true;
}

// ---- shutdown --------------------------------------------------------------

void Engine::Release() {
  if (engineInterface) engineInterface->error("Libraries loaded : ", static_cast<int>(libraries.size()));
  TearDown();
}

void Engine::TearDown() {
  running = false;
  currentEvent = kEventReleased;
  for (int i = 0; i < treads.GetItemCount(); ++i)
    if (Nvk_Tread* tread = GetTreadFromID(i)) tread->ExitThread();
  for (int i = 0; i < groups.GetItemCount(); ++i) DeleteChannelGroup(i);
  requests.clear();
  delete channelList;
  channelList = nullptr;
  delete uniqueGroup;
  uniqueGroup = nullptr;
  CloseTreads();
  moduleExports.clear();
  lastExportsModule = nullptr;
  lastExports = nullptr;
  for (auto module = libraries.rbegin(); module != libraries.rend(); ++module) FreeLibrary(*module);
  libraries.clear();
}
