#include "DemoFilters.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "DemoMeshes.h"
#include "MotionChannelType.h"
#include "EngineInterface.h"
#include "Nvk_Channel.h"
#include "Vrc_ColorChannel.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_DemoChannel.h"
#include "Vrc_Export.h"
#include "Vrc_FrameChannel.h"
#include "Vrc_RenderChannel.h"
#include "Vrc_VectorChannel.h"
#include "d3d8_ext.h"

namespace zlvdemo {
namespace {

// Effect indices of the shader surface.
enum : int { kFur = 2, kToon = 4, kBlur = 7, kEdgeDetect = 8, kSharpen = 9, kRadialBlur = 12 };

// A w x h PNG; colour(x, y) as 0xAARRGGBB, y = 0 the top row.
template <typename Colour>
void WritePng(const std::filesystem::path& file, uint32_t w, uint32_t h, Colour colour) {
  std::vector<uint32_t> pixels(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) pixels[size_t(y) * w + x] = colour(x, y);
  if (!ZelvoD3D8WritePng(file.string().c_str(), pixels.data(), w, h))
    throw std::runtime_error("cannot write " + file.string());
}

// The channels of the group, made and linked through the engine.
class Builder {
 public:
  Builder(EngineInterface* engine, Nvk_ChannelGroup* group) : engine_(engine), group_(group) {}

  Nvk_Channel* Make(const GUID& type, const std::string& name, bool children = false) {
    Nvk_Channel* channel = engine_->InitChannelFromType(type, group_, children);
    if (channel == nullptr) throw std::runtime_error("no channel could be made for " + name);
    channel->SetChannelName(name.c_str());
    return channel;
  }
  static void Link(Nvk_Channel* parent, Nvk_Channel* child, int position, int link) {
    if (parent->SetChild(child, position, link) < 0)
      throw std::runtime_error(std::string("cannot link ") + child->GetChannelName() + " to " +
                               parent->GetChannelName());
  }
  Nvk_Channel* Vector(const std::string& name, D3DXVECTOR3 value) {
    auto* channel = static_cast<Vrc_VectorChannel*>(Make(kVectorChannelType, name));
    channel->SetVector(value);
    return channel;
  }
  // A Shader Info with vectors 0, 1, ...: its values keep their defaults,
  // since the value channel stores no value in a group file.
  Nvk_Channel* ShaderInfo(const std::string& name, const std::vector<D3DXVECTOR3>& vectors) {
    Nvk_Channel* info = Make(kPixelShaderInfoType, name + " Shader Info");
    for (size_t i = 0; i < vectors.size(); ++i)
      Link(info, Vector(name + " Vector " + std::to_string(i), vectors[i]), -1, kShaderInfoVectors);
    return info;
  }
  Vrc_DX8_Texture* Texture(const std::string& name, const char* file) {
    auto* texture = static_cast<Vrc_DX8_Texture*>(Make(kTextureChannelType, name));
    // Stored beside the group file; read from there now, where the maker works.
    if (!texture->SetTextureFile((std::string(".\\") + file).c_str()))
      throw std::runtime_error(std::string("the demo texture ") + file + " does not load");
    return texture;
  }
  // An object at (x, y, 0) drawing the surface; its motion's rotation vector.
  Nvk_Channel* Object(const std::string& name, float x, float y, Nvk_Channel* surface,
                                         Nvk_Channel* render, float size = 1.0f) {
    auto* object = Make(kObjectChannelType, name);
    Nvk_Channel* motion = Make(kMotionChannelType, name + " Motion", true);
    Link(object, motion, 0, 0);
    auto* where = static_cast<Vrc_VectorChannel*>(motion->GetChildFromLinkPosition(0, 0));
    auto* turn = static_cast<Vrc_VectorChannel*>(motion->GetChildFromLinkPosition(1, 0));
    auto* scale = static_cast<Vrc_VectorChannel*>(motion->GetChildFromLinkPosition(2, 0));
    if (where == nullptr || turn == nullptr || scale == nullptr)
      throw std::runtime_error("a motion channel has no position, rotation or size");
    where->SetVector(D3DXVECTOR3(x, y, 0));
    turn->SetVector(D3DXVECTOR3(0, 0, 0));
    scale->SetVector(D3DXVECTOR3(size, size, size));
    Link(object, surface, -1, 2);
    Link(render, object, -1, kRenderObjectsLink);
    return turn;
  }

