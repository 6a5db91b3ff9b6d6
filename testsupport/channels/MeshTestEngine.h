// The device channel's test engine with what the mesh data channel asks of
// an engine besides: the two engine-wide counters (value channels made from
// their module by name) and a frame count that the tests advance.
#pragma once

#include <map>
#include <string>

#include "DeviceTestEngine.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_MatrixChannel.h"

namespace mesh_test {

inline constexpr const char* kMeshModule = "A7D23C7E-4914-89FD-CCD3-4F7DBD78570A.dll";
using device_test::kMatrixModule;
using device_test::kValueModule;

class MeshTestEngine : public device_test::TestEngine {
 public:
  ~MeshTestEngine() override {
    for (auto& [name, channel] : uniques) delete channel;
  }
  using device_test::TestEngine::GetUniqueChannel;
  Nvk_Channel* GetUniqueChannel(GUID type, const char* name) override {
    if (withoutDevice && IsEqualGUID(type, kDirectGraphicsType)) return nullptr;
    if (!IsEqualGUID(type, kValueChannelType)) return device_test::TestEngine::GetUniqueChannel(type, name);
    Nvk_Channel*& channel = uniques[name ? name : ""];
    if (channel == nullptr) channel = Create(kValueModule);
    return channel;
  }
  // The counter's value; 0 before any channel asked for it.
  float Counter(const char* name) {
    auto it = uniques.find(name);
    return it == uniques.end() ? 0.0f : static_cast<Vrc_FloatChannel*>(it->second)->GetFloat();
  }
  int GetTreeCalculateCount() override { return frame; }
  void NextFrame() { ++frame; }

  // The camera at the origin looking along +z, 60 degrees high, 4:3, depth
  // 1 to 100, and the device channel's frustum from it.
  void LookAlongZ() {
    D3DXMATRIX view, projection;
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0471976f, 4.0f / 3, 1, 100);
    Device()->GetDirect3dDevice()->SetTransform(D3DTS_VIEW, &view);
    Device()->SetProjectionMatrix(projection);
    Device()->CalcFrustumPlanes();
  }

  // Unlit and untextured: every drawn pixel is the vertices' diffuse colour.
  void DrawUnlitDiffuse() {
    Device()->SetRenderState(D3DRS_LIGHTING, FALSE);
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  }

  // A mesh channel as its module makes it.
  Vrc_DX8_ObjectDataChannel* NewMesh() { return static_cast<Vrc_DX8_ObjectDataChannel*>(Create(kMeshModule)); }

  // Channels made now find no device channel.
  bool withoutDevice = false;

 private:
  std::map<std::string, Nvk_Channel*> uniques;
  int frame = 1;
};

}  // namespace mesh_test
