#include "BundleWriter.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace zlvbundle {
namespace {

constexpr size_t kMaxNameBytes = 260;  // with the NUL

void PutU32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutTag(std::vector<uint8_t>& out, const char* tag, uint32_t size) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(tag[i]));
  PutU32(out, size);
}

uint32_t CheckedU32(uint64_t value, const char* what) {
  if (value > UINT32_MAX) throw WriteError(std::string(what) + " exceeds 4 GB");
  return static_cast<uint32_t>(value);
}

int packLevel = Z_BEST_COMPRESSION;

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), packLevel) != Z_OK)
    throw WriteError("zlib could not pack an item");
  out.resize(size);
  return out;
}

// A GUID in text form, stored as Windows stores it: the first three fields
// little-endian, the last eight bytes as written.
std::vector<uint8_t> GuidBytes(const char* text) {
  unsigned a, b, c, d[8];
  if (std::sscanf(text, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4],
                  &d[5], &d[6], &d[7]) != 11)
    throw WriteError("bad GUID text");
  std::vector<uint8_t> out;
  PutU32(out, a);
  out.push_back(static_cast<uint8_t>(b));
  out.push_back(static_cast<uint8_t>(b >> 8));
  out.push_back(static_cast<uint8_t>(c));
  out.push_back(static_cast<uint8_t>(c >> 8));
  for (unsigned byte : d) out.push_back(static_cast<uint8_t>(byte));
  return out;
}

void PutName(std::vector<uint8_t>& out, const std::string& name) {
  if (name.find('\0') != std::string::npos) throw WriteError("a name holds a NUL: " + name);
  if (name.size() + 1 > kMaxNameBytes) throw WriteError("name longer than 259 characters: " + name);
  PutU32(out, static_cast<uint32_t>(name.size() + 1));
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
}

template <class T>
bool ReadAt(const std::vector<uint8_t>& bytes, uint64_t offset, T& value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

// The file offset of a virtual address inside one of the loaded segments.
bool FileOffset(const std::vector<uint8_t>& program, const Elf64_Ehdr& header, uint64_t address, uint64_t& offset) {
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!ReadAt(program, header.e_phoff + uint64_t{i} * header.e_phentsize, segment)) return false;
    if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz) {
      offset = segment.p_offset + (address - segment.p_vaddr);
      return true;
    }
  }
  return false;
}

}  // namespace

void ConfineLibrarySearch(std::vector<uint8_t>& program) {
  Elf64_Ehdr header{};
  if (!ReadAt(program, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
      header.e_phentsize < sizeof(Elf64_Phdr))
    return;
  uint64_t dynamicAt = 0, dynamicSize = 0;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    if (!ReadAt(program, header.e_phoff + uint64_t{i} * header.e_phentsize, segment))
      throw WriteError("the publisher program is a damaged ELF file");
    if (segment.p_type == PT_DYNAMIC) {
      dynamicAt = segment.p_offset;
      dynamicSize = segment.p_filesz;
    }
  }
  uint64_t strings = 0;
  std::vector<uint64_t> searchEntries;  // file offsets of DT_RUNPATH and DT_RPATH entries
  for (uint64_t at = dynamicAt; dynamicSize > 0 && at + sizeof(Elf64_Dyn) <= dynamicAt + dynamicSize;
       at += sizeof(Elf64_Dyn)) {
    Elf64_Dyn entry{};
    if (!ReadAt(program, at, entry)) throw WriteError("the publisher program is a damaged ELF file");
    if (entry.d_tag == DT_NULL) break;
    if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
    if (entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH) searchEntries.push_back(at);
  }
  if (searchEntries.empty()) return;
  uint64_t stringsAt = 0;
  if (!FileOffset(program, header, strings, stringsAt)) throw WriteError("the publisher program is a damaged ELF file");
  for (const uint64_t at : searchEntries) {
    Elf64_Dyn entry{};
    ReadAt(program, at, entry);
    const uint64_t start = stringsAt + entry.d_un.d_val;
    if (start >= program.size()) throw WriteError("the publisher program is a damaged ELF file");
    const auto* text = reinterpret_cast<const char*>(program.data() + start);
    const size_t length = strnlen(text, program.size() - start);
    if (length == program.size() - start) throw WriteError("the publisher program is a damaged ELF file");
    // The longest tail of absolute, literal folders; the search path is
    // pointed at it, so no byte of the string table changes.
    const std::string path(text, length);
    size_t tail = path.size();
    for (size_t end = path.size();;) {
      const size_t begin = end == 0 ? std::string::npos : path.rfind(':', end - 1);
      const size_t first = begin == std::string::npos ? 0 : begin + 1;
      const std::string folder = path.substr(first, end - first);
      if (folder.empty() || folder[0] != '/' || folder.find('$') != std::string::npos) break;
      tail = first;
      if (begin == std::string::npos) break;
      end = begin;
    }
    if (tail == 0) continue;
    if (tail == path.size())
      throw WriteError("the publisher program looks for its libraries only relative to itself (" + path + ")");
    entry.d_un.d_val += tail;
    std::memcpy(program.data() + at, &entry, sizeof entry);
  }
}

std::vector<uint8_t> U32Item(uint32_t value) {
  std::vector<uint8_t> out;
  PutU32(out, value);
  return out;
}

std::vector<uint8_t> FlagItem(uint8_t value) { return {value}; }

