// Writes project files (.zlv): the start group, the engine version the project
// needs, the channel types it uses with the version and checksum of each
// type's module, and the extra modules of the "3rd" folder; modules may be
// carried inside the file. The writer lays out whatever it is given; limits
// that readers apply are checked by the description reader (ProjectDescription.h).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zlvproject {

// A GUID as stored: the first three fields little-endian, then the last
// eight bytes as written.
using TypeId = std::array<uint8_t, 16>;

// The engine version a project file is compared with.
inline constexpr int32_t kEngineVersion = 100005;
// Type id of the zlib translator channel that unwraps "NRKF" data.
inline constexpr char kZlibTranslator[] = "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A";

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A module file carried inside the project, written out under name.
struct CarriedModule {
  std::string name;
  std::vector<uint8_t> bytes;
};

// One entry of the channel-type list; empty: the bare tag "ZFDB".
struct TypeEntry {
  bool empty = false;
  TypeId type{};
  std::array<int32_t, 3> version{1, 25, 1};
  int32_t checksum = 0;
  std::optional<CarriedModule> module;  // "ZCAN", "ZCAS", "ZCAF"
};

// One entry of the extra-module list; empty: the bare tag "ZDFF".
struct ExtraModuleEntry {
  bool empty = false;
  std::optional<std::string> fileName;  // "ZDDF": the module in the "3rd" folder
  std::optional<int32_t> checksum;      // "ZCRC"
  std::optional<CarriedModule> module;  // "ZDLN", "ZDLS", "ZDLF"
};

struct Project {
  int32_t header = 0;                  // "ZSPT"; readers do not use it
  std::optional<std::string> startGroup;  // "ZSGR", relative to the project file's folder
  std::optional<int32_t> engineVersion = kEngineVersion;  // "ZTSV"
  // "ZDDC" and "ZDGC" with their entries; a list that is absent is not written.
  std::optional<std::vector<TypeEntry>> types = std::vector<TypeEntry>{};
  std::optional<std::vector<ExtraModuleEntry>> extraModules = std::vector<ExtraModuleEntry>{};
};

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", braces allowed; nullopt when malformed.
std::optional<TypeId> ParseTypeId(const std::string& text);
// The upper-case text form.
std::string TypeIdText(const TypeId& id);

// The checksum stored for a module: zlib's crc32 of the whole file, as int32.
int32_t ModuleChecksum(const std::vector<uint8_t>& bytes);

// The project file's bytes, in the order readers expect them.
std::vector<uint8_t> WriteProject(const Project& project);

// Wraps data for the zlib translator: "NRKF" with its type id, then "ZIOS"
// (unpacked size), "ZINS" (packed size) and "ZICB" (the zlib stream).
std::vector<uint8_t> WrapZlib(const std::vector<uint8_t>& data);

std::vector<uint8_t> ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace zlvproject
