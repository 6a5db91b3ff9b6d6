// The question of the file dialog on a terminal, apart from the channel so
// that it can be tested with any streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace filedialog {

// Writes a prompt naming filter to out, reads one line from in and puts the
// file, absolute and in Windows form, into path (260 characters). A name
// without an extension gets defaultExtension. Gives 1 when a file was named;
// 0, with path empty, on an empty answer, the end of input or a name that does
// not fit.
int AskForFile(std::FILE* in, std::FILE* out, const char* filter, const char* defaultExtension, char* path);

// A file named by the user (POSIX or Windows form, relative to the current
// folder) into path as AskForFile puts it; 0, with path empty, for an empty
// name or one that does not fit.
int TakeAnswer(std::string answer, const char* defaultExtension, char* path);

// The patterns of a filter text: those between its last parentheses,
// separated by ";" ("Zelvo3D file (*.zlv)" gives "*.zlv"); without any, the
// default extension's ("*.zlv"); else none.
std::vector<std::string> FilterPatterns(const char* filter, const char* defaultExtension);

}  // namespace filedialog
