// zelvohost: loads Tessary.dll from the program's folder, starts the engine the
// way the viewer does, loads the project and runs a number of frames.
//
//   zelvohost [frames]      frames: the argument, else $ZELVO_FRAMES, else 100
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineControl.h"
#include "ZelvoCommandLine.h"
#include "EngineInterface.h"
#include "windows.h"

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";

int FrameCount(int argc, char** argv) {
  const char* text = argc > 1 ? argv[1] : std::getenv("ZELVO_FRAMES");
  if (!text || !*text) return 100;
  char* end = nullptr;
  const long frames = std::strtol(text, &end, 10);
  if (*end != '\0' || frames < 0 || frames > 100000000) return -1;
  return static_cast<int>(frames);
}

// The folder of the running program, in Windows form.
std::string ProgramFolder() {
  char path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string folder(path, length < sizeof path ? length : 0);
  const size_t slash = folder.find_last_of('\\');
  return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

}  // namespace

const char kUsage[] =
    "usage: zelvohost [FRAMES]\n"
    "\n"
    "Starts the engine (Tessary.dll beside this program) as the viewer does, loads\n"
    "the project and runs FRAMES frames (else $ZELVO_FRAMES, else 100).\n";

int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(argc, argv, "zelvohost", kUsage); code >= 0) return code;
  const int frames = FrameCount(argc, argv);
  if (frames < 0) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string folder = ProgramFolder();
  HMODULE engineModule = LoadLibraryA((folder + "\\Tessary.dll").c_str());
  if (!engineModule) {
    std::fprintf(stderr, "zelvohost: cannot load %s\\Tessary.dll (error %u)\n", folder.c_str(),
                 static_cast<unsigned>(GetLastError()));
    return 1;
  }
  auto getInstance = reinterpret_cast<GetEngineControlInstanceFunc>(
      reinterpret_cast<void (*)()>(GetProcAddress(engineModule, "GetEngineControlInstance")));
  EngineControl* control = getInstance ? getInstance() : nullptr;
  if (!control) {
    std::fprintf(stderr, "zelvohost: Tessary.dll gives no EngineControl\n");
    FreeLibrary(engineModule);
    return 1;
  }

  control->SetInstallDir(folder.c_str());
  control->SetZelvo3DRegKey(kRegistryKey);
  char className[] = "ZelvoHost";
  if (!control->InitEngine(nullptr, className, nullptr)) {
    std::fprintf(stderr, "zelvohost: the engine did not start\n");
    delete control;
    FreeLibrary(engineModule);
    return 1;
  }
  std::printf("Engine started in %s\n", folder.c_str());
  std::printf("LoadProject: %d\n", control->LoadProject());

  for (int i = 0; i < frames; ++i) control->EngineLoop();
  EngineInterface* engine = control->GetEngineInterface();
  std::printf("Frames run: %d (engine tree count %d, groups %d)\n", frames, engine->GetTreeCalculateCount(),
              engine->GetChannelGroupCount());

  delete control;
  FreeLibrary(engineModule);
  return 0;
}
