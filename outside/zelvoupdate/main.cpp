// "ZelvoUpdate.exe": the update utility is not part of this platform.
#include <cstdio>

int main() {
  std::puts("ZelvoUpdate.exe: the Zelvo3D Update & Install utility is not part of this platform.");
  return 0;
}
