#include "Installer.h"

#include "ProgressWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <vector>

#include "BundleReader.h"
#include "DirectXVersionProbe.h"
#include "EndingSignals.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "ItemFile.h"
#include "ItemPath.h"
#include "ItemUnpack.h"
#include "RunFolders.h"
#include "Vrc_FileConvert.h"
#include "Vrc_FileLoaderChannel.h"
#include "win32_ext.h"
#include "winuser.h"

namespace {

constexpr size_t kMaxTargetFolder = 399;
constexpr size_t kMaxTempPath = 389;
constexpr size_t kTextItemSize = 399;

// {0D762706-382C-4BDD-A1C7-E9554B9F8BA7}, the file loader.
constexpr GUID kFileLoaderType = kFileLoaderChannelType;

struct CoreFile {
  const char* item;
  const char* message;
};

constexpr CoreFile kCoreFiles[] = {
    {"Tessary.dll", "Tessary.dll not found"},
    {"channels\\FileSaver.dll", "FileSaver.dll not found"},
    {"channels\\Directory.dll", "Directory.dll not found"},
    {"channels\\FileLoader.dll", "FileLoader.dll not found"},
    {"channels\\2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll", "2E1EE8AF-9956-7C7B-8237-00FF8F3B265B.dll not found"},
    {"channels\\CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll", "CDF6AEE1-4F9A-B5EE-3540-94A344DA811D.dll not found"},
    {"channels\\1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll", "1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A.dll not found"},
    {"channels\\4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll", "4B61CA2D-7C39-9413-EA30-40A1D0D6BC0E.dll not found"},
};

uint32_t LittleEndian32(const uint8_t bytes[4]) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// {1ACF8EA1-8EEE-C778-7745-D2C5A196BB7A}, the zlib translator.
constexpr GUID kZlibTranslatorType = {0x1ACF8EA1, 0x8EEE, 0xC778, {0x77, 0x45, 0xD2, 0xC5, 0xA1, 0x96, 0xBB, 0x7A}};

// A wrapped item in the zlib translator's form: "NRKF" (16) naming it, then
// "ZIOS" (4) the unpacked size, "ZINS" (4) the packed size and "ZICB" the
// zlib stream of the packed size.
struct ZlibWrapped {
  uint32_t unpacked = 0;
  uint32_t packed = 0;
};
constexpr size_t kZlibWrappedHead = 8 + 16 + 8 + 4 + 8 + 4 + 8;
// Wrapped items that only the engine can unwrap are held in memory whole, as
// is what they unwrap to: only this small.
constexpr uint32_t kWholeUnwrapLimit = kWholeUnpackLimit;

bool Chunk(const uint8_t* at, const char* tag, uint32_t size) {
  return std::memcmp(at, tag, 4) == 0 && LittleEndian32(at + 4) == size;
}

// The sizes of an item of that form whose stream lies within its size.
std::optional<ZlibWrapped> ZlibWrappedSizes(const uint8_t* head, uint64_t got, uint64_t itemSize) {
  if (got < kZlibWrappedHead || !Chunk(head, "NRKF", 16)) return std::nullopt;
  const uint8_t* id = head + 8;
  const GUID type{LittleEndian32(id), static_cast<uint16_t>(id[4] | id[5] << 8), static_cast<uint16_t>(id[6] | id[7] << 8),
                  {id[8], id[9], id[10], id[11], id[12], id[13], id[14], id[15]}};
  if (!(type == kZlibTranslatorType) || !Chunk(head + 24, "ZIOS", 4) || !Chunk(head + 36, "ZINS", 4)) return std::nullopt;
  ZlibWrapped sizes{LittleEndian32(head + 32), LittleEndian32(head + 44)};
  if (!Chunk(head + 48, "ZICB", sizes.packed) || itemSize - kZlibWrappedHead < sizes.packed) return std::nullopt;
  return sizes;
}

}  // namespace

Installer::Installer() : reader(std::make_unique<BundleReader>()), scratch(std::make_unique<ScratchBuffer>()) {}

