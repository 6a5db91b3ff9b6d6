/*
 * Keeps the engine's registry of channel types, built from the saved list "channel.lst" and from a
 * scan of the channels folder for module files. LoadChannelList reads the list through the file
 * loader module as chunks: CLCC (the record count), then CHIX, CHTY and CHFN for each record, then
 * CHDI (the install folder). SaveChannelList writes the same chunks in the same order through the
 * file saver channel. ScanFolder registers each DLL whose type is not registered yet.
 * GetItem(GUID) answers from lastFound, then positionOfType, then a search; ForgetPositions must
 * run whenever items change, so neither cache points at a replaced or freed item.
 */
#include "ChannelList.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "BoundedText.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "NvkChunkReader.h"
#include "OwnedList.h"
#include "Vrc_DirectoryChannel.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"

namespace {

// What "channel.lst" may ask for is capped: positions and item counts far
// beyond any install are refused instead of allocated.
constexpr int kMaxItems = 65536;
// The scan goes no deeper than this below the channels folder.
constexpr int kMaxScanDepth = 64;

constexpr uint32_t kFileNameSize = 260;
constexpr uint32_t kInstallDirSize = 260;

// The install folder as the registry stores it (at most 259 characters).
std::string InstallDir(EngineInterface* engine) {
  const char* install = engine ? engine->GetInstallDir() : nullptr;
  if (!install) return {};
  // strnlen caps the copy at 259 characters, so SaveChannelList's 260-byte CHDI field always keeps
  // a terminating zero.
  return std::string(install, strnlen(install, kInstallDirSize - 1));
}

bool IsRelative(const char* name) {
  if (name[0] == '\\' || name[0] == '/') return false;
  // A leading slash or a drive letter such as "C:" makes a name absolute. For an empty name the &&
  // stops before name[1] is read, and the name counts as relative.
  return !(name[0] && name[1] == ':');
}

// Whether a file exists; a relative name counts from the install folder.
bool FileOnDisk(const std::string& install, const char* name) {
  const std::string path = IsRelative(name) ? install + "\\" + name : std::string(name);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // A directory with that name does not count as the file.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The file channels' modules are loaded at run time, never linked (see VRC_UNCHECKED_CALL).
VRC_UNCHECKED_CALL void WriteChunk(Vrc_FileSaverChannel* saver, const char* tag, const void* data,
                                   unsigned long size) {
  // Tag, block size, then data: the order in which NvkBasicChunkReader reads a chunk back.
  saver->SaveTag(tag);
  saver->SaveBlockSize(size);
  saver->SaveDataToFile(data, size);
}

// The registry reads through the loader channel itself; the chunk reader
// reaches it through these calls.
class ChannelLoader {
 public:
  explicit ChannelLoader(Vrc_FileLoaderChannel& channel) : channel(channel) {}
  VRC_UNCHECKED_CALL bool GetInfoIfTag(const char* tag) { return channel.GetInfoIfTag(tag); }
  VRC_UNCHECKED_CALL unsigned long GetSizeDataBlock(bool consume) { return channel.GetSizeDataBlock(consume); }
  VRC_UNCHECKED_CALL void CopyTagDataToPointer(void* destination) { channel.CopyTagDataToPointer(destination); }
  VRC_UNCHECKED_CALL const char* GetBuffer() { return channel.GetBuffer(); }
  VRC_UNCHECKED_CALL int GetBufferSize() { return channel.GetBufferSize(); }
  VRC_UNCHECKED_CALL void ResetPosition() { channel.ResetPosition(); }
  VRC_UNCHECKED_CALL void AddBufferPos(int count) { channel.AddBufferPos(count); }

 private:
  Vrc_FileLoaderChannel& channel;
};

struct ChannelDeleter {
  // ChannelPtr deletes a module-made channel on every return path of the functions that create
  // one.
  VRC_UNCHECKED_CALL void operator()(Nvk_Channel* channel) const { delete channel; }
};
template <typename T>
using ChannelPtr = std::unique_ptr<T, ChannelDeleter>;

// The folder a Windows path stands for, as the file system names it; empty
// when it does not resolve.
std::string RealFolder(const std::string& folder) {
  std::error_code error;
  // Resolving links means one folder reached by two paths yields the same string, which is how
  // ScanFolder's visited set spots a repeat.
  const auto real = std::filesystem::canonical(win32::ToPosixPath(folder), error);
  return error ? std::string() : real.string();
}

std::string CacheFolder() {
  // Only absolute values are used; a relative XDG_CACHE_HOME or HOME is ignored, and with neither
  // the result is empty.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/')
    return std::string(cache) + "/zelvo3d";
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
    return std::string(home) + "/.cache/zelvo3d";
  return {};
}

}  // namespace

std::string ChannelListFolder(const std::string& install) {
  const std::string posix = win32::ToPosixPath(install);
  // /usr is the package manager's: nothing is written there at run time, not
  // even by root, so that removing the package leaves nothing behind.
  const bool system = posix == "/usr" || posix.rfind("/usr/", 0) == 0;
  if (!system && access(posix.c_str(), W_OK) == 0) return install;
  const std::string cache = CacheFolder();
  return cache.empty() ? install : win32::ToWindowsPath(cache);
}

ChannelList::ChannelList(EngineInterface* engine) : channelDir{}, engine(engine) {}

ChannelList::~ChannelList() {
  // Saving comes before Release, while the items still exist.
  SortChannelList();
  SaveChannelList();
  Release();
}

bool ChannelList::CreateChannelList() {
  // Release first, so items from an earlier build do not survive the reload.
  Release();
  LoadChannelList();
  SortChannelList();
  const std::string folder = InstallDir(engine) + "\\channels";
  const size_t length = std::min(folder.size(), sizeof channelDir - 1);
  std::memcpy(channelDir, folder.data(), length);
  channelDir[length] = '\0';
  // The scan adds only modules that are not registered and on disk, so items loaded from the list
  // keep their positions.
  AddDirectory(channelDir, -1);
  SortChannelList();
  return true;
}

VRC_UNCHECKED_CALL bool ChannelList::SaveChannelList() {
  if (!engine) return false;
  ChannelPtr<Vrc_FileSaverChannel> saver(
      static_cast<Vrc_FileSaverChannel*>(engine->InitChannelFromType(kFileSaverChannelType, nullptr, false)));
  if (!saver) return false;
  const std::string install = InstallDir(engine);
  const std::string folder = ChannelListFolder(install);
  // Without the list the next start scans the channels folder again: worth
  // saying, but once, not at every save.
  auto unsaved = [&] {
    // std::exchange makes the message appear at most once per ChannelList.
    if (!std::exchange(unsavedReported, true))
      std::fprintf(stderr,
                   "Zelvo3D: channel.lst cannot be saved in %s; the channels folder is scanned again at the next "
                   "start\n",
                   win32::ToPosixPath(folder).c_str());
    return false;
  };
  if (folder != install) {
    std::error_code ignored;
    // Errors are ignored here; if the folder is missing, OpenSaveFile fails and unsaved() reports
    // it.
    std::filesystem::create_directories(win32::ToPosixPath(folder), ignored);
  }
  if (!saver->OpenSaveFile((folder + "\\channel.lst").c_str(), false)) return unsaved();
  int32_t count = 0;
  // The count covers only filled positions, the number of records that follow. The positions
  // themselves travel in CHIX.
  for (int i = 0; i < items.GetItemCount(); ++i)
    if (items.GetItem(i)) ++count;
  WriteChunk(saver.get(), "CLCC", &count, sizeof count);
  for (int i = 0; i < items.GetItemCount(); ++i) {
    auto* item = ItemOf<ChannelListItem>(items, i);
    if (!item) continue;
    WriteChunk(saver.get(), "CHIX", &item->index, sizeof item->index);
    WriteChunk(saver.get(), "CHTY", &item->type, sizeof item->type);
    const char* name = item->fileName.GetString();
    if (name && *name) {
      WriteChunk(saver.get(), "CHFN", name, static_cast<unsigned long>(std::strlen(name) + 1));
    } else {
      // A 20-byte zero-padded text stands in for the name, so each record keeps all three chunks.
      char missing[20] = "Save Error";
      WriteChunk(saver.get(), "CHFN", missing, sizeof missing);
    }
  }
  char installText[kInstallDirSize] = {};
  std::memcpy(installText, install.data(), install.size());
  WriteChunk(saver.get(), "CHDI", installText, sizeof installText);
  // CloseSaveFile reports failure only through the last error, so the error is cleared first to
  // make a failure visible.
  SetLastError(ERROR_SUCCESS);
  saver->CloseSaveFile();  // tells a failure through the last error only
  if (GetLastError() != ERROR_SUCCESS) return unsaved();
  return true;
}

VRC_UNCHECKED_CALL bool ChannelList::LoadChannelList() {
  if (!engine || !engine->ext) return false;
  const std::string install = InstallDir(engine);
  ChannelPtr<Vrc_FileLoaderChannel> loader(static_cast<Vrc_FileLoaderChannel*>(
      static_cast<Nvk_Channel*>(engine->ext->GetDLLInstance((install + "\\channels\\fileloader.dll").c_str()))));
  if (!loader) return false;
  // The list is read from the same folder SaveChannelList writes to.
  if (!loader->LoadFile((ChannelListFolder(install) + "\\channel.lst").c_str())) return false;
  ChannelLoader access(*loader);
  NvkBasicChunkReader<ChannelLoader> reader(access);
  int32_t count = 0;
  reader.Value("CLCC", count);
  // A missing CLCC leaves count at 0: nothing is loaded, and the result is still success.
  if (count <= 0) return true;
  if (count > kMaxItems) count = kMaxItems;
  for (int32_t n = 0; n < count && !reader.AtEnd(); ++n) {
    auto item = std::make_unique<ChannelListItem>();
    // Zeroing first leaves fields that a short CHTY chunk does not fill at zero.
    std::memset(static_cast<void*>(&item->type), 0, sizeof item->type);
    const NvkChunkRead indexed = reader.Value("CHIX", item->index);
    const NvkChunkRead typed = reader.Value("CHTY", item->type);
    item->type.name[sizeof item->type.name - 1] = '\0';
    char name[kFileNameSize] = {};
    const NvkChunkRead named = reader.Text("CHFN", name, sizeof name);
    // The count may promise more items than the file holds: a record that is
    // not there (its chunks missing or cut off) ends the list and changes no
    // item.
    auto absent = [](NvkChunkRead read) { return read == NvkChunkRead::Missing || read == NvkChunkRead::CutOff; };
    // A record with at least one chunk present is still used; only one with all three chunks
    // absent ends the loop.
    if (absent(indexed) && absent(typed) && absent(named)) break;
    if (named == NvkChunkRead::Copied) {
      item->fileName.SetString(name);
      // onDisk and the file name are set only when CHFN was copied; otherwise the item keeps its
      // defaults.
      item->onDisk = FileOnDisk(install, name);
    }
    // The unique_ptr frees an item whose position is out of range.
    if (item->index < 0 || item->index >= kMaxItems) continue;
    // An item already at that position is replaced.
    ForgetPositions();
    DeleteItemAt<ChannelListItem>(items, item->index);
    ChannelListItem* placed = item.release();
    items.SetItem(placed, placed->index);
    // If SetItem did not store the item (for example, when memory is short), it is freed here
    // instead of leaking.
    if (items.GetItem(placed->index) != placed) delete placed;
  }
  char folder[kInstallDirSize] = {};
  if (reader.Text("CHDI", folder, sizeof folder) == NvkChunkRead::Copied &&
      _stricmp(folder, install.c_str()) != 0) {
    Release();
    return false;
  }
  return true;
}

void ChannelList::SortChannelList() {}

void ChannelList::Release() {
  // The caches are cleared before the items are freed.
  ForgetPositions();
  DeleteAllItems<ChannelListItem>(items);
}

VRC_UNCHECKED_CALL void ChannelList::AddDirectory(char* folder, int n) {
  if (!folder || !engine || !engine->ext) return;
  ChannelPtr<Vrc_DirectoryChannel> lister(static_cast<Vrc_DirectoryChannel*>(static_cast<Nvk_Channel*>(
      engine->ext->GetDLLInstance((InstallDir(engine) + "\\channels\\Directory.dll").c_str()))));
  if (!lister) return;
  // One visited set is shared across the whole recursion, so link loops end.
  std::set<std::string> visited;
  ScanFolder(lister.get(), folder, n, 0, visited);
}

VRC_UNCHECKED_CALL void ChannelList::ScanFolder(Vrc_DirectoryChannel* lister, const std::string& folder, int n,
                                                int depth, std::set<std::string>& visited) {
  // A folder reached a second time (through a link) is not scanned again.
  const std::string real = RealFolder(folder);
  // A folder that does not resolve is skipped, just as a repeated one is.
  if (real.empty() || !visited.insert(real).second) return;
  lister->SetAcceptedExtention("DLL");
  lister->ReadDir((folder + "\\*.*").c_str());
  // The names are copied before recursing: the recursion calls ReadDir on the same lister, which
  // replaces its file and folder lists.
  std::vector<std::string> files, dirs;
  for (int i = 0; i < lister->GetTotalFiles(); ++i)
    if (const char* name = lister->GetFileName(i)) files.emplace_back(name);
  for (int i = 0; i < lister->GetTotalDirs(); ++i)
    if (const char* name = lister->GetDirName(i)) dirs.emplace_back(name);

  for (const std::string& file : files) {
    const std::string path = folder + "\\" + file;
    if (Registered(path.c_str())) continue;
    const ChannelType type = engine->ext->GetDLLType(path.c_str());
    // A null type GUID means the DLL is not a channel module.
    if (type.typeGuid == NVK_NULL_GUID) continue;
    auto* item = new ChannelListItem;
    item->type = type;
    item->fileName.SetString(path.c_str());
    item->onDisk = true;
    item->typeVerified = true;
    // AddItem refuses a type that is already registered; the item then stays the caller's to free.
    if (!AddItem(item)) delete item;
  }
  // Files at the depth limit are still registered; only their subfolders are skipped.
  if (depth >= kMaxScanDepth) return;
  for (const std::string& dir : dirs) {
    if (dir == "." || dir == "..") continue;
    ScanFolder(lister, folder + "\\" + dir, n, depth + 1, visited);
  }
}

bool ChannelList::Registered(const char* file) {
  for (int i = 0; i < items.GetItemCount(); ++i) {
    auto* item = ItemOf<ChannelListItem>(items, i);
    if (item && item->onDisk && item->fileName.GetString() && _stricmp(item->fileName.GetString(), file) == 0)
      return true;
  }
  return false;
}

ChannelListItem* ChannelList::AddItemFromFile(char* file) {
  if (!engine || !engine->ext) return nullptr;
  const ChannelType type = engine->ext->GetDLLType(file);
  if (type.typeGuid == NVK_NULL_GUID) {
    engine->error("ChannelList::AddItemFromFile: Could not get the channeltype from the downloaded channel");
    return nullptr;
  }
  // An item already registered for this type is updated in place (new file name and record); only
  // a new one is added.
  ChannelListItem* item = GetItem(type.typeGuid);
  const bool known = item != nullptr;
  if (!known) item = new ChannelListItem;
  ForgetPositions();
  item->fileName.SetString(file);
  item->type = type;
  item->onDisk = true;
  item->typeVerified = true;
  if (known) return item;
  if (AddItem(item)) return item;
  delete item;
  return nullptr;
}

bool ChannelList::AddItem(ChannelListItem* item) {
  if (!item || GetItem(item->type.typeGuid)) return false;
  ForgetPositions();
  const int position = items.AddItemOrNULL(item);
  // AddItemOrNULL returns a negative position on failure, and the caller then frees the item.
  if (position < 0) return false;
  item->index = position;
  return true;
}
ChannelListItem* ChannelList::GetItem(GUID type) {
  // The type asked last (a group file's channels are mostly of a few types),
  // compared as 16 bytes: GUID's operator== goes byte by byte.
  if (auto* item = ItemOf<ChannelListItem>(items, lastFound);
      item && std::memcmp(&item->type.typeGuid, &type, sizeof type) == 0)
    return item;
  if (const auto known = positionOfType.find(type); known != positionOfType.end()) {
    auto* item = ItemOf<ChannelListItem>(items, known->second);
    // A remembered position is checked against the item there, since that position may have been
    // emptied or refilled; a stale entry is erased.
    if (item && item->type.typeGuid == type) {
      lastFound = known->second;
      return item;
    }
    positionOfType.erase(known);
  }
  // The search returns the first match in registry order and remembers its position.
  for (int i = 0; i < items.GetItemCount(); ++i) {
    auto* item = ItemOf<ChannelListItem>(items, i);
    if (!item || !(item->type.typeGuid == type)) continue;
    positionOfType.emplace(type, i);
    lastFound = i;
    return item;
  }
  return nullptr;
}

ChannelListItem* ChannelList::GetItem(int index) { return ItemOf<ChannelListItem>(items, index); }

int ChannelList::GetItemCount() { return items.GetItemCount(); }

bool ChannelList::GetOnDisk(GUID type) {
  ChannelListItem* item = GetItem(type);
  return item && item->onDisk;
}

ChannelType ChannelList::GetChannelType(GUID type) {
  ChannelListItem* item = GetItem(type);
  return item ? item->type : ChannelType();
}

unsigned long ChannelList::Char2Hex(char digit, int power) {
  int value = 0;
  if (digit >= '0' && digit <= '9') value = digit - '0';
  if (digit >= 'A' && digit <= 'F') value = digit - 'A' + 10;
  // For example, ('B', 2) gives 11 × 256 = 2816. Lowercase letters and other characters count as
  // 0.
  return static_cast<unsigned long>(value * std::pow(16.0, power));
}

void ChannelList::SetChannelDir(char* folder) {
  // CopyBounded keeps the copy within channelDir.
  CopyBounded(channelDir, folder);
}

void ChannelList::CheckChannelUpdate(Nvk_Channel* channel) {
  if (!channel) return;
  const ChannelType created = channel->GetChannelType();
  if (created.typeGuid == NVK_NULL_GUID) return;
  for (int i = 0; i < items.GetItemCount(); ++i) {
    auto* item = ItemOf<ChannelListItem>(items, i);
    // Every item with the channel's type and base type is checked, not just the first one.
    if (!item || !(item->type.typeGuid == created.typeGuid) || !(item->type.baseTypeGuid == created.baseTypeGuid))
      continue;
    if (item->type.version == created.version && item->type.interfaceVersion == created.interfaceVersion &&
        item->type.subVersion == created.subVersion)
      continue;
    if (!engine || !engine->ext) continue;
    ForgetPositions();
    // The record is read again from the module the channel came from.
    item->type = engine->ext->GetDLLType(channel->dllInstance);
  }
}

void ChannelList::SetVersionInfo(GUID type, int versions[3]) {
  ChannelListItem* item = GetItem(type);
  if (!item || !versions) return;
  // The array order is version, interface version, then sub-version.
  item->type.version = versions[0];
  item->type.interfaceVersion = versions[1];
  item->type.subVersion = versions[2];
}
