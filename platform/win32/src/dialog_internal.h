// What the shell's folder picker shares with the dialog layer.
#pragma once

#include <optional>
#include <string>

#include "windows.h"

namespace win32::dialog {

// The next scripted folder answer ("folder PATH"; "nofolder" gives none),
// else one asked on the terminal, else none.
std::optional<std::string> TakeFolderAnswer(const std::string& title);

}  // namespace win32::dialog
