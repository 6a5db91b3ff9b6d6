// The dynamic loader channel: loads group files that public-call placeholders
// ask for. The engine reaches it as a unique channel and calls its own
// operations by their order.
#pragma once

#include <string>
#include <vector>

#include "DynamicLoaderChannelType.h"
#include "Nvk_Channel.h"
#include "Vrc_Export.h"

class VRC_API Vrc_DynamicLoaderChannel : public Nvk_Channel {
 public:
  Vrc_DynamicLoaderChannel();
  ~Vrc_DynamicLoaderChannel() override;

  // Loads the group file into a new group of the pool (instance 0).
  virtual void LoadGroup(const char* path, const char* pool);
  virtual void Reserved();
  // The engine has released every group: what was loaded is gone.
  virtual void ReleaseGroups();

 private:
  std::vector<std::string> loadedPools;
  bool loading = false;
};
