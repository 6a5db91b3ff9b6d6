// The type id of the file dialog channel, which the engine asks for a project
// file to open.
#pragma once

#include "windows.h"

// {EBD84E0B-137A-45E2-A63E-EC1D98852828}
inline constexpr GUID kFileDialogChannelType = {0xEBD84E0B, 0x137A, 0x45E2,
                                                {0xA6, 0x3E, 0xEC, 0x1D, 0x98, 0x85, 0x28, 0x28}};
