#include "NvkFileLoader.h"

#include <atomic>

#include "InPlaceChunks.h"
#include "Vrc_FileLoaderChannel.h"

namespace {

std::atomic<uint64_t> dataChanges{0};
void DataMayChange() { dataChanges.fetch_add(1, std::memory_order_relaxed); }

// The loader's module is loaded at run time, never linked (see VRC_UNCHECKED_CALL).
VRC_UNCHECKED_CALL Vrc_FileLoaderChannel* MakeLoader(EngineInterface* engine) {
  if (!engine) return nullptr;
  return static_cast<Vrc_FileLoaderChannel*>(engine->InitChannelFromType(kFileLoaderChannelType, nullptr, false));
}

}  // namespace

uint64_t LoaderDataChanges() { return dataChanges.load(std::memory_order_relaxed); }

void SettleLoader(NvkFileLoader& loader) { loader.GetBufferSize(); }

namespace {

// The step a LoaderInPlace left for this loader, made before a call's own work.
VRC_UNCHECKED_CALL inline void Settle(const NvkFileLoader* loader, Vrc_FileLoaderChannel* channel) {
  if (const int32_t step = LoaderInPlace::TakeStep(loader); step != 0 && channel) channel->AddBufferPos(step);
}

}  // namespace

NvkFileLoader::NvkFileLoader() : channel(nullptr), engine(globalEngine) {
  channel = MakeLoader(engine);
  if (!channel && engine) engine->error("File loader class not found");
}

NvkFileLoader::NvkFileLoader(EngineInterface* engineInterface) : channel(nullptr), engine(engineInterface) {
  channel = MakeLoader(engine);
  if (!channel && engine) engine->error("NvkFileLoader::NvkFileLoader: File loader class not found");
}

VRC_UNCHECKED_CALL NvkFileLoader::~NvkFileLoader() {
  LoaderInPlace::Forget(this);
  DataMayChange();
  delete channel;
}

VRC_UNCHECKED_CALL bool NvkFileLoader::LoadFile(const char* file) {
  Settle(this, channel);
  DataMayChange();
  return channel && channel->LoadFile(file);
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetBlockSize(unsigned long size) {
  Settle(this, channel);
  DataMayChange();
  if (channel) channel->SetBlockSize(size);
}

VRC_UNCHECKED_CALL void NvkFileLoader::ResetPosition() {
  Settle(this, channel);
  if (channel) channel->ResetPosition();
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetBuffer(char* buffer, int size, bool takeOver) {
  Settle(this, channel);
  DataMayChange();
  if (channel)
    channel->SetBuffer(buffer, size, takeOver);
  else if (takeOver)
    delete[] buffer;  // handed over, and nobody else will free it
}

VRC_UNCHECKED_CALL const char* NvkFileLoader::GetTagData() {
  Settle(this, channel);
  return channel ? channel->GetTagData() : nullptr;
}
VRC_UNCHECKED_CALL const char* NvkFileLoader::GetBuffer() {
  Settle(this, channel);
  return channel ? channel->GetBuffer() : nullptr;
}

VRC_UNCHECKED_CALL void NvkFileLoader::AddBufferPos(int count) {
  Settle(this, channel);
  if (channel) channel->AddBufferPos(count);
}

VRC_UNCHECKED_CALL void NvkFileLoader::CopyTagDataToPointer(void* destination) {
  Settle(this, channel);
  if (channel) channel->CopyTagDataToPointer(destination);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::CheckHeader(const char* tag, bool consume) {
  Settle(this, channel);
  return channel && channel->CheckHeader(tag, consume);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::GotoTag(const char* tag, int start) {
  Settle(this, channel);
  return channel && channel->GotoTag(tag, start);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::GetInfoIfTag(const char* tag) {
  Settle(this, channel);
  return channel && channel->GetInfoIfTag(tag);
}

VRC_UNCHECKED_CALL unsigned long NvkFileLoader::GetSizeDataBlock(bool consume) {
  Settle(this, channel);
  return channel ? channel->GetSizeDataBlock(consume) : 0;
}

VRC_UNCHECKED_CALL int NvkFileLoader::GetBufferSize() {
  Settle(this, channel);
  return channel ? channel->GetBufferSize() : 0;
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetURL(const char* url) {
  Settle(this, channel);
  DataMayChange();
  if (channel) channel->SetURL(url);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::CheckULRCache(const char* url) {
  Settle(this, channel);
  DataMayChange();
  return channel && channel->CheckULRCache(url);
}

VRC_UNCHECKED_CALL void NvkFileLoader::SaveURLToCache(const char* url) {
  Settle(this, channel);
  DataMayChange();
  if (channel) channel->SaveURLToCache(url);
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetBufferChar(int index, char value) {
  Settle(this, channel);
  if (channel) channel->SetBufferChar(index, value);
}

VRC_UNCHECKED_CALL const char* NvkFileLoader::GetChacheFileNameFromURL(const char* url) {
  Settle(this, channel);
  return channel ? channel->GetChacheFileNameFromURL(url) : nullptr;
}

VRC_UNCHECKED_CALL bool NvkFileLoader::GetIfEndOfFile() {
  Settle(this, channel);
  return channel && channel->GetIfEndOfFile();
}
VRC_UNCHECKED_CALL bool NvkFileLoader::SkipCurrentTag() {
  Settle(this, channel);
  return channel && channel->SkipCurrentTag();
}

VRC_UNCHECKED_CALL void NvkFileLoader::StopLoading() {
  Settle(this, channel);
  DataMayChange();
  if (channel) channel->StopLoading();
}

VRC_UNCHECKED_CALL int NvkFileLoader::GetCRC() {
  Settle(this, channel);
  return channel ? channel->GetCRC() : 0;
}