std::vector<uint8_t> TextItem(const std::string& text) {
  std::vector<uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

void SetPackLevel(int level) { packLevel = level; }

std::vector<uint8_t> PackedItem(const std::vector<uint8_t>& data) {
  const uint32_t size = CheckedU32(data.size(), "an item");
  std::vector<uint8_t> out = Deflate(data);
  PutU32(out, size);
  return out;
}

std::vector<uint8_t> WrappedItem(const std::vector<uint8_t>& data) {
  const uint32_t size = CheckedU32(data.size(), "an item");
  const std::vector<uint8_t> packed = Deflate(data);
  std::vector<uint8_t> out;
  PutTag(out, "NRKF", 16);
  const std::vector<uint8_t> id = GuidBytes(kZlibTranslator);
  out.insert(out.end(), id.begin(), id.end());
  PutTag(out, "ZIOS", 4);
  PutU32(out, size);
  PutTag(out, "ZINS", 4);
  PutU32(out, static_cast<uint32_t>(packed.size()));
  PutTag(out, "ZICB", static_cast<uint32_t>(packed.size()));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<uint8_t> WrappedFileItem(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > kMaxUnwrappedSize) {
    const uint64_t mib = (static_cast<uint64_t>(info.st_size) + (uint64_t{1} << 20) - 1) >> 20;
    throw WriteError(path + " (" + std::to_string(mib) + " MiB) is larger than the " +
                     std::to_string(kMaxUnwrappedSize >> 20) +
                     " MiB that a published program unwraps of a plug-in or module: the program would run without it");
  }
  return WrappedItem(ReadWholeFile(path));
}

std::vector<uint8_t> BuildBundle(const std::vector<Item>& items, uint32_t bundleOffset) {
  std::vector<uint8_t> out(kMagic, kMagic + 36);
  PutU32(out, CheckedU32(items.size(), "the item count"));
  for (const Item& item : items) {
    PutName(out, item.group);
    PutName(out, item.name);
    PutU32(out, CheckedU32(item.bytes.size(), "an item"));
  }
  PutU32(out, CheckedU32(out.size() + 4, "the directory"));
  for (const Item& item : items) out.insert(out.end(), item.bytes.begin(), item.bytes.end());
  PutU32(out, bundleOffset);
  return out;
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  auto failure = [&path](int error) { return WriteError("cannot read " + path + ": " + std::strerror(error)); };
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw failure(errno);
  std::vector<uint8_t> bytes;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    close(fd);
    throw failure(error);
  }
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;  // the file shrank while it was read
      close(fd);
      throw failure(error);
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return bytes;
}

void WritePublished(const std::string& publisherPath, const std::string& outputPath,
                    const std::vector<Item>& items) {
  std::vector<uint8_t> publisher = ReadWholeFile(publisherPath);
  ConfineLibrarySearch(publisher);
  const std::vector<uint8_t> bundle =
      BuildBundle(items, CheckedU32(publisher.size(), "the publisher program"));
  {
    std::ofstream out(outputPath, std::ios::binary | std::ios::trunc);
    if (!out) throw WriteError("cannot write " + outputPath);
    out.write(reinterpret_cast<const char*>(publisher.data()), static_cast<std::streamsize>(publisher.size()));
    out.write(reinterpret_cast<const char*>(bundle.data()), static_cast<std::streamsize>(bundle.size()));
    if (!out.flush()) throw WriteError("cannot write " + outputPath);
  }
  struct stat info {};
  if (stat(publisherPath.c_str(), &info) == 0) chmod(outputPath.c_str(), info.st_mode & 07777);
}

Item ParseItem(const std::string& description) {
  const size_t formEnd = description.find(':');
  const size_t groupEnd = formEnd == std::string::npos ? formEnd : description.find(':', formEnd + 1);
  const size_t nameEnd = groupEnd == std::string::npos ? groupEnd : description.find('=', groupEnd + 1);
  if (nameEnd == std::string::npos) throw WriteError("item must read FORM:GROUP:NAME=VALUE: " + description);
  const std::string form = description.substr(0, formEnd);
  Item item;
  item.group = description.substr(formEnd + 1, groupEnd - formEnd - 1);
  item.name = description.substr(groupEnd + 1, nameEnd - groupEnd - 1);
  const std::string value = description.substr(nameEnd + 1);
  if (item.group.empty() || item.name.empty()) throw WriteError("empty group or name: " + description);

  auto number = [&](uint64_t max) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(value.c_str(), &end, 0);
    if (value.empty() || *end != '\0' || errno != 0 || n > max) throw WriteError("bad number: " + description);
    return n;
  };
  if (form == "u32") {
    item.bytes = U32Item(static_cast<uint32_t>(number(UINT32_MAX)));
  } else if (form == "flag") {
    item.bytes = FlagItem(static_cast<uint8_t>(number(255)));
  } else if (form == "text") {
    item.bytes = TextItem(value);
  } else if (form == "stored") {
    item.bytes = ReadWholeFile(value);
  } else if (form == "packed") {
    item.bytes = PackedItem(ReadWholeFile(value));
  } else if (form == "wrapped") {
    item.bytes = WrappedFileItem(value);
  } else {
    throw WriteError("unknown item form '" + form + "': " + description);
  }
  return item;
}

}  // namespace zlvbundle
