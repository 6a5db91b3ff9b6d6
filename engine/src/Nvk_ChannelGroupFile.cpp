// The group file: the group's slots, each channel's type and record, the start
// channel, the declared parameters, the pool name and the group's GUID.
#include <cstring>
#include <string>
#include <vector>

#include "ChannelGroupLookup.h"
#include "ChannelInternal.h"
#include "EngineInterface.h"
#include "ChunkWriting.h"
#include "InPlaceChunks.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "NvkChunkReader.h"
#include "NvkFileLoader.h"
#include "NvkFileSaver.h"
#include "OwnedList.h"

namespace {

constexpr size_t kParameterRecordSize = 56;
constexpr size_t kParameterNameSize = 40;
// The smallest slot group: a "CHIX" chunk.
constexpr int kSmallestSlotGroup = 12;
constexpr const char* kNoPoolName = "No Name Instance";
constexpr const char* kFreeParameterName = "NoInterface";

}  // namespace

static_assert(sizeof(ParameterInterfaceInfo) == kParameterRecordSize, "the stored parameter record is 56 bytes");

bool Nvk_ChannelGroup::SaveChannelGroup(const char* file) {
  NvkFileSaver saver(engine);
  if (!file || !saver.OpenSaveFile(file, false)) {
    if (engine) engine->error("Couldn't create channel group file: ", file ? file : "");
    return false;
  }
  fileName->SetString(file);
  saver.SaveTag("NVKG");
  const int32_t count = channels.GetItemCount();
  SaveValue(saver, "CHCO", count);
  for (int32_t slot = 0; slot < count; ++slot) {
    Nvk_Channel* channel = GetChannel(slot);
    if (!channel) {
      const int32_t none = -1;
      SaveValue(saver, "CHIX", none);
      continue;
    }
    const int32_t index = channel->GetChannelIDIndexNr();
    SaveValue(saver, "CHIX", index);
    const GUID type = channel->GetChannelType().typeGuid;
    SaveValue(saver, "CHID", type);
    channel->SaveChannel(saver);
  }
  SaveValue(saver, "CHSC", startChannel);
  const int32_t parameterCount = parameters.GetItemCount();
  SaveValue(saver, "CGIC", parameterCount);
  std::vector<uint8_t> records(kParameterRecordSize * parameterCount, 0);
  for (int32_t i = 0; i < parameterCount; ++i) {
    uint8_t* record = records.data() + kParameterRecordSize * i;
    const auto* entry = ItemOf<ParameterInterfaceInfo>(parameters, i);
    const char* name = entry ? entry->name : kFreeParameterName;
    std::memcpy(record, name, strnlen(name, kParameterNameSize - 1));
    const GUID type = entry ? entry->type : NVK_NULL_GUID;
    std::memcpy(record + kParameterNameSize, &type, sizeof type);
  }
  SaveChunk(saver, "CGII", records.data(), static_cast<unsigned long>(records.size()));
  const char* pool = poolName->GetString();
  SaveText(saver, "CINA", pool && *pool ? pool : kNoPoolName);
  SaveValue(saver, "CGGG", groupGuid);
  saver.CloseSaveFile();
  return true;
}

bool Nvk_ChannelGroup::LoadChannelGroupFromFile(const char* file, bool usePoolFromFile) {
  if (!file) return false;
  NvkFileLoader loader(engine);
  if (!loader.LoadFile(file)) {
    if (engine) engine->error("Couldn't load project file");
    return false;
  }
  fileName->SetString(file);
  return LoadChannelGroup(loader, usePoolFromFile);
}

bool Nvk_ChannelGroup::LoadChannelGroupFromBuffer(const char* name, int size, char* buffer, bool usePoolFromFile) {
  if (!name) return false;
  NvkFileLoader loader(engine);
  loader.SetBuffer(buffer, buffer && size > 0 ? size : 0, false);
  fileName->SetString(name);
  return LoadChannelGroup(loader, usePoolFromFile);
}

