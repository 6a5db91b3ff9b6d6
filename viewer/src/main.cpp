// Program entry: the POSIX arguments become the Windows command line.
#include "viewer.h"

int main(int argc, char** argv) {
  std::string project = ProjectArgument(argc, argv);
  return WinMain(GetModuleHandleA(nullptr), nullptr, project.data(), SW_SHOWDEFAULT);
}
