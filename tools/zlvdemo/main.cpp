// zlvdemo: makes the demo project in an install folder: the group file
// "demo\Demo.cgr", written by the engine's own group writer, its texture
// "demo\Checker.bmp", and the project file "demo\Demo.zlv" that names the
// group as start group and lists the channel types it uses with their module
// versions and checksums. "demo\DemoTurned.zlv" (with "DemoTurned.cgr") is
// the same scene with the camera turned away from the objects, and
// "demo\DemoFog.zlv" (with "DemoFog.cgr") the same scene with the camera's
// linear fog on, "demo\DemoDot3.zlv" (with "DemoDot3.cgr") the same scene
// with the sphere drawn by the shader surface's Dot3 bump effect, and
// "demo\DemoWater.zlv" (with "DemoWater.cgr") that one above a pool of the
// water effect into which particles fall. "demo\DemoOcean.zlv" (with
// "DemoOcean.cgr" and the sky cube "Sky.bmp") is the ocean effect under a
// sky, its waves moving. "demo\DemoEffects.zlv" (with "DemoEffects.cgr" and
// its textures "EffectsSky.bmp", "Bumps.bmp", "Gradient.bmp") shows the shader
// surface's small effects side by side. "demo\DemoFilters.zlv" (with
// "DemoFilters.cgr") shows the image filters, the radial blur, fur and toon
// shading (DemoFilters.h).
//
//   zlvdemo INSTALL_FOLDER
//
// The engine runs against a private copy of the modules it needs, so the
// install folder's "channel.lst" and "error.log" stay untouched.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include "DemoFilters.h"
#include <string>
#include <vector>

