#include "EngineInterface.h"

#include <atomic>
#include <cstring>
#include <new>

#include "ChannelList.h"
#include "Engine.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "ProjectLoader.h"

// ---- DllInterface ----------------------------------------------------------

DllInterface::DllInterface() : dllInstance(globalDllInstance), engine(globalEngine) {}

DllInterface::~DllInterface() = default;

// ---- EngineInterface -------------------------------------------------------

EngineInterface::EngineInterface() : ext(nullptr), engineObject(nullptr) {
  engineObject = new (std::nothrow) Engine;
  if (engineObject) engineObject->SetEngineInterface(this);
  showDebug.SetEngineInterface(this);
  ext = new (std::nothrow) EngineInterfaceExt;
  if (ext) ext->SetEngineInterface(this);
}

EngineInterface::~EngineInterface() {
  delete ext;
  ext = nullptr;
  delete engineObject;
  engineObject = nullptr;
  // Objects made later must not pick up an interface that is gone.
  if (globalEngine == this) globalEngine = nullptr;
}

const char* EngineInterface::GetInstallDir() { return engineObject ? engineObject->GetInstallDir() : ""; }
const char* EngineInterface::GetEngineClassName() { return engineObject ? engineObject->GetEngineClassName() : ""; }
HINSTANCE EngineInterface::GetEngineInstance() { return engineObject ? engineObject->GetEngineInstance() : nullptr; }
HWND EngineInterface::GetWindowHandle() { return engineObject ? engineObject->GetWindowHandle() : nullptr; }
int EngineInterface::GetTreeCalculateCount() { return engineObject ? engineObject->GetTreeCalculateCount() : 0; }

void EngineInterface::SetTreeCalculateCount(int count) {
  if (engineObject) engineObject->SetTreeCalculateCount(count);
}

Nvk_ChannelGroup* EngineInterface::CreateNewGroup(const char* pool, bool array, int nr) {
  return engineObject ? engineObject->CreateNewGroup(pool, array, nr) : nullptr;
}

Nvk_ChannelGroup* EngineInterface::GetChannelGroup(const char* file, int poolNr) {
  return engineObject ? engineObject->GetChannelGroup(file, poolNr) : nullptr;
}

Nvk_ChannelGroup* EngineInterface::GetChannelGroup(int index) {
  return engineObject ? engineObject->GetChannelGroup(index) : nullptr;
}

Nvk_ChannelGroup* EngineInterface::GetPoolGroup(const char* pool, int nr) {
  return engineObject ? engineObject->GetPoolGroup(pool, nr) : nullptr;
}

Nvk_ChannelGroup* EngineInterface::LoadChannelGroup(const char* file, const char* pool) {
  return engineObject ? engineObject->LoadChannelGroup(file, pool) : nullptr;
}

int EngineInterface::GetHighInstance(const char* pool) {
  return engineObject ? engineObject->GetHighInstance(pool) : -1;
}

void EngineInterface::DeleteChannelGroup(int index) {
  if (engineObject) engineObject->DeleteChannelGroup(index);
}

int EngineInterface::GetChannelGroupCount() { return engineObject ? engineObject->GetChannelGroupCount() : 0; }

Nvk_Channel* EngineInterface::InitChannelFromType(GUID type, Nvk_ChannelGroup* group, bool children) {
  return engineObject ? engineObject->InitChannelFromType(type, group, children, false) : nullptr;
}

Nvk_Channel* EngineInterface::InitChannelFromType(ChannelType type, Nvk_ChannelGroup* group, bool children) {
  return InitChannelFromType(type.typeGuid, group, children);
}

Nvk_Channel* EngineInterface::GetUniqueChannel(GUID type, const char* name) {
  return engineObject ? engineObject->GetUniqueChannel(type, name) : nullptr;
}

Nvk_Channel* EngineInterface::GetUniqueChannel(ChannelType type, const char* name) {
  return GetUniqueChannel(type.typeGuid, name);
}

void EngineInterface::AddChannelToEvent(Nvk_Channel* channel, int event) {
  if (engineObject) engineObject->AddChannelToEvent(channel, event);
}

void EngineInterface::RemoveChannelFromEvent(Nvk_Channel* channel, int event) {
  if (engineObject) engineObject->RemoveChannelFromEvent(channel, event);
}

// ---- EngineInterfaceExt ----------------------------------------------------

EngineInterfaceExt::EngineInterfaceExt()
    : trackChannelCalling(false), graphRunning(true), projectLoader(nullptr), engine(nullptr), debugTexts{} {}

EngineInterfaceExt::~EngineInterfaceExt() {
  SetIfTrackChannelCalling(false);
  delete projectLoader;
}

void EngineInterfaceExt::SetEngineInterface(EngineInterface* newEngine) {
  engine = newEngine;
  delete projectLoader;
  projectLoader = new (std::nothrow) ProjectLoader(newEngine);
}

Engine* EngineInterfaceExt::EngineObject() const { return engine ? engine->engineObject : nullptr; }

void EngineInterfaceExt::SetInstallDir(const char* folder) {
  if (Engine* e = EngineObject()) e->SetInstallDir(folder);
}

void EngineInterfaceExt::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (Engine* e = EngineObject()) e->ProcessWindowMessage(message, wParam, lParam);
}

int EngineInterfaceExt::GetInterfaceID() { return 100005; }

bool EngineInterfaceExt::InitEngine(HINSTANCE instance, const char* className) {
  Engine* e = EngineObject();
  if (!e) return false;
  e->InitEngine(instance, className);
  for (auto& text : debugTexts) text[0] = '\0';
  return true;
}

void EngineInterfaceExt::UpdateChannelTree() {
  if (Engine* e = EngineObject()) e->UpdateChannelTree();
}

