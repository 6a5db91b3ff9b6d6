// The engine's registry of channel types: for every type the install offers,
// its type record, the module file, whether the file is on disk, whether the
// module's record was read since start-up, and the module once it is loaded.
#pragma once

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "ChannelType.h"
#include "Nvk_List.h"
#include "Nvk_String.h"
#include "windows.h"

class EngineInterface;
class Nvk_Channel;
class Vrc_DirectoryChannel;

struct ChannelListItem {
  int32_t index = 0;  // position in the registry
  ChannelType type;
  Nvk_String fileName;  // the module file
  bool onDisk = false;
  bool typeVerified = false;  // the module's own record was read since start-up
  HINSTANCE loadedModule = nullptr;
};

// The folder that keeps "channel.lst", in Windows form: the install folder,
// unless it lies in the package manager's /usr or cannot be written; then the
// user's cache folder ($XDG_CACHE_HOME/zelvo3d, else ~/.cache/zelvo3d), or the
// install folder after all when no cache folder is known.
std::string ChannelListFolder(const std::string& install);

// Filled from "channel.lst" in the install folder and a scan of the channels
// folder; written back when it is deleted.
class ChannelList {
 public:
  explicit ChannelList(EngineInterface* engine);
  virtual ~ChannelList();

  // Rebuilds the registry from "channel.lst" and the channels folder.
  virtual bool CreateChannelList();
  virtual bool SaveChannelList();
  virtual bool LoadChannelList();
  // Items keep the positions they were placed at.
  virtual void SortChannelList();
  // Frees every item.
  virtual void Release();
  // Registers the modules of a folder and its subfolders; n is handed on.
  virtual void AddDirectory(char* folder, int n);
  // False (the caller keeps the item) when the type is registered already;
  // otherwise the registry owns it at the first empty position or the end.
  virtual bool AddItem(ChannelListItem* item);
  virtual ChannelListItem* AddItemFromFile(char* file);
  // The first item of that type id, in registry order; NULL when none.
  virtual ChannelListItem* GetItem(GUID type);
  // NULL for an empty position or one outside the list.
  virtual ChannelListItem* GetItem(int index);
  // Positions, empty ones included.
  virtual int GetItemCount();
  virtual bool GetOnDisk(GUID type);
  virtual ChannelType GetChannelType(GUID type);
  virtual unsigned long Char2Hex(char digit, int power);
  virtual void SetChannelDir(char* folder);
  // Refreshes the items of a created channel's type when its versions differ.
  virtual void CheckChannelUpdate(Nvk_Channel* channel);
  virtual void SetVersionInfo(GUID type, int versions[3]);

  const char* GetChannelDir() const { return channelDir; }

 private:
  void ScanFolder(Vrc_DirectoryChannel* lister, const std::string& folder, int n, int depth,
                  std::set<std::string>& visited);
  // Whether a module file is registered and on disk (names compared without case).
  bool Registered(const char* file);

  Nvk_List items;  // ChannelListItem*, owned; NULL = empty position
  char channelDir[260];
  EngineInterface* engine;
  bool unsavedReported = false;  // "channel.lst" could not be saved, said once

  // Every created channel asks for its type's item: the positions found are
  // remembered. Forgotten whenever the registry changes its items; an answer
  // is checked against the item before it is given.
  struct TypeHash {
    size_t operator()(const GUID& type) const {
      uint64_t half[2];
      std::memcpy(half, &type, sizeof half);
      return std::hash<uint64_t>()(half[0] ^ (half[1] * 0x9E3779B97F4A7C15ull));
    }
  };
  struct SameType {
    bool operator()(const GUID& a, const GUID& b) const { return a == b; }
  };
  std::unordered_map<GUID, int32_t, TypeHash, SameType> positionOfType;
  // The position GetItem(GUID) answered last: a group file lists channels
  // of one type in runs, and this is checked before the map.
  int32_t lastFound = -1;
  void ForgetPositions() {
    positionOfType.clear();
    lastFound = -1;
  }
};
