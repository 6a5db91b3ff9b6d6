// The type id of the motion channel, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {28FC117E-1E12-53B9-F33E-A3C9F6FFC4A2}
inline constexpr GUID kMotionChannelType = {0x28FC117E, 0x1E12, 0x53B9,
                                            {0xF3, 0x3E, 0xA3, 0xC9, 0xF6, 0xFF, 0xC4, 0xA2}};
