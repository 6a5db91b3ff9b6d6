// Text from outside (a file, a project, a bundle) on a terminal.
#pragma once

#include <string>
#include <string_view>

#include "windows.h"

namespace win32 {

// The text made safe to show on a terminal, as message boxes show it: control
// bytes, C1 controls and bytes that are not valid UTF-8 become escapes ("\n",
// "\x1B").
WIN32_API std::string PrintableText(std::string_view text);

}  // namespace win32
