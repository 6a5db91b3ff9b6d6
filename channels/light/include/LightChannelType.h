// The type id of the light channel, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {44059029-33CA-6C23-357E-B7731FB3CD80}
inline constexpr GUID kLightChannelType = {0x44059029, 0x33CA, 0x6C23,
                                           {0x35, 0x7E, 0xB7, 0x73, 0x1F, 0xB3, 0xCD, 0x80}};
