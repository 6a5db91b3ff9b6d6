// What the shell's folder picker shares with the dialog layer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "windows.h"

namespace win32::dialog {

// The next scripted folder answer ("folder PATH"; "nofolder" gives none),
// else one asked on the terminal, else none.
std::optional<std::string> TakeFolderAnswer(const std::string& title);

#ifdef ZELVO_HAVE_GTK
// The toolkit front end (dialog_gtk.cpp): there when a display is and
// windows are not headless.
bool ToolkitAvailable();
// Shows the dialog's controls (ids in resource order) until ended() is true.
void ToolkitRunModal(HWND dialog, const std::vector<int>& ids, int defaultId, const std::function<bool()>& ended);
// The toolkit's folder chooser: a POSIX folder, or none.
std::optional<std::string> ToolkitChooseFolder(const std::string& title);
#endif

}  // namespace win32::dialog
