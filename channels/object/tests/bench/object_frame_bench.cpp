// A frame of 1,000 objects: through the channels (the render channel draws
// each object, which sets its depth states and world matrix and has its
// standard surface apply the material and draw the shared cube mesh) beside
// the same draws made directly on the Direct3D 8 layer. Before timing, one
// frame of each runs with the call log on and both must have drawn the same
// number of times and the same picture; the difference per frame, divided by 1,000, is the
// channels' own cost per object. The two sides take turns within the run, each
// frame finished (glFinish) inside its time. A program, not a test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include <epoxy/gl.h>

#include "MeshTestEngine.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_ObjectChannel.h"
#include "Vrc_DX8_StandardSurface.h"
#include "zelvo_test/bench_ratio.h"

namespace {

constexpr int kObjects = 1000;
constexpr const char* kObjectModule = "AF4DC61E-45FE-6C7C-0ED3-E91AAE154C0B.dll";
constexpr const char* kRenderModule = "6D2E8A41-3F7C-4B95-A1D8-52C3E9F07B16.dll";
constexpr const char* kMaterialModule = "E7B19448-70D2-1401-98D3-209AF33B6492.dll";
constexpr const char* kStandardSurfaceModule = "3B1C5E27-9A4D-4F61-8E2B-7D15C0A9F342.dll";
constexpr int kRenderObjectsLink = 2;

// The place of object i: a grid in front of the camera.
D3DXMATRIX Place(int i) {
  D3DXMATRIX m;
  D3DXMatrixTranslation(&m, float(i % 40 - 20) * 0.5f, float(i / 40 % 25 - 12) * 0.5f, 40.0f + float(i % 7));
  return m;
}

// A cube of 24 vertices with normals and 36 indices.
void FillCube(Vrc_DX8_ObjectDataChannel* mesh) {
  mesh->SetVertexCount(24);
  const D3DXVECTOR3 normals[6] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  std::vector<unsigned short> indexes;
  for (int f = 0; f < 6; ++f) {
    const D3DXVECTOR3 n = normals[f];
    const D3DXVECTOR3 a(n.y, n.z, n.x), b(n.z, n.x, n.y);  // two axes across the face
    for (int k = 0; k < 4; ++k) {
      const float s = (k & 1) ? 0.4f : -0.4f, t = (k & 2) ? 0.4f : -0.4f;
      mesh->SetVertexPosition(n * 0.4f + a * s + b * t, f * 4 + k);
      mesh->SetVertexNormal(n, f * 4 + k);
    }
    const auto v = static_cast<unsigned short>(f * 4);
    indexes.insert(indexes.end(), {v, static_cast<unsigned short>(v + 1), static_cast<unsigned short>(v + 3), v,
                                   static_cast<unsigned short>(v + 3), static_cast<unsigned short>(v + 2)});
  }
  mesh->SetVertexPositionUse(true);
  mesh->SetVertexNormalUse(true);
  mesh->SetIndexCount(36);
  mesh->SetIndexes(indexes.data());
  mesh->SetPolygonType(4);
}

class Scene {
 public:
  Scene() {
    device = engine.Device()->GetDirect3dDevice();
    mesh = engine.NewMesh();
    FillCube(mesh);
    material = static_cast<Vrc_DX8_MaterialChannel*>(engine.Create(kMaterialModule));
    render = engine.Create(kRenderModule);
    for (int i = 0; i < kObjects; ++i) {
      auto* object = static_cast<Vrc_DX8_ObjectChannel*>(engine.Create(kObjectModule));
      auto* matrix = static_cast<Vrc_MatrixChannel*>(engine.Create(mesh_test::kMatrixModule));
      auto* surface = static_cast<Vrc_DX8_StandardSurface*>(engine.Create(kStandardSurfaceModule));
      matrix->SetMatrix(Place(i));
      object->SetChild(matrix, 0, 0);
      surface->SetChild(mesh, 0, 0);
      surface->SetChild(material, 0, kStandardSurfaceMaterialLink);
      object->SetChild(surface, -1, 2);
      render->SetChild(object, -1, kRenderObjectsLink);
      owned.insert(owned.end(), {object, matrix, surface});
    }
    // The direct side's own buffers hold the same vertices and indices.
    std::vector<unsigned char> vertices(mesh->GetVertexCount() * 64), indexes(36 * 2);
    mesh->CopyVertexBufferInBuffer(vertices.data());  // computes the format and size first
    mesh->CopyIndexBufferInBuffer(indexes.data());
    fvf = mesh->GetFVFlags();
    stride = mesh->GetVertexSize();
    vertices.resize(size_t(stride) * mesh->GetVertexCount());
    device->CreateVertexBuffer(UINT(vertices.size()), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vertexBuffer);
    device->CreateIndexBuffer(UINT(indexes.size()), D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indexBuffer);
    BYTE* data = nullptr;
    vertexBuffer->Lock(0, 0, &data, 0);
    std::memcpy(data, vertices.data(), vertices.size());
    vertexBuffer->Unlock();
    indexBuffer->Lock(0, 0, &data, 0);
    std::memcpy(data, indexes.data(), indexes.size());
    indexBuffer->Unlock();
  }
  ~Scene() {
    vertexBuffer->Release();
    indexBuffer->Release();
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
    delete render;
    delete material;
    delete mesh;
  }

