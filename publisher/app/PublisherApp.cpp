/*
 * Reads the four-byte project type from the bundle and runs the mode it names. Each mode makes its
 * own Installer, over the program's own file or over bundleFile. The mode counts as a success only
 * when the installer's mode returns true and the viewer did not fail.
 */
#include "PublisherApp.h"

#include <cstdio>
#include <memory>

#include "BundleReader.h"
#include "Installer.h"

namespace {

enum ProjectType : uint32_t { kRun = 1, kInstall = 2, kScreenSaver = 5, kWinAmp = 6 };

}  // namespace

void PublisherApp::Init(HINSTANCE newInstance, HWND newWindow) {
  instance = newInstance;
  window = newWindow;
}

void PublisherApp::Run() {
  // Reset first, so that a missing item or an unknown type leaves Succeeded() false.
  succeeded = false;
  uint8_t raw[4] = {};
  if (!ReadItem("ProjectType", raw, 4)) {
    MessageBoxA(window, "Can't find project type", "Error", MB_OK);
    return;
  }
  // Little-endian: the bytes 05 00 00 00 give 5, which is the screen-saver mode.
  const uint32_t type = static_cast<uint32_t>(raw[0]) | static_cast<uint32_t>(raw[1]) << 8 |
                        static_cast<uint32_t>(raw[2]) << 16 | static_cast<uint32_t>(raw[3]) << 24;
  switch (type) {
    case kRun: RunMode(); break;
    case kInstall: InstallMode(); break;
    case kScreenSaver: ScreenSaverMode(); break;
    case kWinAmp: WinAmpMode(); break;
    default: std::fprintf(stderr, "Zelvo3DExe: the bundle names no known project type (%u)\n", type); break;
  }
}

bool PublisherApp::ReadItem(const char* name, void* buffer, int size) {
  // A new reader for each read, of the program's own file when bundleFile is empty.
  auto reader = bundleFile.empty() ? std::make_unique<BundleReader>() : std::make_unique<BundleReader>(bundleFile);
  return reader->ReadItem(name, buffer, size, "APPDATA");
}

void PublisherApp::RunMode() {
  auto installer = bundleFile.empty() ? std::make_unique<Installer>() : std::make_unique<Installer>(bundleFile);
  installer->SetContext(instance, window);
  succeeded = installer->RunMode() && !installer->ViewerFailed();
}

void PublisherApp::InstallMode() {
  auto installer = bundleFile.empty() ? std::make_unique<Installer>() : std::make_unique<Installer>(bundleFile);
  installer->SetContext(instance, window);
  succeeded = installer->InstallMode() && !installer->ViewerFailed();
}

void PublisherApp::ScreenSaverMode() {
  auto installer = bundleFile.empty() ? std::make_unique<Installer>() : std::make_unique<Installer>(bundleFile);
  installer->SetContext(instance, window);
  succeeded = installer->ScreenSaverMode() && !installer->ViewerFailed();
}

void PublisherApp::WinAmpMode() {
  auto installer = bundleFile.empty() ? std::make_unique<Installer>() : std::make_unique<Installer>(bundleFile);
  installer->SetContext(instance, window);
  succeeded = installer->WinAmpMode() && !installer->ViewerFailed();
}
