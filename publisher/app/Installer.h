// The installer: everything a mode does with the bundle. It makes or takes the
// target folder, writes items into it, loads the engine there to unwrap the
// channel plug-ins, and then either starts the viewer and deletes what it
// wrote (run mode) or installs for good: shortcuts, registry entries and the
// record files that the outside uninstaller, screen saver and WinAmp plug-in
// read.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "windows.h"

class ScratchBuffer;
enum class UnpackOutcome;

class BundleReader;
class ItemFile;
class Nvk_Channel;
class ProgressWindow;
class Vrc_FileSaverChannel;
class EngineControl;
class EngineInterface;
class Vrc_FileLoaderChannel;

class Installer {
 public:
  // The bundle of the program's own file.
  Installer();
  // The bundle appended to another file (POSIX path); tools and tests.
  explicit Installer(const std::string& bundleFile);
  Installer(const Installer&) = delete;
  Installer& operator=(const Installer&) = delete;
  virtual ~Installer();

  virtual void SetContext(HINSTANCE instance, HWND window);
  // A new private folder under the system's temporary folder, made for this
  // run alone, becomes the target folder.
  virtual bool MakeTempDir();
  // group NULL: "APPDATA". A read without a buffer keeps the item in
  // ItemBuffer()/ItemSize() until the next such read.
  virtual bool ReadItem(const char* name, void* buffer, int size, const char* group);
  virtual bool RunMode();
  // The engine, the core plug-ins and the project file.
  virtual bool ExtractCoreFiles();
  // Writes one item into the target folder: packed items are inflated (or
  // unwrapped through the file loader once the engine is loaded), the others
  // written as stored.
  virtual bool ExtractItem(const char* name, bool packed);
  virtual bool LoadEngine();
  virtual bool ExtractChannels();
  virtual bool ExtractDataFiles();
  virtual void StartViewer(bool wait);
  // Deletes every file and folder written, then the target folder.
  virtual void Cleanup();
  virtual bool HasDirectX81();
  virtual int ProbeDirectXVersion();
  virtual bool InstallMode();
  // Saves a shell link (a .desktop entry); the file really written is added
  // to the written files. False when nothing was written.
  virtual bool CreateShortcut(const char* target, const char* linkPath, const char* description,
                              const char* arguments);
  virtual void RegisterViewerEntry();
  virtual void RegisterUninstall();
  virtual bool ScreenSaverMode();
  virtual void CopyScreenSaver();
  virtual bool WinAmpMode();

  const std::string& TargetFolder() const { return targetFolder; }
  const std::vector<std::string>& WrittenFiles() const { return writtenFiles; }
  const std::vector<std::string>& MadeFolders() const { return madeFolders; }
  const uint8_t* ItemBuffer() const { return itemBuffer; }
  uint32_t ItemSize() const { return itemSize; }
  bool HasFileLoader() const { return fileLoader != nullptr; }
  // The last StartViewer could not start the viewer, or the viewer it waited
  // for ended with a code other than 0 (it reported why itself).
  bool ViewerFailed() const { return viewerFailed; }
  // An installing mode ended because an item could not be written.
  bool Stopped() const { return stopped; }

  // The longest path of "uninstall.nfo" (its fields hold 259 bytes with the NUL).
  static constexpr size_t kMaxRecordedPath = 258;

 private:
  enum class ConfigFile { kNone, kScreenSaver, kWinAmp };
  // A text item of group "APPDATA" (259 bytes); false when it is missing.
  bool ReadText(const char* name, std::string& text);
  bool ReadFlag(const char* name, uint8_t& flag);
  // Items a mode needs, read in order: a flag (1 byte) or a text; the first
  // missing one is reported and ends the reading with false.
  struct Required {
    const char* name;
    uint8_t* flag;
    std::string* text;
  };
  bool ReadRequired(std::initializer_list<Required> items);
  // The screen-saver and WinAmp modes up to their own module: dialog, core
  // files, engine and uninstaller.
  bool BeginModuleInstall(const std::string& proposed);
  // False after telling so when the project name cannot name the file of
  // what is installed.
  bool NameIsAFileName(const std::string& name, const char* what);
  // "Can't find project type " + name, caption "Error".
  void ReportMissing(const char* name);
  // The install dialog, then the checks of the chosen folder, the progress
  // window and the target folder made and entered. False ends the mode.
  bool ChooseTarget(const std::string& projectName, const std::string& proposed);
  void Progress(double fraction);
  bool MakeFileLoader();
  // The mode's ".cfg" file and "uninstall.nfo" through the file saver, then
  // the engine released. False when the ".cfg" file could not be completed or
  // the record not written (told).
  bool RecordAndRelease(ConfigFile config);
  bool WriteConfig(Vrc_FileSaverChannel& saver, ConfigFile config);
  // False, with the reason in GetLastError(), when the record is not in place.
  bool WriteUninstallRecord(Vrc_FileSaverChannel& saver, bool skipTag);
  void MakeShortcuts(const std::string& shortCutName);
  // The folder of the WinAmp player from its registered command, else asked.
  bool FindWinAmpFolder(const std::string& projectName, std::string& folder);
  void CopyWinAmpPlugIn(const std::string& folder);
  void FinishInstall(const char* message);

