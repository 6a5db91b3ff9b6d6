// zlvdemo: makes the demo project in an install folder: the group file
// "demo\Demo.cgr", written by the engine's own group writer, and the project
// file "demo\Demo.zlv" that names it as start group and lists the channel
// types it uses with their module versions and checksums.
//
//   zlvdemo INSTALL_FOLDER
//
// The engine runs against a private copy of the modules it needs, so the
// install folder's "channel.lst" and "error.log" stay untouched.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineControl.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "ProjectWriter.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_TextOutChannel.h"
#include "Vrc_DemoChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Export.h"
#include "Vrc_FrameChannel.h"
#include "Vrc_StringChannel.h"
#include "Vrc_VectorChannel.h"
#include "win32_ext.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";
constexpr const char* kGroupFile = "Demo.cgr";
constexpr const char* kProjectFile = "Demo.zlv";

// Modules the engine itself needs to start, scan its channels and write a group.
const char* const kEngineModules[] = {"fileloader.dll", "FileSaver.dll", "Directory.dll"};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string TypeText(const GUID& id) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(id.Data1), id.Data2, id.Data3, id.Data4[0], id.Data4[1], id.Data4[2],
                id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
  return text;
}

std::string ModuleName(const GUID& type) { return TypeText(type) + ".dll"; }

// A folder of its own under the temporary folder, removed with everything in it.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (fs::temp_directory_path() / "zlvdemo-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw Failure("cannot make a temporary folder");
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

void SetRegistryText(const char* name, const char* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    throw Failure("cannot write the private registry");
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(std::char_traits<char>::length(text) + 1));
  RegCloseKey(key);
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The engine, started on a private install folder; shut down on destruction.
class Engine {
 public:
  explicit Engine(const fs::path& folder) : folder_(folder) {
    control_ = GetEngineControlInstance();
    if (control_ == nullptr) throw Failure("the engine gives no EngineControl");
    control_->SetInstallDir(win32::ToWindowsPath(folder.string()).c_str());
    control_->SetZelvo3DRegKey(kRegistryKey);
    char className[] = "ZlvDemo";
    if (!control_->InitEngine(nullptr, className, nullptr)) throw Failure("the engine did not start");
    engine_ = control_->GetEngineInterface();
  }
  ~Engine() { delete control_; }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  EngineInterface* operator->() const { return engine_; }
  // What the engine reported, for a failure's message.
  std::string Log() const { return ReadText(folder_ / "error.log"); }

 private:
  fs::path folder_;
  EngineControl* control_ = nullptr;
  EngineInterface* engine_ = nullptr;
};

Nvk_Channel* MakeChannel(Engine& engine, Nvk_ChannelGroup* group, const GUID& type, const char* name,
                         bool children) {
  Nvk_Channel* channel = engine->InitChannelFromType(type, group, children);
  if (channel == nullptr) throw Failure("no channel of type " + TypeText(type) + " could be made");
  channel->SetChannelName(name);
  return channel;
}

void Link(Nvk_Channel* parent, Nvk_Channel* child, int position, int link) {
  if (parent->SetChild(child, position, link) < 0)
    throw Failure(std::string("cannot link ") + child->GetChannelName() + " to " + parent->GetChannelName());
}

// The demo group: a frame channel as start channel clears the window with its
// "Clear Colour", whose vector the frame counter (a child of the frame) sets
// to the demo colour of each frame; the counter's "Frame" value gets the count
// and its "Values" list runs two more value channels. The counter writes the
// caption "Frame N" into a text channel, which the text output channel after
// it draws in the top left corner in opaque black. The camera, light and
// objects join it as those channels arrive. The text output, vector and text
// channels are reached through their virtual tables only.
VRC_UNCHECKED_CALL void BuildGroup(Engine& engine, Nvk_ChannelGroup* group) {
  Nvk_Channel* frame = MakeChannel(engine, group, kFrameChannelType, "Frame", false);
  Nvk_Channel* colour = MakeChannel(engine, group, kColorChannelType, "Clear Colour", false);
  Nvk_Channel* vector = MakeChannel(engine, group, kVectorChannelType, "Demo Colour", false);
  Link(frame, colour, 0, kFrameClearColourLink);
  Link(colour, vector, 0, 0);
  Nvk_Channel* counter = MakeChannel(engine, group, kDemoChannelType, "Frame Counter", true);
  for (const char* name : {"Speed", "Size"}) Link(counter, MakeChannel(engine, group, kValueChannelType, name, false), -1, kDemoValuesLink);
  Link(counter, vector, 0, kDemoColourLink);
  Link(frame, counter, -1, kFrameChildrenLink);

  auto* caption = static_cast<Vrc_DX8_TextOutChannel*>(MakeChannel(engine, group, kTextOutChannelType, "Caption", false));
  caption->SetFontSize(kDemoCaptionPoints);
  auto* corner = static_cast<Vrc_VectorChannel*>(MakeChannel(engine, group, kVectorChannelType, "Caption Corner", false));
  corner->SetVector(D3DXVECTOR3(kDemoCaptionX, kDemoCaptionY, 0.0f));
  Nvk_Channel* captionText = MakeChannel(engine, group, kStringChannelType, "Caption Text", false);
  Link(caption, corner, 0, kTextOutPosLink);
  Link(caption, captionText, 0, kTextOutTextLink);
  Link(counter, captionText, 0, kDemoCaptionLink);
  Link(frame, caption, -1, kFrameChildrenLink);
  if (counter->GetChildFromLinkPosition(kDemoFrameLink, 0) == nullptr)
    throw Failure("the frame counter has no \"Frame\" value");
  group->SetStartChannel(frame->GetChannelIDIndexNr());
}

