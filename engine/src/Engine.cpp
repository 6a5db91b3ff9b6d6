#include "Engine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "ChannelInternal.h"
#include "ChannelList.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "Nvk_String.h"
#include "Nvk_Tread.h"
#include "OutsideChannels.h"

namespace {

CRITICAL_SECTION engineLock;
int liveEngines = 0;

// Copies at most size - 1 characters and always ends the text; NULL is ignored.
void CopyLimited(char* dst, size_t size, const char* src) {
  if (!src) return;
  const size_t length = strnlen(src, size - 1);
  std::memcpy(dst, src, length);
  dst[length] = '\0';
}

// An export found by GetProcAddress, as the function type it has.
template <typename Func>
Func ExportAs(FARPROC proc) {
  return reinterpret_cast<Func>(reinterpret_cast<void (*)()>(proc));
}

}  // namespace

CRITICAL_SECTION* EngineLock() { return &engineLock; }

Engine::Engine()
    : uniqueGroup(nullptr), treeCount(0), channelList(nullptr), window(nullptr), className{},
      instance(nullptr), installDir{}, regKey{}, engineInterface(nullptr), running(false),
      currentEvent(-1), lastWindowMessage{}, startGroup(0) {
  if (liveEngines == 0) InitializeCriticalSection(&engineLock);
  ++liveEngines;
}

Engine::~Engine() {
  // Whatever a missing Release left behind goes now, in the same order.
  for (int i = 0; i < groups.GetItemCount(); ++i) DeleteChannelGroup(i);
  FreeRequests();
  delete channelList;
  delete uniqueGroup;
  CloseTreads();
  for (int i = libraries.GetItemCount() - 1; i >= 0; --i)
    FreeLibrary(static_cast<HMODULE>(libraries.GetItem(i)));
  for (int i = 0; i < events.GetItemCount(); ++i) delete static_cast<EventRecord*>(events.GetItem(i));
  --liveEngines;
  if (liveEngines < 1) DeleteCriticalSection(&engineLock);
}

// ---- set-up ----------------------------------------------------------------

void Engine::SetEngineInterface(EngineInterface* engine) {
  engineInterface = engine;
  delete uniqueGroup;
  uniqueGroup = new (std::nothrow) Nvk_ChannelGroup(engine);
  delete channelList;
  channelList = new (std::nothrow) ChannelList(engine);
}

