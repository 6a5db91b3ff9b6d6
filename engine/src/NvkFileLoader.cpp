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

NvkFileLoader::NvkFileLoader() : channel(nullptr), engine(globalEngine) {
  channel = MakeLoader(engine);
  if (!channel && engine) engine->error("File loader class not found");
}

NvkFileLoader::NvkFileLoader(EngineInterface* engineInterface) : channel(nullptr), engine(engineInterface) {
  channel = MakeLoader(engine);
  if (!channel && engine) engine->error("NvkFileLoader::NvkFileLoader: File loader class not found");
}

VRC_UNCHECKED_CALL NvkFileLoader::~NvkFileLoader() {
  DataMayChange();
  delete channel;
}

VRC_UNCHECKED_CALL bool NvkFileLoader::LoadFile(const char* file) {
  DataMayChange();
  return channel && channel->LoadFile(file);
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetBlockSize(unsigned long size) {
  DataMayChange();
  if (channel) channel->SetBlockSize(size);
}

VRC_UNCHECKED_CALL void NvkFileLoader::ResetPosition() {
  if (channel) channel->ResetPosition();
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetBuffer(char* buffer, int size, bool takeOver) {
  DataMayChange();
  if (channel)
    channel->SetBuffer(buffer, size, takeOver);
  else if (takeOver)
    delete[] buffer;  // handed over, and nobody else will free it
}

VRC_UNCHECKED_CALL const char* NvkFileLoader::GetTagData() { return channel ? channel->GetTagData() : nullptr; }
VRC_UNCHECKED_CALL const char* NvkFileLoader::GetBuffer() { return channel ? channel->GetBuffer() : nullptr; }

VRC_UNCHECKED_CALL void NvkFileLoader::AddBufferPos(int count) {
  if (channel) channel->AddBufferPos(count);
}

VRC_UNCHECKED_CALL void NvkFileLoader::CopyTagDataToPointer(void* destination) {
  if (channel) channel->CopyTagDataToPointer(destination);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::CheckHeader(const char* tag, bool consume) {
  return channel && channel->CheckHeader(tag, consume);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::GotoTag(const char* tag, int start) {
  return channel && channel->GotoTag(tag, start);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::GetInfoIfTag(const char* tag) { return channel && channel->GetInfoIfTag(tag); }

VRC_UNCHECKED_CALL unsigned long NvkFileLoader::GetSizeDataBlock(bool consume) {
  return channel ? channel->GetSizeDataBlock(consume) : 0;
}

VRC_UNCHECKED_CALL int NvkFileLoader::GetBufferSize() { return channel ? channel->GetBufferSize() : 0; }

VRC_UNCHECKED_CALL void NvkFileLoader::SetURL(const char* url) {
  DataMayChange();
  if (channel) channel->SetURL(url);
}

VRC_UNCHECKED_CALL bool NvkFileLoader::CheckULRCache(const char* url) {
  DataMayChange();
  return channel && channel->CheckULRCache(url);
}

VRC_UNCHECKED_CALL void NvkFileLoader::SaveURLToCache(const char* url) {
  DataMayChange();
  if (channel) channel->SaveURLToCache(url);
}

VRC_UNCHECKED_CALL void NvkFileLoader::SetBufferChar(int index, char value) {
  if (channel) channel->SetBufferChar(index, value);
}

VRC_UNCHECKED_CALL const char* NvkFileLoader::GetChacheFileNameFromURL(const char* url) {
  return channel ? channel->GetChacheFileNameFromURL(url) : nullptr;
}

VRC_UNCHECKED_CALL bool NvkFileLoader::GetIfEndOfFile() { return channel && channel->GetIfEndOfFile(); }
VRC_UNCHECKED_CALL bool NvkFileLoader::SkipCurrentTag() { return channel && channel->SkipCurrentTag(); }

VRC_UNCHECKED_CALL void NvkFileLoader::StopLoading() {
  DataMayChange();
  if (channel) channel->StopLoading();
}

VRC_UNCHECKED_CALL int NvkFileLoader::GetCRC() { return channel ? channel->GetCRC() : 0; }
