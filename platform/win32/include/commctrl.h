// Common controls of the port's Windows layer: the progress bar of dialog
// resources (class "msctls_progress32").
#pragma once

#include "windows.h"

#define PROGRESS_CLASSA "msctls_progress32"

// A new range in LPARAM (low word minimum, high word maximum); answers the
// old one the same way.
#define PBM_SETRANGE (WM_USER + 1)
// The new position (clamped to the range); answers the old one.
#define PBM_SETPOS (WM_USER + 2)
// wParam TRUE: the minimum, FALSE: the maximum (lParam, a PBRANGE*, may be NULL).
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

struct PBRANGE {
  int iLow;
  int iHigh;
};
