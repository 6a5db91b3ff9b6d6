// The publisher's application object: reads the project type from the bundle
// and runs the mode it names.
#pragma once

#include <string>

#include "windows.h"

class PublisherApp {
 public:
  PublisherApp() = default;
  // Reads the bundle appended to another file (POSIX path); tests.
  explicit PublisherApp(std::string bundleFile) : bundleFile(std::move(bundleFile)) {}
  virtual ~PublisherApp() = default;

  virtual void Run();
  virtual void Init(HINSTANCE instance, HWND window);
  // One item of group "APPDATA" into the caller's buffer.
  virtual bool ReadItem(const char* name, void* buffer, int size);
  virtual void RunMode();
  virtual void InstallMode();
  virtual void ScreenSaverMode();
  virtual void WinAmpMode();

  // The last Run ran its mode to the end; false after a failure that a
  // message box reported, a cancelled install or an unknown project type.
  bool Succeeded() const { return succeeded; }

 private:
  HINSTANCE instance = nullptr;
  HWND window = nullptr;
  std::string bundleFile;  // empty: the program's own file
  bool succeeded = false;
};
