// The type id of the particle system channel, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {25153ED8-932C-C7F3-5889-42DC5F116422}
inline constexpr GUID kParticleObjectType = {0x25153ED8, 0x932C, 0xC7F3,
                                             {0x58, 0x89, 0x42, 0xDC, 0x5F, 0x11, 0x64, 0x22}};
