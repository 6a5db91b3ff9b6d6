// The viewer program: one window, the engine loaded at run time, the project
// named on the command line, and one engine frame whenever the loop is idle
// while the window is active.
#pragma once

#include <string>

#include "EngineControl.h"
#include "windows.h"

// Registry key that the viewer hands to the engine, and the first place of
// the install folder.
inline constexpr const char* kViewerRegKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
bool InitInstance(HINSTANCE instance, int show);
// folder + "\tessary.dll" (at most 259 characters) -> the engine's host object, or NULL.
EngineControl* LoadEngine(const char* folder);
// "Install_Path" from the registry places in their order; false when none has one.
bool FindInstallPath(char* buffer, int size);
// The folder that holds the running program, in Windows form; false when it
// does not fit `size` characters.
bool ProgramFolder(char* buffer, int size);
// The project argument as an absolute path (current folder + argument), or
// unchanged when it holds a drive colon or a "\\" pair. The result lives in a
// static text that the next call overwrites.
const char* MakeAbsolute(const char* argument);
LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The project argument from POSIX arguments: argv[1] onwards joined with
// single blanks, in Windows form; empty when there are none.
std::string ProjectArgument(int argc, char** argv);
// Whether a project argument names a file (from the current folder). Several
// words make one argument, as the whole command line does on Windows: they
// stand for one name with blanks typed without quotes, and for nothing else.
bool ProjectArgumentNamesAFile(const std::string& argument);
