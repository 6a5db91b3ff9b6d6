// The baseline of published_start_bench: a plain program that writes the
// items a published program's run mode writes, with zlib's uncompress, to
// files in a new folder, and nothing else.
//
//   published_start_baseline PUBLISHED FOLDER
//
// The items, in the run mode's order: the viewer and the core modules
// (packed: a zlib stream and its unpacked size), the project file (stored),
// the modules that "CHANNELINFO" lists (wrapped: the zlib translator's
// chunks around one zlib stream) and the files that "FILEINFO" lists
// (stored). Folders of item names are made as the run mode makes them,
// matched without regard to case. Ends with 0 once every file is written,
// else with 1 and the cause on stderr.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kMagic[] = "D4CC6D9D-3ED9-4B26-8192-DC9A8C5160FA";
const char* const kPacked[] = {
    "ZelvoViewer.exe",
    "Tessary.dll",
    "channels\\FileSaver.dll",
    "channels\\Directory.dll",
    "channels\\FileLoader.dll",
    "channels\\2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
    "channels\\CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
    "channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
    "channels\\4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll",
};

// Reads four bytes as a little-endian unsigned value, so the bytes 10 01 00 00 give 266.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Folds only the ASCII letters A to Z, so names are matched the way the run mode matches them, and
// other bytes stay as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// group and name are kept lowercased for matching, and data points into the Published object's
// file buffer, so an Item is valid only while that object lives.
struct Item {
  std::string group, name;
  const uint8_t* data;
  uint32_t size;
};

class Published {
 public:
  // Loads the whole file into memory. The last four bytes give the bundle's offset. The 36-byte
  // magic sits at that offset, followed by the entry count, the entries, and the data offset. Any
  // bound that fails makes the read false.
  bool Read(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) return false;
    file_.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    while (got < file_.size()) {
      const ssize_t n = read(fd, file_.data() + got, file_.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != file_.size() || file_.size() < 4) return false;
    const uint64_t bundle = U32(&file_[file_.size() - 4]);
    // at is 64-bit, so a stored offset near the top of the 32-bit range cannot wrap before the
    // bounds check.
    size_t at = bundle + 36;
    if (at + 4 > file_.size() || std::memcmp(&file_[bundle], kMagic, 36) != 0) return false;
    const uint32_t count = U32(&file_[at]);
    at += 4;
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < count; ++i) {
      std::string texts[2];
      for (std::string& text : texts) {
        if (at + 4 > file_.size()) return false;
        const uint32_t length = U32(&file_[at]);
        at += 4;
        // A stored length counts the name's closing NUL, so "APPDATA" is stored with length 8 and
        // 7 characters are kept. A zero length is refused because length - 1 would wrap.
        if (length == 0 || length > file_.size() - at) return false;
        text.assign(reinterpret_cast<const char*>(&file_[at]), length - 1);
        at += length;
      }
      if (at + 4 > file_.size()) return false;
      names.emplace_back(texts[0], texts[1]);
      sizes.push_back(U32(&file_[at]));
      at += 4;
    }
    if (at + 4 > file_.size()) return false;
    // The data offset counts from the bundle, and items follow one another in directory order,
    // each starting where the previous one ended.
    uint64_t data = bundle + U32(&file_[at]);
    for (size_t i = 0; i < names.size(); ++i) {
      // This tests data + size <= file size - 4 in a form that cannot overflow. In a 1000-byte
      // file, an item at 900 may be at most 96 bytes long, so it ends before the closing offset
      // field.
      if (sizes[i] > file_.size() - 4 || data > file_.size() - 4 - sizes[i]) return false;
      items_.push_back({Lower(names[i].first), Lower(names[i].second), &file_[data], sizes[i]});
      data += sizes[i];
    }
    return true;
  }

  // Linear search; when names repeat, the first entry in directory order wins.
  const Item* Find(const std::string& group, const std::string& name) const {
    const std::string g = Lower(group), n = Lower(name);
    for (const Item& item : items_)
      if (item.group == g && item.name == n) return &item;
    return nullptr;
  }

  // The count is the item's first four bytes. A missing item or one shorter than four bytes gives
  // 0, so its loop in Extract does nothing.
  uint32_t Count(const char* group, const char* name) const {
    const Item* item = Find(group, name);
    return item != nullptr && item->size >= 4 ? U32(item->data) : 0;
  }

  // The text ends at the first NUL or at the item's end, whichever comes first, so an item without
  // a NUL is still read within bounds.
  std::string Text(const char* group, const std::string& name) const {
    const Item* item = Find(group, name);
    if (item == nullptr) return {};
    const auto* text = reinterpret_cast<const char*>(item->data);
    return std::string(text, strnlen(text, item->size));
  }

 private:
  Bytes file_;
  std::vector<Item> items_;
};

class Writer {
 public:
  explicit Writer(std::string folder) : folder_(std::move(folder)) {}

