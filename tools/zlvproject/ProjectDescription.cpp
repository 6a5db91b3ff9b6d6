#include "ProjectDescription.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>

#include <unistd.h>

#include "ChannelType.h"
#include "win32_ext.h"
#include "windows.h"

namespace zlvproject {

namespace {

// Longest texts the loader takes, terminating NUL included (it skips longer ones).
constexpr size_t kStartGroupMax = 399;
constexpr size_t kTypeModuleNameMax = 499;
constexpr size_t kExtraFileNameMax = 399;
constexpr size_t kExtraModuleNameMax = 499;

struct Line {
  int number;
  std::vector<std::string> tokens;
  size_t next = 1;

  [[noreturn]] void Fail(const std::string& what) const {
    throw WriteError("line " + std::to_string(number) + ": " + what);
  }
  bool More() const { return next < tokens.size(); }
  const std::string& Take(const char* what) {
    if (!More()) Fail(std::string("missing ") + what);
    return tokens[next++];
  }
  void End() const {
    if (More()) Fail("unexpected '" + tokens[next] + "'");
  }
};

std::vector<std::string> Tokens(const std::string& text, int number) {
  std::vector<std::string> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size() || text[i] == '#') break;
    std::string token;
    if (text[i] == '"') {
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos) throw WriteError("line " + std::to_string(number) + ": unterminated quote");
      token = text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) token += text[i++];
    }
    tokens.push_back(token);
  }
  return tokens;
}

int32_t Number(Line& line, const std::string& text) {
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<uint32_t>::max())
    line.Fail("not a 32-bit number: '" + text + "'");
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::string PathIn(const std::string& base, const std::string& path) {
  if (path.empty() || path[0] == '/' || base.empty()) return path;
  return base + "/" + path;
}

std::vector<uint8_t> ReadFor(Line& line, const std::string& path) {
  try {
    return ReadWholeFile(path);
  } catch (const WriteError& error) {
    line.Fail(error.what());
  }
}

int32_t Checksum(Line& line, const std::string& text, const std::string& base) {
  if (!text.empty() && text[0] == '@') return ModuleChecksum(ReadFor(line, PathIn(base, text.substr(1))));
  return Number(line, text);
}

void CheckText(Line& line, const std::string& text, size_t max, const char* what) {
  if (text.size() > max) line.Fail(std::string(what) + " longer than " + std::to_string(max) + " characters");
  if (text.find('\0') != std::string::npos) line.Fail(std::string(what) + " holds a NUL");
}

// The loader writes a carried module under this name into its folder: a bare
// file name only.
void CheckModuleName(Line& line, const std::string& name, size_t max) {
  CheckText(line, name, max, "module name");
  if (name.empty() || name == "." || name == ".." || name.find_first_of("\\/:") != std::string::npos)
    line.Fail("a carried module's name is a plain file name: '" + name + "'");
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The type record that a module's GetType returns.
ChannelType ModuleType(Line& line, const std::string& path) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    if (cwd) absolute = std::string(cwd) + "/" + absolute;
    std::free(cwd);
  }
  HMODULE module = LoadLibraryA(win32::ToWindowsPath(absolute).c_str());
  if (!module) line.Fail("cannot load module " + path);
  auto getType = reinterpret_cast<GetTypeFunc>(reinterpret_cast<void (*)()>(GetProcAddress(module, "GetType")));
  const ChannelType* record = getType ? getType() : nullptr;
  ChannelType type;
  if (record) type = *record;
  FreeLibrary(module);
  if (!record) line.Fail("module without a GetType record: " + path);
  return type;
}

TypeId IdOf(const GUID& guid) {
  TypeId id{};
  for (int i = 0; i < 4; ++i) id[i] = static_cast<uint8_t>(guid.Data1 >> (8 * i));
  for (int i = 0; i < 2; ++i) id[4 + i] = static_cast<uint8_t>(guid.Data2 >> (8 * i));
  for (int i = 0; i < 2; ++i) id[6 + i] = static_cast<uint8_t>(guid.Data3 >> (8 * i));
  for (int i = 0; i < 8; ++i) id[8 + i] = guid.Data4[i];
  return id;
}

}  // namespace

