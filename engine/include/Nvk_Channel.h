// Base class of every channel. A plug-in module derives its channel class from
// it and creates one object in InitDLL. The eleven virtual operations after
// the destructor keep this order; a plug-in's own operations follow them.
#pragma once

#include <cstdint>

#include "ChannelType.h"
#include "EngineInterface.h"
#include "Nvk_List.h"
#include "TessaryExport.h"
#include "windows.h"

class Nvk_ChannelGroup;
class NvkFileLoader;
class NvkFileSaver;
struct PublicCallInfo;
struct ParameterInfo;

// Interface types of a channel.
enum : int32_t {
  VRC_NORMAL = 0,
  VRC_PUBLIC = 1,
  VRC_PUBLICCALL = 2,
  VRC_PARAMETER = 3,
  VRC_CUSTOMCHANNELGET = 4,
  VRC_CUSTOMCHANNELGET_PUBLIC = 5,
};

// The engine-owned record of one child slot.
struct ChildInfo {
  Nvk_Channel* child = nullptr;
  int32_t creationIndex = -1;
  bool head = false;
  bool isList = false;
  int32_t position = 0;
  int32_t slotIndex = 0;
  int32_t reserved = 0;
};

// Description of one link, passed by value from plug-in constructors.
struct ChildCreation {
  ChannelType acceptedType;       // type GUID NVK_ANY_TYPE_GUID accepts any channel
  int32_t requestLink = -1;       // -1: a list link
  bool reserved = false;
  bool createDefaultChild = false;
  char linkName[102] = {};
  GUID defaultChildType = NVK_NULL_GUID;  // null: the accepted type
  ChildInfo* linkInfo = nullptr;          // head record, set by the engine

  ChildCreation() {
    acceptedType.typeGuid = NVK_ANY_TYPE_GUID;
    acceptedType.baseTypeGuid = NVK_ANY_TYPE_GUID;
  }
};

class TESSARY_API Nvk_Channel : public DllInterface {
 public:
  Nvk_Channel();
  // Drops the channel's event registrations, so no event reaches it afterwards.
  ~Nvk_Channel() override;

  // The work of one frame.
  virtual void CallChannel();
  // Called once after creation and default children, before LoadChannel.
  virtual void OneTimeInitialize();
  // An event the channel registered for; param holds a whole pointer (event 1:
  // the address of the window-message record, valid during the call).
  virtual void DoEvent(int event, uintptr_t param);
  // The module's type record, fetched on the first call and kept.
  virtual ChannelType GetChannelType();
  virtual bool SaveChannel(NvkFileSaver& saver);
  virtual bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group);
  virtual void SetChannelInterfaceType(int type);
  // What a parent reaching a VRC_CUSTOMCHANNELGET channel receives.
  virtual Nvk_Channel* GetChannelFromChannel(Nvk_Channel* caller, ChildInfo* info);
  virtual DWORD GetTimeStamp();
  // Marks a change: time stamp += GetTickCount() + 1.
  virtual void SetTimeStamp();
  // Overrides report the types and modules the channel depends on.
  virtual void DoDependencyInit(Nvk_List* list);

  int GetChannelIDIndexNr();
  Nvk_ChannelGroup* GetChannelGroup();
  // Keeps at most 500 characters; NULL keeps the old name.
  void SetChannelName(const char* name);
  const char* GetChannelName();
  int GetChannelInterfaceType();

 protected:
  // True once per tree count (always with ignoreTreeCount set).
  bool CheckRenderCount();

 private:
  friend class ChannelInternal;
  friend class Nvk_ChannelGroup;

  ChannelType type;
  int32_t lastRenderCount;
  int32_t indexNr;
  int32_t interfaceType;
  PublicCallInfo* publicCallInfo;
  ParameterInfo* parameterInfo;
  Nvk_List children;
  Nvk_List childCreations;
  Nvk_List pendingLinks;
  Nvk_List publicRequests;
  Nvk_List publicCache;
  char* name;
  Nvk_ChannelGroup* group;
  bool temporaryLinkInUse;
  int32_t callingTime;
  bool ignoreTreeCount;
  DWORD timeStamp;
  bool unique;
  bool typeCached;
  ChildCreation temporaryLink;
  bool dynamicLoadRequested;
};
