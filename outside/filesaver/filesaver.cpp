// The file-saver channel: chunked data into a file, through a temporary file
// beside it, or into memory.
#include <cstring>
#include <new>
#include <string_view>

#include "ChannelModule.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"

namespace {

constexpr size_t kFlushSize = 64 * 1024;
constexpr std::string_view kTemporarySuffix = ".zlvtmp";

std::string_view FolderOf(std::string_view file) {
  const size_t slash = file.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : file.substr(0, slash + 1);
}

}  // namespace

Vrc_FileSaverChannel::Vrc_FileSaverChannel()
    : file(INVALID_HANDLE_VALUE), failed(false), failure(ERROR_SUCCESS), toMemory(false), fileName{}, tempName{},
      memory(nullptr),
      memorySize(0), memoryCapacity(0) {}

Vrc_FileSaverChannel::~Vrc_FileSaverChannel() {
  Discard();
  delete[] memory;
}

void Vrc_FileSaverChannel::Discard() {
  pending.clear();
  if (file == INVALID_HANDLE_VALUE) return;
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  DeleteFileA(tempName.c_str());
}

bool Vrc_FileSaverChannel::OpenSaveFile(const char* name, bool) {
  Discard();
  toMemory = false;
  failed = false;
  failure = ERROR_SUCCESS;
  fileName[0] = '\0';
  if (!name || !*name) return false;
  const size_t length = std::strlen(name);
  if (length >= sizeof fileName) {
    if (engine) engine->error("Vrc_FileSaverChannel::OpenSaveFile: the file name is too long:", name);
    return false;
  }
  std::memcpy(fileName, name, length + 1);
  // Another save of the same file, in this process or another, must never
  // write into this one's temporary file: each save creates a name of its
  // own, and only a new file.
  win32::RemoveStaleTemporaryFiles(FolderOf(fileName), kTemporarySuffix);
  for (int attempt = 0; attempt < 4 && file == INVALID_HANDLE_VALUE; ++attempt) {
    tempName = win32::WriterTemporaryName(fileName, kTemporarySuffix);
    file = CreateFileA(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD reason = GetLastError();
    if (engine) engine->error("Vrc_FileSaverChannel::OpenSaveFile: can't create the file", name);
    SetLastError(reason);  // the caller can tell why
    return false;
  }
  return true;
}

int Vrc_FileSaverChannel::Write(const void* bytes, unsigned long count) {
  if (count == 0) return 0;
  if (!bytes || count > 0x7FFFFFFFul) {
    failed = true;
    return 0;
  }
  if (toMemory) {
    if (memorySize + count > memoryCapacity) {
      unsigned long capacity = memoryCapacity > 0 ? memoryCapacity : 256;
      while (capacity < memorySize + count) capacity *= 2;
      char* grown = new (std::nothrow) char[capacity];
      if (!grown) {
        failed = true;
        return 0;
      }
      if (memorySize > 0) std::memcpy(grown, memory, memorySize);
      delete[] memory;
      memory = grown;
      memoryCapacity = capacity;
    }
    std::memcpy(memory + memorySize, bytes, count);
    memorySize += count;
    return static_cast<int>(count);
  }
  if (file == INVALID_HANDLE_VALUE || failed) return 0;
  const char* begin = static_cast<const char*>(bytes);
  pending.insert(pending.end(), begin, begin + count);
  if (pending.size() >= kFlushSize) Flush();
  return failed ? 0 : static_cast<int>(count);
}

void Vrc_FileSaverChannel::Flush() {
  if (pending.empty() || file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const DWORD size = static_cast<DWORD>(pending.size());
  if (!WriteFile(file, pending.data(), size, &written, nullptr) || written != size) Fail(GetLastError());
  pending.clear();
}

int Vrc_FileSaverChannel::SaveTag(const char* tag) {
  if (!tag) {
    failed = true;
    return 0;
  }
  char bytes[4] = {};
  std::memcpy(bytes, tag, strnlen(tag, 4));
  return Write(bytes, 4);
}

int Vrc_FileSaverChannel::SaveBlockSize(unsigned long size) {
  if (size > 0xFFFFFFFFul) {
    failed = true;
    return 0;
  }
  const uint8_t bytes[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                            static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  return Write(bytes, 4);
}

int Vrc_FileSaverChannel::SaveDataToFile(const void* data, unsigned long size) { return Write(data, size); }

void Vrc_FileSaverChannel::CloseSaveFile() {
  if (file == INVALID_HANDLE_VALUE) return;
  Flush();
  if (!CloseHandle(file)) Fail(GetLastError());
  file = INVALID_HANDLE_VALUE;
  if (!failed && !MoveFileExA(tempName.c_str(), fileName, MOVEFILE_REPLACE_EXISTING)) Fail(GetLastError());
  if (failed) {
    DeleteFileA(tempName.c_str());
    if (engine) engine->error("Vrc_FileSaverChannel::CloseSaveFile: the file could not be written:", fileName);
    SetLastError(failure);  // the caller can tell why
  }
}

void Vrc_FileSaverChannel::Fail(DWORD reason) {
  if (!failed) failure = reason;
  failed = true;
}

char* Vrc_FileSaverChannel::GetSaveFileName() { return fileName; }

void Vrc_FileSaverChannel::OpenMemory() {
  Discard();
  toMemory = true;
  failed = false;
  memorySize = 0;
}

void Vrc_FileSaverChannel::CloseMemory() { toMemory = false; }

char* Vrc_FileSaverChannel::GetBuffer() { return memory; }

unsigned long Vrc_FileSaverChannel::GetBufferSize() { return memorySize; }

ZELVO_CHANNEL_MODULE(Vrc_FileSaverChannel, "File Saver", kFileSaverChannelType, kFileSaverChannelType)
