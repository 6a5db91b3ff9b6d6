#include "Nvk_Channel.h"

#include <atomic>
#include <cstring>
#include <new>

#include "ChannelInternal.h"
#include "Engine.h"
#include "Nvk_ChannelGroup.h"

namespace {

constexpr size_t kNameMax = 500;

std::atomic<uint32_t> nextGeneration{1};

// The child fits a link that accepts its type, its base type or any type.
bool Accepts(const GUID& accepted, Nvk_Channel* child) {
  if (accepted == NVK_ANY_TYPE_GUID) return true;
  const ChannelType type = child->GetChannelType();
  return type.baseTypeGuid == accepted || type.typeGuid == accepted;
}

}  // namespace

// ---- ChannelDependency -------------------------------------------------------

ChannelDependency::ChannelDependency() : type(NVK_NULL_GUID) {}

ChannelDependency::~ChannelDependency() {
  for (int i = 0; i < moduleNames.GetItemCount(); ++i) delete static_cast<Nvk_String*>(moduleNames.GetItem(i));
}

// ---- life ------------------------------------------------------------------

Nvk_Channel::Nvk_Channel()
    : lastRenderCount(-1), indexNr(-1), interfaceType(VRC_NORMAL), publicCallInfo(nullptr),
      parameterInfo(nullptr), name(nullptr), group(nullptr), temporaryLinkInUse(false), callingTime(0),
      ignoreTreeCount(false), timeStamp(static_cast<DWORD>(rand())), unique(false), typeCached(false),
      dynamicLoadRequested(false), generation(nextGeneration.fetch_add(1, std::memory_order_relaxed)) {}

Nvk_Channel::~Nvk_Channel() {
  if (engine && engine->engineObject) engine->engineObject->RemoveChannelFromAllEvents(this);
  for (int i = 0; i < children.GetItemCount(); ++i) delete static_cast<ChildInfo*>(children.GetItem(i));
  for (int i = 0; i < childCreations.GetItemCount(); ++i)
    delete static_cast<ChildCreation*>(childCreations.GetItem(i));
  for (int i = 0; i < pendingLinks.GetItemCount(); ++i) delete static_cast<PendingLink*>(pendingLinks.GetItem(i));
  delete publicCallInfo;
  delete parameterInfo;
  delete[] name;
}

// ---- virtual operations ------------------------------------------------------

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

void Nvk_Channel::SetChannelInterfaceType(int newType) {
  if (interfaceType == VRC_PUBLICCALL) {
    if (engine) engine->error("Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_PUBLICCALL");
    return;
  }
  if (interfaceType == VRC_PARAMETER) {
    if (engine) engine->error("Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_PARAMETER");
    return;
  }
  if (interfaceType == VRC_CUSTOMCHANNELGET && newType != VRC_CUSTOMCHANNELGET_PUBLIC) {
    if (engine)
      engine->error("Nvk_Channel::SetChannelInterfaceType interface can't be changed VRC_CUSTOMCHANNELGET");
    return;
  }
  if (interfaceType == VRC_PUBLIC && newType == VRC_NORMAL && group && engine && engine->ext)
    engine->ext->CheckPublicChannelRemoval(this, group->GetPoolNr());

  interfaceType = newType;
  delete parameterInfo;
  parameterInfo = nullptr;
  delete publicCallInfo;
  publicCallInfo = nullptr;
  publicCache.ReleaseItems();

  switch (newType) {
    case VRC_PUBLIC:
    case VRC_CUSTOMCHANNELGET_PUBLIC:
      channelInternal.DoPublicChannelNameCheck(this);
      break;
    case VRC_PUBLICCALL:
      channelInternal.ReleaseChilderen(this);
      publicCallInfo = new (std::nothrow) PublicCallInfo;
      break;
    case VRC_PARAMETER:
      channelInternal.ReleaseChilderen(this);
      parameterInfo = new (std::nothrow) ParameterInfo;
      break;
    default:
      break;
  }
}

Nvk_Channel* Nvk_Channel::GetChannelFromChannel(Nvk_Channel*, ChildInfo*) { return nullptr; }
DWORD Nvk_Channel::GetTimeStamp() { return timeStamp; }
void Nvk_Channel::SetTimeStamp() { timeStamp = timeStamp + GetTickCount() + 1; }
void Nvk_Channel::DoDependencyInit(Nvk_List*) {}

// ---- children ----------------------------------------------------------------

