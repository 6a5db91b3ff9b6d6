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
struct PublicCallInfo;

class TESSARY_API Nvk_ChannelGroup {
 public:
  Nvk_ChannelGroup();  // engine := globalEngine
  explicit Nvk_ChannelGroup(EngineInterface* engine);
  virtual ~Nvk_ChannelGroup();

  // Deletes every channel; the slots stay, empty.
  virtual void Release();
  // Reads a group file; true when the group loaded.
  virtual bool LoadChannelGroupFromFile(const char* file, bool usePoolFromFile);
  virtual int GetGroupIndex();
  virtual void SetGroupIndex(int index);
  // Offers the group's public channels to the engine's waiting requests.
  virtual void CheckPublicChannels();
  // Puts the channel into the first empty slot (or its existing one); the slot.
  virtual int AddChannel(Nvk_Channel* channel);
  // Deletes the channel of a slot; false for an empty or out-of-range slot.
  virtual bool RemoveChannel(int slot);
  // Number of slots, empty ones included.
  virtual int GetChannelCount();
  // NULL for an empty or out-of-range slot.
  virtual Nvk_Channel* GetChannel(int slot);
  virtual const char* GetChannelGroupFileName();
  virtual Nvk_Channel* GetPublicChannel(PublicCallInfo* info);
  virtual void CheckPublicChannelRemoval(Nvk_Channel* channel, int poolNr);
  // Steps the group's tree count, then calls the start channel when there is one.
  virtual void CallStartChannel();
  virtual void SetStartChannel(int slot);
  virtual int GetStartChannel();
  virtual int GetPoolNr();
  virtual void SetPoolNr(int nr);
  virtual const char* GetPoolName();
  virtual void SetPoolName(const char* pool);
  // The channel currently calling into the group; NULL clears it.
  virtual void SetParameterChannel(Nvk_Channel* caller);
  virtual void CheckInterfaceChange(const char* pool);
  virtual GUID GetUniqueGroupGuid();
  virtual void SetChannelGroupFileName(const char* file);
  virtual bool GetIfArrayGroup();
  virtual void SetIfArrayGroup(bool array);

  // The group's own count while a caller is set, else the engine's.
  int GetTreeCalculateCount();
  // 0..30000, then 0 again.
  void IncreaseTreeCount();

 private:
  Nvk_List channels;
  Nvk_List requests;
  Nvk_String* fileName;
  Nvk_String* poolName;
  int32_t groupIndex;
  int32_t startChannel;
  int32_t poolNr;
  Nvk_Channel* parameterCaller;  // not owned
  Nvk_List parameters;
  int32_t treeCount;
  GUID groupGuid;
  bool isArray;
  bool destroying;
  EngineInterface* engine;
  HWND parentWindow;
};
