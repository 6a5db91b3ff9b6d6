// The 128-byte type record of a channel plug-in. It is stored whole in
// "channel.lst" and carried in project files, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows.h"

// Engine interface version a module's record must carry at offset 116.
#define ZELVO_INTERFACE_VERSION 25

struct ChannelType {
  char name[80];            // display name, zero-ended
  GUID typeGuid;            // the type id; also the module's file name in text form
  GUID baseTypeGuid;        // the type this one stands in for (its own id when none)
  int32_t version;          // first version number
  int32_t interfaceVersion; // must be ZELVO_INTERFACE_VERSION
  int32_t subVersion;       // second version number
  int32_t flags;            // 0; the device channel's module sets 1

  // Only the integers have meaning in a fresh record; name and ids are zero.
  ChannelType()
      : name{}, typeGuid{}, baseTypeGuid{}, version(1), interfaceVersion(ZELVO_INTERFACE_VERSION),
        subVersion(1), flags(0) {}
};
static_assert(sizeof(ChannelType) == 128, "ChannelType is a 128-byte stored record");
static_assert(offsetof(ChannelType, typeGuid) == 80 && offsetof(ChannelType, baseTypeGuid) == 96 &&
                  offsetof(ChannelType, version) == 112 && offsetof(ChannelType, flags) == 124,
              "ChannelType field offsets");

// Export of every plug-in module: its static type record.
typedef ChannelType* (*GetTypeFunc)();

// The null GUID means "no type"; sixteen 0x11 bytes mean "any type".
inline constexpr GUID NVK_NULL_GUID = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID NVK_ANY_TYPE_GUID = {0x11111111, 0x1111, 0x1111,
                                           {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