Nvk_Channel* Nvk_Channel::GetChild(int slot) {
  const bool track = engine && engine->ext && engine->ext->GetIfTrackChannelCalling();
  if (track) channelInternal.UpdateCallingTime(this);
  auto* record = static_cast<ChildInfo*>(children.GetItem(slot));
  if (!record || !record->child) return nullptr;
  Nvk_Channel* child = record->child;
  if (track) channelInternal.UpdateCallingTime(child);

  Nvk_Channel* result;
  switch (child->interfaceType) {
    case VRC_PUBLICCALL:
      result = channelInternal.GetPublicChannelForPublicCall(child);
      break;
    case VRC_PARAMETER: {
      if (!group || !child->parameterInfo) return nullptr;
      Nvk_Channel* candidate = group->GetParameterChannel(child->parameterInfo->parameterIndex);
      if (!candidate) return nullptr;
      const ChannelType wanted = child->GetChannelType();
      const GUID base = candidate->GetChannelType().baseTypeGuid;
      result = (base == wanted.typeGuid || base == wanted.baseTypeGuid || wanted.typeGuid == NVK_ANY_TYPE_GUID)
                   ? candidate
                   : nullptr;
      break;
    }
    case VRC_CUSTOMCHANNELGET:
    case VRC_CUSTOMCHANNELGET_PUBLIC:
      if (!channelInternal.GetChildCreateType(this, record->creationIndex)) return nullptr;
      result = child->GetChannelFromChannel(this, record);
      break;
    default:
      return child;
  }
  if (track && result) channelInternal.UpdateCallingTime(result);
  return result;
}

Nvk_Channel* Nvk_Channel::GetChildFromLinkPosition(int link, int pos) {
  ChildCreation* creation = channelInternal.GetChildCreateType(this, link);
  if (!creation || !creation->linkInfo) return nullptr;
  const ChildInfo* head = creation->linkInfo;
  // A negative position would address the slots of the links before this one.
  if (pos < 0 || pos > head->position) return nullptr;
  return GetChild(head->slotIndex - head->position + pos);
}

int Nvk_Channel::GetChildLinkPositionCount(int link) {
  ChildCreation* creation = channelInternal.GetChildCreateType(this, link);
  if (!creation || !creation->linkInfo) return 0;
  return creation->linkInfo->position;
}

Nvk_Channel* Nvk_Channel::GetChildFromLinkGuid(GUID wanted, int n) {
  int seen = 0;
  for (int slot = 0; slot < children.GetItemCount(); ++slot) {
    auto* record = static_cast<ChildInfo*>(children.GetItem(slot));
    if (!record || !record->child) continue;
    const ChannelType type = record->child->GetChannelType();
    if (!(type.typeGuid == wanted) && !(type.baseTypeGuid == wanted)) continue;
    if (seen++ == n) return GetChild(slot);
  }
  return nullptr;
}

int Nvk_Channel::GetChildTypeCount(GUID wanted) {
  int count = 0;
  for (int slot = 0; slot < children.GetItemCount(); ++slot) {
    auto* record = static_cast<ChildInfo*>(children.GetItem(slot));
    if (!record || !record->child) continue;
    const ChannelType type = record->child->GetChannelType();
    if (type.typeGuid == wanted || type.baseTypeGuid == wanted) ++count;
  }
  return count;
}

int Nvk_Channel::GetChildCount() { return children.GetItemCount(); }

int Nvk_Channel::SetChild(Nvk_Channel* child, int targetChannel, int targetChildTypeNr) {
  if (!child || child == this) return -1;
  ShowInfoMessage* info = engine ? &engine->info : nullptr;
  auto report = [&](auto... items) {
    if (info) ((*info)(items), ...);
  };
  if (targetChannel < -1) {
    report("Nvk_Channel::SetChild targetChannel<-1 is out of range");
    return -1;
  }
  if (interfaceType == VRC_PUBLICCALL && !channelInternal.GetPublicChannelForPublicCall(this))
    channelInternal.GetChildCreateType(this, 0);
  if (temporaryLinkInUse) {
    targetChannel = targetChildTypeNr;
    targetChildTypeNr = 0;
  }
  const char* childName = child->GetChannelName() ? child->GetChannelName() : "";
  if (targetChildTypeNr < -1 || targetChildTypeNr >= channelInternal.GetChildCreationCount(this)) {
    report("Nvk_Channel::SetChild targetChildTypeNr is out of range", childName, targetChannel, targetChildTypeNr,
           GetChildCount(), "Relinking");
    return channelInternal.SetChildByType(this, child, -1);
  }
  if (targetChildTypeNr == -1) return channelInternal.SetChildByType(this, child, targetChannel);

  ChildCreation* creation = channelInternal.GetChildCreateType(this, targetChildTypeNr);
  if (!creation) {
    report("Nvk_Channel::SetChild childCreation==NULL for this target type");
    return -1;
  }
  if (!Accepts(creation->acceptedType.typeGuid, child)) {
    const ChannelType childType = child->GetChannelType();
    report("Nvk_Channel::SetChild child can't link at this position");
    if (info) {
      (*info)("channeL :", name ? name : "");
      (*info)("channeL link :", childName);
      (*info)("targetChildTypeNr :", targetChildTypeNr);
    }
    report(creation->acceptedType.typeGuid, childType.baseTypeGuid, childType.typeGuid);
    return -1;
  }
  ChildInfo* head = creation->linkInfo;
  if (!head) {
    report("Nvk_Channel::SetChild childCreation->childInfo==NULL group not found?");
    return -1;
  }
  if (!head->isList) {
    head->child = child;
    return targetChildTypeNr;
  }
  const int count = head->position;
  if (targetChannel >= 0 && targetChannel < count) {
    const int slot = head->slotIndex - count + targetChannel;
    auto* record = static_cast<ChildInfo*>(children.GetItem(slot));
    if (!record) {
      report("Nvk_Channel::SetChild invalid targetChannel", childName, targetChannel, targetChildTypeNr,
             GetChildCount(), name ? name : "");
      return -1;
    }
    record->child = child;
    return slot;
  }
  auto insertEntry = [&](Nvk_Channel* entryChild) -> int {
    auto* entry = new (std::nothrow) ChildInfo;
    if (!entry) return -1;
    entry->child = entryChild;
    entry->creationIndex = targetChildTypeNr;
    const int slot = head->slotIndex;
    if (!children.InsertItem(entry, slot)) {
      delete entry;
      return -1;
    }
    channelInternal.RecalculateNodeOffsets(this);
    return slot;
  };
  while (head->position < targetChannel)
    if (insertEntry(nullptr) < 0) return -1;
  return insertEntry(child);
}

