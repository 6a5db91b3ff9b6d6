// The type ids of the two skinned-mesh sources, for the modules that look for it or link it by type.
#pragma once

#include "windows.h"

// {59A93B79-C960-4E83-A1AE-6D3811315C09}
inline constexpr GUID kSkinnedMeshAType = {0x59A93B79, 0xC960, 0x4E83,
                                           {0xA1, 0xAE, 0x6D, 0x38, 0x11, 0x31, 0x5C, 0x09}};

// {DC57F1BF-5155-4753-A126-04390D9951D8}
inline constexpr GUID kSkinnedMeshBType = {0xDC57F1BF, 0x5155, 0x4753,
                                           {0xA1, 0x26, 0x04, 0x39, 0x0D, 0x99, 0x51, 0xD8}};
