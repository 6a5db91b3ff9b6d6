#include "BundleReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>

#include "windows.h"

namespace {

constexpr uint64_t kMagicSize = 36;
constexpr uint32_t kMaxNameBytes = 260;
// Smallest stored entry: two lengths, two one-byte names, the item size.
constexpr uint64_t kMinEntryBytes = 4 + 1 + 4 + 1 + 4;
constexpr uint64_t kMaxEntries = 1u << 20;
constexpr uint64_t kSearchPasses = 20;
constexpr uint64_t kSearchPassBytes = 9999;
// A pass tests offsets 0 .. min(9962, read - 36): one short of the last place
// where the magic would fit into a whole pass.
constexpr uint64_t kSearchLastOffset = 9962;

// The magic is kept scrambled in this program, so that the search for it in
// the program's own file can never stop at the program's own code.
constexpr uint8_t kScrambleKey = 0xA5;
consteval std::array<uint8_t, kMagicSize> Scramble(const char (&text)[kMagicSize + 1]) {
  std::array<uint8_t, kMagicSize> out{};
  for (size_t i = 0; i < kMagicSize; ++i) out[i] = static_cast<uint8_t>(text[i] ^ kScrambleKey);
  return out;
}
constexpr auto kScrambledMagic = Scramble("D4CC6D9D-3ED9-4B26-8192-DC9A8C5160FA");

std::array<char, kMagicSize> Magic() {
  // A volatile key keeps the compiler from folding the plain text back in.
  static volatile uint8_t key = kScrambleKey;
  std::array<char, kMagicSize> magic{};
  const uint8_t k = key;
  for (size_t i = 0; i < kMagicSize; ++i) magic[i] = static_cast<char>(kScrambledMagic[i] ^ k);
  return magic;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Sequential reads over a byte range of the file, through a small window.
class Cursor {
 public:
  Cursor(int file, uint64_t pos, uint64_t end) : file_(file), pos_(pos), end_(end) {}
  uint64_t Position() const { return pos_; }
  bool Take(void* out, uint64_t count) {
    if (count > end_ - pos_) return false;
    auto* dst = static_cast<uint8_t*>(out);
    while (count > 0) {
      if (pos_ < windowStart_ || pos_ >= windowStart_ + windowLength_) {
        if (!Fill()) return false;
      }
      const uint64_t inWindow = windowStart_ + windowLength_ - pos_;
      const uint64_t n = std::min(count, inWindow);
      std::memcpy(dst, window_.data() + (pos_ - windowStart_), n);
      dst += n;
      pos_ += n;
      count -= n;
    }
    return true;
  }
  bool TakeU32(uint32_t& value) {
    uint8_t bytes[4];
    if (!Take(bytes, 4)) return false;
    value = LoadU32(bytes);
    return true;
  }

 private:
  bool Fill() {
    const uint64_t want = std::min<uint64_t>(window_.size(), end_ - pos_);
    ssize_t got;
    do {
      got = pread(file_, window_.data(), want, static_cast<off_t>(pos_));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    windowStart_ = pos_;
    windowLength_ = static_cast<uint64_t>(got);
    return true;
  }

  int file_;
  uint64_t pos_, end_;
  std::array<uint8_t, 65536> window_{};
  uint64_t windowStart_ = 0, windowLength_ = 0;
};

// Copies a stored name into a fixed field: cut at its first NUL and always
// ended, also when the stored bytes carry none.
void CopyName(char (&field)[kMaxNameBytes], const uint8_t* bytes, uint32_t length) {
  size_t n = 0;
  while (n < length && n < kMaxNameBytes - 1 && bytes[n] != 0) ++n;
  std::memcpy(field, bytes, n);
  std::memset(field + n, 0, kMaxNameBytes - n);
}

}  // namespace

BundleReader::BundleReader() : BundleReader(std::string("/proc/self/exe")) {}

BundleReader::BundleReader(std::string path) : path_(std::move(path)) { Open(); }

BundleReader::~BundleReader() { Close(); }

void BundleReader::Close() {
  if (file_ >= 0) ::close(file_);
  file_ = -1;
}

uint64_t BundleReader::ReadUpTo(uint64_t offset, void* out, uint64_t count) const {
  auto* dst = static_cast<uint8_t*>(out);
  uint64_t done = 0;
  while (done < count && file_ >= 0) {
    const uint64_t chunk = std::min<uint64_t>(count - done, 1u << 30);
    const ssize_t got = pread(file_, dst + done, chunk, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  return done;
}

bool BundleReader::ReadAt(uint64_t offset, void* out, uint64_t count) const {
  return ReadUpTo(offset, out, count) == count;
}

bool BundleReader::Open() {
  Close();
  entries_.clear();
  itemOffsets_.clear();
  dataOffset_ = 0;
  bundleOffset_ = 0;

  uint64_t fileSize = 0;
  file_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (file_ >= 0) {
    struct stat info {};
    if (fstat(file_, &info) == 0 && S_ISREG(info.st_mode)) fileSize = static_cast<uint64_t>(info.st_size);
  }

  const auto magic = Magic();
  // The stored offset in the last four bytes, the magic there compared
  // without regard to case.
  uint32_t stored = 0;
  std::array<char, kMagicSize + 1> atStored{};
  uint8_t tail[4];
  if (fileSize >= 4 && ReadAt(fileSize - 4, tail, 4)) {
    stored = LoadU32(tail);
    ReadUpTo(stored, atStored.data(), kMagicSize);
    const bool magicThere = uint64_t{stored} + kMagicSize <= fileSize &&
                            std::equal(magic.begin(), magic.end(), atStored.begin(),
                                       [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
    if (magicThere) {
      if (ReadDirectory(fileSize, stored)) return true;
      MessageBoxA(nullptr, "Data directory damaged!", "Error", MB_OK);
      return false;
    }
  }

  // Otherwise search the start of the file, pass by pass; the passes do not
  // overlap. A match counts only when a sound directory follows it.
  std::vector<char> pass(kSearchPassBytes);
  for (uint64_t p = 0; p < kSearchPasses; ++p) {
    const uint64_t start = p * kSearchPassBytes;
    const uint64_t got = start < fileSize ? ReadUpTo(start, pass.data(), kSearchPassBytes) : 0;
    if (got < kMagicSize) break;
    const uint64_t last = std::min(kSearchLastOffset, got - kMagicSize);
    for (uint64_t i = 0; i <= last; ++i) {
      if (std::memcmp(pass.data() + i, magic.data(), kMagicSize) == 0 && ReadDirectory(fileSize, start + i))
        return true;
    }
  }

  MessageBoxA(nullptr, "Data header not found!", atStored.data(), MB_OK);
  return false;
}

bool BundleReader::ReadDirectory(uint64_t fileSize, uint64_t bundleOffset) {
  entries_.clear();
  itemOffsets_.clear();
  if (bundleOffset > UINT32_MAX || bundleOffset + kMagicSize > fileSize) return false;

  Cursor cursor(file_, bundleOffset + kMagicSize, fileSize);
  uint32_t count = 0;
  if (!cursor.TakeU32(count)) return false;
  if (count > kMaxEntries || uint64_t{count} * kMinEntryBytes > fileSize - cursor.Position()) return false;

  std::vector<BundleEntry> entries;
  entries.reserve(count);
  uint8_t bytes[kMaxNameBytes];
  for (uint32_t i = 0; i < count; ++i) {
    BundleEntry entry{};
    uint32_t length = 0;
    if (!cursor.TakeU32(length) || length > kMaxNameBytes || !cursor.Take(bytes, length)) return false;
    CopyName(entry.group, bytes, length);
    if (!cursor.TakeU32(length) || length > kMaxNameBytes || !cursor.Take(bytes, length)) return false;
    CopyName(entry.name, bytes, length);
    if (!cursor.TakeU32(entry.size)) return false;
    entries.push_back(entry);
  }
  uint32_t dataOffset = 0;
  if (!cursor.TakeU32(dataOffset)) return false;
  // The data area follows the directory, and every item lies before the four
  // bytes that close the file.
  if (bundleOffset + dataOffset < cursor.Position()) return false;
  const uint64_t dataEnd = fileSize - 4;
  std::vector<uint64_t> offsets;
  offsets.reserve(count);
  uint64_t at = bundleOffset + dataOffset;
  if (at > dataEnd) return false;
  for (const BundleEntry& entry : entries) {
    offsets.push_back(at);
    at += entry.size;
    if (at > dataEnd) return false;
  }

  entries_ = std::move(entries);
  itemOffsets_ = std::move(offsets);
  dataOffset_ = dataOffset;
  bundleOffset_ = static_cast<uint32_t>(bundleOffset);
  return true;
}

const BundleEntry* BundleReader::Find(const char* name, const char* group, uint64_t* offset) const {
  if (name == nullptr) return nullptr;
  if (group == nullptr) group = "APPDATA";
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (EqualNoCase(entries_[i].name, name) && EqualNoCase(entries_[i].group, group)) {
      *offset = itemOffsets_[i];
      return &entries_[i];
    }
  }
  return nullptr;
}

bool BundleReader::Locate(const char* name, const char* group, uint64_t& offset, uint32_t& size) const {
  const BundleEntry* entry = Find(name, group, &offset);
  if (entry == nullptr) return false;
  size = entry->size;
  return true;
}

bool BundleReader::ReadItem(const char* name, void* buffer, int size, const char* group) {
  uint64_t offset = 0;
  const BundleEntry* entry = Find(name, group, &offset);
  if (entry == nullptr) return false;

  if (buffer != nullptr) {
    // Only the item's own bytes; what the caller asked for beyond them is zero.
    const uint64_t want = size > 0 ? static_cast<uint64_t>(size) : 0;
    const uint64_t n = std::min<uint64_t>(want, entry->size);
    const uint64_t got = ReadUpTo(offset, buffer, n);
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, want - got);
    return got == n;
  }

  buffer_.reset();
  size_ = 0;
  std::unique_ptr<uint8_t[]> own(new (std::nothrow) uint8_t[uint64_t{entry->size} + 1]);
  if (!own) return false;
  if (!ReadAt(offset, own.get(), entry->size)) return false;
  own[entry->size] = 0;
  buffer_ = std::move(own);
  size_ = entry->size;
  return true;
}

uint8_t* BundleReader::GetBuffer() { return buffer_.get(); }

uint32_t BundleReader::GetSize() { return size_; }
