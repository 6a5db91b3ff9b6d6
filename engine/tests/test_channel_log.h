// What the host test's channel module records, read by the test through the
// module's TestChannelLog export.
#pragma once

#include "windows.h"

class EngineInterface;

struct TestChannelLog {
  int created = 0;
  int destroyed = 0;
  int oneTimeInitialized = 0;
  int frameEvents = 0;
  int windowEvents = 0;
  int calls = 0;           // CallChannel
  int renderPasses = 0;    // CheckRenderCount answers true
  int renderRepeats = 0;   // a second CheckRenderCount in the same call answers true
  void (*onCall)(void* context) = nullptr;  // run inside CallChannel
  void* onCallContext = nullptr;
  EngineInterface* constructorEngine = nullptr;  // globalEngine as the constructor saw it
  HINSTANCE constructorModule = nullptr;         // globalDllInstance as the constructor saw it
  UINT lastMessage = 0;
  WPARAM lastWParam = 0;
  LPARAM lastLParam = 0;
};

#define TEST_CHANNEL_FILE_NAME "5A1E0001-0000-4000-8000-00000000E571.dll"