// The written file read back by the engine: the same slots and start channel.
void CheckGroupFile(Engine& engine, Nvk_ChannelGroup* written, const std::string& file) {
  Nvk_ChannelGroup copy(engine.operator->());
  if (!copy.LoadChannelGroupFromFile(file.c_str(), true)) throw Failure("the written group does not load");
  if (copy.GetChannelCount() != written->GetChannelCount() || copy.GetStartChannel() != written->GetStartChannel())
    throw Failure("the written group reads back different");
  Nvk_Channel* start = copy.GetChannel(copy.GetStartChannel());
  if (start == nullptr || !IsEqualGUID(start->GetChannelType().typeGuid, kFrameChannelType))
    throw Failure("the written group starts with no frame channel");
}

// The type record of every channel type in the group, each once, in slot order.
std::vector<ChannelType> TypesOf(Nvk_ChannelGroup* group) {
  std::vector<ChannelType> types;
  for (int slot = 0; slot < group->GetChannelCount(); ++slot) {
    Nvk_Channel* channel = group->GetChannel(slot);
    if (channel == nullptr) continue;
    const ChannelType type = channel->GetChannelType();
    bool known = false;
    for (const auto& t : types) known = known || IsEqualGUID(t.typeGuid, type.typeGuid);
    if (!known) types.push_back(type);
  }
  return types;
}

zlvproject::TypeEntry TypeEntryOf(const ChannelType& type, const fs::path& module) {
  zlvproject::TypeEntry entry;
  const auto id = zlvproject::ParseTypeId(TypeText(type.typeGuid));
  if (!id) throw Failure("bad type id");
  entry.type = *id;
  entry.version = {type.version, type.interfaceVersion, type.subVersion};
  entry.checksum = zlvproject::ModuleChecksum(zlvproject::ReadWholeFile(module.string()));
  return entry;
}

void MakeDemo(const fs::path& install) {
  const fs::path channels = install / "channels";
  const fs::path demo = install / "demo";
  WorkFolder work;
  win32::SetRegistryFolder((work.Path() / "registry").string());
  SetRegistryText("WriteErrorLog", "Yes");

  const fs::path engineFolder = work.Path() / "zelvo";
  fs::create_directories(engineFolder / "channels");
  std::vector<std::string> modules(std::begin(kEngineModules), std::end(kEngineModules));
  // The text output channel finds the device channel through its device-use base.
  for (const GUID& type : {kDemoChannelType, kValueChannelType, kFrameChannelType, kColorChannelType, kVectorChannelType,
                           kTextOutChannelType, kStringChannelType, kD3DDeviceUseType, kDirectGraphicsType})
    modules.push_back(ModuleName(type));
  for (const auto& name : modules) {
    if (!fs::exists(channels / name)) throw Failure("missing module " + (channels / name).string());
    fs::copy_file(channels / name, engineFolder / "channels" / name);
  }

  Engine engine(engineFolder);
  try {
    Nvk_ChannelGroup* group = engine->CreateNewGroup("Demo", false, -1);
    if (group == nullptr) throw Failure("the engine made no group");
    BuildGroup(engine, group);

    fs::create_directories(demo);
    const std::string groupFile = win32::ToWindowsPath((demo / kGroupFile).string());
    if (!group->SaveChannelGroup(groupFile.c_str())) throw Failure("the group file was not written");
    CheckGroupFile(engine, group, groupFile);

    zlvproject::Project project;
    project.startGroup = kGroupFile;
    std::vector<ChannelType> types = TypesOf(group);
    // The device channel is no member of the group: the frame channel fetches
    // it from the engine as its unique channel when it runs.
    types.push_back(engine->ext->GetDLLType(win32::ToWindowsPath((channels / ModuleName(kDirectGraphicsType)).string()).c_str()));
    for (const ChannelType& type : types)
      project.types->push_back(TypeEntryOf(type, channels / ModuleName(type.typeGuid)));
    zlvproject::WriteWholeFile((demo / kProjectFile).string(), zlvproject::WriteProject(project));
  } catch (const std::exception& error) {
    throw Failure(std::string(error.what()) + "\nengine messages:\n" + engine.Log());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zlvdemo INSTALL_FOLDER\n");
    return 2;
  }
  setenv("ZELVO_HEADLESS", "1", 1);  // a message box never waits for a person here
  try {
    const fs::path install = fs::absolute(argv[1]);
    MakeDemo(install);
    std::printf("zlvdemo: wrote %s\n", (install / "demo" / kProjectFile).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zlvdemo: %s\n", error.what());
    return 1;
  }
  return 0;
}
