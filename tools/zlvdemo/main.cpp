// zlvdemo: makes the demo project in an install folder: the group file
// "demo\Demo.cgr", written by the engine's own group writer, its texture
// "demo\Checker.bmp", and the project file "demo\Demo.zlv" that names the
// group as start group and lists the channel types it uses with their module
// versions and checksums. "demo\DemoTurned.zlv" (with "DemoTurned.cgr") is
// the same scene with the camera turned away from the objects, and
// "demo\DemoFog.zlv" (with "DemoFog.cgr") the same scene with the camera's
// linear fog on.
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
#include "DemoFog.h"
#include "DemoMeshes.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_DX8_CameraChannel.h"
#include "Vrc_DX8_DetectMouseCollision.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_MotionChannel.h"
#include "Vrc_DX8_UserInput.h"
#include "Vrc_DX8_TextOutChannel.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_StandardSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_DemoChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Export.h"
#include "Vrc_FrameChannel.h"
#include "Vrc_StringChannel.h"
#include "Vrc_MatrixChannel.h"
#include "Vrc_RenderChannel.h"
#include "Vrc_VectorChannel.h"
#include "win32_ext.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRegistryKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";
constexpr const char* kGroupFile = "Demo.cgr";
constexpr const char* kProjectFile = "Demo.zlv";
constexpr const char* kTurnedGroupFile = "DemoTurned.cgr";
constexpr const char* kTurnedProjectFile = "DemoTurned.zlv";
constexpr const char* kFogGroupFile = "DemoFog.cgr";
constexpr const char* kFogProjectFile = "DemoFog.zlv";
constexpr const char* kTextureFile = "Checker.bmp";

// {28FC117E-1E12-53B9-F33E-A3C9F6FFC4A2}: the motion channel.
constexpr GUID kMotionType = {0x28FC117E, 0x1E12, 0x53B9, {0xF3, 0x3E, 0xA3, 0xC9, 0xF6, 0xFF, 0xC4, 0xA2}};
// {4F7AB307-997D-7F53-23D3-6CFBE9B0EF0D}: the light manager, a unique channel.
constexpr GUID kLightManagerType = {0x4F7AB307, 0x997D, 0x7F53, {0x23, 0xD3, 0x6C, 0xFB, 0xE9, 0xB0, 0xEF, 0x0D}};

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

// A motion's position and rotation vectors (its links 0 and 1).
VRC_UNCHECKED_CALL Nvk_Channel* Place(Nvk_Channel* motion, D3DXVECTOR3 position, D3DXVECTOR3 rotation) {
  auto* where = static_cast<Vrc_VectorChannel*>(motion->GetChildFromLinkPosition(0, 0));
  auto* turn = static_cast<Vrc_VectorChannel*>(motion->GetChildFromLinkPosition(1, 0));
  if (where == nullptr || turn == nullptr) throw Failure("a motion channel has no position or rotation vector");
  where->SetVector(position);
  turn->SetVector(rotation);
  return turn;
}

// The motion on link 0 of a camera or light, made with it as its default child.
Nvk_Channel* MotionOf(Nvk_Channel* channel) {
  Nvk_Channel* motion = channel->GetChildFromLinkPosition(0, 0);
  if (motion == nullptr) throw Failure(std::string(channel->GetChannelName()) + " has no motion channel");
  return motion;
}

// A user input channel reading one key or mouse item.
VRC_UNCHECKED_CALL Nvk_Channel* MakeInput(Engine& engine, Nvk_ChannelGroup* group, const char* name, int source,
                                          int item, float trueValue) {
  auto* input = static_cast<Vrc_DX8_UserInput*>(MakeChannel(engine, group, kUserInputChannelType, name, false));
  input->SetInfoType(source);
  input->SetInfoValue(item);
  input->SetTrueValue(trueValue);
  input->SetFalseValue(0);
  return input;
}

// DirectInput key codes of the arrow keys; the mouse items of the user input
// channel: the left button held, the movement across.
constexpr int kKeyUp = 0xC8, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0;
constexpr int kMouseLeftButton = 0, kMouseMovementX = 2;

