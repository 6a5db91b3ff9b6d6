// A module that tells which copy of it was loaded.
#include "windows.h"

extern "C" __attribute__((visibility("default"))) int ProbeAnswer() { return PROBE_ANSWER; }

// rand as a plug-in sees it: the layer's generator, not the C library's.
extern "C" __attribute__((visibility("default"))) int ProbeRand() { return rand(); }

// Keeps the import of the layer, whose symbols this module does not define.
extern "C" __attribute__((visibility("default"))) DWORD ProbeTicks() { return GetTickCount(); }