  // The ways an item at offset (size bytes) of the bundle reaches its file
  // at path (Windows form): inflated, copied as stored, or unwrapped by the
  // engine. A file that is not written whole does not stay.
  bool WritePacked(const char* name, const std::string& path, uint64_t offset, uint32_t size);
  bool WriteStored(const char* name, const std::string& path, uint64_t offset, uint32_t size, bool program);
  bool WritePackedWhole(const char* name, const std::string& path, uint64_t offset, uint32_t packed, uint32_t unpacked);
  bool WriteWrapped(const char* name, const std::string& path, uint64_t offset, uint32_t size);
  bool WriteZlibWrapped(const char* name, const std::string& path, uint64_t streamAt, uint32_t packed, uint32_t unpacked,
                        bool& wrappedAgain);
  bool WriteWrappedWhole(const char* name, const std::string& path, uint64_t offset, uint32_t size);
  // The zlib stream of packed bytes at offset inflated piece by piece into
  // the file of path; written tells whether the file was kept. With
  // wrappedAgain, data that begins with "NRKF" stops it (and sets it).
  UnpackOutcome InflateToFile(const char* name, const std::string& path, uint64_t offset, uint64_t packed,
                              uint32_t unpacked, bool* wrappedAgain, bool& written);
  bool HasZlibTranslator();
  void RefuseByHead(uint8_t* head, size_t size);
  // False, after "not enough space for <name>: needs N MB", when the file
  // system of file (POSIX path) has fewer than needed bytes free.
  bool HasRoom(const char* name, const std::string& file, uint64_t needed);
  void ReportNoRoom(const char* name, uint64_t needed);
  // "Error decompress": the item's stream is damaged.
  void ReportDamaged();
  // False, the item not written: path names no POSIX file.
  bool NoPosixPath(const std::string& path);
  bool NotWrittenTooLarge(const std::string& path);
  // Keeps a file written whole and records path; otherwise it goes, and a
  // lack of room is reported.
  bool KeepFile(const char* name, ItemFile& file, bool written, uint64_t needed, const std::string& path);
  // The folder prefixes of path that end after position from, recording
  // new ones; with replaceLinks a link in the place of one is replaced.
  void MakeFolders(const std::string& path, size_t from, bool replaceLinks);
  // Once for each folder: the temporary files killed installs left there.
  void RemoveLeftovers(const std::string& path);
  // Why the last ExtractItem wrote nothing: the item is missing, empty or
  // its name refused; a box told why ("Error decompress": kDamaged); or the
  // file could not be written (the path and the cause kept until told).
  enum class ItemFailure { kNone, kMissing, kDamaged, kReported, kNotWritten };
  void NotWritten(const std::string& path, const std::string& cause);
  // After a failed ExtractItem: true when the item was there but could not
  // be written, after telling why unless a box did already. In an installing
  // mode such an item ends the install (Stopped()).
  bool ItemWriteFailed();
  // After a failed ExtractItem of an item the mode needs: its "not found"
  // box (caption "P"), or the cause instead where that is known.
  void ReportNotExtracted(const char* notFound);
  // Deletes the loader and the engine object and frees the engine library.
  void ReleaseEngine();
  uint32_t CappedCount(uint32_t count) const;

  HINSTANCE instance = nullptr;
  HMODULE engineModule = nullptr;
  // The core channel modules, held while the engine runs (LoadEngine).
  std::vector<HMODULE> heldModules;
  std::string targetFolder;  // Windows form, at most 399 characters
  const uint8_t* itemBuffer = nullptr;
  uint32_t itemSize = 0;
  EngineControl* engineControl = nullptr;
  EngineInterface* engineInterface = nullptr;
  Vrc_FileLoaderChannel* fileLoader = nullptr;
  HWND window = nullptr;
  std::vector<std::string> writtenFiles;
  std::vector<std::string> madeFolders;
  std::set<std::string> clearedFolders;  // POSIX paths whose leftovers were removed
  std::unique_ptr<ProgressWindow> progress;
  std::unique_ptr<BundleReader> reader;
  // The wrapped item being unwrapped, read for the loader, or a small packed
  // item and what it inflates to: reused from item to item.
  std::unique_ptr<ScratchBuffer> scratch;
  std::string privateFolder;  // POSIX path of the target folder when it was made for this run
  int runLock = -1;           // held while the run goes on (see RunFolders.h)
  std::string projectName;    // of the installing modes: captions and record
  size_t maxItemPath = 399;   // the installing modes record every path they write
  ItemFailure itemFailure = ItemFailure::kNone;
  std::string itemFailureText;
  bool installing = false;  // an installing mode: every item present must be written
  bool stopped = false;     // an installing mode met an item it could not write
  bool viewerFailed = false;
};