Installer::Installer(const std::string& bundleFile)
    : reader(std::make_unique<BundleReader>(bundleFile)), scratch(std::make_unique<ScratchBuffer>()) {}

// Whatever a mode ended with, the engine and every object it made go here.
Installer::~Installer() {
  ReleaseEngine();
  if (runLock >= 0) close(runLock);
}

void Installer::SetContext(HINSTANCE newInstance, HWND newWindow) {
  instance = newInstance;
  window = newWindow;
}

// A folder of a fixed name in the shared temporary folder could be planted or
// still be held by someone else; every run makes its own, readable by the
// user alone.
bool Installer::MakeTempDir() {
  char temp[kMaxTargetFolder + 1] = {};
  const DWORD length = GetTempPathA(sizeof temp, temp);
  if (length == 0 || length >= sizeof temp) return false;
  std::string base(temp, std::min<size_t>(length, kMaxTempPath));
  if (base.back() != '\\' && base.back() != '/') base += '\\';

  // Folders that ended runs left behind (a killed run cannot remove its own)
  // go first.
  run_folders::RemoveEndedRuns(win32::ToPosixPath(base));
  std::string pattern = win32::ToPosixPath(base + run_folders::kPrefix) + "XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  std::string folder = win32::ToWindowsPath(pattern);
  if (folder.empty() || folder.size() > kMaxTargetFolder) {
    rmdir(pattern.c_str());
    return false;
  }
  targetFolder = std::move(folder);
  privateFolder = pattern;
  runLock = run_folders::HoldFolder(privateFolder);
  return true;
}

bool Installer::ReadItem(const char* name, void* buffer, int size, const char* group) {
  if (!reader->ReadItem(name, buffer, size, group)) return false;
  if (buffer == nullptr) {
    itemBuffer = reader->GetBuffer();
    itemSize = reader->GetSize();
  }
  return true;
}

bool Installer::RunMode() {
  uint8_t checkDx8 = 0;
  if (!ReadItem("CheckDx8", &checkDx8, 1, nullptr)) {
    MessageBoxA(window, "Can't find project type CheckDx8", "Error", MB_OK);
    return false;
  }
  if (checkDx8 != 0 && !HasDirectX81()) {
    MessageBoxA(window,
                "DirectX 8.1 or higher was not detected on this system\n\rPlease install DirectX 8.1 or higher "
                "for this application to run.",
                "DirectX version check error", MB_OK | MB_ICONERROR);
    return false;
  }
  // From here on an ending signal lets the run remove its folder first.
  const EndingSignals signals;
  if (!MakeTempDir()) return false;

  char previous[4096] = {};
  const DWORD previousLength = GetCurrentDirectoryA(sizeof previous, previous);
  SetCurrentDirectoryA(targetFolder.c_str());

  bool ready = false;
  if (!ExtractItem("ZelvoViewer.exe", true)) {
    ReportNotExtracted("ZelvoViewer.exe not found");
  } else if (ExtractCoreFiles() && LoadEngine() && MakeFileLoader()) {
    ready = ExtractChannels() && ExtractDataFiles();
  }
  // The viewer loads its own copy of the engine from the target folder.
  ReleaseEngine();
  if (ready && EndingSignals::Received() == 0) StartViewer(true);

  if (previousLength > 0 && previousLength < sizeof previous) SetCurrentDirectoryA(previous);
  Cleanup();
  return ready;
}

bool Installer::ExtractCoreFiles() {
  for (const CoreFile& core : kCoreFiles) {
    if (!ExtractItem(core.item, true)) {
      ReportNotExtracted(core.message);
      return false;
    }
  }
  if (!ExtractItem("ZLVStart.zlv", false)) {
    ReportNotExtracted("ZLVStart.zlv");
    return false;
  }
  return true;
}

void Installer::NotWritten(const std::string& path, const std::string& cause) {
  itemFailure = ItemFailure::kNotWritten;
  itemFailureText = path + " could not be written: " + cause;
}

bool Installer::ItemWriteFailed() {
  if (itemFailure == ItemFailure::kNotWritten) {
    MessageBoxA(window, itemFailureText.c_str(), "Error", MB_OK);
    itemFailure = ItemFailure::kReported;
  }
  if (itemFailure != ItemFailure::kReported && itemFailure != ItemFailure::kDamaged) return false;
  if (installing) stopped = true;
  return true;
}

