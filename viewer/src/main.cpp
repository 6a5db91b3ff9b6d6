// Program entry: the POSIX arguments become the Windows command line.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The C heap keeps up to 64 MiB free at its top. A project's large groups
// leave their records at the top of the C heap; without a pad glibc gives that
// memory back after a group is destroyed, and the next load faults every page
// of it in again. The setting is the whole process's: it also holds glibc's
// mmap threshold at its start value (blocks of 128 KiB and more always mapped
// apart).
constexpr int kCHeapTopPad = 64 << 20;

// Test aid: where ZELVO_TEST_STARTED names an existing file or FIFO, the
// viewer writes its process id and a line end to it as soon as it runs (its
// libraries loaded), so that a test or benchmark can wait for a published
// program's viewer to start. Nothing is made where the name is not there.
void NoteStarted() {
  const char* mark = std::getenv("ZELVO_TEST_STARTED");
  if (mark == nullptr || *mark == '\0') return;
  const int fd = open(mark, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  const std::string line = std::to_string(getpid()) + "\n";
  if (write(fd, line.data(), line.size()) < 0) {
    // A FIFO without a reader or a full one: nobody waits for the line.
  }
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  NoteStarted();
  if (int code = zelvo_cli::StandardOptions(argc, argv, "ZelvoViewer", kUsage); code >= 0) return code;
  mallopt(M_TOP_PAD, kCHeapTopPad);
  std::string project = ProjectArgument(argc, argv);
  if (argc > 2 && !ProjectArgumentNamesAFile(project)) {
    std::fprintf(stderr, "ZelvoViewer: one project at a time: no file is named '%s' (quote a name with blanks)\n",
                 win32::PrintableText(project).c_str());
    return 2;
  }
  return WinMain(GetModuleHandleA(nullptr), nullptr, project.data(), SW_SHOWDEFAULT);
}