 private:
  EngineInterface* engine_;
  Nvk_ChannelGroup* group_;
};

// A square of half size h in the plane z = 0, facing the camera on -z.
void FillQuad(Vrc_DX8_ObjectDataChannel* mesh, float h) {
  const D3DXVECTOR3 corners[4] = {{-h, h, 0}, {h, h, 0}, {-h, -h, 0}, {h, -h, 0}};
  const VertTUV uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  mesh->SetVertexCount(4);
  mesh->SetVertexTUUse(true);  // before the coordinates, which it keeps only when on
  for (int i = 0; i < 4; ++i) {
    mesh->SetVertexPosition(corners[i], i);
    mesh->SetVertexNormal(D3DXVECTOR3(0, 0, -1), i);
    mesh->SetVertexTUCoord(uv[i], i);
  }
  mesh->SetVertexPositionUse(true);
  mesh->SetVertexNormalUse(true);
  unsigned short indexes[6] = {0, 1, 2, 2, 1, 3};
  mesh->SetIndexCount(6);
  mesh->SetIndexes(indexes);
  mesh->SetPolygonType(4);
}

// The unit sphere stretched to the semi-axes (a, b, c), normals to match.
void FillEllipsoid(Vrc_DX8_ObjectDataChannel* mesh, float a, float b, float c) {
  FillSphere(mesh, 48, 24);
  const int count = int(mesh->GetVertexCount());
  for (int i = 0; i < count; ++i) {
    const D3DXVECTOR3 p = mesh->GetVertexPositionDx((unsigned long)i);
    D3DXVECTOR3 n(p.x / a, p.y / b, p.z / c);
    D3DXVec3Normalize(&n, &n);
    mesh->SetVertexPosition(D3DXVECTOR3(p.x * a, p.y * b, p.z * c), i);
    mesh->SetVertexNormal(n, i);
  }
}

Vrc_DX8_ObjectDataChannel* Mesh(Builder& make, const std::string& name) {
  return static_cast<Vrc_DX8_ObjectDataChannel*>(make.Make(kObjectDataType, name + " Mesh"));
}

Vrc_DX8_PixelShaderSurface* Surface(Builder& make, const std::string& name, int effect) {
  auto* surface = static_cast<Vrc_DX8_PixelShaderSurface*>(make.Make(kShaderSurfaceType, name + " Surface"));
  surface->SetShaderEffect(effect);
  return surface;
}

uint32_t Hash(uint32_t x, uint32_t y) {
  uint32_t h = x * 73856093u ^ y * 19349663u;
  h = (h ^ (h >> 13)) * 0x5bd1e995u;
  return h ^ (h >> 15);
}

}  // namespace

void WriteFilterImages(const std::filesystem::path& demo) {
  // Coloured squares, a ring and stripes: edges in every direction.
  WritePng(demo / kFilterPictureFile, 128, 128, [](uint32_t x, uint32_t y) -> uint32_t {
    const float dx = float(x) - 80, dy = float(y) - 48, r = std::sqrt(dx * dx + dy * dy);
    if (r > 18 && r < 30) return 0xFFF0D040;
    if (x < 56 && y < 56) return ((x / 14 + y / 14) % 2) ? 0xFF2050C0 : 0xFFF0F0F0;
    if (y > 72 && ((x + y) / 8) % 2) return 0xFFC03020;
    return y > 72 ? 0xFF303030 : 0xFF80A0C0;
  });
  // Fur: a brown coat, strands in the alpha channel.
  WritePng(demo / kFurFile, 64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
    const uint32_t h = Hash(x, y);
    const uint32_t alpha = h % 100 < 35 ? 0xFF : 0x00;
    const uint32_t shade = 0x60 + (h >> 8) % 0x40;
    return alpha << 24 | (shade + 0x30) << 16 | (shade / 2 + 0x20) << 8 | shade / 4;
  });
  // Toon: three grey bands by the light angle, a dark rim by the viewing angle.
  WritePng(demo / kToonRampFile, 48, 4, [](uint32_t x, uint32_t) -> uint32_t {
    return x < 16 ? 0xFF505050 : x < 32 ? 0xFFA8A8A8 : 0xFFFFFFFF;
  });
  WritePng(demo / kToonEdgeFile, 32, 4, [](uint32_t x, uint32_t) -> uint32_t { return x < 10 ? 0xFF101010 : 0xFFFFFFFF; });
}