// A damaged item is "not found" after its "Error decompress", as ever; a lack
// of room or a file that could not be written is told by its cause alone.
void Installer::ReportNotExtracted(const char* notFound) {
  const bool damaged = itemFailure == ItemFailure::kDamaged;
  if (!ItemWriteFailed() || damaged) MessageBoxA(window, notFound, "P", MB_OK);
}

// A link where a folder of ours goes is replaced by a folder: writing through
// it would put the files wherever it points.
void Installer::MakeFolders(const std::string& path, size_t from, bool replaceLinks) {
  for (size_t at = std::max<size_t>(from, 1); at < path.size(); ++at) {
    if (path[at] != '\\' && path[at] != '/') continue;
    const std::string folder = path.substr(0, at);
    if (replaceLinks) {
      const std::string posix = win32::ToPosixPath(folder);
      struct stat st {};
      if (!posix.empty() && lstat(posix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) unlink(posix.c_str());
    }
    if (CreateDirectoryA(folder.c_str(), nullptr)) madeFolders.push_back(folder);
  }
}

void Installer::ReportDamaged() {
  MessageBoxA(window, "Error decompress", "Error", MB_OK);
  itemFailure = ItemFailure::kDamaged;
}

void Installer::ReportNoRoom(const char* name, uint64_t needed) {
  const uint64_t megabytes = std::max<uint64_t>(1, (needed + (1u << 20) - 1) >> 20);
  const std::string text = std::string("not enough space for ") + name + ": needs " + std::to_string(megabytes) + " MB";
  MessageBoxA(window, text.c_str(), "Error", MB_OK);
  itemFailure = ItemFailure::kReported;
}

// Asked before the file is made, so that an item that cannot fit leaves
// nothing behind and costs no time.
bool Installer::HasRoom(const char* name, const std::string& file, uint64_t needed) {
  const std::optional<uint64_t> free = FreeSpace(file.substr(0, file.find_last_of('/') + 1));
  if (!free || *free >= needed) return true;
  ReportNoRoom(name, needed);
  return false;
}

// A file that failed is gone (ItemFile removes it); running out of room is
// told at once, other causes are kept for the caller.
bool Installer::KeepFile(const char* name, ItemFile& file, bool written, uint64_t needed, const std::string& path) {
  if (written && file.Finish()) {
    writtenFiles.push_back(path);
    return true;
  }
  if (file.Error() == ENOSPC || file.Error() == EDQUOT)
    ReportNoRoom(name, needed);
  else
    NotWritten(path, std::strerror(file.Error() != 0 ? file.Error() : EIO));
  return false;
}

// Inflated piece by piece straight into the file: memory use does not grow
// with the item.
bool Installer::WritePacked(const char* name, const std::string& path, uint64_t offset, uint32_t size) {
  uint8_t tail[4] = {};
  std::string error;
  if (size < 4 || reader->ReadUpTo(offset + size - 4, tail, 4) != 4 ||
      !BelievableUnpackedSize(size - 4, LittleEndian32(tail), error)) {
    ReportDamaged();
    return false;
  }
  const uint32_t unpacked = LittleEndian32(tail);
  if (unpacked > 0 && unpacked <= kWholeUnpackLimit && size - 4 <= kWholeUnpackLimit)
    return WritePackedWhole(name, path, offset, size - 4, unpacked);
  const std::string file = win32::ToPosixPath(path);
  if (file.empty()) return NoPosixPath(path);
  if (!HasRoom(name, file, unpacked)) return false;
  bool written = false;
  if (InflateToFile(name, path, offset, size - 4, unpacked, nullptr, written) == UnpackOutcome::Damaged)
    ReportDamaged();
  return written;
}

// The file is made with the first piece, so that a stream damaged from the
// start does not touch a file already there; an empty item writes none.
UnpackOutcome Installer::InflateToFile(const char* name, const std::string& path, uint64_t offset, uint64_t packed,
                                       uint32_t unpacked, bool* wrappedAgain, bool& written) {
  const std::string file = win32::ToPosixPath(path);
  std::optional<ItemFile> out;
  uint64_t at = offset;
  const UnpackSource source = [&](uint8_t* bytes, size_t count) {
    const uint64_t got = reader->ReadUpTo(at, bytes, count);
    at += got;
    return static_cast<size_t>(got);
  };
  const UnpackSink sink = [&](const uint8_t* bytes, size_t count) {
    if (!out) {
      if (wrappedAgain != nullptr && count >= 4 && std::memcmp(bytes, "NRKF", 4) == 0) {
        *wrappedAgain = true;
        return false;
      }
      out.emplace(file, true);
    }
    return out->Write(bytes, count);
  };
  std::string error;
  const UnpackOutcome outcome = InflateStream(packed, unpacked, source, sink, error);
  // A damaged stream is told by the caller; a sink that refused a stream
  // wrapped again made no file.
  written = outcome != UnpackOutcome::Damaged && out &&
            KeepFile(name, *out, outcome == UnpackOutcome::Done, unpacked, path);
  return outcome;
}

// A small item is read and inflated whole, into memory reused from item to
// item, and its file is made only once the stream has proved sound.
bool Installer::WritePackedWhole(const char* name, const std::string& path, uint64_t offset, uint32_t packed,
                                 uint32_t unpacked) {
  const std::string file = win32::ToPosixPath(path);
  if (file.empty()) return NoPosixPath(path);
  if (!HasRoom(name, file, unpacked)) return false;
  uint8_t* in = scratch->Get(size_t{packed} + unpacked);
  if (in == nullptr) {
    NotWritten(path, std::strerror(ENOMEM));
    return false;
  }
  uint8_t* out = in + packed;
  std::string error;
  if (reader->ReadUpTo(offset, in, packed) != packed ||
      InflateWhole(in, packed, out, unpacked, error) != UnpackOutcome::Done) {
    ReportDamaged();
    return false;
  }
  ItemFile target(file, true);
  return KeepFile(name, target, target.Write(out, unpacked), unpacked, path);
}

// Copied piece by piece, as the packed items are inflated.
bool Installer::WriteStored(const char* name, const std::string& path, uint64_t offset, uint32_t size, bool program) {
  if (size == 0) return false;  // an empty item writes no file
  const std::string file = win32::ToPosixPath(path);
  if (file.empty()) return NoPosixPath(path);
  if (!HasRoom(name, file, size)) return false;
  ItemFile out(file, program);
  const std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[kUnpackPieceSize]);
  if (!out.IsOpen() || !piece) return KeepFile(name, out, false, size, path);
  for (uint64_t done = 0; done < size;) {
    const uint64_t got = reader->ReadUpTo(offset + done, piece.get(), std::min<uint64_t>(size - done, kUnpackPieceSize));
    if (got == 0) {
      NotWritten(path, "the published file ends inside it");
      return false;
    }
    if (!out.Write(piece.get(), got)) return KeepFile(name, out, false, size, path);
    done += got;
  }
  return KeepFile(name, out, true, size, path);
}

