// The host object: the one object through which a host program drives the
// engine. A host loads Tessary.dll, resolves GetEngineControlInstance and
// deletes the returned object through its virtual destructor to shut down.
#pragma once

#include "TessaryExport.h"
#include "windows.h"

class EngineInterface;
class Nvk_ChannelGroup;
class DebugOutPut;

class TESSARY_API EngineControl {
 public:
  static constexpr int kCommandLineSize = 1000;
  static constexpr int kInstallDirSize = 400;
  static constexpr int kRegKeySize = 600;

  EngineControl();
  virtual ~EngineControl();

  // 0 project loaded; 1 not initialised or no project read; 2 newer engine or
  // modules needed; 3 no project name; 4 the start group did not load.
  virtual int LoadProject();
  // Starts the engine for the host window; false on failure or when it runs already.
  virtual bool InitEngine(HINSTANCE instance, char* className, HWND window);
  // Runs one frame.
  virtual void EngineLoop();
  // The project file path (at most 999 characters); NULL is ignored.
  virtual void SetCommandLine(char* path);
  // NULL before a successful InitEngine.
  virtual EngineInterface* GetEngineInterface();
  // Raises engine event 1 with the message while the engine runs.
  virtual void ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // Take effect when called before InitEngine; NULL is ignored.
  virtual void SetInstallDir(const char* folder);
  virtual void SetZelvo3DRegKey(const char* key);

 private:
  EngineInterface* engineInterface;
  Nvk_ChannelGroup* startGroup;
  char commandLine[kCommandLineSize];
  bool initialised;
  DebugOutPut* sink;
  bool inLoop;
  char installDir[kInstallDirSize];
  char regKey[kRegKeySize];
};

typedef EngineControl* (*GetEngineControlInstanceFunc)();
extern "C" TESSARY_API EngineControl* GetEngineControlInstance();