Nvk_Channel* BuildFilterGroup(EngineInterface* engine, Nvk_ChannelGroup* group) {
  Builder make(engine, group);
  Nvk_Channel* frame = make.Make(kFrameChannelType, "Frame");
  Nvk_Channel* colour = make.Make(kColorChannelType, "Clear Colour");
  Builder::Link(frame, colour, 0, kFrameClearColourLink);
  Builder::Link(colour,
                make.Vector("Background", D3DXVECTOR3(kFiltersBackground[0], kFiltersBackground[1],
                                                      kFiltersBackground[2])),
                0, 0);
  Nvk_Channel* counter = make.Make(kDemoChannelType, "Frame Counter", true);
  Builder::Link(frame, counter, -1, kFrameChildrenLink);

  Nvk_Channel* render = make.Make(kRenderChannelType, "Render");
  Builder::Link(frame, render, -1, kFrameChildrenLink);
  Nvk_Channel* camera = make.Make(kCameraChannelType, "Camera", true);
  Builder::Link(render, camera, 0, kRenderCameraLink);
  Nvk_Channel* cameraMotion = camera->GetChildFromLinkPosition(0, 0);
  Nvk_Channel* light = make.Make(kLightChannelType, "Sun", true);
  Builder::Link(render, light, -1, kRenderLightsLink);
  Nvk_Channel* lightMotion = light->GetChildFromLinkPosition(0, 0);
  if (cameraMotion == nullptr || lightMotion == nullptr) throw std::runtime_error("no motion for camera or light");
  static_cast<Vrc_VectorChannel*>(cameraMotion->GetChildFromLinkPosition(0, 0))->SetVector(D3DXVECTOR3(0, 0, -8));
  // A light travelling right, down and away from the camera.
  static_cast<Vrc_VectorChannel*>(lightMotion->GetChildFromLinkPosition(1, 0))
      ->SetVector(D3DXVECTOR3(-0.5f, -0.4f, 0));

  Nvk_Channel* material = make.Make(kMaterialChannelType, "Material");
  Vrc_DX8_Texture* picture = make.Texture("Picture", kFilterPictureFile);

  struct Filter {
    const char* name;
    int effect;
  };
  const Filter filters[4] = {{"Blur", kBlur}, {"Edge Detect", kEdgeDetect}, {"Sharpen", kSharpen},
                             {"Radial Blur", kRadialBlur}};
  for (int i = 0; i < 4; ++i) {
    const std::string name = filters[i].name;
    Vrc_DX8_PixelShaderSurface* surface = Surface(make, name, filters[i].effect);
    Vrc_DX8_ObjectDataChannel* mesh = Mesh(make, name);
    FillQuad(mesh, kFilterQuadHalf);
    Builder::Link(surface, mesh, 0, 0);
    Builder::Link(surface, material, 0, kShaderSurfaceMaterialLink);
    Builder::Link(surface, picture, -1, kShaderSurfaceTexturesLink);
    if (filters[i].effect == kRadialBlur) {
      // The default 64 passes about the picture's centre, dim enough that
      // they add up without washing out.
      Builder::Link(surface,
                    make.ShaderInfo(name, {D3DXVECTOR3(0.5f, 0.5f, 0), D3DXVECTOR3(0.035f, 0.035f, 0.035f)}),
                    0, kShaderSurfaceInfoLink);
    }
    make.Object(name, kFilterQuadX[i], kFilterQuadY, surface, render);
  }

  // Fur: the default eight shells of 0.005 on a small sphere made three times
  // larger by its object, lit from the upper left, the hair hanging down a
  // little; the coat's alpha shows the strands.
  constexpr float kFurScale = 3.0f;
  Vrc_DX8_PixelShaderSurface* fur = Surface(make, "Fur", kFur);
  Vrc_DX8_ObjectDataChannel* furMesh = Mesh(make, "Fur");
  const float furRadius = kFilterSphereRadius / kFurScale;
  FillEllipsoid(furMesh, furRadius, furRadius, furRadius);
  Builder::Link(fur, furMesh, 0, 0);
  Builder::Link(fur, make.Texture("Coat", kFurFile), -1, kShaderSurfaceTexturesLink);
  Builder::Link(fur,
                make.ShaderInfo("Fur", {D3DXVECTOR3(-0.5f, 0.6f, -0.6f), D3DXVECTOR3(0.0f, -0.006f, 0.0f)}),
                0, kShaderSurfaceInfoLink);
  fur->SetColorOp(D3DTOP_MODULATE, 0);
  fur->SetColorArg1(D3DTA_TEXTURE, 0);
  fur->SetColorArg2(D3DTA_DIFFUSE, 0);
  fur->SetAplhaOp(D3DTOP_MODULATE, 0);
  fur->SetAlphaArg1(D3DTA_TEXTURE, 0);
  fur->SetAlphaArg2(D3DTA_DIFFUSE, 0);
  Builder::Link(counter, make.Object("Fur", kFilterSphereX[0], kFilterSphereY, fur, render, kFurScale), -1,
                kDemoTurnsLink);

  // Toon: an orange ellipsoid, three bands by the light, a dark rim.
  Vrc_DX8_PixelShaderSurface* toon = Surface(make, "Toon", kToon);
  Vrc_DX8_ObjectDataChannel* toonMesh = Mesh(make, "Toon");
  FillEllipsoid(toonMesh, kFilterSphereRadius * 1.2f, kFilterSphereRadius * 0.7f, kFilterSphereRadius * 0.85f);
  Builder::Link(toon, toonMesh, 0, 0);
  Builder::Link(toon, make.Texture("Toon Ramp", kToonRampFile), -1, kShaderSurfaceTexturesLink);
  Builder::Link(toon, make.Texture("Toon Edge", kToonEdgeFile), -1, kShaderSurfaceTexturesLink);
  Builder::Link(toon, make.ShaderInfo("Toon", {D3DXVECTOR3(-0.6f, 0.6f, -0.5f), D3DXVECTOR3(1.0f, 0.55f, 0.2f)}),
                0, kShaderSurfaceInfoLink);
  toon->SetColorOp(D3DTOP_MODULATE, 0);
  toon->SetColorArg1(D3DTA_TEXTURE, 0);
  toon->SetColorArg2(D3DTA_TFACTOR, 0);
  toon->SetColorOp(D3DTOP_MODULATE, 1);
  toon->SetColorArg1(D3DTA_TEXTURE, 1);
  toon->SetColorArg2(D3DTA_CURRENT, 1);
  toon->SetAplhaOp(D3DTOP_DISABLE, 1);
  Builder::Link(counter, make.Object("Toon", kFilterSphereX[1], kFilterSphereY, toon, render), -1, kDemoTurnsLink);
  return frame;
}

}  // namespace zlvdemo
