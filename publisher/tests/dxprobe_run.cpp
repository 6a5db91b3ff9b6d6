// Runs the DirectX version probe once and prints its answer and the system
// modules still mapped afterwards. The probe test starts it with a system
// folder of its own making.
#include <cstdio>
#include <fstream>
#include <string>
#include <strings.h>

#include "DirectXVersionProbe.h"

int main() {
  const uint32_t code = DirectXVersionProbe().ProbeDirectXVersion();
  std::printf("code=0x%X\n", code);
  std::ifstream maps("/proc/self/maps");
  std::string line, loaded;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    for (const char* module : {"DDRAW.DLL", "DINPUT.DLL", "dmusic.dll", "D3D8.DLL", "dpnhpast.dll"})
      if (strcasecmp(file.c_str(), module) == 0 && loaded.find(file) == std::string::npos) loaded += file + " ";
  }
  std::printf("loaded=%s\n", loaded.c_str());
  return 0;
}