// The engine refuses the item by its head alone, and logs why, as it does
// for every wrapped data that announces more than its cap.
void Installer::RefuseByHead(uint8_t* head, size_t size) {
  fileLoader->SetBuffer(reinterpret_cast<char*>(head), static_cast<int>(size), false);
  engineInterface->ext->TranslateFile(fileLoader);
  fileLoader->SetBuffer(nullptr, 0, false);
}

// The translator that the item names must be there, as it must for the
// engine to unwrap the item.
bool Installer::HasZlibTranslator() {
  Nvk_Channel* channel = engineInterface->InitChannelFromType(kZlibTranslatorType, nullptr, false);
  if (channel == nullptr) return false;
  const ChannelType type = channel->GetChannelType();
  delete channel;
  return type.typeGuid == kFileConvertChannelType || type.baseTypeGuid == kFileConvertChannelType;
}

// No wrapped item is read whole: the zlib translator's form (every item the
// authoring side makes) is inflated piece by piece straight into its file,
// after the unpacked size it announces has been held to the engine's cap.
// Other forms go through the engine in memory, which only small items may.
bool Installer::WriteWrapped(const char* name, const std::string& path, uint64_t offset, uint32_t size) {
  uint8_t head[kZlibWrappedHead] = {};
  const uint64_t got = reader->ReadUpTo(offset, head, std::min<uint64_t>(size, sizeof head));
  if (const std::optional<ZlibWrapped> zlib = ZlibWrappedSizes(head, got, size); zlib && HasZlibTranslator()) {
    if (zlib->unpacked > EngineInterfaceExt::kMaxUnwrappedSize) {
      RefuseByHead(head, sizeof head);
      NotWritten(path, "it unwraps to more than a published program unwraps of a plug-in or module");
      return false;
    }
    bool wrappedAgain = false;
    const bool written = WriteZlibWrapped(name, path, offset + kZlibWrappedHead, zlib->packed, zlib->unpacked, wrappedAgain);
    if (!wrappedAgain) return written;
    // Wrapped twice: the engine unwraps it, if it is small enough to be
    // held in memory.
    if (size > kWholeUnwrapLimit || zlib->unpacked > kWholeUnwrapLimit)
      return NotWrittenTooLarge(path);
  } else if (size > kWholeUnwrapLimit) {
    return NotWrittenTooLarge(path);
  }
  return WriteWrappedWhole(name, path, offset, size);
}

