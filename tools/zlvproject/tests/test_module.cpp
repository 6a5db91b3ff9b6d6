// A module whose GetType record names a channel type.
#include "ChannelType.h"

namespace {
ChannelType MakeType() {
  ChannelType type;
  type.typeGuid = {0x5A1E0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE5, 0x72}};
  type.version = 3;
  type.subVersion = 7;
  return type;
}
ChannelType record = MakeType();
}  // namespace

extern "C" __attribute__((visibility("default"))) ChannelType* GetType() { return &record; }