// The user turns the whole scene (the motion all objects hang from) with the
// arrow keys or by dragging with the left mouse button.
VRC_UNCHECKED_CALL Nvk_Channel* MakeUserTurn(Engine& engine, Nvk_ChannelGroup* group, Nvk_Channel* counter) {
  Nvk_Channel* scene = MakeChannel(engine, group, kMotionType, "Scene Motion", true);
  Link(counter, Place(scene, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)), 0, kDemoSceneTurnLink);
  using Input = Vrc_DX8_UserInput;
  Link(counter, MakeInput(engine, group, "Turn Left", Input::kKeyboard, kKeyLeft, -kDemoKeyTurn), -1, kDemoYawLink);
  Link(counter, MakeInput(engine, group, "Turn Right", Input::kKeyboard, kKeyRight, kDemoKeyTurn), -1, kDemoYawLink);
  Link(counter, MakeInput(engine, group, "Turn Up", Input::kKeyboard, kKeyUp, -kDemoKeyTurn), -1, kDemoPitchLink);
  Link(counter, MakeInput(engine, group, "Turn Down", Input::kKeyboard, kKeyDown, kDemoKeyTurn), -1, kDemoPitchLink);
  Link(counter, MakeInput(engine, group, "Drag", Input::kMouse, kMouseLeftButton, 1), 0, kDemoDragLink);
  Link(counter, MakeInput(engine, group, "Drag X", Input::kMouse, kMouseMovementX, 1), 0, kDemoDragXLink);
  return scene;
}

// The scene, drawn by a render channel after the counter: a camera, a light
// from the upper left and two objects, a sphere and a cube with the same
// checkered texture, each with a material of its own, that the counter turns
// each frame. Both hang from a motion that the user turns; a picking channel
// for each object tells the counter to highlight its material while the
// cursor lies over it.
struct Scene {
  Vrc_DX8_CameraChannel* camera;
  Nvk_Channel* cameraTurn;  // the camera's rotation vector
};
VRC_UNCHECKED_CALL Scene BuildScene(Engine& engine, Nvk_ChannelGroup* group, Nvk_Channel* frame,
                                           Nvk_Channel* counter) {
  Nvk_Channel* render = MakeChannel(engine, group, kRenderChannelType, "Render", false);
  Link(frame, render, -1, kFrameChildrenLink);
  Nvk_Channel* camera = MakeChannel(engine, group, kRenderCameraType, "Camera", true);
  Link(render, camera, 0, kRenderCameraLink);
  Nvk_Channel* cameraTurn = Place(MotionOf(camera), D3DXVECTOR3(0, 0, -6), D3DXVECTOR3(0, 0, 0));
  if (!IsEqualGUID(camera->GetChannelType().typeGuid, kCameraChannelType)) throw Failure("the camera has another type");
  Nvk_Channel* light = MakeChannel(engine, group, kRenderLightType, "Sun", true);
  Link(render, light, -1, kRenderLightsLink);
  // A directional light travelling right, down and away from the camera.
  Place(MotionOf(light), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(-1.0f, -0.6f, 0));

  auto* texture = static_cast<Vrc_DX8_Texture*>(MakeChannel(engine, group, kTextureChannelType, "Checker", false));
  // Stored beside the group file; read from there now, where the maker works.
  if (!texture->SetTextureFile((std::string(".\\") + kTextureFile).c_str()))
    throw Failure("the demo texture does not load");
  Nvk_Channel* sceneMotion = MakeUserTurn(engine, group, counter);

  struct Shape {
    const char* name;
    float x;
    bool sphere;
  };
  for (const Shape& shape : {Shape{"Sphere", -1.6f, true}, Shape{"Cube", 1.6f, false}}) {
    const std::string name = shape.name;
    auto* object = static_cast<Vrc_DX8_ObjectChannel*>(MakeChannel(engine, group, kObjectChannelType, shape.name, false));
    Nvk_Channel* motion = MakeChannel(engine, group, kMotionType, (name + " Motion").c_str(), true);
    Link(object, motion, 0, 0);
    Link(motion, sceneMotion, 0, Vrc_DX8_MotionChannel::kParentLink);
    Link(counter, Place(motion, D3DXVECTOR3(shape.x, 0, 0), D3DXVECTOR3(0, 0, 0)), -1, kDemoTurnsLink);
    Nvk_Channel* surface = MakeChannel(engine, group, kStandardSurfaceType, (name + " Surface").c_str(), false);
    auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(
        MakeChannel(engine, group, kObjectDataType, (name + " Mesh").c_str(), false));
    if (shape.sphere)
      zlvdemo::FillSphere(mesh, 32, 16);
    else
      zlvdemo::FillCube(mesh, 0.8f);
    Link(surface, mesh, 0, 0);
    Nvk_Channel* material = MakeChannel(engine, group, kMaterialChannelType, (name + " Material").c_str(), false);
    Link(surface, material, 0, kStandardSurfaceMaterialLink);
    Link(surface, texture, -1, kStandardSurfaceTexturesLink);
    Link(object, surface, -1, 2);
    object->SetUseFullObjectCulling(true);
    Link(render, object, -1, kRenderObjectsLink);
    Nvk_Channel* picked = MakeChannel(engine, group, kDetectMouseCollisionType, (name + " Picked").c_str(), false);
    Link(picked, object, 0, 0);
    Link(counter, picked, -1, kDemoPicksLink);
    Link(counter, material, -1, kDemoHighlightsLink);
  }
  return {static_cast<Vrc_DX8_CameraChannel*>(camera), cameraTurn};
}

