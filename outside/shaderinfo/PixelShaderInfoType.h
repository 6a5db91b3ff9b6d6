// The type id of the shader-info channel, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {FBD91A25-4CBD-6263-EBF2-68BDAC69B85D}
inline constexpr GUID kPixelShaderInfoType = {0xFBD91A25, 0x4CBD, 0x6263,
                                              {0xEB, 0xF2, 0x68, 0xBD, 0xAC, 0x69, 0xB8, 0x5D}};