void EngineInterfaceExt::ReleaseGroups() {
  if (Engine* e = EngineObject()) e->ReleaseGroups();
}

void EngineInterfaceExt::CheckPublicChannelRemoval(Nvk_Channel* channel, int poolNr) {
  if (Engine* e = EngineObject()) e->CheckPublicChannelRemoval(channel, poolNr);
}

void EngineInterfaceExt::CheckPublicCallChannelRemoval(Nvk_Channel* channel) {
  if (Engine* e = EngineObject()) e->CheckPublicCallChannelRemoval(channel);
}

void EngineInterfaceExt::CheckInterfaceChange(const char* pool) {
  if (Engine* e = EngineObject()) e->CheckInterfaceChange(pool);
}

void EngineInterfaceExt::IncreaseTreeCount() {
  if (Engine* e = EngineObject()) e->IncreaseTreeCount();
}

Nvk_Channel* EngineInterfaceExt::GetPublicChannel(PublicCallInfo* info) {
  Engine* e = EngineObject();
  return e ? e->GetPublicChannel(info) : nullptr;
}

bool EngineInterfaceExt::AddChannelRequest(int index, Nvk_Channel* channel) {
  if (Engine* e = EngineObject()) e->AddChannelRequest(index, channel);
  return true;
}

void EngineInterfaceExt::CheckChannelRequest(Nvk_ChannelGroup* group, int index, Nvk_Channel* channel) {
  if (Engine* e = EngineObject()) e->CheckChannelRequest(group, index, channel);
}

DllInterface* EngineInterfaceExt::GetDLLInstance(const char* file) {
  Engine* e = EngineObject();
  return e ? e->GetDLLInstance(file) : nullptr;
}

Nvk_Channel* EngineInterfaceExt::CreateChannelFromDLL(const char* file, Nvk_ChannelGroup* group, bool children) {
  Engine* e = EngineObject();
  return e ? e->CreateChannelFromDLL(file, group, children, false) : nullptr;
}

void EngineInterfaceExt::SetWindowHandle(HWND window) {
  if (Engine* e = EngineObject()) e->SetWindowHandle(window);
}

ChannelList* EngineInterfaceExt::GetChannelList() {
  Engine* e = EngineObject();
  return e ? e->GetChannelList() : nullptr;
}

void EngineInterfaceExt::DebugOut(const char* text, int number) {
  if (number < 0 || number >= kDebugTextCount || !text) return;
  const size_t length = strnlen(text, kDebugTextSize);
  if (length >= 290) return;  // dropped, not cut
  std::memcpy(debugTexts[number], text, length + 1);
}

const char* EngineInterfaceExt::GetDebug(int number) {
  if (number < 0 || number >= kDebugTextCount) return nullptr;
  return debugTexts[number];
}

void EngineInterfaceExt::KillTread(Nvk_Tread* tread) {
  if (Engine* e = EngineObject()) e->KillTread(tread);
}

void EngineInterfaceExt::SetIfTrackChannelCalling(bool track) {
  if (track != trackChannelCalling) Nvk_Channel::CountTrackingEngine(track ? 1 : -1);
  trackChannelCalling = track;
}
void EngineInterfaceExt::SetGraphRunning(bool running) { graphRunning = running; }
bool EngineInterfaceExt::GetGraphRunning() { return graphRunning; }

int EngineInterfaceExt::InitializeZLVFile(const char* file) {
  return projectLoader ? projectLoader->InitializeFile(file) : 1;
}

const char* EngineInterfaceExt::GetProjectWriteFailure() {
  return projectLoader ? projectLoader->GetWriteFailure() : "";
}

Nvk_ChannelGroup* EngineInterfaceExt::GetZLVStartGroup() {
  if (!engine || !projectLoader) return nullptr;
  return engine->LoadChannelGroup(projectLoader->GetStartGroupFile(), nullptr);
}

void EngineInterfaceExt::SetStartGroup(int index) {
  if (Engine* e = EngineObject()) e->SetStartGroup(index);
}

int EngineInterfaceExt::GetStartGroup() {
  Engine* e = EngineObject();
  return e ? e->GetStartGroup() : 0;
}

void EngineInterfaceExt::Release() {
  if (Engine* e = EngineObject()) e->Release();
}

int EngineInterfaceExt::GetUniqueChannelCount() {
  Engine* e = EngineObject();
  return e ? e->GetUniqueChannelCount() : 0;
}

void EngineInterfaceExt::SetZelvo3DRegKey(const char* key) {
  if (Engine* e = EngineObject()) e->SetRegKey(key);
}

bool EngineInterfaceExt::SetRegData(const char* name, const char* value) {
  Engine* e = EngineObject();
  return e && e->SetRegData(name, value);
}

bool EngineInterfaceExt::GetRegData(const char* name, char* buffer, int max) {
  Engine* e = EngineObject();
  return e && e->GetRegData(name, buffer, max);
}

Nvk_Tread* EngineInterfaceExt::GetNewTread() {
  Engine* e = EngineObject();
  return e ? e->GetNewTread() : nullptr;
}

Nvk_Tread* EngineInterfaceExt::GetTreadFromID(int id) {
  Engine* e = EngineObject();
  return e ? e->GetTreadFromID(id) : nullptr;
}

int EngineInterfaceExt::GetCurrentEvent() {
  Engine* e = EngineObject();
  return e ? e->GetCurrentEvent() : -1;
}

ChannelType EngineInterfaceExt::GetDLLType(const char* file) {
  Engine* e = EngineObject();
  return e ? e->GetDLLType(file) : ChannelType();
}

ChannelType EngineInterfaceExt::GetDLLType(HINSTANCE module) {
  Engine* e = EngineObject();
  return e ? e->GetDLLType(module) : ChannelType();
}
