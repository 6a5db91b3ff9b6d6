// The engine's registry of channel types: for every type the install offers,
// its type record, the module file, whether the file is on disk, whether the
// module's record was read since start-up, and the module once it is loaded.
#pragma once

#include <cstdint>

#include "ChannelType.h"
#include "Nvk_List.h"
#include "Nvk_String.h"
#include "windows.h"

class EngineInterface;
class Nvk_Channel;

struct ChannelListItem {
  int32_t index = 0;
  ChannelType type;
  Nvk_String fileName;
  bool onDisk = false;
  bool typeVerified = false;
  HINSTANCE loadedModule = nullptr;
};

// Reading and writing "channel.lst" and the scan of the channels folder join
// this class with the chunked file access; until then the registry stays empty
// and no channel type can be created by its id.
class ChannelList {
 public:
  explicit ChannelList(EngineInterface* engine);
  virtual ~ChannelList();

  // Fills the registry from "channel.lst" and the channels folder.
  virtual void CreateChannelList();
  // Frees every item.
  virtual void Release();
  // The first item of that type id, in registry order; NULL when none.
  virtual ChannelListItem* GetItem(GUID type);
  virtual ChannelListItem* GetItem(int index);
  virtual int GetItemCount();
  virtual void SetChannelDir(const char* folder);
  // Refreshes the item of a created channel when its version triple differs.
  virtual void CheckChannelUpdate(Nvk_Channel* channel);

  const char* GetChannelDir() const { return channelDir; }

 private:
  Nvk_List items;
  char channelDir[260];
  EngineInterface* engine;
};