Project ParseDescription(const std::string& text, const std::string& base) {
  Project project;
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    Line line{number, Tokens(raw, number)};
    if (line.tokens.empty()) continue;
    const std::string& keyword = line.tokens[0];

    if (keyword == "header") {
      project.header = Number(line, line.Take("value"));
    } else if (keyword == "start-group") {
      const std::string& name = line.Take("group file name");
      CheckText(line, name, kStartGroupMax - 1, "start group name");
      project.startGroup = name;
    } else if (keyword == "engine") {
      const std::string& value = line.Take("engine version");
      if (value == "none")
        project.engineVersion.reset();
      else
        project.engineVersion = Number(line, value);
    } else if (keyword == "no-type-list") {
      project.types.reset();
    } else if (keyword == "no-module-list") {
      project.extraModules.reset();
    } else if (keyword == "type-empty" || keyword == "type" || keyword == "type-module") {
      if (!project.types) line.Fail("the type list was left out");
      TypeEntry entry;
      if (keyword == "type-empty") {
        entry.empty = true;
      } else if (keyword == "type") {
        const std::string& id = line.Take("type id");
        const auto parsed = ParseTypeId(id);
        if (!parsed) line.Fail("not a type id: '" + id + "'");
        entry.type = *parsed;
        for (int i = 0; i < 3; ++i) entry.version[i] = Number(line, line.Take("version number"));
        entry.checksum = Checksum(line, line.Take("checksum"), base);
        if (line.More()) {
          if (line.Take("carry") != "carry") line.Fail("expected 'carry'");
          CarriedModule module;
          module.name = line.Take("module name");
          CheckModuleName(line, module.name, kTypeModuleNameMax - 1);
          module.bytes = ReadFor(line, PathIn(base, line.Take("module file")));
          entry.module = std::move(module);
        }
      } else {
        const std::string path = PathIn(base, line.Take("module file"));
        const ChannelType type = ModuleType(line, path);
        entry.type = IdOf(type.typeGuid);
        entry.version = {type.version, type.interfaceVersion, type.subVersion};
        std::vector<uint8_t> bytes = ReadFor(line, path);
        entry.checksum = ModuleChecksum(bytes);
        if (line.More()) {
          if (line.Take("carry") != "carry") line.Fail("expected 'carry'");
          CarriedModule module;
          module.name = line.More() ? line.Take("module name") : BaseName(path);
          CheckModuleName(line, module.name, kTypeModuleNameMax - 1);
          module.bytes = std::move(bytes);
          entry.module = std::move(module);
        }
      }
      line.End();
      project.types->push_back(std::move(entry));
      continue;
    } else if (keyword == "module-empty" || keyword == "module") {
      if (!project.extraModules) line.Fail("the module list was left out");
      ExtraModuleEntry entry;
      entry.empty = keyword == "module-empty";
      while (!entry.empty && line.More()) {
        const std::string& field = line.Take("field");
        if (field == "name") {
          entry.fileName = line.Take("file name");
          CheckText(line, *entry.fileName, kExtraFileNameMax - 1, "module file name");
        } else if (field == "crc") {
          entry.checksum = Checksum(line, line.Take("checksum"), base);
        } else if (field == "carry") {
          CarriedModule module;
          module.name = line.Take("module name");
          CheckModuleName(line, module.name, kExtraModuleNameMax - 1);
          module.bytes = ReadFor(line, PathIn(base, line.Take("module file")));
          entry.module = std::move(module);
        } else {
          line.Fail("unknown module field '" + field + "'");
        }
      }
      line.End();
      project.extraModules->push_back(std::move(entry));
      continue;
    } else {
      line.Fail("unknown item '" + keyword + "'");
    }
    line.End();
  }
  return project;
}

Project ReadDescription(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  const size_t slash = path.find_last_of('/');
  return ParseDescription(std::string(bytes.begin(), bytes.end()),
                          slash == std::string::npos ? std::string() : path.substr(0, slash));
}

}  // namespace zlvproject
