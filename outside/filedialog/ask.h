// The question of the file dialog on a terminal, apart from the channel so
// that it can be tested with any streams.
#pragma once

#include <cstdio>

namespace filedialog {

// Writes a prompt naming filter to out, reads one line from in and puts the
// file, absolute and in Windows form, into path (260 characters). A name
// without an extension gets defaultExtension. Gives 1 when a file was named;
// 0, with path empty, on an empty answer, the end of input or a name that does
// not fit.
int AskForFile(std::FILE* in, std::FILE* out, const char* filter, const char* defaultExtension, char* path);

}  // namespace filedialog