bool Engine::InitEngine(HINSTANCE hostInstance, const char* hostClassName) {
  instance = hostInstance;
  CopyLimited(className, sizeof className, hostClassName);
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

void Engine::SetSearchPath() {
  // The whole old value is kept, however long it is.
  std::string old;
  DWORD needed = GetEnvironmentVariableA("PATH", nullptr, 0);
  if (needed > 0) {
    std::vector<char> value(needed + 1, '\0');
    DWORD got = GetEnvironmentVariableA("PATH", value.data(), static_cast<DWORD>(value.size()));
    if (got > 0 && got < value.size()) old.assign(value.data(), got);
  }
  const std::string install(installDir, strnlen(installDir, 259));
  const std::string front[2] = {install + "\\channels", install + "\\3rd"};
  // Entries are compared whole: a PATH that merely mentions the install
  // folder (or a folder whose name starts with it) still gains both.
  std::vector<std::string> entries;
  for (size_t start = 0; start <= old.size();) {
    const size_t end = std::min(old.find(';', start), old.size());
    entries.push_back(old.substr(start, end - start));
    start = end + 1;
  }
  if (entries.size() >= 2 && _stricmp(entries[0].c_str(), front[0].c_str()) == 0 &&
      _stricmp(entries[1].c_str(), front[1].c_str()) == 0)
    return;
  std::string path = front[0] + ";" + front[1] + ";";
  bool first = true;
  for (const std::string& entry : entries) {
    if (_stricmp(entry.c_str(), front[0].c_str()) == 0 || _stricmp(entry.c_str(), front[1].c_str()) == 0) continue;
    if (!first) path += ";";
    path += entry;
    first = false;
  }
  SetEnvironmentVariableA("PATH", path.c_str());
}

void Engine::SetInstallDir(const char* folder) { CopyLimited(installDir, sizeof installDir, folder); }
void Engine::SetRegKey(const char* key) { CopyLimited(regKey, sizeof regKey, key); }
const char* Engine::GetInstallDir() { return installDir; }
const char* Engine::GetEngineClassName() { return className; }
HINSTANCE Engine::GetEngineInstance() { return instance; }
HWND Engine::GetWindowHandle() { return window; }
void Engine::SetWindowHandle(HWND newWindow) {
  if (newWindow) window = newWindow;
}
int Engine::GetTreeCalculateCount() { return treeCount; }
void Engine::SetTreeCalculateCount(int count) { treeCount = count; }
void Engine::SetStartGroup(int index) { startGroup = index; }
int Engine::GetStartGroup() { return startGroup; }
ChannelList* Engine::GetChannelList() { return channelList; }
int Engine::GetLibraryCount() { return libraries.GetItemCount(); }
int Engine::GetUniqueChannelCount() { return uniqueGroup ? uniqueGroup->GetChannelCount() : 0; }

// ---- frames ----------------------------------------------------------------

void Engine::IncreaseTreeCount() {
  treeCount = treeCount < kTreeCountMax ? treeCount + 1 : 0;
  if (uniqueGroup) uniqueGroup->IncreaseTreeCount();
  for (int i = 0; i < groups.GetItemCount(); ++i) {
    auto* group = static_cast<Nvk_ChannelGroup*>(groups.GetItem(i));
    if (group) group->SetParameterChannel(nullptr);
  }
  DoEvent(0, 0);
}

void Engine::UpdateChannelTree() {
  Nvk_ChannelGroup* group = GetChannelGroup(startGroup);
  if (group) group->CallStartChannel();
}

// ---- group table -----------------------------------------------------------

int Engine::AddGroup(Nvk_ChannelGroup* group) {
  const int index = groups.AddItemOrNULL(group);
  if (index >= 0) group->SetGroupIndex(index);
  return index;
}

Nvk_ChannelGroup* Engine::GetChannelGroup(int index) {
  return static_cast<Nvk_ChannelGroup*>(groups.GetItem(index));
}

int Engine::GetChannelGroupCount() { return groups.GetItemCount(); }

void Engine::DeleteChannelGroup(int index) {
  Nvk_ChannelGroup* group = GetChannelGroup(index);
  if (!group) return;
  // The slot is emptied first: the group's channels may call back into the table.
  groups.SetItem(nullptr, index);
  delete group;
}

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
  FreeRequests();
  for (int i = 0; i < groups.GetItemCount(); ++i) DeleteChannelGroup(i);
  groups.ReleaseItems();
  Nvk_Channel* loader = GetUniqueChannel(kDynamicLoaderChannelType, nullptr);
  if (loader) ::ReleaseLoadedGroups(loader);
}

// ---- public-channel requests -------------------------------------------------

void Engine::FreeRequests() {
  for (int i = 0; i < requests.GetItemCount(); ++i) delete static_cast<RequestRecord*>(requests.GetItem(i));
  requests.ReleaseItems();
}

bool Engine::AddChannelRequest(int index, Nvk_Channel* channel) {
  auto* record = new (std::nothrow) RequestRecord{channel, index};
  if (record && requests.AddItemOrNULL(record) < 0) delete record;
  return true;
}

void Engine::CheckChannelRequest(Nvk_ChannelGroup* group, int index, Nvk_Channel* channel) {
  if (!group || !channel) return;
  for (int i = 0; i < requests.GetItemCount(); ++i) {
    auto* record = static_cast<RequestRecord*>(requests.GetItem(i));
    if (record && channelInternal.CheckPublicChannelRequest(record->placeholder, channel, index, group->GetPoolName())) {
      delete record;
      requests.SetItem(nullptr, i);
    }
  }
}

