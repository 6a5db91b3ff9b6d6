#include "NvkFileSaver.h"

#include "Vrc_FileSaverChannel.h"

namespace {

// The saver's module is loaded at run time, never linked (see VRC_UNCHECKED_CALL).
VRC_UNCHECKED_CALL Vrc_FileSaverChannel* MakeSaver(EngineInterface* engine) {
  if (!engine) return nullptr;
  return static_cast<Vrc_FileSaverChannel*>(engine->InitChannelFromType(kFileSaverChannelType, nullptr, false));
}

}  // namespace

NvkFileSaver::NvkFileSaver() : channel(nullptr), engine(globalEngine) {
  channel = MakeSaver(engine);
  if (!channel && engine) engine->error("File saver class not found");
}

NvkFileSaver::NvkFileSaver(EngineInterface* engineInterface) : channel(nullptr), engine(engineInterface) {
  channel = MakeSaver(engine);
  if (!channel && engine) engine->error("NvkFileSaver::NvkFileSaver: File saver class not found");
}

VRC_UNCHECKED_CALL NvkFileSaver::~NvkFileSaver() { delete channel; }

VRC_UNCHECKED_CALL void NvkFileSaver::OpenMemory() {
  if (channel) channel->OpenMemory();
}

VRC_UNCHECKED_CALL void NvkFileSaver::CloseMemory() {
  if (channel) channel->CloseMemory();
}

VRC_UNCHECKED_CALL char* NvkFileSaver::GetBuffer() { return channel ? channel->GetBuffer() : nullptr; }
VRC_UNCHECKED_CALL unsigned long NvkFileSaver::GetBufferSize() { return channel ? channel->GetBufferSize() : 0; }

VRC_UNCHECKED_CALL bool NvkFileSaver::OpenSaveFile(const char* file, bool flag) {
  return channel && channel->OpenSaveFile(file, flag);
}

VRC_UNCHECKED_CALL int NvkFileSaver::SaveTag(const char* tag) { return channel ? channel->SaveTag(tag) : 0; }
VRC_UNCHECKED_CALL int NvkFileSaver::SaveBlockSize(unsigned long size) {
  return channel ? channel->SaveBlockSize(size) : 0;
}

VRC_UNCHECKED_CALL int NvkFileSaver::SaveDataToFile(const void* data, unsigned long size) {
  return channel ? channel->SaveDataToFile(data, size) : 0;
}

VRC_UNCHECKED_CALL void NvkFileSaver::CloseSaveFile() {
  if (channel) channel->CloseSaveFile();
}

VRC_UNCHECKED_CALL const char* NvkFileSaver::GetSaveingFileName() {
  return channel ? channel->GetSaveFileName() : nullptr;
}