#include "EngineControl.h"
#include "ZelvoCommandLine.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Nvk_ChannelGroup.h"
#include "ProjectWriter.h"
#include "DemoDot3.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "DemoFog.h"
#include "DemoMeshes.h"
#include "DemoOcean.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_DX8_CameraChannel.h"
#include "Vrc_DX8_DetectMouseCollision.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_DX8_MotionChannel.h"
#include "Vrc_DX8_UserInput.h"
#include "Vrc_DX8_TextOutChannel.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_ParticleObject.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_StandardSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_DemoChannel.h"
#include "Vrc_DemoClock.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_Export.h"
#include "LightManagerType.h"
#include "Vrc_FrameChannel.h"
#include "Vrc_TickCountChannel.h"
#include "Vrc_StringChannel.h"
#include "Vrc_MatrixChannel.h"
#include "Vrc_RenderChannel.h"
#include "Vrc_VectorChannel.h"
#include "win32_ext.h"
#include "windows.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEffectsGroupFile = "DemoEffects.cgr";
constexpr const char* kEffectsProjectFile = "DemoEffects.zlv";
constexpr const char* kEffectsSkyFile = "EffectsSky.bmp";
constexpr const char* kBumpsFile = "Bumps.bmp";
constexpr const char* kGradientFile = "Gradient.bmp";
constexpr const char* kRegistryKey = "SOFTWARE\\Norvik\\Zelvo3D Viewers\\1.20.000";
constexpr const char* kGroupFile = "Demo.cgr";
constexpr const char* kProjectFile = "Demo.zlv";
constexpr const char* kTurnedGroupFile = "DemoTurned.cgr";
constexpr const char* kTurnedProjectFile = "DemoTurned.zlv";
constexpr const char* kFogGroupFile = "DemoFog.cgr";
constexpr const char* kFogProjectFile = "DemoFog.zlv";
constexpr const char* kTextureFile = "Checker.bmp";
constexpr const char* kDot3GroupFile = "DemoDot3.cgr";
constexpr const char* kDot3ProjectFile = "DemoDot3.zlv";
constexpr const char* kWaterGroupFile = "DemoWater.cgr";
constexpr const char* kWaterProjectFile = "DemoWater.zlv";
constexpr const char* kOceanGroupFile = "DemoOcean.cgr";
constexpr const char* kOceanProjectFile = "DemoOcean.zlv";
constexpr const char* kSkyFile = "Sky.bmp";
constexpr int kOceanEffect = 13;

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
Nvk_Channel* Place(Nvk_Channel* motion, D3DXVECTOR3 position, D3DXVECTOR3 rotation) {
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
Nvk_Channel* MakeInput(Engine& engine, Nvk_ChannelGroup* group, const char* name, int source,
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
Nvk_Channel* MakeUserTurn(Engine& engine, Nvk_ChannelGroup* group, Nvk_Channel* counter) {
  Nvk_Channel* scene = MakeChannel(engine, group, kMotionChannelType, "Scene Motion", true);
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
  Nvk_Channel* sphere;      // the sphere's object, its mesh and material, and the shared texture
  Nvk_Channel* sphereMesh;
  Nvk_Channel* material;
  Nvk_Channel* texture;
  Nvk_Channel* render;
};
Scene BuildScene(Engine& engine, Nvk_ChannelGroup* group, Nvk_Channel* frame,
                                           Nvk_Channel* counter) {
  Nvk_Channel* render = MakeChannel(engine, group, kRenderChannelType, "Render", false);
  Link(frame, render, -1, kFrameChildrenLink);
  Nvk_Channel* camera = MakeChannel(engine, group, kCameraChannelType, "Camera", true);
  Link(render, camera, 0, kRenderCameraLink);
  Nvk_Channel* cameraTurn = Place(MotionOf(camera), D3DXVECTOR3(0, 0, -6), D3DXVECTOR3(0, 0, 0));
  if (!IsEqualGUID(camera->GetChannelType().typeGuid, kCameraChannelType)) throw Failure("the camera has another type");
  Nvk_Channel* light = MakeChannel(engine, group, kLightChannelType, "Sun", true);
  Link(render, light, -1, kRenderLightsLink);
  // A directional light travelling right, down and away from the camera.
  Place(MotionOf(light), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(-1.0f, -0.6f, 0));

  auto* texture = static_cast<Vrc_DX8_Texture*>(MakeChannel(engine, group, kTextureChannelType, "Checker", false));
  // Stored beside the group file; read from there now, where the maker works.
  if (!texture->SetTextureFile((std::string(".\\") + kTextureFile).c_str()))
    throw Failure("the demo texture does not load");
  Nvk_Channel* sceneMotion = MakeUserTurn(engine, group, counter);

  Scene scene{nullptr, nullptr, nullptr, nullptr, nullptr, texture, render};
  struct Shape {
    const char* name;
    float x;
    bool sphere;
  };
  for (const Shape& shape : {Shape{"Sphere", -1.6f, true}, Shape{"Cube", 1.6f, false}}) {
    const std::string name = shape.name;
    auto* object = static_cast<Vrc_DX8_ObjectChannel*>(MakeChannel(engine, group, kObjectChannelType, shape.name, false));
    Nvk_Channel* motion = MakeChannel(engine, group, kMotionChannelType, (name + " Motion").c_str(), true);
    Link(object, motion, 0, 0);
    Link(motion, sceneMotion, 0, Vrc_DX8_MotionChannel::kParentLink);
    Link(counter, Place(motion, D3DXVECTOR3(shape.x, 0, 0), D3DXVECTOR3(0, 0, 0)), -1, kDemoTurnsLink);
    Nvk_Channel* surface = MakeChannel(engine, group, kStandardSurfaceType, (name + " Surface").c_str(), false);
    auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(
        MakeChannel(engine, group, kObjectDataType, (name + " Mesh").c_str(), false));
    if (shape.sphere) {
      zlvdemo::FillSphere(mesh, 32, 16);
      scene.sphere = object;
      scene.sphereMesh = mesh;
    } else {
      zlvdemo::FillCube(mesh, 0.8f);
    }
    Link(surface, mesh, 0, 0);
    Nvk_Channel* material = MakeChannel(engine, group, kMaterialChannelType, (name + " Material").c_str(), false);
    if (shape.sphere) scene.material = material;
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
  scene.camera = static_cast<Vrc_DX8_CameraChannel*>(camera);
  scene.cameraTurn = cameraTurn;
  return scene;
}

// The sphere drawn by a shader surface with the Dot3 bump effect: the checker
// as base texture, a normal map of round bumps, the lighting texture, and a
// Shader Info with the direction towards the light (the upper left, in
// front); the bump scale keeps its default (the value stand-in stores no value).
void UseDot3OnSphere(Engine& engine, Nvk_ChannelGroup* group, const Scene& scene) {
  if (!zlvdemo::WriteDot3Normals(zlvdemo::kDot3NormalsFile, 64, 4) ||
      !zlvdemo::WriteDot3Lighting(zlvdemo::kDot3LightingFile, 64))
    throw Failure("the Dot3 textures were not written");
  auto* surface = static_cast<Vrc_DX8_PixelShaderSurface*>(
      MakeChannel(engine, group, kShaderSurfaceType, "Sphere Dot3 Surface", false));
  surface->SetShaderEffect(6);
  Link(surface, scene.sphereMesh, 0, 0);
  Link(surface, scene.material, 0, kShaderSurfaceMaterialLink);
  Link(surface, scene.texture, -1, kShaderSurfaceTexturesLink);
  for (const char* file : {zlvdemo::kDot3NormalsFile, zlvdemo::kDot3LightingFile}) {
    auto* texture = static_cast<Vrc_DX8_Texture*>(MakeChannel(engine, group, kTextureChannelType, file, false));
    if (!texture->SetTextureFile((std::string(".\\") + file).c_str())) throw Failure("a Dot3 texture does not load");
    Link(surface, texture, -1, kShaderSurfaceTexturesLink);
  }
  Nvk_Channel* info = MakeChannel(engine, group, kPixelShaderInfoType, "Dot3 Parameters", false);
  Link(surface, info, 0, kShaderSurfaceInfoLink);
  auto* light = static_cast<Vrc_VectorChannel*>(MakeChannel(engine, group, kVectorChannelType, "Towards The Light", false));
  light->SetVector(D3DXVECTOR3(-1.0f, 0.8f, -1.0f));
  Link(info, light, -1, kShaderInfoVectors);
  Link(scene.sphere, surface, 0, 2);
}

// The demo group: a frame channel as start channel clears the window with its
// "Clear Colour", whose vector the frame counter (a child of the frame) sets
// to the demo colour of each frame; the counter's "Frame" value gets the count
// and its "Values" list runs two more value channels; then the scene. The
// counter writes the caption "Frame N" into a text channel, which the text
// output channel after the scene draws in the top left corner in opaque
// black. The text output, vector and text channels are reached through their
// virtual tables only.
Scene BuildGroup(Engine& engine, Nvk_ChannelGroup* group) {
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

// An object for the render list: a mesh on a surface of the given type.
Nvk_Channel* AddObject(Engine& engine, Nvk_ChannelGroup* group, const Scene& scene, const std::string& name,
                       Nvk_Channel* surface) {
  Nvk_Channel* object = MakeChannel(engine, group, kObjectChannelType, name.c_str(), false);
  Link(object, surface, -1, 2);
  Link(scene.render, object, -1, kRenderObjectsLink);
  return object;
}

// A pool below the objects drawn by the water effect, reflecting a sky cube;
// a particle system above it lets drops fall in, which make the waves.
void AddWaterPool(Engine& engine, Nvk_ChannelGroup* group, const Scene& scene) {
  if (!zlvdemo::WriteWaterField(zlvdemo::kWaterFieldFile, 64) || !zlvdemo::WriteWaterDrop(zlvdemo::kWaterDropFile, 32) ||
      !zlvdemo::WriteWaterSky(zlvdemo::kWaterSkyFile, 32))
    throw Failure("the water textures were not written");
  // The water: a square at y = -1.2 from near the camera to behind the objects,
  // its front faces clockwise seen from above, u along x and v along z.
  auto* pool = static_cast<Vrc_DX8_ObjectDataChannel*>(MakeChannel(engine, group, kObjectDataType, "Pool Mesh", false));
  pool->SetVertexCount(4);
  pool->SetVertexTUUse(true);
  const D3DXVECTOR3 corners[4] = {{-3.5f, -1.2f, 4}, {3.5f, -1.2f, 4}, {3.5f, -1.2f, -2}, {-3.5f, -1.2f, -2}};
  const VertTUV uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    pool->SetVertexPosition(corners[i], i);
    pool->SetVertexNormal(D3DXVECTOR3(0, 1, 0), i);
    pool->SetVertexTUCoord(uv[i], i);
  }
  pool->SetVertexPositionUse(true);
  pool->SetVertexNormalUse(true);
  unsigned short indexes[6] = {0, 1, 2, 0, 2, 3};
  pool->SetIndexCount(6);
  pool->SetIndexes(indexes);
  pool->SetPolygonType(4);

  auto* water = static_cast<Vrc_DX8_PixelShaderSurface*>(
      MakeChannel(engine, group, kShaderSurfaceType, "Pool Water Surface", false));
  water->SetShaderEffect(5);
  Link(water, pool, 0, 0);
  for (const char* file : {zlvdemo::kWaterFieldFile, zlvdemo::kWaterDropFile, zlvdemo::kWaterSkyFile}) {
    auto* texture = static_cast<Vrc_DX8_Texture*>(MakeChannel(engine, group, kTextureChannelType, file, false));
    if (file == zlvdemo::kWaterSkyFile) texture->SetCubeTexture(true);
    if (!texture->SetTextureFile((std::string(".\\") + file).c_str())) throw Failure("a water texture does not load");
    Link(water, texture, -1, kShaderSurfaceTexturesLink);
  }
  Nvk_Channel* info = MakeChannel(engine, group, kPixelShaderInfoType, "Water Parameters", false);
  Link(water, info, 0, kShaderSurfaceInfoLink);
  // No values: the simulation keeps its defaults (the value stand-in stores none).
  AddObject(engine, group, scene, "Pool", water);

  // Rain: twelve emitters above the pool; the particles start at rest and
  // fall (their acceleration in units per second squared) through the water.
  auto* emitter = static_cast<Vrc_DX8_ObjectDataChannel*>(MakeChannel(engine, group, kObjectDataType, "Rain Emitter", false));
  emitter->SetVertexCount(12);
  for (int i = 0; i < 12; ++i)
    emitter->SetVertexPosition(D3DXVECTOR3(-2.6f + 0.47f * float(i), 1.4f, -0.8f + float((i * 7) % 12) * 0.3f), i);
  emitter->SetVertexPositionUse(true);
  auto* rain = static_cast<Vrc_DX8_ParticleObject*>(MakeChannel(engine, group, kParticleObjectType, "Rain", false));
  Link(rain, emitter, 0, 0);
  rain->SetBirthRate(6.0f);
  rain->SetParticleLifeTime(1.4f);
  rain->SetVelocity(0.0f);
  rain->SetVelocityRandomize(0.0f);
  rain->SetDirection(D3DXVECTOR3(0, -1.8f, 0));
  rain->SetParticleStartSize(0.08f);
  rain->SetParticleEndSize(0.08f);
  Link(info, rain, -1, kShaderInfoParticles);
  Nvk_Channel* drops = MakeChannel(engine, group, kStandardSurfaceType, "Rain Surface", false);
  Link(drops, rain, 0, 0);
  Link(drops, scene.material, 0, kStandardSurfaceMaterialLink);
  AddObject(engine, group, scene, "Rain Drops", drops);
}

// The ocean group: a frame cleared to the sky colour renders a camera above
// the sea and one object whose shader surface draws the ocean effect under
// the sky cube; the first value of its Shader Info is the demo clock.
void BuildOceanGroup(Engine& engine, Nvk_ChannelGroup* group) {
  Nvk_Channel* frame = MakeChannel(engine, group, kFrameChannelType, "Frame", false);
  Nvk_Channel* colour = MakeChannel(engine, group, kColorChannelType, "Clear Colour", false);
  auto* sky = static_cast<Vrc_VectorChannel*>(MakeChannel(engine, group, kVectorChannelType, "Sky Colour", false));
  constexpr unsigned c = zlvdemo::kOceanSkyColour;
  sky->SetVector(D3DXVECTOR3(float(c >> 16 & 0xFF) / 255, float(c >> 8 & 0xFF) / 255, float(c & 0xFF) / 255));
  Link(frame, colour, 0, kFrameClearColourLink);
  Link(colour, sky, 0, 0);
  Nvk_Channel* render = MakeChannel(engine, group, kRenderChannelType, "Render", false);
  Link(frame, render, -1, kFrameChildrenLink);
  Nvk_Channel* camera = MakeChannel(engine, group, kCameraChannelType, "Camera", true);
  Link(render, camera, 0, kRenderCameraLink);
  Place(MotionOf(camera), D3DXVECTOR3(0, zlvdemo::kOceanCameraHeight, zlvdemo::kOceanCameraBack),
        D3DXVECTOR3(0, zlvdemo::kOceanCameraPitch, 0));

  auto* surface = static_cast<Vrc_DX8_PixelShaderSurface*>(
      MakeChannel(engine, group, kShaderSurfaceType, "Ocean Surface", true));
  surface->SetShaderEffect(kOceanEffect);
  auto* cube = static_cast<Vrc_DX8_Texture*>(MakeChannel(engine, group, kTextureChannelType, "Sky Cube", false));
  cube->SetCubeTexture(true);
  if (!cube->SetTextureFile((std::string(".\\") + kSkyFile).c_str())) throw Failure("the sky cube does not load");
  Link(surface, cube, -1, kShaderSurfaceTexturesLink);
  Nvk_Channel* info = surface->GetChildFromLinkPosition(kShaderSurfaceInfoLink, 0);
  if (info == nullptr) throw Failure("the shader surface has no Shader Info");
  Link(info, MakeChannel(engine, group, kDemoClockType, "Clock", false), -1, kShaderInfoValues);
  Nvk_Channel* object = MakeChannel(engine, group, kObjectChannelType, "Ocean", false);
  Link(object, surface, -1, 2);
  Link(render, object, -1, kRenderObjectsLink);
  group->SetStartChannel(frame->GetChannelIDIndexNr());
}

// The demo's textures: a sky as a cube cross (faces of 32 pixels), a normal
// map of round bumps, and a gradient from deep blue to pale cyan.
void WriteEffectsImages(const fs::path& demo) {
  const auto write = [&](const char* name, const std::vector<unsigned char>& bytes) {
    std::ofstream(demo / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  const auto mix = [](unsigned a, unsigned b, float t) {
    unsigned out = 0;
    for (int shift : {0, 8, 16}) {
      const float c = float(a >> shift & 0xFF) * (1 - t) + float(b >> shift & 0xFF) * t;
      out |= unsigned(c) << shift;
    }
    return out;
  };
  constexpr int kFace = 32;
  write(kEffectsSkyFile, zlvdemo::BmpTopDown(4 * kFace, 3 * kFace, [&](int x, int y) -> unsigned {
          const int column = x / kFace, row = y / kFace;
          const float down = float(y % kFace) / kFace;
          if (row == 0) return column == 1 ? 0x3060C0u : 0u;                 // +Y: the sky overhead
          if (row == 2) return column == 1 ? mix(0x405018, 0x283010, down) : 0u;  // -Y: the ground
          // The sides: sky to a bright horizon above the middle, ground below.
          if (down < 0.5f) return mix(0x3060C0, 0xF0F0E0, down * 2);
          return mix(0x607028, 0x405018, (down - 0.5f) * 2);
        }));
  write(kBumpsFile, zlvdemo::BmpTopDown(64, 64, [](int x, int y) {
          // h = sin(u) sin(v) over four bumps each way; the normal of its slopes.
          const float k = 4 * 2 * 3.14159265f / 64;
          const float dx = std::cos(k * float(x)) * std::sin(k * float(y)) * 0.8f;
          const float dy = std::sin(k * float(x)) * std::cos(k * float(y)) * 0.8f;
          D3DXVECTOR3 n(-dx, -dy, 1);
          D3DXVec3Normalize(&n, &n);
          const auto encode = [](float c) { return unsigned((c * 0.5f + 0.5f) * 255); };
          return encode(n.x) << 16 | encode(n.y) << 8 | encode(n.z);
        }));
  write(kGradientFile, zlvdemo::BmpTopDown(64, 1, [&](int x, int) { return mix(0x081040, 0xC0F0FF, float(x) / 63); }));
}

// The small effects on spheres side by side under a light from the upper
// left: reflective bump (the bumps reflecting the sky), membrane (the
// gradient by the angle to the eye), a lit sphere in a yellow halo, dynamic
// hair (the gradient, blended) and displacement (the checker and the
// reflected sky by a Fresnel term).
void BuildEffectsGroup(Engine& engine, Nvk_ChannelGroup* group) {
  Nvk_Channel* frame = MakeChannel(engine, group, kFrameChannelType, "Frame", false);
  Nvk_Channel* render = MakeChannel(engine, group, kRenderChannelType, "Render", false);
  Link(frame, render, -1, kFrameChildrenLink);
  Nvk_Channel* camera = MakeChannel(engine, group, kCameraChannelType, "Camera", true);
  Link(render, camera, 0, kRenderCameraLink);
  Place(MotionOf(camera), D3DXVECTOR3(0, 0, -12.5f), D3DXVECTOR3(0, 0, 0));
  Nvk_Channel* light = MakeChannel(engine, group, kLightChannelType, "Sun", true);
  Link(render, light, -1, kRenderLightsLink);
  Place(MotionOf(light), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(-1.0f, -0.6f, 0));

  const auto texture = [&](const char* name, const char* file) {
    auto* channel = static_cast<Vrc_DX8_Texture*>(MakeChannel(engine, group, kTextureChannelType, name, false));
    if (!channel->SetTextureFile((std::string(".\\") + file).c_str())) throw Failure("a demo texture does not load");
    return channel;
  };
  Vrc_DX8_Texture* sky = texture("Sky", kEffectsSkyFile);
  sky->SetCubeTexture(true);
  Vrc_DX8_Texture* bumps = texture("Bumps", kBumpsFile);
  Vrc_DX8_Texture* gradient = texture("Gradient", kGradientFile);
  Vrc_DX8_Texture* checker = texture("Checker", kTextureFile);
  Nvk_Channel* material = MakeChannel(engine, group, kMaterialChannelType, "Material", false);

  struct Effect {
    const char* name;
    int index;
    std::vector<Nvk_Channel*> textures;
  };
  const Effect effects[] = {{"Reflective Bump", 0, {bumps, sky}},
                            {"Membrane", 1, {gradient}},
                            {"Halo", 3, {}},
                            {"Dynamic Hair", 10, {gradient}},
                            {"Displacement", 11, {checker, sky}}};
  float x = -5.0f;
  for (const Effect& effect : effects) {
    const std::string name = effect.name;
    auto* object = static_cast<Vrc_DX8_ObjectChannel*>(MakeChannel(engine, group, kObjectChannelType, effect.name, false));
    Nvk_Channel* motion = MakeChannel(engine, group, kMotionChannelType, (name + " Motion").c_str(), true);
    Link(object, motion, 0, 0);
    Place(motion, D3DXVECTOR3(x, 0, 0), D3DXVECTOR3(0, 0, 0));
    x += 2.5f;
    auto* mesh = static_cast<Vrc_DX8_ObjectDataChannel*>(
        MakeChannel(engine, group, kObjectDataType, (name + " Mesh").c_str(), false));
    zlvdemo::FillSphere(mesh, 32, 16);
    if (effect.index == 3) {
      // The halo is a shell around a lit sphere, added where it turns away from the eye.
      Nvk_Channel* lit = MakeChannel(engine, group, kStandardSurfaceType, "Halo Sphere Surface", false);
      Link(lit, mesh, 0, 0);
      Link(lit, material, 0, kStandardSurfaceMaterialLink);
      Link(lit, checker, -1, kStandardSurfaceTexturesLink);
      Link(object, lit, -1, 2);
    }
    auto* surface = static_cast<Vrc_DX8_PixelShaderSurface*>(
        MakeChannel(engine, group, kShaderSurfaceType, (name + " Surface").c_str(), false));
    surface->SetShaderEffect(effect.index);
    Link(surface, mesh, 0, 0);
    Link(surface, material, 0, kShaderSurfaceMaterialLink);
    for (Nvk_Channel* t : effect.textures) Link(surface, t, -1, kShaderSurfaceTexturesLink);
    if (effect.index == 11) {
      // The checker, then the reflected sky over it by the Fresnel term in the diffuse alpha.
      surface->SetColorOp(D3DTOP_SELECTARG1, 0);
      surface->SetColorArg1(D3DTA_TEXTURE, 0);
      surface->SetColorOp(D3DTOP_BLENDDIFFUSEALPHA, 1);
      surface->SetColorArg1(D3DTA_TEXTURE, 1);
      surface->SetColorArg2(D3DTA_CURRENT, 1);
    }
    if (effect.index == 3) {
      // The halo's distance stays at its default (0.5).
      surface->SetTransparentSurface(true);
      surface->SetSourceBlend(D3DBLEND_INVSRCALPHA);
      surface->SetDestBlend(D3DBLEND_ONE);
      Nvk_Channel* info = MakeChannel(engine, group, kPixelShaderInfoType, "Halo Shader Info", false);
      Link(surface, info, 0, kShaderSurfaceInfoLink);
      auto* colour = static_cast<Vrc_VectorChannel*>(MakeChannel(engine, group, kVectorChannelType, "Halo Colour", false));
      colour->SetVector(D3DXVECTOR3(1.0f, 0.8f, 0.3f));
      Link(info, colour, -1, kShaderInfoVectors);
    }
    Link(object, surface, -1, 2);
    Link(render, object, -1, kRenderObjectsLink);
  }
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

void MakeDemo(const fs::path& install) {
  const fs::path channels = install / "channels";
  const fs::path demo = install / "demo";
  WorkFolder work;
  win32::SetRegistryFolder((work.Path() / "registry").string());
  SetRegistryText("WriteErrorLog", "Yes");

  const fs::path engineFolder = work.Path() / "zelvo";
  fs::create_directories(engineFolder / "channels");
  // A runtime tree of its own: the modules find the platform layer beside them.
  fs::create_directory_symlink(fs::absolute(install / "system"), engineFolder / "system");
  std::vector<std::string> modules(std::begin(kEngineModules), std::end(kEngineModules));
  for (const GUID& type :
       {kDemoChannelType, kValueChannelType, kFrameChannelType, kColorChannelType, kVectorChannelType,
        kTextOutChannelType, kStringChannelType,
        kDirectGraphicsType, kD3DDeviceUseType, kSurfaceType, kMatrixChannelType, kRenderChannelType,
        kCameraChannelType, kLightChannelType, kLightManagerType, kMotionChannelType, kObjectChannelType,
        kStandardSurfaceType, kObjectDataType, kMaterialChannelType, kTextureChannelType, kShaderSurfaceType,
        kPixelShaderInfoType, kParticleObjectType, kTickCountChannelType, kDemoClockType, kUserInputChannelType,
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
  const std::vector<unsigned char> skyCube = zlvdemo::OceanSkyBmp();
  std::ofstream(demo / kSkyFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(skyCube.data()), static_cast<std::streamsize>(skyCube.size()));
  WriteEffectsImages(demo);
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

    // No fog; the sphere Dot3 bump mapped.
    scene.camera->SetUseFog(false);
    UseDot3OnSphere(engine, group, scene);
    const std::string dot3File = win32::ToWindowsPath((demo / kDot3GroupFile).string());
    if (!group->SaveChannelGroup(dot3File.c_str())) throw Failure("the Dot3 group file was not written");
    CheckGroupFile(engine, group, dot3File);
    WriteProject(engine, group, channels, kDot3GroupFile, demo / kDot3ProjectFile);

    // The same above a pool of rippling water.
    AddWaterPool(engine, group, scene);
    const std::string waterFile = win32::ToWindowsPath((demo / kWaterGroupFile).string());
    if (!group->SaveChannelGroup(waterFile.c_str())) throw Failure("the water group file was not written");
    CheckGroupFile(engine, group, waterFile);
    WriteProject(engine, group, channels, kWaterGroupFile, demo / kWaterProjectFile);
    Nvk_ChannelGroup* ocean = engine->CreateNewGroup("DemoOcean", false, -1);
    if (ocean == nullptr) throw Failure("the engine made no ocean group");
    BuildOceanGroup(engine, ocean);
    const std::string oceanFile = win32::ToWindowsPath((demo / kOceanGroupFile).string());
    if (!ocean->SaveChannelGroup(oceanFile.c_str())) throw Failure("the ocean group file was not written");
    CheckGroupFile(engine, ocean, oceanFile);
    WriteProject(engine, ocean, channels, kOceanGroupFile, demo / kOceanProjectFile);

    Nvk_ChannelGroup* effects = engine->CreateNewGroup("DemoEffects", false, -1);
    if (effects == nullptr) throw Failure("the engine made no group for the effects");
    BuildEffectsGroup(engine, effects);
    const std::string effectsFile = win32::ToWindowsPath((demo / kEffectsGroupFile).string());
    if (!effects->SaveChannelGroup(effectsFile.c_str())) throw Failure("the effects group file was not written");
    CheckGroupFile(engine, effects, effectsFile);
    WriteProject(engine, effects, channels, kEffectsGroupFile, demo / kEffectsProjectFile);

    zlvdemo::WriteFilterImages(demo);
    Nvk_ChannelGroup* filters = engine->CreateNewGroup("DemoFilters", false, -1);
    if (filters == nullptr) throw Failure("the engine made no group for the filters");
    filters->SetStartChannel(zlvdemo::BuildFilterGroup(engine.operator->(), filters)->GetChannelIDIndexNr());
    const std::string filtersFile = win32::ToWindowsPath((demo / zlvdemo::kFiltersGroupFile).string());
    if (!filters->SaveChannelGroup(filtersFile.c_str())) throw Failure("the filter group file was not written");
    CheckGroupFile(engine, filters, filtersFile);
    WriteProject(engine, filters, channels, zlvdemo::kFiltersGroupFile, demo / zlvdemo::kFiltersProjectFile);
  } catch (const std::exception& error) {
    throw Failure(std::string(error.what()) + "\nengine messages:\n" + engine.Log());
  }
}

}  // namespace

namespace {

const char kUsage[] =
    "usage: zlvdemo INSTALL_FOLDER\n"
    "\n"
    "Writes the demo projects (demo/Demo.zlv and the others, their group files and\n"
    "pictures) into INSTALL_FOLDER, the folder that holds Tessary.dll and channels/.\n";

}  // namespace

int main(int argc, char** argv) {
  if (int code = zelvo_cli::StandardOptions(argc, argv, "zlvdemo", kUsage); code >= 0) return code;
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  setenv("ZELVO_HEADLESS", "1", 1);  // a message box never waits for a person here
  try {
    const fs::path install = fs::absolute(argv[1]);
    std::error_code error;
    if (!fs::is_regular_file(install / "Tessary.dll", error) || !fs::is_directory(install / "channels", error)) {
      std::fprintf(stderr, "zlvdemo: %s is not an install folder (no Tessary.dll and channels/ in it)\n",
                   argv[1]);
      return 1;
    }
    MakeDemo(install);
    std::printf("zlvdemo: wrote %s\n", (install / "demo" / kProjectFile).c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zlvdemo: %s\n", error.what());
    return 1;
  }
  return 0;
}