// Inflated as the packed items are. wrappedAgain: the inflated data begins
// with "NRKF" itself; nothing is written then.
bool Installer::WriteZlibWrapped(const char* name, const std::string& path, uint64_t streamAt, uint32_t packed,
                                 uint32_t unpacked, bool& wrappedAgain) {
  wrappedAgain = false;
  const std::string file = win32::ToPosixPath(path);
  if (unpacked == 0 || file.empty() || !HasRoom(name, file, unpacked)) return false;
  bool written = false;
  InflateToFile(name, path, streamAt, packed, unpacked, &wrappedAgain, written);
  return written;
}

// The loader reads the item's bytes where they were read to, the
// translator's output is handed back to it and written from there: no copy of
// the item is made. The scratch memory serves every wrapped item in turn,
// since memory touched for the first time costs more than the reading itself.
bool Installer::WriteWrappedWhole(const char* name, const std::string& path, uint64_t offset, uint32_t size) {
  auto* bytes = size > static_cast<uint32_t>(INT32_MAX)  // more than the loader can hold
                    ? nullptr
                    : reinterpret_cast<char*>(scratch->Get(size));
  if (bytes == nullptr) {
    NotWritten(path, std::strerror(ENOMEM));
    return false;
  }
  if (reader->ReadUpTo(offset, bytes, size) != size) {
    NotWritten(path, "the published file ends inside it");
    return false;
  }
  // The installer keeps the bytes alive until the loader has let them go.
  fileLoader->SetBuffer(bytes, static_cast<int>(size), false);
  engineInterface->ext->TranslateFile(fileLoader);
  fileLoader->ResetPosition();
  // Still wrapped: the translator is missing or refused the data.
  bool written = false;
  const int loaded = fileLoader->GetBufferSize();
  const auto* data = reinterpret_cast<const uint8_t*>(fileLoader->GetBuffer());
  const std::string file = win32::ToPosixPath(path);
  if (fileLoader->CheckHeader("NRKF", false) || data == nullptr || loaded <= 0) {
    NotWritten(path, "it could not be unwrapped (its translator is missing or refused it)");
  } else if (file.empty()) {
    NoPosixPath(path);
  } else if (HasRoom(name, file, static_cast<uint64_t>(loaded))) {
    ItemFile out(file, true);
    written = KeepFile(name, out, out.IsOpen() && out.Write(data, static_cast<size_t>(loaded)), loaded, path);
  }
  // The unwrapped data is not needed beyond its file.
  fileLoader->SetBuffer(nullptr, 0, false);
  return written;
}

