// Unwrapping of data that begins with "NRKF" chunks: each chunk names the
// translator type (a GUID, 16 bytes in Windows order) whose ConvertToOriginal
// replaces the loader's data with what the wrapper held.
#include <cstdint>
#include <cstring>
#include <new>

#include "EngineInterface.h"
#include "NvkFileLoader.h"
#include "Vrc_FileConvert.h"
#include "Vrc_FileLoaderChannel.h"

namespace {

// Real data is wrapped once or twice; a deeper nesting is damaged or hostile.
constexpr int kMaxWrapperPasses = 8;
constexpr unsigned long kIdSize = 16;

enum class Outcome { NotWrapped, Unwrapped, Stopped };

GUID DecodeGuid(const uint8_t* b) {
  GUID id{};
  id.Data1 = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
             static_cast<uint32_t>(b[3]) << 24;
  id.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  id.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  std::memcpy(id.Data4, b + 8, 8);
  return id;
}

// A channel made from an id that the data names is a translator only when its
// type record says so; any other channel type must not be called as one.
bool IsTranslator(Nvk_Channel* channel) {
  const ChannelType type = channel->GetChannelType();
  return type.typeGuid == kFileConvertChannelType || type.baseTypeGuid == kFileConvertChannelType;
}

// The translator modules are loaded at run time, never linked (see VRC_UNCHECKED_CALL).
VRC_UNCHECKED_CALL bool Convert(Nvk_Channel* channel, NvkFileLoader* loader) {
  auto* translator = static_cast<Vrc_FileConvert*>(channel);
  const bool converted = translator->ConvertToOriginal(loader);
  delete translator;
  return converted;
}

// Runs the unwrapping passes. Stopped: a translator was missing or failed, or
// the wrapper is damaged; the loader then stands past the last "NRKF" chunk
// read, so the caller's own first chunk is not found and it reports that.
Outcome Unwrap(EngineInterface* engine, NvkFileLoader* loader) {
  Outcome outcome = Outcome::NotWrapped;
  for (int pass = 0; loader->CheckHeader("NRKF", false); ++pass) {
    if (pass == kMaxWrapperPasses) {
      engine->error("EngineInterfaceExt::TranslateFile: the data is wrapped too many times");
      return Outcome::Stopped;
    }
    loader->CheckHeader("NRKF", true);
    uint8_t id[kIdSize] = {};
    const char* before = loader->GetBuffer();
    if (loader->GetSizeDataBlock(false) == kIdSize) loader->CopyTagDataToPointer(id);
    if (loader->GetBuffer() == before) {
      engine->error("EngineInterfaceExt::TranslateFile: damaged NRKF chunk");
      return Outcome::Stopped;
    }
    Nvk_Channel* channel = engine->InitChannelFromType(DecodeGuid(id), nullptr, false);
    if (!channel) return Outcome::Stopped;
    if (!IsTranslator(channel)) {
      engine->error("EngineInterfaceExt::TranslateFile: the data names a channel type that is no translator");
      delete channel;
      return Outcome::Stopped;
    }
    if (!Convert(channel, loader)) return Outcome::Stopped;
    outcome = Outcome::Unwrapped;
  }
  return outcome;
}

// A copy made with new[], for a loader that takes its data over.
char* CopyOf(const char* data, size_t size) {
  char* copy = new (std::nothrow) char[size > 0 ? size : 1];
  if (copy && size > 0) std::memcpy(copy, data, size);
  return copy;
}

}  // namespace

void EngineInterfaceExt::TranslateFile(NvkFileLoader* loader) {
  if (!loader || !engine) return;
  Unwrap(engine, loader);
}

// The channel keeps its own data until the unwrapping has fully succeeded;
// the private loader and the channel each get a copy of their own, so no data
// has two owners.
VRC_UNCHECKED_CALL void EngineInterfaceExt::TranslateFile(Vrc_FileLoaderChannel* channel) {
  if (!channel || !engine) return;
  NvkFileLoader loader(engine);

  // The data from the channel's position on: find the start to measure it.
  char* at = channel->GetBuffer();
  channel->ResetPosition();
  char* start = channel->GetBuffer();
  const int offset = at && start ? static_cast<int>(at - start) : 0;
  channel->AddBufferPos(offset);
  const int size = channel->GetBufferSize() - offset;
  if (!at || size <= 0) return;

  char* copy = CopyOf(at, static_cast<size_t>(size));
  if (!copy) return;
  loader.SetBuffer(copy, size, true);
  if (Unwrap(engine, &loader) != Outcome::Unwrapped) return;

  loader.ResetPosition();
  const int resultSize = loader.GetBufferSize();
  char* result = CopyOf(loader.GetBuffer(), static_cast<size_t>(resultSize));
  if (!result) return;
  channel->SetBuffer(result, resultSize, true);
}
