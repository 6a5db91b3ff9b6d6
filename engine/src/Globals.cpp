// The engine's exported globals; they exist once, in this library.
#include "DebugMessage.h"
#include "EngineInterface.h"

EngineInterface* globalEngine = nullptr;
HINSTANCE globalDllInstance = nullptr;
DebugOutPut* debugOutPut = nullptr;
