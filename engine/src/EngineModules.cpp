// Plug-in modules and channel creation: the process search path, a module's
// type record, loading a module and creating its object under the engine
// lock, the set-up of a new channel, and unique channels.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BoundedText.h"
#include "ChannelInternal.h"
#include "ChannelRecords.h"
#include "ChannelList.h"
#include "Engine.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"

namespace {

// An export found by GetProcAddress, as the function type it has.
template <typename Func>
Func ExportAs(FARPROC proc) {
  return reinterpret_cast<Func>(reinterpret_cast<void (*)()>(proc));
}

// The name a module is loaded by (at most 499 characters are used): a bare
// name goes through the search path; a path with a folder (a module that the
// scan found in a subfolder of the channels folder) is loaded from there.
std::string ModuleLoadName(const char* file) {
  char name[500];
  CopyBounded(name, file);
  return name;
}

}  // namespace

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

const Engine::ModuleExports* Engine::KeptModuleExports(HINSTANCE module) {
  if (module && module == lastExportsModule) return lastExports;
  if (auto found = moduleExports.find(module); found != moduleExports.end()) {
    lastExportsModule = module;
    lastExports = &found->second;
    return lastExports;
  }
  if (std::find(libraries.begin(), libraries.end(), module) == libraries.end()) return nullptr;
  const ModuleExports exports{GetProcAddress(module, "GetType"), GetProcAddress(module, "InitDLL")};
  return &moduleExports.emplace(module, exports).first->second;
}

ChannelType Engine::GetDLLType(HINSTANCE module) {
  ChannelType record;
  if (!module) return record;
  // Every channel asks for its module's record: a kept module's export is looked up once.
  const ModuleExports* kept = KeptModuleExports(module);
  auto getType = ExportAs<GetTypeFunc>(kept ? kept->getType : GetProcAddress(module, "GetType"));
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
  const ModuleExports* kept = KeptModuleExports(module);
  auto initDll = ExportAs<InitDLLFunc>(kept ? kept->initDll : GetProcAddress(module, "InitDLL"));
  if (!initDll) {
    engineInterface->error("Engine::GetDLLInstance: Couldn't find external function InitDLL() in dll:");
    return nullptr;
  }
  TheEngineLock().Enter();
  globalDllInstance = module;
  globalEngine = engineInterface;
  DllInterface* object = initDll();
  TheEngineLock().Leave();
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
  libraries.push_back(module);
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
      // Read as the engine reads it: a channel's own descriptions are made only when asked for.
      const ChildCreation* creation = ChannelRecords::ViewLink(channel, link).description;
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
