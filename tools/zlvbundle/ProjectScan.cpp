#include "ProjectScan.h"

#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "BundleWriter.h"

namespace fs = std::filesystem;

namespace zlvbundle {
namespace {

// Modules that every published program carries packed already.
const char* const kCoreModules[] = {"FileSaver.dll",
                                    "Directory.dll",
                                    "FileLoader.dll",
                                    "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll",
                                    "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll",
                                    "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll",
                                    "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll"};

// The zlib translator's id as stored: GUID 1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.
const uint8_t kZlibTranslatorId[16] = {0xA1, 0x8E, 0xCF, 0x1A, 0xEE, 0x8E, 0x78, 0xC7,
                                       0x77, 0x45, 0xD2, 0xC5, 0xA1, 0x96, 0xBB, 0x7A};

// Larger unpacked files are not what a project file or group file holds.
constexpr uint32_t kMaxUnwrapped = 256u << 20;

using Guid = std::array<uint8_t, 16>;

std::string GuidText(const Guid& g) {
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2],
                g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

// Reads chunks (tag, u32 size, data) in order over bytes it never reads past.
class Chunks {
 public:
  explicit Chunks(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

  // The next chunk's data when its tag is `tag`; the position moves past it.
  std::optional<std::string_view> Take(const char* tag) {
    if (!IsNext(tag) || bytes_.size() - at_ < 8) return std::nullopt;
    const uint32_t size = U32At(at_ + 4);
    if (size > bytes_.size() - at_ - 8) return std::nullopt;
    const std::string_view data(reinterpret_cast<const char*>(bytes_.data()) + at_ + 8, size);
    at_ += 8 + size;
    return data;
  }
  // A tag without size and data.
  bool TakeBare(const char* tag) {
    if (!IsNext(tag)) return false;
    at_ += 4;
    return true;
  }
  // A chunk written without its tag: size and data.
  std::optional<std::string_view> TakeUntagged() {
    if (bytes_.size() - at_ < 4) return std::nullopt;
    const uint32_t size = U32At(at_);
    if (size > bytes_.size() - at_ - 4) return std::nullopt;
    const std::string_view data(reinterpret_cast<const char*>(bytes_.data()) + at_ + 4, size);
    at_ += 4 + size;
    return data;
  }
  std::optional<uint32_t> TakeU32(const char* tag) {
    const auto data = Take(tag);
    if (!data || data->size() != 4) return std::nullopt;
    return static_cast<uint32_t>(static_cast<uint8_t>((*data)[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>((*data)[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>((*data)[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>((*data)[3])) << 24;
  }

 private:
  bool IsNext(const char* tag) const {
    return bytes_.size() - at_ >= 4 && std::memcmp(bytes_.data() + at_, tag, 4) == 0;
  }
  uint32_t U32At(size_t at) const {
    return static_cast<uint32_t>(bytes_[at]) | static_cast<uint32_t>(bytes_[at + 1]) << 8 |
           static_cast<uint32_t>(bytes_[at + 2]) << 16 | static_cast<uint32_t>(bytes_[at + 3]) << 24;
  }

  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

std::string Text(std::string_view data) { return std::string(data.substr(0, data.find('\0'))); }

// The type entries of a project file: the ids whose module it does not carry.
struct ProjectFile {
  std::string startGroup;
  std::vector<Guid> types;
};

ProjectFile ReadProjectFile(const std::string& path) {
  const std::vector<uint8_t> bytes = Unwrapped(ReadWholeFile(path));
  Chunks chunks(bytes);
  if (!chunks.Take("ZSPT")) throw WriteError(path + " is not a project file (no ZSPT header)");
  ProjectFile project;
  if (const auto group = chunks.Take("ZSGR"); group && group->size() < 400) project.startGroup = Text(*group);
  chunks.Take("ZTSV");
  const auto count = chunks.TakeU32("ZDDC");
  if (!count) return project;
  for (uint32_t i = 0; i < *count; ++i) {
    if (chunks.TakeBare("ZFDB")) continue;
    const auto id = chunks.Take("ZNDB");
    if (!id) break;  // the engine passes such an entry over without reading on
    if (id->size() != 16 || !chunks.TakeUntagged() || !chunks.TakeUntagged())
      throw WriteError(path + ": a type entry is cut short");
    Guid guid;
    std::memcpy(guid.data(), id->data(), 16);
    if (chunks.Take("ZCAN")) {
      // The project carries this module itself.
      if (!chunks.Take("ZCAS") || !chunks.Take("ZCAF")) throw WriteError(path + ": a carried module is cut short");
      continue;
    }
    project.types.push_back(guid);
  }
  return project;
}

// Type id -> module file name, from the registry file that the engine writes
// into the install folder; missing or unreadable: empty.
std::map<Guid, std::string> ReadChannelList(const fs::path& install) {
  std::map<Guid, std::string> modules;
  std::error_code error;
  if (!fs::is_regular_file(install / "channel.lst", error)) return modules;
  const std::vector<uint8_t> bytes = ReadWholeFile((install / "channel.lst").string());
  Chunks chunks(bytes);
  const auto count = chunks.TakeU32("CLCC");
  for (uint32_t i = 0; count && i < *count; ++i) {
    const auto index = chunks.Take("CHIX");
    const auto type = chunks.Take("CHTY");
    const auto file = chunks.Take("CHFN");
    if (!index || !type || type->size() != 128 || !file || !chunks.Take("CHDI")) break;
    Guid guid;
    std::memcpy(guid.data(), type->data() + 80, 16);
    std::string name = Text(*file);
    if (const size_t slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
    modules[guid] = name;
  }
  return modules;
}

bool IsCoreModule(const std::string& name) {
  for (const char* core : kCoreModules)
    if (strcasecmp(core, name.c_str()) == 0) return true;
  return false;
}

std::optional<fs::path> FindCaseless(const fs::path& folder, const std::string& name) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (strcasecmp(it->path().filename().c_str(), name.c_str()) == 0) return it->path();
  return std::nullopt;
}

// The texts of a group file that name files of the project: every
// NUL-terminated run of printable characters, read as a path relative to the
// group's folder in either slash form.
std::vector<std::string> NamedPaths(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> texts;
  std::string run;
  for (const uint8_t byte : bytes) {
    if (byte == 0) {
      if (!run.empty() && run.size() < 260) texts.push_back(run);
      run.clear();
    } else if (byte >= 0x20 && byte < 0x7F) {
      run += static_cast<char>(byte);
    } else {
      run.clear();
    }
  }
  return texts;
}

bool Inside(const fs::path& folder, const fs::path& file) {
  const auto [end, at] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
  return end == folder.end() && at != file.end();
}

std::string ItemName(const fs::path& relative) {
  std::string name = "\\" + relative.generic_string();
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

}  // namespace

std::vector<uint8_t> Unwrapped(const std::vector<uint8_t>& data) {
  Chunks chunks(data);
  const auto header = chunks.Take("NRKF");
  if (!header) return data;
  if (header->size() != 16 || std::memcmp(header->data(), kZlibTranslatorId, 16) != 0)
    throw WriteError("a file is wrapped by a translator other than zlib");
  const auto size = chunks.TakeU32("ZIOS");
  const auto packedSize = chunks.TakeU32("ZINS");
  const auto packed = chunks.Take("ZICB");
  if (!size || !packedSize || !packed || packed->size() != *packedSize)
    throw WriteError("a wrapped file is cut short");
  if (*size > kMaxUnwrapped) throw WriteError("a wrapped file is too large to read");
  std::vector<uint8_t> out(*size);
  uLongf outSize = *size;
  if (uncompress(out.data(), &outSize, reinterpret_cast<const Bytef*>(packed->data()), *packedSize) != Z_OK ||
      outSize != *size)
    throw WriteError("a wrapped file does not unpack");
  return out;
}

ProjectNeeds ScanProject(const std::string& installFolder, const std::string& projectFile) {
  std::error_code error;
  const fs::path install = fs::absolute(installFolder);
  const fs::path project = fs::weakly_canonical(fs::absolute(projectFile), error);
  const fs::path projectFolder = project.parent_path();
  ProjectNeeds needs;

  const ProjectFile file = ReadProjectFile(projectFile);
  const std::map<Guid, std::string> listed = ReadChannelList(install);
  std::set<std::string> modules;
  for (const Guid& type : file.types) {
    const auto entry = listed.find(type);
    const std::string name = entry != listed.end() ? entry->second : GuidText(type) + ".dll";
    if (IsCoreModule(name)) continue;
    const auto path = FindCaseless(install / "channels", name);
    if (!path)
      throw WriteError("no module for the channel type {" + GuidText(type) + "} of " + projectFile + " in " +
                       (install / "channels").string());
    if (modules.insert(path->filename().string()).second)
      needs.channels.push_back({path->string(), "\\Channels\\" + path->filename().string()});
  }
  // A module may need others of the channels folder to load (the bases that it
  // derives from): the names of such files in its bytes bring them along.
  for (size_t i = 0; i < needs.channels.size(); ++i) {
    for (const std::string& text : NamedPaths(ReadWholeFile(needs.channels[i].path))) {
      if (text.find('/') != std::string::npos || IsCoreModule(text) || text.size() < 5 ||
          strcasecmp(text.c_str() + text.size() - 4, ".dll") != 0)
        continue;
      const auto path = FindCaseless(install / "channels", text);
      if (path && modules.insert(path->filename().string()).second)
        needs.channels.push_back({path->string(), "\\Channels\\" + path->filename().string()});
    }
  }

  if (file.startGroup.empty()) {
    needs.warnings.push_back(projectFile + " names no start group");
    return needs;
  }
  // The start group, then every file a carried group names, each once.
  std::set<fs::path> seen{project};
  std::vector<fs::path> pending;
  auto take = [&](const fs::path& candidate) {
    const fs::path path = fs::weakly_canonical(candidate, error);
    if (error || !fs::is_regular_file(path, error) || !Inside(projectFolder, path) || !seen.insert(path).second)
      return false;
    needs.data.push_back({path.string(), ItemName(path.lexically_relative(projectFolder))});
    pending.push_back(path);
    return true;
  };
  std::string startGroup = file.startGroup;
  for (char& c : startGroup)
    if (c == '\\') c = '/';
  if (!take(projectFolder / startGroup))
    throw WriteError("the start group " + file.startGroup + " of " + projectFile + " is not a file in " +
                     projectFolder.string());
  while (!pending.empty()) {
    const fs::path path = pending.back();
    pending.pop_back();
    std::vector<uint8_t> bytes;
    try {
      bytes = Unwrapped(ReadWholeFile(path.string()));
    } catch (const WriteError& e) {
      needs.warnings.push_back(path.string() + ": " + e.what());
      continue;
    }
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "NVKG", 4) != 0) continue;  // a data file, not a group
    for (std::string text : NamedPaths(bytes)) {
      for (char& c : text)
        if (c == '\\') c = '/';
      if (text.empty() || text.front() == '/' || text.find(':') != std::string::npos) continue;
      take(path.parent_path() / text);
    }
  }
  return needs;
}

}  // namespace zlvbundle
