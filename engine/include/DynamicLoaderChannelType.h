// The type id of the dynamic loader channel, which the engine reaches as a
// unique channel to load group files on demand.
#pragma once

#include "windows.h"

// {0DE141BF-025D-4313-94AF-BE13150C6458}
inline constexpr GUID kDynamicLoaderChannelType = {0x0DE141BF, 0x025D, 0x4313,
                                                   {0x94, 0xAF, 0xBE, 0x13, 0x15, 0x0C, 0x64, 0x58}};
