// Stands in for the publisher program in tests: reads the bundle appended to
// its own file and prints what it found.
#include <cstdio>
#include <string>
#include <vector>

#include "BundleReader.h"
#include "ItemUnpack.h"

int main() {
  BundleReader reader;
  uint32_t type = 0;
  if (!reader.ReadItem("ProjectType", &type, 4, nullptr)) {
    std::printf("no bundle\n");
    return 3;
  }
  std::printf("ProjectType=%u\n", type);
  if (reader.ReadItem("ZelvoViewer.exe", nullptr, 0, nullptr)) {
    std::vector<uint8_t> viewer;
    std::string error;
    if (!UnpackItem(reader.GetBuffer(), reader.GetSize(), viewer, error)) {
      std::printf("viewer: %s\n", error.c_str());
      return 4;
    }
    std::printf("viewer=%s\n", std::string(viewer.begin(), viewer.end()).c_str());
  }
  return 0;
}
