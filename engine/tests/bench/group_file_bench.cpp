// Saving and loading a group file of 10,000 channels, each linking the next
// one (numbered link) and two further on (list link), against a plain read of
// the same file into memory.
//
// Usage: group_file_bench [channels] [rounds]
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ChannelList.h"
#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_FileLoaderChannel.h"
#include "Vrc_FileSaverChannel.h"
#include "win32_ext.h"

extern "C" __attribute__((visibility("default"))) void GroupTestJournal(const char*, int) {}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const GUID kNodeType = {0x5A1E0F11, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Register(EngineInterface* engine, const std::string& install, GUID type, const char* file) {
  ChannelList* list = engine->ext->GetChannelList();
  if (list->GetItem(type)) return;
  auto* item = new ChannelListItem;
  item->type.typeGuid = type;
  item->type.baseTypeGuid = type;
  item->fileName.SetString((win32::ToWindowsPath(install) + "\\channels\\" + file).c_str());
  item->onDisk = true;
  if (!list->AddItem(item)) delete item;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  std::string pattern = (fs::temp_directory_path() / "zelvo-groupbench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const std::string install = pattern;
  fs::create_directories(install + "/channels");
  fs::create_directories(install + "/registry");
  fs::copy_file(NODE_MODULE_FILE, install + "/channels/5A1E0F11-0000-4000-8000-000000000001.dll");
  for (const char* file : {"fileloader.dll", "FileSaver.dll"})
    fs::copy_file(std::string(ZELVO_INSTALL_DIR) + "/channels/" + file, install + "/channels/" + file);
  win32::SetRegistryFolder(install + "/registry");

  int result = 0;
  {
    EngineControl control;
    control.SetInstallDir(win32::ToWindowsPath(install).c_str());
    char className[] = "GroupFileBench";
    if (!control.InitEngine(nullptr, className, nullptr)) return 1;
    EngineInterface* engine = control.GetEngineInterface();
    Register(engine, install, kNodeType, "5A1E0F11-0000-4000-8000-000000000001.dll");
    Register(engine, install, kFileLoaderChannelType, "fileloader.dll");
    Register(engine, install, kFileSaverChannelType, "FileSaver.dll");

    Nvk_ChannelGroup group(engine);
    std::vector<Nvk_Channel*> channels;
    for (int i = 0; i < count; ++i) {
      Nvk_Channel* channel = engine->InitChannelFromType(kNodeType, nullptr, false);
      if (!channel) return 1;
      channel->SetChannelName(("Node " + std::to_string(i)).c_str());
      group.AddChannel(channel);
      channels.push_back(channel);
    }
    for (int i = 0; i + 2 < count; ++i) {
      channels[i]->SetChild(channels[i + 1], 0, 0);
      channels[i]->SetChild(channels[i + 2], -1, 1);
    }

    const std::string file = win32::ToWindowsPath(install + "/bench.cgr");
    const auto saveStart = Clock::now();
    for (int r = 0; r < rounds; ++r)
      if (!group.SaveChannelGroup(file.c_str())) result = 1;
    const double save = Seconds(Clock::now() - saveStart) / rounds;
    const double bytes = static_cast<double>(fs::file_size(install + "/bench.cgr"));

    const auto loadStart = Clock::now();
    for (int r = 0; r < rounds; ++r) {
      Nvk_ChannelGroup loaded(engine);
      if (!loaded.LoadChannelGroupFromFile(file.c_str(), true) || loaded.GetChannelCount() != count) result = 1;
    }
    const double load = Seconds(Clock::now() - loadStart) / rounds;

    size_t read = 0;
    const auto readStart = Clock::now();
    for (int r = 0; r < rounds; ++r) {
      std::ifstream in(install + "/bench.cgr", std::ios::binary);
      const std::vector<char> data(std::istreambuf_iterator<char>(in), {});
      read += data.size();
    }
    const double plain = Seconds(Clock::now() - readStart) / rounds;

    std::printf("group file of %d channels, %.0f bytes, %d rounds\n", count, bytes, rounds);
    std::printf("  save        %9.3f ms  %9.1f MB/s  %11.0f channels/s\n", save * 1e3, bytes / save / 1e6,
                count / save);
    std::printf("  load        %9.3f ms  %9.1f MB/s  %11.0f channels/s\n", load * 1e3, bytes / load / 1e6,
                count / load);
    std::printf("  plain read  %9.3f ms  %9.1f MB/s  (%zu bytes read)\n", plain * 1e3, bytes / plain / 1e6, read);
  }
  std::error_code ignored;
  fs::remove_all(install, ignored);
  return result;
}
