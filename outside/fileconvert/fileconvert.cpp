// The translator base: knows no format of its own.
#include <cstring>
#include <new>

#include "Vrc_FileConvert.h"

namespace {

ChannelType channelType;

}  // namespace

Vrc_FileConvert::Vrc_FileConvert() = default;
Vrc_FileConvert::~Vrc_FileConvert() = default;

void Vrc_FileConvert::Release() {}

bool Vrc_FileConvert::ConvertToOriginal(NvkFileLoader*) {
  if (engine) engine->error("Vrc_FileConvert::ConvertToOriginal: the translator base knows no packed format");
  return false;
}

extern "C" VRC_API ChannelType* GetType() {
  std::strcpy(channelType.name, "File Convert");
  channelType.typeGuid = kFileConvertChannelType;
  channelType.baseTypeGuid = kFileConvertChannelType;
  return &channelType;
}

extern "C" VRC_API DllInterface* InitDLL() { return new (std::nothrow) Vrc_FileConvert; }