void Installer::RemoveLeftovers(const std::string& path) {
  const std::string file = win32::ToPosixPath(path);
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return;
  std::string folder = file.substr(0, std::max<size_t>(slash, 1));
  if (clearedFolders.insert(folder).second) RemoveLeftoverItemFiles(folder);
}

bool Installer::NoPosixPath(const std::string& path) {
  NotWritten(path, "it is no path of this system");
  return false;
}

bool Installer::NotWrittenTooLarge(const std::string& path) {
  NotWritten(path, "it is wrapped in a form that is unwrapped in memory, and too large for that");
  return false;
}

bool Installer::ExtractItem(const char* name, bool packed) {
  itemFailure = ItemFailure::kMissing;
  // A run that was told to end writes nothing more.
  if (name == nullptr || targetFolder.empty() || EndingSignals::Received() != 0) return false;
  const std::optional<std::string> path = ItemPath(targetFolder, name);
  if (!path || path->size() > maxItemPath) return false;
  MakeFolders(*path, targetFolder.size() + 1, true);
  uint64_t offset = 0;
  uint32_t size = 0;
  if (!reader->Locate(name, "APPDATA", offset, size)) return false;
  RemoveLeftovers(*path);

  if (packed && fileLoader != nullptr) {
    // Unwrapped through the engine when it begins with "NRKF", else written
    // as stored.
    char head[4] = {};
    if (size >= 4 && reader->ReadUpTo(offset, head, 4) == 4 && std::memcmp(head, "NRKF", 4) == 0)
      return WriteWrapped(name, *path, offset, size);
    return WriteStored(name, *path, offset, size, true);
  }
  if (packed) return WritePacked(name, *path, offset, size);
  return WriteStored(name, *path, offset, size, false);
}

bool Installer::LoadEngine() {
  const std::string file = targetFolder + "\\tessary.dll";
  engineModule = LoadLibraryA(file.c_str());
  if (engineModule == nullptr) return false;
  const auto getInstance =
      reinterpret_cast<GetEngineControlInstanceFunc>(GetProcAddress(engineModule, "GetEngineControlInstance"));
  engineControl = getInstance != nullptr ? getInstance() : nullptr;
  if (engineControl == nullptr) {
    ReleaseEngine();
    return false;
  }
  engineControl->SetInstallDir(targetFolder.c_str());
  // The engine's start asks every module of the channels folder for its type,
  // loading and freeing each, and the run needs the file channels and the
  // translator again right after: held from here to the engine's release,
  // each core module is loaded and relocated once.
  for (const CoreFile& core : kCoreFiles)
    if (std::strncmp(core.item, "channels\\", 9) == 0)
      if (HMODULE held = LoadLibraryA((targetFolder + "\\" + core.item).c_str())) heldModules.push_back(held);
  char className[] = "Zelvo3DExe Window";
  if (!engineControl->InitEngine(instance, className, window)) {
    ReleaseEngine();
    return false;
  }
  engineInterface = engineControl->GetEngineInterface();
  if (engineInterface == nullptr) {
    ReleaseEngine();
    return false;
  }
  return true;
}

void Installer::ReleaseEngine() {
  if (fileLoader != nullptr) {
    delete static_cast<Nvk_Channel*>(fileLoader);
    fileLoader = nullptr;
  }
  scratch->Release();
  delete engineControl;
  engineControl = nullptr;
  engineInterface = nullptr;
  for (HMODULE held : heldModules) FreeLibrary(held);
  heldModules.clear();
  if (engineModule != nullptr) {
    FreeLibrary(engineModule);
    engineModule = nullptr;
  }
}

// A count cannot exceed the directory: each name it counts is an entry.
uint32_t Installer::CappedCount(uint32_t count) const {
  return static_cast<uint32_t>(std::min<size_t>(count, reader->Entries().size()));
}