  // Leading separators are dropped. Every component before the last becomes a folder; the last is
  // the file's name, in its own case.
  bool Write(const std::string& name, const uint8_t* bytes, size_t size) {
    std::string path = folder_;
    size_t start = 0;
    while (start < name.size() && (name[start] == '\\' || name[start] == '/')) ++start;
    for (size_t i = start; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != '\\' && name[i] != '/') continue;
      const std::string component = name.substr(start, i - start);
      start = i + 1;
      if (i == name.size()) {
        path += "/" + component;
        break;
      }
      // One folder for names that differ in case only, as the run mode has.
      auto [known, added] = folders_.try_emplace(Lower(path + "/" + component), path + "/" + component);
      // mkdir runs only the first time a case-folded folder path is seen. A folder that already
      // exists is accepted, so "channels\\a.dll" and "Channels\\b.dll" both land in the folder
      // first spelled "channels".
      if (added && mkdir(known->second.c_str(), 0755) != 0 && errno != EEXIST) return false;
      path = known->second;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(fd, bytes + done, size - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A short write or a failed close both count as failure, so a partly written file is reported.
    return close(fd) == 0 && done == size;
  }

 private:
  std::string folder_;
  std::map<std::string, std::string> folders_;
};

// uncompress must produce exactly the stated size. A stream that unpacks to more or fewer bytes
// fails, and so does a corrupt one.
bool Inflate(const uint8_t* stream, size_t size, uint32_t unpacked, Bytes& out) {
  out.resize(unpacked);
  uLongf length = unpacked;
  return uncompress(out.data(), &length, stream, static_cast<uLong>(size)) == Z_OK && length == unpacked;
}

// The zlib translator's chunks after "NRKF" and its type: "ZIOS" unpacked
// size, "ZINS" packed size, "ZICB" the stream.
bool Unwrap(const Item& item, Bytes& out) {
  // The chunk scan starts at offset 24. Each chunk is a four-byte tag, a four-byte size, then its
  // body.
  size_t at = 8 + 16;
  uint32_t unpacked = 0;
  while (at + 8 <= item.size) {
    const uint8_t* tag = item.data + at;
    const uint32_t size = U32(tag + 4);
    at += 8;
    if (size > item.size - at) return false;
    // ZIOS has to come before ZICB. If it does not, unpacked stays 0 and any non-empty stream
    // fails in Inflate.
    if (std::memcmp(tag, "ZIOS", 4) == 0 && size >= 4) unpacked = U32(item.data + at);
    if (std::memcmp(tag, "ZICB", 4) == 0) return Inflate(item.data + at, size, unpacked, out);
    at += size;
  }
  // Reached when no ZICB chunk lies within the item.
  return false;
}

// Returns false so that callers can report and fail in one statement.
bool Fail(const std::string& what) {
  std::fprintf(stderr, "published_start_baseline: %s\n", what.c_str());
  return false;
}

bool Extract(const Published& published, Writer& writer) {
  Bytes out;
  for (const char* name : kPacked) {
    // A packed item ends with its unpacked size; the stream is everything before those four bytes.
    // It is written under its kPacked name, so backslashes become folders.
    const Item* item = published.Find("APPDATA", name);
    if (item == nullptr || item->size < 4 || !Inflate(item->data, item->size - 4, U32(item->data + item->size - 4), out) ||
        !writer.Write(name, out.data(), out.size()))
      return Fail(std::string("packed item ") + name);
  }
  const Item* project = published.Find("APPDATA", "ZLVStart.zlv");
  if (project == nullptr || !writer.Write("ZLVStart.zlv", project->data, project->size)) return Fail("ZLVStart.zlv");
  // Two lists in CHANNELINFO, each with its own count and name prefix. For example, ChannelCount 2
  // looks up ChannelItemNameID0 and ChannelItemNameID1.
  for (const char* count : {"ChannelCount", "ChannelDLLCount"}) {
    const std::string prefix = std::strcmp(count, "ChannelCount") == 0 ? "ChannelItemNameID" : "ChannelDLLItemNameID";
    for (uint32_t i = 0, n = published.Count("CHANNELINFO", count); i < n; ++i) {
      const std::string name = published.Text("CHANNELINFO", prefix + std::to_string(i));
      const Item* item = published.Find("APPDATA", name);
      // A listed module missing from APPDATA is skipped, not reported.
      if (item == nullptr) continue;
      // Modules starting with "NRKF" are unwrapped before writing; every other module is written
      // as stored.
      const bool wrapped = item->size >= 4 && std::memcmp(item->data, "NRKF", 4) == 0;
      if (wrapped ? !Unwrap(*item, out) || !writer.Write(name, out.data(), out.size())
                  : !writer.Write(name, item->data, item->size))
        return Fail("module " + name);
    }
  }
  for (uint32_t i = 0, n = published.Count("FILEINFO", "FileCount"); i < n; ++i) {
    const std::string name = published.Text("FILEINFO", "ItemNameID" + std::to_string(i));
    const Item* item = published.Find("APPDATA", name);
    // Listed files missing from APPDATA are skipped; only a failed write ends the run.
    if (item != nullptr && !writer.Write(name, item->data, item->size)) return Fail("file " + name);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count ends with 2, apart from the 0 and 1 of the extraction itself.
  if (argc != 3) {
    std::fprintf(stderr, "usage: published_start_baseline PUBLISHED FOLDER\n");
    return 2;
  }
  Published published;
  if (!published.Read(argv[1])) {
    Fail(std::string("no bundle in ") + argv[1]);
    return 1;
  }
  // The output folder has to be new. An existing folder fails here, so files from an earlier run
  // are never mixed in.
  if (mkdir(argv[2], 0700) != 0) {
    Fail(std::string("cannot make ") + argv[2]);
    return 1;
  }
  Writer writer(argv[2]);
  return Extract(published, writer) ? 0 : 1;
}
