// The file-loader channel: a whole file or a given buffer, read at a position.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "Vrc_FileLoaderChannel.h"

namespace {

// A tag as its 4 bytes; a shorter text is padded with NULs, as the saver writes it.
void TagBytes(const char* tag, char* bytes) {
  std::memset(bytes, 0, 4);
  std::memcpy(bytes, tag, strnlen(tag, 4));
}

}  // namespace

Vrc_FileLoaderChannel::Vrc_FileLoaderChannel()
    : data(nullptr), size(0), position(0), ownsData(false), blockSize(0) {}

Vrc_FileLoaderChannel::~Vrc_FileLoaderChannel() { Release(); }

void Vrc_FileLoaderChannel::Release() {
  if (ownsData) delete[] data;
  data = nullptr;
  size = 0;
  position = 0;
  ownsData = false;
}

uint32_t Vrc_FileLoaderChannel::ReadU32(uint32_t at) const {
  const auto* b = reinterpret_cast<const uint8_t*>(data + at);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

bool Vrc_FileLoaderChannel::LoadFile(const char* file) {
  Release();
  if (!file || !*file) return false;
  HANDLE handle = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD high = 0;
  const DWORD low = GetFileSize(handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
    CloseHandle(handle);
    return false;
  }
  if (high != 0 || low > kMaxFileSize) {
    CloseHandle(handle);
    if (engine) engine->error("Vrc_FileLoaderChannel::LoadFile: the file is larger than 1 GiB:", file);
    return false;
  }
  char* bytes = new (std::nothrow) char[low > 0 ? low : 1];
  if (!bytes) {
    CloseHandle(handle);
    if (engine) engine->error("Vrc_FileLoaderChannel::LoadFile: out of memory for", file);
    return false;
  }
  DWORD read = 0;
  const BOOL ok = ReadFile(handle, bytes, low, &read, nullptr);
  CloseHandle(handle);
  if (!ok) {
    delete[] bytes;
    return false;
  }
  // A file that shrank meanwhile gives what was read.
  data = bytes;
  size = read;
  ownsData = true;
  return true;
}

void Vrc_FileLoaderChannel::SetBlockSize(unsigned long newSize) { blockSize = newSize; }

void Vrc_FileLoaderChannel::SetBuffer(char* buffer, int newSize, bool takeOver) {
  uint32_t count = buffer && newSize > 0 ? static_cast<uint32_t>(newSize) : 0;
  // The loader's own data handed back whole without take-over: the caller
  // keeps it from now on (and frees it), the loader goes on reading it. This
  // lets data move on to another owner without a copy.
  if (buffer && buffer == data && !takeOver && count <= size) {
    size = count;
    position = 0;
    ownsData = false;
    return;
  }
  // Data handed back from inside the loader's own buffer is copied first, so
  // that releasing the old buffer cannot take it along; no more than the
  // buffer holds from there is taken.
  if (buffer && data && buffer >= data && buffer < data + size) {
    count = std::min<uint32_t>(count, static_cast<uint32_t>(data + size - buffer));
    char* copy = new (std::nothrow) char[count > 0 ? count : 1];
    if (!copy) return;
    if (count > 0) std::memcpy(copy, buffer, count);
    Release();
    data = copy;
    size = count;
    ownsData = true;
    return;
  }
  Release();
  data = buffer;
  size = count;
  ownsData = takeOver && buffer != nullptr;
}

char* Vrc_FileLoaderChannel::GetTagData() {
  if (!Fits(4)) return nullptr;
  const uint32_t count = ReadU32(position);
  if (!Fits(uint64_t{4} + count)) return nullptr;
  return data + position + 4;
}

void Vrc_FileLoaderChannel::CopyTagDataToPointer(void* destination) {
  if (!destination || !Fits(4)) return;
  const uint32_t count = ReadU32(position);
  if (!Fits(uint64_t{4} + count)) return;
  if (count > 0) std::memcpy(destination, data + position + 4, count);
  position += 4 + count;
}

bool Vrc_FileLoaderChannel::CheckHeader(const char* tag, bool consume) {
  if (!tag || !Fits(4)) return false;
  char bytes[4];
  TagBytes(tag, bytes);
  if (std::memcmp(data + position, bytes, 4) != 0) return false;
  if (consume) position += 4;
  return true;
}

bool Vrc_FileLoaderChannel::GotoTag(const char* tag, int) {
  if (!tag) return false;
  char bytes[4];
  TagBytes(tag, bytes);
  for (uint32_t at = position; uint64_t{at} + 8 <= size;) {
    if (std::memcmp(data + at, bytes, 4) == 0) {
      position = at + 4;
      return true;
    }
    const uint64_t next = uint64_t{at} + 8 + ReadU32(at + 4);
    if (next > size) break;
    at = static_cast<uint32_t>(next);
  }
  return false;
}

bool Vrc_FileLoaderChannel::GetInfoIfTag(const char* tag) { return CheckHeader(tag, true); }

unsigned long Vrc_FileLoaderChannel::GetSizeDataBlock(bool consume) {
  if (!Fits(4)) return 0;
  const uint32_t count = ReadU32(position);
  if (consume) position += 4;
  return count;
}

void Vrc_FileLoaderChannel::ResetPosition() { position = 0; }

char* Vrc_FileLoaderChannel::GetBuffer() { return data ? data + position : nullptr; }

int Vrc_FileLoaderChannel::GetBufferSize() { return static_cast<int>(size); }

void Vrc_FileLoaderChannel::AddBufferPos(int count) {
  const int64_t target = int64_t{position} + count;
  position = target < 0 ? 0 : target > size ? size : static_cast<uint32_t>(target);
}

bool Vrc_FileLoaderChannel::GetIfEndOfFile() { return position >= size; }

bool Vrc_FileLoaderChannel::SkipCurrentTag() {
  if (!Fits(8)) return false;
  const uint32_t count = ReadU32(position + 4);
  if (!Fits(uint64_t{8} + count)) return false;
  position += 8 + count;
  return true;
}

void Vrc_FileLoaderChannel::SetURL(const char*) {}
bool Vrc_FileLoaderChannel::CheckULRCache(const char*) { return false; }
const char* Vrc_FileLoaderChannel::GetChacheFileNameFromURL(const char*) { return ""; }
void Vrc_FileLoaderChannel::SaveURLToCache(const char*) {}

void Vrc_FileLoaderChannel::SetBufferChar(int index, char value) {
  if (data && index >= 0 && static_cast<uint32_t>(index) < size) data[index] = value;
}

void Vrc_FileLoaderChannel::StopLoading() {}

int Vrc_FileLoaderChannel::GetCRC() {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data), size);
  return static_cast<int>(static_cast<uint32_t>(crc));
}

ZELVO_CHANNEL_MODULE(Vrc_FileLoaderChannel, "File Loader", kFileLoaderChannelType, kFileLoaderChannelType)
