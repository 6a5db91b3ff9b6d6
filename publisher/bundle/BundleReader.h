// The reader of the bundle appended to the publisher's own file: finds it,
// reads its directory and hands out items by group and name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct BundleEntry {
  char group[260];
  char name[260];
  uint32_t size;
};

class BundleReader {
 public:
  // Opens the program's own file (/proc/self/exe).
  BundleReader();
  // Opens the given file (POSIX path); tools and tests read bundles this way.
  explicit BundleReader(std::string path);
  BundleReader(const BundleReader&) = delete;
  BundleReader& operator=(const BundleReader&) = delete;

  virtual ~BundleReader();
  // Finds the bundle and reads its directory; false leaves the directory empty
  // after the failure has been reported.
  virtual bool Open();
  // group NULL means "APPDATA"; names compare without regard to case. With a
  // buffer: copies up to size bytes of the item, the rest of the buffer
  // zeroed. Without one: the whole item into the reader's own buffer.
  virtual bool ReadItem(const char* name, void* buffer, int size, const char* group = nullptr);
  // The own buffer of the last read without a caller buffer (one spare NUL
  // byte after the item), owned by the reader.
  virtual uint8_t* GetBuffer();
  virtual uint32_t GetSize();

  const std::vector<BundleEntry>& Entries() const { return entries_; }
  uint32_t BundleOffset() const { return bundleOffset_; }
  uint32_t DataOffset() const { return dataOffset_; }
  // Where an item lies in the file, for callers that read it piece by piece;
  // false when there is no such item.
  bool Locate(const char* name, const char* group, uint64_t& offset, uint32_t& size) const;
  // Up to count bytes of the file from offset; answers how many were read.
  uint64_t ReadUpTo(uint64_t offset, void* out, uint64_t count) const;

 private:
  bool ReadDirectory(uint64_t fileSize, uint64_t bundleOffset);
  bool ReadAt(uint64_t offset, void* out, uint64_t count) const;
  const BundleEntry* Find(const char* name, const char* group, uint64_t* offset) const;
  void Close();

  std::string path_;
  int file_ = -1;
  std::vector<BundleEntry> entries_;
  std::vector<uint64_t> itemOffsets_;  // absolute file offset of each item
  uint32_t dataOffset_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  uint32_t size_ = 0;
  uint32_t bundleOffset_ = 0;
};