// Items that are missing or refused are passed over, as are those that could
// not be written in run mode (the run goes on without them); in an
// installing mode such an item is told and ends the install.
bool Installer::ExtractChannels() {
  uint8_t raw[4] = {};
  if (!ReadItem("ChannelCount", raw, 4, "CHANNELINFO")) {
    MessageBoxA(window, "Can't find ChannelCount", "Error", MB_OK);
    return false;
  }
  uint32_t count = CappedCount(LittleEndian32(raw));
  for (uint32_t i = 0; i < count; ++i) {
    char name[kTextItemSize + 1] = {};
    if (ReadItem(("ChannelItemNameID" + std::to_string(i)).c_str(), name, kTextItemSize, "CHANNELINFO") &&
        !ExtractItem(name, true) && installing && ItemWriteFailed())
      return false;
  }
  if (!ReadItem("ChannelDLLCount", raw, 4, "CHANNELINFO")) {
    MessageBoxA(window, "Can't find ChannelCount", "Error", MB_OK);
    return false;
  }
  count = CappedCount(LittleEndian32(raw));
  for (uint32_t i = 0; i < count; ++i) {
    Progress(0.3 + 0.3 * i / count);
    char name[kTextItemSize + 1] = {};
    if (ReadItem(("ChannelDLLItemNameID" + std::to_string(i)).c_str(), name, kTextItemSize, "CHANNELINFO") &&
        !ExtractItem(name, true) && installing && ItemWriteFailed())
      return false;
  }
  return true;
}

bool Installer::ExtractDataFiles() {
  uint8_t raw[4] = {};
  if (!ReadItem("FileCount", raw, 4, "FILEINFO")) {
    MessageBoxA(window, "Can't find FileCount", "Error", MB_OK);
    return false;
  }
  const uint32_t count = CappedCount(LittleEndian32(raw));
  for (uint32_t i = 0; i < count; ++i) {
    Progress(0.6 + 0.3 * i / count);
    char name[kTextItemSize + 1] = {};
    if (ReadItem(("ItemNameID" + std::to_string(i)).c_str(), name, kTextItemSize, "FILEINFO") &&
        !ExtractItem(name, false) && installing && ItemWriteFailed())
      return false;
  }
  return true;
}

// The viewer of the target folder itself, never one found on a search path;
// the wait ends with the process, whatever its exit code; the code is kept.
void Installer::StartViewer(bool wait) {
  viewerFailed = false;
  const std::string program = targetFolder + "\\ZelvoViewer.exe";
  char commandLine[] = "ZelvoViewer.exe ZLVStart.zlv";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(program.c_str(), commandLine, nullptr, nullptr, FALSE, 0, nullptr, targetFolder.c_str(),
                      &startup, &process)) {
    const std::string code = std::to_string(GetLastError());
    MessageBoxA(window, "Unable to start zelvoviewer.exe", code.c_str(), MB_OK);
    viewerFailed = true;
    return;
  }
  if (wait) {
    // An ending signal reaches the viewer too, which must not outlive the run.
    EndingSignals::SetViewer(static_cast<pid_t>(process.dwProcessId));
    WaitForSingleObject(process.hProcess, INFINITE);
    EndingSignals::SetViewer(0);
    DWORD exitCode = 0;
    viewerFailed = !GetExitCodeProcess(process.hProcess, &exitCode) || exitCode != 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void Installer::Cleanup() {
  for (const std::string& file : writtenFiles) DeleteFileA(file.c_str());
  writtenFiles.clear();
  if (targetFolder.empty()) return;
  DeleteFileA((targetFolder + "\\channel.lst").c_str());
  for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder) RemoveDirectoryA(folder->c_str());
  madeFolders.clear();
  RemoveDirectoryA(targetFolder.c_str());
  // What the viewer and the engine wrote there goes as well: the folder was
  // made for this run alone.
  if (!privateFolder.empty()) {
    std::error_code error;
    std::filesystem::remove_all(privateFolder, error);
    privateFolder.clear();
  }
  if (runLock >= 0) {
    close(runLock);
    runLock = -1;
  }
}

bool Installer::HasDirectX81() {
  switch (ProbeDirectXVersion()) {
    case 0: case 0x100: case 0x200: case 0x300: case 0x500: case 0x600: case 0x601: case 0x700: case 0x800:
      return false;
    default:
      return true;
  }
}

int Installer::ProbeDirectXVersion() { return static_cast<int>(DirectXVersionProbe().ProbeDirectXVersion()); }