void Nvk_Channel::RemoveChild(int slot) {
  if (auto* record = static_cast<ChildInfo*>(children.GetItem(slot))) record->child = nullptr;
}

void Nvk_Channel::RemoveChildren() {
  for (int slot = children.GetItemCount() - 1; slot >= 0; --slot) {
    auto* record = static_cast<ChildInfo*>(children.GetItem(slot));
    if (!record) continue;
    record->child = nullptr;
    if (!record->head) {
      delete record;
      children.RemoveItem(slot);
    }
  }
  channelInternal.RecalculateNodeOffsets(this);
}

void Nvk_Channel::SetChildCreationCount(int) {
  for (int i = 0; i < childCreations.GetItemCount(); ++i)
    delete static_cast<ChildCreation*>(childCreations.GetItem(i));
  childCreations.ReleaseItems();
  for (int i = 0; i < children.GetItemCount(); ++i) delete static_cast<ChildInfo*>(children.GetItem(i));
  children.ReleaseItems();
  // The temporary link's head was one of the records.
  temporaryLink.linkInfo = nullptr;
  temporaryLinkInUse = false;
}

void Nvk_Channel::SetChildCreateType(ChildCreation creation, int index) {
  if (creation.requestLink != -1) {
    for (int i = 0; i < childCreations.GetItemCount(); ++i) {
      auto* existing = static_cast<ChildCreation*>(childCreations.GetItem(i));
      if (existing && existing->requestLink == creation.requestLink) {
        if (engine) engine->error("Can't add child creation with the same request link!");
        return;
      }
    }
  }
  if (interfaceType == VRC_PUBLICCALL || index < 0) return;

  auto* description = new (std::nothrow) ChildCreation;
  auto* head = new (std::nothrow) ChildInfo;
  if (!description || !head) {
    delete description;
    delete head;
    return;
  }
  description->acceptedType = creation.acceptedType;
  description->requestLink = creation.requestLink;
  description->createDefaultChild = creation.createDefaultChild;
  std::memcpy(description->linkName, creation.linkName, sizeof description->linkName - 1);
  description->linkName[sizeof description->linkName - 1] = '\0';
  description->defaultChildType = creation.defaultChildType;
  description->reserved = false;

  head->creationIndex = index;
  head->head = true;
  head->isList = creation.requestLink == -1;
  head->slotIndex = index;
  description->linkInfo = head;

  delete static_cast<ChildCreation*>(childCreations.GetItem(index));
  childCreations.SetItem(description, index);
  delete static_cast<ChildInfo*>(children.GetItem(index));
  children.SetItem(head, index);
}

// ---- identity ----------------------------------------------------------------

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

// ---- dependencies --------------------------------------------------------------

void Nvk_Channel::AddChannelGuidDepend(GUID dependType, Nvk_List* list) {
  if (!list || !engine) return;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    auto* entry = static_cast<ChannelDependency*>(list->GetItem(i));
    if (entry && entry->type == dependType) return;
  }
  Nvk_Channel* temporary = engine->InitChannelFromType(dependType, nullptr, false);
  if (!temporary) return;
  channelInternal.GetChannelDepenency(temporary, list);
  delete temporary;
}

void Nvk_Channel::AddDLLDepend(const char* module, Nvk_List* list) {
  if (!module || !list) return;
  const GUID own = GetChannelType().typeGuid;
  for (int i = 0; i < list->GetItemCount(); ++i) {
    auto* entry = static_cast<ChannelDependency*>(list->GetItem(i));
    if (!entry || !(entry->type == own)) continue;
    auto* text = new (std::nothrow) Nvk_String;
    if (!text) return;
    text->SetString(module);
    if (entry->moduleNames.AddItem(text) < 0) delete text;
    return;
  }
}
