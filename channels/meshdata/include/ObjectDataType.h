// The type id of the mesh data channel, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {A7D23C7E-4914-89FD-CCD3-4F7DBD78570A}
inline constexpr GUID kObjectDataType = {0xA7D23C7E, 0x4914, 0x89FD, {0xCC, 0xD3, 0x4F, 0x7D, 0xBD, 0x78, 0x57, 0x0A}};