void Engine::CheckPublicCallChannelRemoval(Nvk_Channel* channel) {
  // Every record of the placeholder goes (it may wait for several pool
  // numbers): none may outlive the channel it points to.
  for (int i = 0; i < requests.GetItemCount(); ++i) {
    auto* record = static_cast<RequestRecord*>(requests.GetItem(i));
    if (record && record->placeholder == channel) {
      delete record;
      requests.SetItem(nullptr, i);
    }
  }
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

Nvk_Tread* Engine::GetTreadFromID(int id) { return static_cast<Nvk_Tread*>(treads.GetItem(id)); }

// A job that has ended takes its handle out of the list (KillTread); a
// handle still there is deleted, which lets a thread that never stopped go.
void Engine::CloseTreads() {
  for (int i = 0; i < treads.GetItemCount(); ++i) {
    if (auto* tread = static_cast<Nvk_Tread*>(treads.GetItem(i))) tread->CloseTread();
    if (auto* tread = static_cast<Nvk_Tread*>(treads.GetItem(i))) {
      treads.SetItem(nullptr, i);
      delete tread;
    }
  }
  treads.ReleaseItems();
}

// ---- events ----------------------------------------------------------------

int Engine::GetCurrentEvent() { return currentEvent; }

void Engine::DoEvent(int event, uintptr_t param) {
  if (currentEvent == kEventReleased) return;
  currentEvent = event;
  // Channels may drop registrations (their own or others') or be deleted
  // during the walk: RemoveEventRecord moves the walk's position back for
  // every record removed before it, so no record is skipped or revisited.
  int position = 0;
  eventWalks.push_back(&position);
  for (; position < events.GetItemCount(); ++position) {
    auto* record = static_cast<EventRecord*>(events.GetItem(position));
    if (record && record->event == event) record->channel->DoEvent(event, param);
  }
  eventWalks.pop_back();
}

void Engine::RemoveEventRecord(int index) {
  delete static_cast<EventRecord*>(events.GetItem(index));
  events.RemoveItem(index);
  for (int* position : eventWalks)
    if (index <= *position) --*position;
}

void Engine::AddChannelToEvent(Nvk_Channel* channel, int event) {
  if (!channel || event < 0) return;
  auto* record = new (std::nothrow) EventRecord{channel, event};
  if (record && events.AddItem(record) < 0) delete record;
}

void Engine::RemoveChannelFromEvent(Nvk_Channel* channel, int event) {
  if (!channel) return;
  for (int i = events.GetItemCount() - 1; i >= 0; --i) {
    auto* record = static_cast<EventRecord*>(events.GetItem(i));
    if (record && record->channel == channel && record->event == event) RemoveEventRecord(i);
  }
}

void Engine::RemoveChannelFromAllEvents(Nvk_Channel* channel) {
  for (int i = events.GetItemCount() - 1; i >= 0; --i) {
    auto* record = static_cast<EventRecord*>(events.GetItem(i));
    if (record && record->channel == channel) RemoveEventRecord(i);
  }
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
  if (engineInterface) engineInterface->error("Libraries loaded : ", libraries.GetItemCount());
  running = false;
  currentEvent = kEventReleased;
  for (int i = 0; i < treads.GetItemCount(); ++i)
    if (auto* tread = static_cast<Nvk_Tread*>(treads.GetItem(i))) tread->ExitThread();
  for (int i = 0; i < groups.GetItemCount(); ++i) DeleteChannelGroup(i);
  FreeRequests();
  delete channelList;
  channelList = nullptr;
  delete uniqueGroup;
  uniqueGroup = nullptr;
  CloseTreads();
  for (int i = libraries.GetItemCount() - 1; i >= 0; --i)
    FreeLibrary(static_cast<HMODULE>(libraries.GetItem(i)));
  libraries.ReleaseItems();
}

// ---- plug-in modules and channel creation -----------------------------------

namespace {

// The name a module is loaded by (at most 499 characters are used): a bare
// name goes through the search path; a path with a folder (a module that the
// scan found in a subfolder of the channels folder) is loaded from there.
std::string ModuleLoadName(const char* file) {
  char name[500];
  CopyLimited(name, sizeof name, file);
  return name;
}

}  // namespace

ChannelType Engine::GetDLLType(HINSTANCE module) {
  ChannelType record;
  if (!module) return record;
  auto getType = ExportAs<GetTypeFunc>(GetProcAddress(module, "GetType"));
  if (!getType) return record;
  if (const ChannelType* type = getType()) {
    record = *type;
    record.name[sizeof record.name - 1] = '\0';
  }
  return record;
}

ChannelType Engine::GetDLLType(const char* file) {
  ChannelType record;
  if (!file) return record;
  HMODULE module = LoadLibraryA(ModuleLoadName(file).c_str());
  if (!module) {
    engineInterface->error("Couldn't find DLL");
    engineInterface->error(file);
    return record;
  }
  record = GetDLLType(module);
  FreeLibrary(module);
  if (record.interfaceVersion != ZELVO_INTERFACE_VERSION) {
    record.typeGuid = NVK_NULL_GUID;
    engineInterface->error("Channel not compatible with current version: ", record.name);
  }
  return record;
}

DllInterface* Engine::CreateFromModule(HINSTANCE module, const char* file) {
  auto initDll = ExportAs<InitDLLFunc>(GetProcAddress(module, "InitDLL"));
  if (!initDll) {
    engineInterface->error("Engine::GetDLLInstance: Couldn't find external function InitDLL() in dll:");
    return nullptr;
  }
  EnterCriticalSection(&engineLock);
  globalDllInstance = module;
  globalEngine = engineInterface;
  DllInterface* object = initDll();
  LeaveCriticalSection(&engineLock);
  if (!object) return nullptr;
  object->dllInstance = module;
  object->engine = engineInterface;
  return object;
}

DllInterface* Engine::GetDLLInstance(const char* file) {
  if (!file || std::strlen(file) < 2) return nullptr;
  HMODULE module = LoadLibraryA(ModuleLoadName(file).c_str());
  if (!module) {
    engineInterface->error("GetLastError:", static_cast<int>(GetLastError()));
    engineInterface->error("Engine::GetDLLInstance: Error loading DLL file:", file);
    return nullptr;
  }
  // Kept until shutdown, also when no object comes of it.
  libraries.AddItem(module);
  return CreateFromModule(module, file);
}

Nvk_Channel* Engine::SetUpChannel(DllInterface* object, Nvk_ChannelGroup* group, bool children, bool unique,
                                  bool checkUpdate) {
  if (!object) return nullptr;
  auto* channel = static_cast<Nvk_Channel*>(object);
  if (checkUpdate && channelList) channelList->CheckChannelUpdate(channel);
  if (group) group->AddChannel(channel);
  if (children) {
    for (int link = 0; link < channelInternal.GetChildCreationCount(channel); ++link) {
      ChildCreation* creation = channelInternal.GetChildCreateType(channel, link);
      if (!creation || !creation->createDefaultChild) continue;
      GUID childType = creation->acceptedType.typeGuid;
      if (!(creation->defaultChildType == NVK_NULL_GUID)) childType = creation->defaultChildType;
      // The description is read before the child is made: making it may
      // change the parent's links.
      const int requestLink = creation->requestLink;
      char linkName[sizeof creation->linkName];
      std::memcpy(linkName, creation->linkName, sizeof linkName);
      Nvk_Channel* child = InitChannelFromType(childType, group, children, false);
      if (!child) {
        engineInterface->error("Couldn't initialize child");
        continue;
      }
      if (linkName[0]) child->SetChannelName(linkName);
      channel->SetChild(child, -1, requestLink);
    }
  }
  channelInternal.SetIfUniqueChannel(channel, unique);
  channel->OneTimeInitialize();
  return channel;
}

Nvk_Channel* Engine::CreateChannelFromDLL(const char* file, Nvk_ChannelGroup* group, bool children, bool unique) {
  return SetUpChannel(GetDLLInstance(file), group, children, unique, true);
}

Nvk_Channel* Engine::InitChannelFromType(GUID type, Nvk_ChannelGroup* group, bool children, bool unique) {
  if (!channelList) return nullptr;
  ChannelListItem* item = channelList->GetItem(type);
  if (!item || !item->onDisk) return nullptr;
  const char* file = item->fileName.GetString();
  if (!item->typeVerified) {
    // The file must hold the item's own type: a module of another type under
    // that name creates nothing.
    const GUID found = GetDLLType(file).typeGuid;
    if (found == NVK_NULL_GUID || !(found == type)) {
      item->onDisk = false;
      return nullptr;
    }
    item->typeVerified = true;
  }
  if (!item->loadedModule) {
    Nvk_Channel* channel = CreateChannelFromDLL(file, group, children, unique);
    if (channel) item->loadedModule = channel->dllInstance;
    return channel;
  }
  return SetUpChannel(CreateFromModule(item->loadedModule, file), group, children, unique, false);
}

Nvk_Channel* Engine::GetUniqueChannel(GUID type, const char* name) {
  constexpr size_t kNameMax = 59;
  std::string requested;
  if (name && *name) {
    const size_t length = std::strlen(name);
    requested = length < kNameMax ? std::string(name) : std::string(name + length - kNameMax);
  }
  if (type == NVK_NULL_GUID) {
    engineInterface->error("GUID of channel not found!\nCould not add unique channel!");
    return nullptr;
  }
  if (!uniqueGroup) return nullptr;
  for (int i = 0; i < uniqueGroup->GetChannelCount(); ++i) {
    Nvk_Channel* channel = uniqueGroup->GetChannel(i);
    if (!channel || !(channel->GetChannelType().typeGuid == type)) continue;
    if (requested.empty()) return channel;
    const char* channelName = channel->GetChannelName();
    if (channelName && _stricmp(channelName, requested.c_str()) == 0) return channel;
  }
  Nvk_Channel* channel = InitChannelFromType(type, nullptr, false, true);
  if (!channel) return nullptr;
  if (!requested.empty()) channel->SetChannelName(requested.c_str());
  uniqueGroup->AddChannel(channel);
  return channel;
}