// The demo group: a frame channel as start channel clears the window with its
// "Clear Colour", whose vector the frame counter (a child of the frame) sets
// to the demo colour of each frame; the counter's "Frame" value gets the count
// and its "Values" list runs two more value channels; then the scene. The
// counter writes the caption "Frame N" into a text channel, which the text
// output channel after the scene draws in the top left corner in opaque
// black. The text output, vector and text channels are reached through their
// virtual tables only.
VRC_UNCHECKED_CALL Scene BuildGroup(Engine& engine, Nvk_ChannelGroup* group) {
  Nvk_Channel* frame = MakeChannel(engine, group, kFrameChannelType, "Frame", false);
  Nvk_Channel* colour = MakeChannel(engine, group, kColorChannelType, "Clear Colour", false);
  Nvk_Channel* vector = MakeChannel(engine, group, kVectorChannelType, "Demo Colour", false);
  Link(frame, colour, 0, kFrameClearColourLink);
  Link(colour, vector, 0, 0);
  Nvk_Channel* counter = MakeChannel(engine, group, kDemoChannelType, "Frame Counter", true);
  for (const char* name : {"Speed", "Size"}) Link(counter, MakeChannel(engine, group, kValueChannelType, name, false), -1, kDemoValuesLink);
  Link(counter, vector, 0, kDemoColourLink);
  Link(frame, counter, -1, kFrameChildrenLink);

  if (counter->GetChildFromLinkPosition(kDemoFrameLink, 0) == nullptr)
    throw Failure("the frame counter has no \"Frame\" value");
  const Scene scene = BuildScene(engine, group, frame, counter);
  auto* caption = static_cast<Vrc_DX8_TextOutChannel*>(MakeChannel(engine, group, kTextOutChannelType, "Caption", false));
  caption->SetFontSize(kDemoCaptionPoints);
  auto* corner = static_cast<Vrc_VectorChannel*>(MakeChannel(engine, group, kVectorChannelType, "Caption Corner", false));
  corner->SetVector(D3DXVECTOR3(kDemoCaptionX, kDemoCaptionY, 0.0f));
  Nvk_Channel* captionText = MakeChannel(engine, group, kStringChannelType, "Caption Text", false);
  Link(caption, corner, 0, kTextOutPosLink);
  Link(caption, captionText, 0, kTextOutTextLink);
  Link(counter, captionText, 0, kDemoCaptionLink);
  Link(frame, caption, -1, kFrameChildrenLink);
  group->SetStartChannel(frame->GetChannelIDIndexNr());
  return scene;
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

// The project file naming a start group: the types of its channels, and the
// types its channels reach without holding them (the unique device channel
// light manager and input device) or derive from (the device-use, surface and
// value bases).
void WriteProject(Engine& engine, Nvk_ChannelGroup* group, const fs::path& channels, const char* groupFile,
                  const fs::path& projectFile) {
  zlvproject::Project project;
  project.startGroup.emplace(groupFile);
  std::vector<ChannelType> types = TypesOf(group);
  for (const GUID& type : {kDirectGraphicsType, kLightManagerType, kDirectInputChannelType, kD3DDeviceUseType, kSurfaceType})
    types.push_back(engine->ext->GetDLLType(win32::ToWindowsPath((channels / ModuleName(type)).string()).c_str()));
  for (const ChannelType& type : types)
    project.types->push_back(TypeEntryOf(type, channels / ModuleName(type.typeGuid)));
  zlvproject::WriteWholeFile(projectFile.string(), zlvproject::WriteProject(project));
}

VRC_UNCHECKED_CALL void MakeDemo(const fs::path& install) {
  const fs::path channels = install / "channels";
  const fs::path demo = install / "demo";
  WorkFolder work;
  win32::SetRegistryFolder((work.Path() / "registry").string());
  SetRegistryText("WriteErrorLog", "Yes");

  const fs::path engineFolder = work.Path() / "zelvo";
  fs::create_directories(engineFolder / "channels");
  std::vector<std::string> modules(std::begin(kEngineModules), std::end(kEngineModules));
  for (const GUID& type :
       {kDemoChannelType, kValueChannelType, kFrameChannelType, kColorChannelType, kVectorChannelType,
        kTextOutChannelType, kStringChannelType,
        kDirectGraphicsType, kD3DDeviceUseType, kSurfaceType, kMatrixChannelType, kRenderChannelType,
        kRenderCameraType, kRenderLightType, kLightManagerType, kMotionType, kObjectChannelType,
        kStandardSurfaceType, kObjectDataType, kMaterialChannelType, kTextureChannelType, kUserInputChannelType,
        kDetectMouseCollisionType, kDirectInputChannelType})
    modules.push_back(ModuleName(type));
  for (const auto& name : modules) {
    if (!fs::exists(channels / name)) throw Failure("missing module " + (channels / name).string());
    fs::copy_file(channels / name, engineFolder / "channels" / name);
  }

  fs::create_directories(demo);
  const std::vector<unsigned char> checker = zlvdemo::CheckerBmp(64, 8, 0xF4E8D0, 0xD09050);
  std::ofstream(demo / kTextureFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(checker.data()), static_cast<std::streamsize>(checker.size()));
  fs::current_path(demo);

  Engine engine(engineFolder);
  try {
    Nvk_ChannelGroup* group = engine->CreateNewGroup("Demo", false, -1);
    if (group == nullptr) throw Failure("the engine made no group");
    const Scene scene = BuildGroup(engine, group);

    const std::string groupFile = win32::ToWindowsPath((demo / kGroupFile).string());
    if (!group->SaveChannelGroup(groupFile.c_str())) throw Failure("the group file was not written");
    CheckGroupFile(engine, group, groupFile);
    WriteProject(engine, group, channels, kGroupFile, demo / kProjectFile);

    // The camera turned half round, looking away from the objects.
    auto* cameraTurn = static_cast<Vrc_VectorChannel*>(scene.cameraTurn);
    cameraTurn->SetVector(D3DXVECTOR3(3.14159265f, 0, 0));
    const std::string turnedFile = win32::ToWindowsPath((demo / kTurnedGroupFile).string());
    if (!group->SaveChannelGroup(turnedFile.c_str())) throw Failure("the turned group file was not written");
    WriteProject(engine, group, channels, kTurnedGroupFile, demo / kTurnedProjectFile);

    // The camera facing the objects again, in a linear fog: the objects, about
    // six units away, take more than half of the fog colour.
    cameraTurn->SetVector(D3DXVECTOR3(0, 0, 0));
    scene.camera->SetUseFog(true);
    scene.camera->SetFogMode(0);
    scene.camera->SetFogStart(zlvdemo::kDemoFogStart);
    scene.camera->SetFogEnd(zlvdemo::kDemoFogEnd);
    scene.camera->SetFogColor(zlvdemo::kDemoFogColour);
    const std::string fogFile = win32::ToWindowsPath((demo / kFogGroupFile).string());
    if (!group->SaveChannelGroup(fogFile.c_str())) throw Failure("the fog group file was not written");
    CheckGroupFile(engine, group, fogFile);
    WriteProject(engine, group, channels, kFogGroupFile, demo / kFogProjectFile);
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
