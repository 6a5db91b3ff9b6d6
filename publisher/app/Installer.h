// The installer: everything a mode does with the bundle. It makes or takes the
// target folder, writes items into it, loads the engine there to unwrap the
// channel plug-ins, starts the viewer and deletes what it wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

class BundleReader;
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

  const std::string& TargetFolder() const { return targetFolder; }
  const std::vector<std::string>& WrittenFiles() const { return writtenFiles; }
  const std::vector<std::string>& MadeFolders() const { return madeFolders; }
  const uint8_t* ItemBuffer() const { return itemBuffer; }
  uint32_t ItemSize() const { return itemSize; }
  bool HasFileLoader() const { return fileLoader != nullptr; }

 private:
  // Writes bytes to a new file at the Windows path; a short write removes it.
  bool WriteNewFile(const std::string& path, const uint8_t* bytes, size_t size, bool program);
  // Folder prefixes of path below the target folder, recording new ones.
  void MakeFolders(const std::string& path);
  // Deletes the loader and the engine object and frees the engine library.
  void ReleaseEngine();
  uint32_t CappedCount(uint32_t count) const;

  HINSTANCE instance = nullptr;
  HMODULE engineModule = nullptr;
  std::string targetFolder;  // Windows form, at most 399 characters
  const uint8_t* itemBuffer = nullptr;
  uint32_t itemSize = 0;
  EngineControl* engineControl = nullptr;
  EngineInterface* engineInterface = nullptr;
  Vrc_FileLoaderChannel* fileLoader = nullptr;
  HWND window = nullptr;
  std::vector<std::string> writtenFiles;
  std::vector<std::string> madeFolders;
  std::unique_ptr<BundleReader> reader;
  std::string privateFolder;  // POSIX path of the target folder when it was made for this run
};