  void ThroughChannels() {
    engine.NextFrame();
    device->BeginScene();
    render->CallChannel();
    device->EndScene();
  }

  // What the channels leave on the device per object, made directly.
  void Direct() {
    device->BeginScene();
    D3DMATERIAL8 m{};
    m.Diffuse = m.Ambient = {1, 1, 1, 1};
    for (int i = 0; i < kObjects; ++i) {
      const D3DXMATRIX world = Place(i);
      device->SetTransform(D3DTS_WORLD, &world);
      device->SetRenderState(D3DRS_ZENABLE, TRUE);
      device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
      device->SetMaterial(&m);
      device->SetVertexShader(fvf);
      device->SetStreamSource(0, vertexBuffer, stride);
      device->SetIndices(indexBuffer, 0);
      device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 24, 0, 12);
      device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    }
    device->EndScene();
  }

  // The picture of one frame drawn on a cleared target.
  template <typename Frame>
  std::vector<uint32_t> Picture(Frame frame) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    frame();
    std::vector<uint32_t> pixels;
    UINT width = 0, height = 0;
    ZelvoD3D8ReadBack(device, pixels, width, height);
    return pixels;
  }

  // Draws of one frame, counted in the call log.
  template <typename Frame>
  size_t Draws(Frame frame) {
    ZelvoD3D8EnableLog(device, true);
    ZelvoD3D8ClearLog(device);
    frame();
    size_t draws = device_test::Calls(device, "DrawIndexedPrimitive").size();
    ZelvoD3D8EnableLog(device, false);
    return draws;
  }

  mesh_test::MeshTestEngine engine;
  IDirect3DDevice8* device = nullptr;

 private:
  Vrc_DX8_ObjectDataChannel* mesh = nullptr;
  Vrc_DX8_MaterialChannel* material = nullptr;
  Nvk_Channel* render = nullptr;
  std::vector<Nvk_Channel*> owned;
  IDirect3DVertexBuffer8* vertexBuffer = nullptr;
  IDirect3DIndexBuffer8* indexBuffer = nullptr;
  DWORD fvf = 0;
  UINT stride = 0;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

bool SameDraws(benchmark::State& state) {
  Scene& scene = TheScene();
  const size_t channels = scene.Draws([&] { scene.ThroughChannels(); });
  const size_t direct = scene.Draws([&] { scene.Direct(); });
  if (channels != kObjects || direct != kObjects) {
    state.SkipWithError(("the two sides did not draw every object once: " + std::to_string(channels) + " and " +
                         std::to_string(direct) + " draws")
                            .c_str());
    return false;
  }
  const std::vector<uint32_t> channelPicture = scene.Picture([&] { scene.ThroughChannels(); });
  const std::vector<uint32_t> directPicture = scene.Picture([&] { scene.Direct(); });
  if (channelPicture.empty() || channelPicture != directPicture) {
    state.SkipWithError("the two sides did not draw the same picture");
    return false;
  }
  return true;
}

void BM_ThousandObjectsThroughTheChannels(benchmark::State& state) {
  if (!SameDraws(state)) return;
  Scene& scene = TheScene();
  zelvo_bench::Interleaved(
      state, [&] { scene.ThroughChannels(); }, [&] { scene.Direct(); }, [] { glFinish(); });
  state.counters["objects"] = kObjects;
}

BENCHMARK(BM_ThousandObjectsThroughTheChannels)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
