// Writes the bundle that the publisher reads from the end of its own file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace zlvbundle {

// The magic that opens a bundle (36 ASCII characters, stored without NUL).
inline constexpr char kMagic[] = "D4CC6D9D-3ED9-4B26-8192-DC9A8C5160FA";
// Type id of the zlib translator channel that unwraps "wrapped" items.
inline constexpr char kZlibTranslator[] = "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A";

struct Item {
  std::string group;  // "APPDATA", "CHANNELINFO", "FILEINFO"
  std::string name;
  std::vector<uint8_t> bytes;
};

struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Item forms.
std::vector<uint8_t> U32Item(uint32_t value);
std::vector<uint8_t> FlagItem(uint8_t value);
std::vector<uint8_t> TextItem(const std::string& text);  // with its NUL
// zlib's level for packed and wrapped items from now on (0-9; 9, the
// smallest bundle, unless set).
void SetPackLevel(int level);

// A zlib stream followed by the unpacked size (u32 LE).
std::vector<uint8_t> PackedItem(const std::vector<uint8_t>& data);
// "NRKF" naming the zlib translator, then "ZIOS", "ZINS", "ZICB".
std::vector<uint8_t> WrappedItem(const std::vector<uint8_t>& data);

// The most that a published program unwraps of one wrapped item (the
// engine's EngineInterfaceExt::kMaxUnwrappedSize); a larger plug-in or module
// would be left out of the run.
inline constexpr uint64_t kMaxUnwrappedSize = uint64_t{64} << 20;
// The wrapped item of a file, which is refused (WriteError) by its size,
// before it is read, when a published program would not unwrap it.
std::vector<uint8_t> WrappedFileItem(const std::string& path);

// The bundle as it follows a publisher of bundleOffset bytes: magic, count,
// directory, data offset, the items back to back, the bundle offset.
std::vector<uint8_t> BuildBundle(const std::vector<Item>& items, uint32_t bundleOffset);

// A published program lies wherever its user puts it, a downloads folder as
// often as not: the copy of the publisher in it must not look for libraries
// beside itself. The library search path of an ELF program is cut to its
// tail of absolute folders (the runtime's installed location); other files
// stay as they are.
void ConfineLibrarySearch(std::vector<uint8_t>& program);

// Copies the publisher file to output (confined as above) and appends the
// bundle.
void WritePublished(const std::string& publisherPath, const std::string& outputPath,
                    const std::vector<Item>& items);

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// Parses one item description "FORM:GROUP:NAME=VALUE". FORM is u32, flag or
// text (VALUE is the value) or stored, packed or wrapped (VALUE is a file).
Item ParseItem(const std::string& description);

}  // namespace zlvbundle
