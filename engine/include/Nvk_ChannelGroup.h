// A numbered set of channels: slot k holds the channel whose index number is
// k. The engine owns its groups; a group owns its channels.
#pragma once

#include <cstdint>

#include "Nvk_List.h"
#include "Nvk_String.h"
#include "TessaryExport.h"
#include "windows.h"

class EngineInterface;
class Nvk_Channel;
class NvkFileLoader;
class SmartChannel;
struct ChannelGroupLookup;
struct PublicCallInfo;

// One declared parameter of a group. The null type marks a missing one.
struct ParameterInterfaceInfo {
  char name[40];
  GUID type;
};

// A link that waits for a channel not loaded yet.
struct ChannelRequestInfo {
  int32_t channelIndex;    // index number of the awaited child
  int32_t childPosition;
  Nvk_Channel* requester;  // the channel that links it
  int32_t requestLink;     // link number or -1
};

class TESSARY_API Nvk_ChannelGroup {
 public:
  Nvk_ChannelGroup();  // engine := globalEngine
  explicit Nvk_ChannelGroup(EngineInterface* engine);
  virtual ~Nvk_ChannelGroup();

  // Deletes every channel (the slots stay, empty), the requests and parameters.
  virtual void Release();
  virtual bool SaveChannelGroup(const char* file);
  virtual bool LoadChannelGroupFromFile(const char* file, bool usePoolFromFile);
  virtual bool LoadChannelGroupFromBuffer(const char* name, int size, char* buffer, bool usePoolFromFile);
  virtual bool LoadChannelGroup(NvkFileLoader& loader, bool usePoolFromFile);
  virtual int GetGroupIndex();
  virtual void SetGroupIndex(int index);
  virtual void AddChannelRequest(ChannelRequestInfo request);
  // Offers the group's public channels to the engine's waiting requests.
  virtual void CheckPublicChannels();
  // Completes the waiting links to the channel of that index.
  virtual void CheckRequestListForIndex(int index);
  // Puts the channel into the first empty slot (or its existing one); the slot.
  virtual int AddChannel(Nvk_Channel* channel);
  // False when the channel is not in the group.
  virtual bool RemoveChannel(Nvk_Channel* channel);
  // Unlinks and deletes the channel of a slot; false for an empty or out-of-range slot.
  virtual bool RemoveChannel(int slot);
  virtual bool TransferChannel(int slot, Nvk_ChannelGroup* to);
  // Number of slots, empty ones included.
  virtual int GetChannelCount();
  // The first channel of that name (case-blind).
  virtual Nvk_Channel* GetChannel(const char* name);
  // NULL for an empty or out-of-range slot.
  virtual Nvk_Channel* GetChannel(int slot);
  // Stores the pointer into the slot and nothing else.
  virtual void SetChannel(Nvk_Channel* channel, int slot);
  virtual const char* GetChannelGroupFileName();
  virtual bool GetIfChannelInGroup(Nvk_Channel* channel);
  // The public channel of that name when pool name and number match.
  virtual Nvk_Channel* GetPublicChannel(PublicCallInfo* info);
  virtual void CheckPublicChannelRemoval(Nvk_Channel* pub, int poolNr);
  // Steps the group's tree count, then calls the start channel when there is one.
  virtual void CallStartChannel();
  virtual void SetStartChannel(int slot);  // -1 means slot 0
  virtual int GetStartChannel();
  virtual int GetPoolNr();
  virtual void SetPoolNr(int nr);
  virtual const char* GetPoolName();
  virtual void SetPoolName(const char* pool);
  // Child i of the channel calling into the group; NULL without a caller.
  virtual Nvk_Channel* GetParameterChannel(int i);
  // The channel calling into the group; NULL clears it.
  virtual void SetParameterChannel(Nvk_Channel* caller);
  virtual int GetParameterCount();
  // A free or missing entry gives the null type and an empty name.
  virtual ParameterInterfaceInfo GetParameterInfo(int i);
  virtual void SetParameterInfo(ParameterInterfaceInfo info, int i);
  // Fills the first free entry or appends; its index.
  virtual int AddParameterInfo(ParameterInterfaceInfo info);
  virtual void RemoveParameterInfo(int i);
  // Another public channel of the group has the channel's name (case-blind).
  virtual bool CheckDuplicatePublicChannelName(Nvk_Channel* channel);
  // Placeholders calling into the pool lose their links.
  virtual void CheckInterfaceChange(const char* pool);
  virtual GUID GetUniqueGroupGuid();
  virtual void SetChannelGroupFileName(const char* file);
  virtual bool GetIfArrayGroup();
  virtual void SetIfArrayGroup(bool array);
  // The engine's window when none is set.
  virtual HWND GetParentWindow();
  virtual void SetParentWindow(HWND window);

  // The group's own count while a caller is set, else the engine's.
  int GetTreeCalculateCount();
  // 0..30000, then 0 again.
  void IncreaseTreeCount();

 private:
  friend class ChannelGroupTestAccess;  // tests read the group's own count

  Nvk_List channels;  // Nvk_Channel*, owned
  Nvk_List requests;  // ChannelRequestInfo*, owned
  Nvk_String* fileName;
  Nvk_String* poolName;
  int32_t groupIndex;
  int32_t startChannel;
  int32_t poolNr;
  SmartChannel* parameterCaller;  // owned
  Nvk_List parameters;  // ParameterInterfaceInfo*, owned; NULL = free entry
  int32_t treeCount;
  GUID groupGuid;
  bool isArray;
  bool destroying;
  EngineInterface* engine;
  HWND parentWindow;
  // The engine's indexes over the slots and the waiting links; owned.
  ChannelGroupLookup* lookup;

  // The tree count in force (GetTreeCalculateCount), read by the frame through
  // one pointer from each channel: the engine's count, copied by the engine
  // whenever it changes, for its own groups while no caller is set;
  // Nvk_Channel::kCountUnknown otherwise (the channel then asks the long way).
  friend class Engine;
  friend class Nvk_Channel;
  void KeepCountInForce(bool kept);  // by the engine that holds the group
  void RefreshCountInForce();
  int64_t countInForce;
  bool countKeptByEngine;
};
