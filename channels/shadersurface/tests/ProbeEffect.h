// A test-only effect that drives the effect base: its components, kind and
// skinned version are set by the test; Create assembles an optional vertex
// text into slot 0 and builds the buffers; Render draws the mesh. It counts
// its calls and shows the base's members. ProbeSurface is the shader surface
// with a way to take such an effect at an index.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ShaderEffect.h"
#include "ShaderTestRig.h"
#include "Vrc_DX8_PixelShaderSurface.h"

namespace shader_test {

// Position (float3) from stream 0 into v0.
inline std::vector<DWORD> PositionDeclaration() {
  return {D3DVSD_STREAM(0), D3DVSD_REG(0, D3DVSDT_FLOAT3), D3DVSD_END()};
}

class ProbeEffect : public ShaderEffect {
 public:
  explicit ProbeEffect(int* deaths = nullptr) : deaths_(deaths) {}
  ~ProbeEffect() override {
    if (deaths_ != nullptr) ++*deaths_;
  }

  bool Create() override {
    ++creates;
    if (!vertexText.empty() && !CreateVertexShader(0, vertexText.c_str(), nullptr)) return false;
    return BuildBuffers();
  }
  void Render() override {
    ++renders;
    if (onRender) onRender();
    if (IDirect3DDevice8* d3d = Direct3DDevice()) d3d->SetVertexShader(GetVertexShader(0) != 0 ? GetVertexShader(0) : D3DFVF_XYZ);
    DrawMesh();
  }
  void InvalidateDeviceObjects() override {
    ++invalidations;
    ShaderEffect::InvalidateDeviceObjects();
  }
  bool UsesPixelShader() override { return pixel; }
  bool UsesVertexComponent(int kind) override { return kinds.count(kind) != 0; }
  DWORD* GetDeclaration() override { return declaration.empty() ? nullptr : declaration.data(); }
  DWORD* GetSkinnedDeclaration() override { return declaration.empty() ? nullptr : declaration.data(); }
  bool HasSkinnedVersion() override { return skinnedVersion; }
  const char* GetDescription() override { return "Probe effect"; }

  // The base's protected parts, for the tests.
  bool Created() const { return created; }
  bool Skinned() const { return skinnedSource; }
  uint32_t Stride() const { return vertexStride; }
  uint32_t VertexCount() const { return vertexCount; }
  uint32_t IndexCount() const { return indexCount; }
  IDirect3DVertexBuffer8* Vertices() const { return vertexBuffer; }
  IDirect3DIndexBuffer8* Indices() const { return indexBuffer; }
  const char* ProgramTextNow() const { return programText.GetString(); }
  bool Invert(const D3DXMATRIX& world, D3DXMATRIX& inverse) { return InvertWorld(world, inverse); }
  float Value(int k, float fallback) { return ShaderInfoValue(k, fallback); }
  D3DXVECTOR3 Vector(int k, D3DXVECTOR3 fallback) { return ShaderInfoVector(k, fallback); }

  // The vertex buffer's contents as floats.
  std::vector<float> VertexFloats() {
    std::vector<float> out;
    D3DVERTEXBUFFER_DESC desc{};
    BYTE* data = nullptr;
    if (vertexBuffer == nullptr || FAILED(vertexBuffer->GetDesc(&desc)) ||
        FAILED(vertexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY)))
      return out;
    out.resize(desc.Size / sizeof(float));
    std::memcpy(out.data(), data, out.size() * sizeof(float));
    vertexBuffer->Unlock();
    return out;
  }

  std::set<int> kinds = {kVertexPosition};
  bool pixel = false;
  bool skinnedVersion = false;
  std::string vertexText;
  std::vector<DWORD> declaration = PositionDeclaration();
  std::function<void()> onRender;
  int creates = 0, renders = 0, invalidations = 0;

 private:
  int* deaths_;
};

class ProbeSurface : public Vrc_DX8_PixelShaderSurface {
 public:
  // Takes effect as the effect object of index, wired as SetShaderEffect wires one.
  void Adopt(ShaderEffect* effect, int index) {
    Release();
    effectIndex = index;
    effectObject = effect;
    effect->engine = engine;
    effect->SetDevice(directGraphics_);
    effect->SetSurface(this);
  }
};

}  // namespace shader_test
