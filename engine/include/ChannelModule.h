// The two exports of a channel plug-in module, written once:
//
//   ZELVO_CHANNEL_MODULE(MyChannel, "My Channel", kMyChannelType, kMyChannelType)
//
// in one source file of the module defines GetType, which returns the
// module's static type record with its name, type id, base type id and flags
// filled in (the other fields as ChannelType() gives them), and InitDLL, which
// makes a new MyChannel (null when memory runs out).
// ZELVO_CHANNEL_MODULE_FLAGS(..., flags) sets the record's flags (the device
// channel's module sets 1).
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "ChannelType.h"
#include "EngineInterface.h"

// Fills the record's name (cut to fit, zero-ended), type ids and flags.
inline ChannelType* ZelvoFillChannelType(ChannelType& record, const char* name, const GUID& type,
                                         const GUID& baseType, int32_t flags) {
  std::strncpy(record.name, name, sizeof record.name - 1);
  record.name[sizeof record.name - 1] = '\0';
  record.typeGuid = type;
  record.baseTypeGuid = baseType;
  record.flags = flags;
  return &record;
}

#define ZELVO_CHANNEL_MODULE_FLAGS(ChannelClass, displayName, typeId, baseTypeId, typeFlags)          \
  static ChannelType zelvoChannelModuleRecord;                                                       \
  extern "C" __attribute__((visibility("default"))) ChannelType* GetType() {                         \
    return ZelvoFillChannelType(zelvoChannelModuleRecord, displayName, typeId, baseTypeId, typeFlags); \
  }                                                                                                  \
  extern "C" __attribute__((visibility("default"))) DllInterface* InitDLL() {                        \
    return new (std::nothrow) ChannelClass;                                                          \
  }

#define ZELVO_CHANNEL_MODULE(ChannelClass, displayName, typeId, baseTypeId) \
  ZELVO_CHANNEL_MODULE_FLAGS(ChannelClass, displayName, typeId, baseTypeId, 0)