bool Nvk_ChannelGroup::LoadChannelGroup(NvkFileLoader& loader, bool usePoolFromFile) {
  auto error = [this](auto... items) {
    if (engine) engine->error(items...);
  };
  Release();
  // Links still waiting when the read ends, or stops, can never be made.
  struct RequestsDropper {
    Nvk_ChannelGroup* group;
    ~RequestsDropper() {
      DeleteAllItems<ChannelRequestInfo>(group->requests);
      group->lookup->DropAllWaiting();
    }
  } dropRequests{this};

  if (loader.CheckHeader("NRKF", false) && engine && engine->ext) engine->ext->TranslateFile(&loader);
  if (!loader.CheckHeader("NVKG", true)) {
    error("Nvk_ChannelGroup::LoadChannelGroup: Unknown format channel group");
    error(loader.GetBufferSize());
    return false;
  }
  // The group's own chunks are read in place; each channel reads its record
  // from the loader.
  LoaderInPlace inPlace(loader);
  ByteChunkReader reader(inPlace.bytes);
  reader.Skip("ENVR");

  int32_t count = 0;
  if (reader.Value("CHCO", count) != NvkChunkRead::Copied) {
    error("Nvk_ChannelGroup::LoadChannelGroup: No itemcount");
    return false;
  }
  // Slot numbers come from the file: a count that the data cannot hold must
  // not size the slot list.
  if (count > 0 && static_cast<uint64_t>(count) > reader.Left() / kSmallestSlotGroup) {
    error("Nvk_ChannelGroup::LoadChannelGroup: item count larger than the file:", static_cast<int>(count));
    return false;
  }
  lookup->Expect(count);

  GUID type = NVK_NULL_GUID;
  for (int32_t slot = 0; slot < count; ++slot) {
    int32_t index = -1;
    const NvkChunkRead indexRead = reader.Value("CHIX", index);
    if (indexRead == NvkChunkRead::Missing || indexRead == NvkChunkRead::CutOff) {
      error("Nvk_ChannelGroup::LoadChannelGroup: Couldn't find channel index header");
      error(type);
      error("Loader file : ", fileName->GetString() ? fileName->GetString() : "");
      return false;
    }
    if (index == -1) {
      if (slot >= channels.GetItemCount()) lookup->Store(channels, nullptr, slot);
      continue;
    }
    if (index < -1 || index >= count) {
      error("Nvk_ChannelGroup::LoadChannelGroup: channel index out of range:", static_cast<int>(index));
      return false;
    }
    if (GetChannel(index)) {
      error("Nvk_ChannelGroup::LoadChannelGroup: channel index used twice:", static_cast<int>(index));
      return false;
    }
    reader.Value("CHID", type);
    reader.Skip("CHNM");
    reader.Skip("CHVE");
    reader.Skip("CHBG");

    Nvk_Channel* channel = engine ? engine->InitChannelFromType(type, nullptr, false) : nullptr;
    if (!channel) {
      error("Nvk_ChannelGroup::LoadChannelGroup: Couldn't find channel DLL!");
      error(type);
      return false;
    }
    channelInternal.SetChannelIDIndexNr(channel, index);
    if (!lookup->Store(channels, channel, index)) {
      delete channel;
      return false;
    }
    channelInternal.SetChannelGroup(channel, this);
    inPlace.HandBack();
    const bool loaded = channel->LoadChannel(loader, this);
    inPlace.TakeUp();
    if (!loaded) {
      error("Nvk_ChannelGroup::LoadChannelGroup: Couldn't load channel");
      error(type);
      return false;
    }
    CheckRequestListForIndex(index);
  }

  reader.Value("CHSC", startChannel);
  int32_t parameterCount = 0;
  reader.Value("CGIC", parameterCount);
  std::vector<char> records;
  if (reader.Block("CGII", records) == NvkChunkRead::Copied) {
    // At most as many records as the chunk holds whole.
    const int64_t whole = static_cast<int64_t>(records.size() / kParameterRecordSize);
    const int64_t taken = parameterCount < whole ? parameterCount : whole;
    for (int64_t k = 0; k < taken; ++k) {
      ParameterInterfaceInfo info{};
      std::memcpy(info.name, records.data() + kParameterRecordSize * k, kParameterNameSize);
      info.name[kParameterNameSize - 1] = '\0';
      std::memcpy(&info.type, records.data() + kParameterRecordSize * k + kParameterNameSize, sizeof info.type);
      SetParameterInfo(info, static_cast<int>(k));
    }
  }
  std::string pool;
  if (reader.Text("CINA", pool) == NvkChunkRead::Copied && usePoolFromFile) {
    poolName->SetString(pool.c_str());
    poolNr = engine ? engine->GetHighInstance(pool.c_str()) + 1 : 0;
  }
  reader.Value("CGGG", groupGuid);
  return true;
}
