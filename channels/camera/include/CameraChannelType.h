// The type id of the camera channel, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {65819524-2718-B564-DE41-FF67D3C3A65E}
inline constexpr GUID kCameraChannelType = {0x65819524, 0x2718, 0xB564,
                                            {0xDE, 0x41, 0xFF, 0x67, 0xD3, 0xC3, 0xA6, 0x5E}};
