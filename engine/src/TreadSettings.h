// Engine-private setting of the worker threads.
#pragma once

#include "windows.h"

// How long Nvk_Tread::CloseTread waits for a job to stop: 30000 ms. Tests
// shorten it; the engine never changes it.
inline constexpr DWORD kTreadCloseWait = 30000;
void SetTreadCloseWait(DWORD milliseconds);
DWORD GetTreadCloseWait();
