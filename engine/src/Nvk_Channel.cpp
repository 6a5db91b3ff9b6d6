#include "Nvk_Channel.h"

#include <cstring>
#include <new>

#include "Engine.h"
#include "Nvk_ChannelGroup.h"

namespace {
constexpr size_t kNameMax = 500;
}

Nvk_Channel::Nvk_Channel()
    : lastRenderCount(-1), indexNr(-1), interfaceType(VRC_NORMAL), publicCallInfo(nullptr),
      parameterInfo(nullptr), name(nullptr), group(nullptr), temporaryLinkInUse(false), callingTime(0),
      ignoreTreeCount(false), timeStamp(static_cast<DWORD>(rand())), unique(false), typeCached(false),
      dynamicLoadRequested(false) {}

Nvk_Channel::~Nvk_Channel() {
  if (engine && engine->engineObject) engine->engineObject->RemoveChannelFromAllEvents(this);
  delete[] name;
}

void Nvk_Channel::CallChannel() {}
void Nvk_Channel::OneTimeInitialize() {}
void Nvk_Channel::DoEvent(int, uintptr_t) {}

ChannelType Nvk_Channel::GetChannelType() {
  if (!typeCached && engine && engine->ext) {
    type = engine->ext->GetDLLType(dllInstance);
    typeCached = true;
  }
  return type;
}

// The channel record is written and read with the chunked file access.
bool Nvk_Channel::SaveChannel(NvkFileSaver&) { return true; }
bool Nvk_Channel::LoadChannel(NvkFileLoader&, Nvk_ChannelGroup*) { return true; }

void Nvk_Channel::SetChannelInterfaceType(int newType) { interfaceType = newType; }
Nvk_Channel* Nvk_Channel::GetChannelFromChannel(Nvk_Channel*, ChildInfo*) { return nullptr; }
DWORD Nvk_Channel::GetTimeStamp() { return timeStamp; }
void Nvk_Channel::SetTimeStamp() { timeStamp = timeStamp + GetTickCount() + 1; }
void Nvk_Channel::DoDependencyInit(Nvk_List*) {}

int Nvk_Channel::GetChannelIDIndexNr() { return indexNr; }
Nvk_ChannelGroup* Nvk_Channel::GetChannelGroup() { return group; }

void Nvk_Channel::SetChannelName(const char* newName) {
  if (!newName) return;
  const size_t length = strnlen(newName, kNameMax);
  char* copy = new (std::nothrow) char[length + 1];
  if (!copy) return;
  std::memcpy(copy, newName, length);
  copy[length] = '\0';
  delete[] name;
  name = copy;
}

const char* Nvk_Channel::GetChannelName() { return name; }
int Nvk_Channel::GetChannelInterfaceType() { return interfaceType; }

bool Nvk_Channel::CheckRenderCount() {
  if (ignoreTreeCount) return true;
  int current = 0;
  if (group)
    current = group->GetTreeCalculateCount();
  else if (engine)
    current = engine->GetTreeCalculateCount();
  if (current == lastRenderCount) return false;
  lastRenderCount = current;
  return true;
}
