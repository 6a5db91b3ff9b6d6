// Unwrapping of data that begins with "NRKF" chunks: each chunk names the
// translator type (a GUID, 16 bytes in Windows order) whose ConvertToOriginal
// replaces the loader's data with what the wrapper held.
#include <algorithm>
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
constexpr uint64_t kMaxUnwrapped = EngineInterfaceExt::kMaxUnwrappedSize;

enum class Outcome { NotWrapped, Unwrapped, Stopped };

uint32_t LoadU32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

GUID DecodeGuid(const uint8_t* b) {
  GUID id{};
  id.Data1 = LoadU32(b);
  id.Data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  id.Data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  std::memcpy(id.Data4, b + 8, 8);
  return id;
}

// The unpacked size that the zlib translator's payload announces in its first
// chunk ("ZIOS"), so that a pass past the cap is refused before anything is
// unpacked; -1 when the payload announces none. The position stays.
int64_t AnnouncedSize(NvkFileLoader* loader) {
  const char* at = loader->GetBuffer();
  if (!at || !loader->GetInfoIfTag("ZIOS")) return -1;
  int64_t size = -1;
  if (loader->GetSizeDataBlock(false) == 4) {
    uint8_t b[4] = {};
    const char* before = loader->GetBuffer();
    loader->CopyTagDataToPointer(b);
    if (loader->GetBuffer() != before) size = LoadU32(b);
  }
  loader->AddBufferPos(static_cast<int>(at - loader->GetBuffer()));
  return size;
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
  uint64_t unwrapped = 0;  // by all passes so far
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
    if (AnnouncedSize(loader) > static_cast<int64_t>(kMaxUnwrapped - unwrapped)) {
      engine->error(
          "EngineInterfaceExt::TranslateFile: the data would unwrap to more than kMaxUnwrappedSize (64 MiB); "
          "refused before unpacking");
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
    // A translator that announces no size is held to the cap afterwards; the
    // data it made is dropped, so no caller reads past the cap.
    unwrapped += static_cast<uint64_t>(std::max(loader->GetBufferSize(), 0));
    if (unwrapped > kMaxUnwrapped) {
      engine->error("EngineInterfaceExt::TranslateFile: the data unwraps to more than kMaxUnwrappedSize (64 MiB); refused");
      loader->SetBuffer(new char[1], 0, true);
      return Outcome::Stopped;
    }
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

// The channel keeps its own data until the unwrapping has fully succeeded:
// the private loader reads it in place, and the result, which the private
// loader owns, passes to the channel without a copy.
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

  loader.SetBuffer(at, size, false);
  if (Unwrap(engine, &loader) != Outcome::Unwrapped) return;

  loader.ResetPosition();
  char* result = const_cast<char*>(loader.GetBuffer());
  const int resultSize = loader.GetBufferSize();
  // Handed back whole without take-over, the private loader gives its data
  // up; a loader that copies instead still holds a copy of its own, which
  // the channel then gets a copy of.
  loader.SetBuffer(result, resultSize, false);
  if (result != nullptr && loader.GetBuffer() == result) {
    channel->SetBuffer(result, resultSize, true);
    return;
  }
  char* copy = CopyOf(loader.GetBuffer(), static_cast<size_t>(loader.GetBufferSize()));
  if (copy) channel->SetBuffer(copy, loader.GetBufferSize(), true);
}
