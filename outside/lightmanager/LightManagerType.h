// The type id of the light manager, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {4F7AB307-997D-7F53-23D3-6CFBE9B0EF0D}
inline constexpr GUID kLightManagerType = {0x4F7AB307, 0x997D, 0x7F53,
                                           {0x23, 0xD3, 0x6C, 0xFB, 0xE9, 0xB0, 0xEF, 0x0D}};
