// Program entry: the POSIX arguments become the Windows command line.
#include <cstdio>

#include "ZelvoCommandLine.h"
#include "viewer.h"
#include "win32_text.h"

namespace {

const char kUsage[] =
    "usage: ZelvoViewer [PROJECT.zlv]\n"
    "\n"
    "Runs a Zelvo3D project in a window; without PROJECT a file dialog asks for one\n"
    "(on a terminal without a display, the terminal asks).\n"
    "The engine (Tessary.dll) is looked for in the current folder, then in the\n"
    "install folder of the registry, then in the program's own folder.\n"
    "\n"
    "Environment:\n"
    "  ZELVO_HEADLESS=1   run without a window (also when no display is named)\n"
    "  ZELVO_FRAMES=N     end after N frames; a run without it goes on until closed\n"
    "                     or interrupted (Ctrl+C)\n"
    "  ZELVO_MESSAGE_BOXES=terminal\n"
    "                     message boxes only on stderr, also where a display shows\n"
    "                     windows; a question is asked on the terminal when there\n"
    "                     is one, else answered with its default button\n";

}  // namespace

int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(argc, argv, "ZelvoViewer", kUsage); code >= 0) return code;
  std::string project = ProjectArgument(argc, argv);
  if (argc > 2 && !ProjectArgumentNamesAFile(project)) {
    std::fprintf(stderr, "ZelvoViewer: one project at a time: no file is named '%s' (quote a name with blanks)\n",
                 win32::PrintableText(project).c_str());
    return 2;
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, project.data(), SW_SHOWDEFAULT);
}
