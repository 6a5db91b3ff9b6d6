// The translator base: knows no format of its own.
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_FileConvert.h"

Vrc_FileConvert::Vrc_FileConvert() = default;
Vrc_FileConvert::~Vrc_FileConvert() = default;

void Vrc_FileConvert::Release() {}

bool Vrc_FileConvert::ConvertToOriginal(NvkFileLoader*) {
  if (engine) engine->error("Vrc_FileConvert::ConvertToOriginal: the translator base knows no packed format");
  return false;
}

ZELVO_CHANNEL_MODULE(Vrc_FileConvert, "File Convert", kFileConvertChannelType, kFileConvertChannelType)
