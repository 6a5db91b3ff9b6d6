// The dynamic loader module, "0DE141BF-025D-4313-94AF-BE13150C6458.dll". It
// loads each requested group at once; the placeholder's engine request is
// answered when the group offers its public channels.
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "EngineInterface.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DynamicLoaderChannel.h"

Vrc_DynamicLoaderChannel::Vrc_DynamicLoaderChannel() = default;
Vrc_DynamicLoaderChannel::~Vrc_DynamicLoaderChannel() = default;

void Vrc_DynamicLoaderChannel::LoadGroup(const char* path, const char* pool) {
  if (!path || !pool || !engine || loading) return;
  for (const std::string& loaded : loadedPools)
    if (_stricmp(loaded.c_str(), pool) == 0 && engine->GetPoolGroup(pool, 0)) return;
  // A group being loaded may itself ask for further groups: one at a time.
  loading = true;
  Nvk_ChannelGroup* group = engine->LoadChannelGroup(path, pool);
  loading = false;
  if (!group) {
    engine->error("Dynamic loader: couldn't load group", path);
    return;
  }
  loadedPools.emplace_back(pool);
}

void Vrc_DynamicLoaderChannel::Reserved() {}

void Vrc_DynamicLoaderChannel::ReleaseGroups() { loadedPools.clear(); }

ZELVO_CHANNEL_MODULE(Vrc_DynamicLoaderChannel, "Dynamic loader",
                     kDynamicLoaderChannelType, kDynamicLoaderChannelType)
