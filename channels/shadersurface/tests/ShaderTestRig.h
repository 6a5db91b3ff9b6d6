// The shared rig of the shader surface's tests: the mesh test engine with its
// headless device, a shader surface made from its module, mesh data, the
// Shader Info with value and vector children, textures from BMP files,
// skinned-mesh sources, the device's call log, a headless draw with read-back,
// and the module's program texts assembled and run on the Direct3D layer's
// CPU vertex-shader interpreter.
//
//   class HaloTest : public shader_test::ShaderRig {};
//   TEST_F(HaloTest, ...) {
//     auto* surface = NewSurface(3);
//     surface->SetChild(NewMesh(Quad()), 0, 0);
//     ...
//   }
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "MeshTestEngine.h"
#include "ShaderEffect.h"
#include "Vrc_DX8_MaterialChannel.h"
#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_DX8_PixelShaderInfo.h"
#include "Vrc_DX8_PixelShaderSurface.h"
#include "Vrc_DX8_Texture.h"
#include "Vrc_FloatChannel.h"
#include "Vrc_SkinnedMesh.h"
#include "Vrc_VectorChannel.h"
#include "d3dx8core.h"
#include "vertex_shader.h"
#include "win32_ext.h"
#include "zelvo_test/temp_folder.h"

namespace shader_test {

inline constexpr const char* kShaderSurfaceModule = "ED19FFE8-ED18-D8B2-D5C3-4B0CB8274121.dll";
inline constexpr const char* kShaderInfoModule = "FBD91A25-4CBD-6263-EBF2-68BDAC69B85D.dll";
inline constexpr const char* kSkinnedAModule = "59A93B79-C960-4E83-A1AE-6D3811315C09.dll";
inline constexpr const char* kSkinnedBModule = "DC57F1BF-5155-4753-A126-04390D9951D8.dll";
inline constexpr const char* kVectorModule = "BE80BD61-69F0-09A0-8DF7-C813EDACCCB1.dll";
inline constexpr const char* kTextureModule = "EC151005-89A7-58AD-F3C8-2DC8A5A03EB9.dll";
inline constexpr const char* kMaterialModule = "E7B19448-70D2-1401-98D3-209AF33B6492.dll";

using d3d8shader::Vec4;
using d3d8shader::VertexOutput;

// The geometry of a test mesh; empty arrays are not used.
struct MeshShape {
  std::vector<D3DXVECTOR3> positions;
  std::vector<D3DXVECTOR3> normals;
  std::vector<VertTUV> uv;   // texture set 0
  std::vector<VertTUV> uv2;  // texture set 1
  std::vector<uint16_t> indices;
  int polygonType = 4;  // triangle list
};

// A quad of side 2 around the origin in the plane z = 0, facing -z (towards
// a camera on the negative z axis): u to the right, v downwards.
inline MeshShape Quad() {
  MeshShape quad;
  quad.positions = {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  quad.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
  quad.uv = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  quad.uv2 = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
  quad.indices = {0, 1, 2, 2, 1, 3};
  return quad;
}

// A 24-bit BMP of w x h pixels, colour(x, y) as 0xRRGGBB, top row first.
inline std::string Bmp(int w, int h, const std::function<uint32_t(int, int)>& colour) {
  const int row = (w * 3 + 3) & ~3;
  const uint32_t data = uint32_t(row * h), size = 54 + data;
  std::string b(size, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
  b[0] = 'B', b[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  b[26] = 1, b[28] = 24;
  put32(34, data);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colour(x, h - 1 - y);  // BMP rows go bottom up
      const size_t at = 54 + size_t(y) * size_t(row) + size_t(x) * 3;
      b[at] = char(c & 0xFF), b[at + 1] = char((c >> 8) & 0xFF), b[at + 2] = char((c >> 16) & 0xFF);
    }
  return b;
}

class ShaderRig : public ::testing::Test {
 protected:
  ~ShaderRig() override {
    // The device holds what is bound to it, and each of those holds the device.
    if (IDirect3DDevice8* device = D3D()) {
      device->SetStreamSource(0, nullptr, 0);
      device->SetIndices(nullptr, 0);
      device->SetVertexShader(D3DFVF_XYZ);
      device->SetPixelShader(0);
      for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
    }
    for (auto it = owned.rbegin(); it != owned.rend(); ++it) delete *it;
    ZelvoD3D8SetCaps(nullptr);
  }

  IDirect3DDevice8* D3D() { return engine.Device() ? engine.Device()->GetDirect3dDevice() : nullptr; }

  // A channel made from its module, deleted with the rig (the last made first).
  template <typename T>
  T* New(const char* module) {
    auto* channel = static_cast<T*>(engine.Create(module));
    if (channel != nullptr) owned.push_back(channel);
    return channel;
  }

  // A shader surface with the effect of that index (-1: none).
  Vrc_DX8_PixelShaderSurface* NewSurface(int effect = -1) {
    auto* surface = New<Vrc_DX8_PixelShaderSurface>(kShaderSurfaceModule);
    if (surface != nullptr && effect >= 0) surface->SetShaderEffect(effect);
    return surface;
  }

  Vrc_DX8_ObjectDataChannel* NewMesh(const MeshShape& shape) {
    auto* mesh = New<Vrc_DX8_ObjectDataChannel>(mesh_test::kMeshModule);
    const int n = int(shape.positions.size());
    mesh->SetVertexCount(n);
    for (int i = 0; i < n; ++i) mesh->SetVertexPosition(shape.positions[size_t(i)], i);
    mesh->SetVertexPositionUse(true);
    if (!shape.normals.empty()) {
      mesh->SetVertexNormalUse(true);
      for (int i = 0; i < n; ++i) mesh->SetVertexNormal(shape.normals[size_t(i)], i);
    }
    if (!shape.uv.empty()) {
      mesh->SetVertexTUUse(true);
      for (int i = 0; i < n; ++i) mesh->SetVertexTUCoord(shape.uv[size_t(i)], i);
    }
    if (!shape.uv2.empty()) {
      mesh->SetVertexTU2Use(true);
      for (int i = 0; i < n; ++i) mesh->SetVertexTU2Coord(shape.uv2[size_t(i)], i);
    }
    mesh->SetIndexCount(int(shape.indices.size()));
    if (!shape.indices.empty()) mesh->SetIndexes(const_cast<unsigned short*>(shape.indices.data()));
    mesh->SetPolygonType(shape.polygonType);
    return mesh;
  }

  // The surface's Shader Info on link 3 (made when there is none).
  Vrc_DX8_PixelShaderInfo* Info(Vrc_DX8_PixelShaderSurface* surface) {
    if (Nvk_Channel* info = surface->GetChildFromLinkGuid(kPixelShaderInfoType, 0))
      return static_cast<Vrc_DX8_PixelShaderInfo*>(info);
    auto* info = New<Vrc_DX8_PixelShaderInfo>(kShaderInfoModule);
    EXPECT_GE(surface->SetChild(info, 0, kShaderSurfaceInfoLink), 0);
    return info;
  }
  // A value / vector appended to the Shader Info's lists (value k, vector k in order).
  Vrc_FloatChannel* AddValue(Vrc_DX8_PixelShaderSurface* surface, float value) {
    auto* channel = New<Vrc_FloatChannel>(mesh_test::kValueModule);
    channel->SetFloat(value);
    EXPECT_GE(Info(surface)->SetChild(channel, -1, kShaderInfoValues), 0);
    return channel;
  }
  Vrc_VectorChannel* AddVector(Vrc_DX8_PixelShaderSurface* surface, D3DXVECTOR3 value) {
    auto* channel = New<Vrc_VectorChannel>(kVectorModule);
    channel->SetVector(value);
    EXPECT_GE(Info(surface)->SetChild(channel, -1, kShaderInfoVectors), 0);
    return channel;
  }

  // A texture from a BMP written to the rig's folder, appended to the surface's textures.
  Vrc_DX8_Texture* AddTexture(Vrc_DX8_PixelShaderSurface* surface, const std::string& bmp) {
    const std::string name = "texture" + std::to_string(textureFiles++) + ".bmp";
    folder.Write(name, bmp);
    auto* texture = New<Vrc_DX8_Texture>(kTextureModule);
    EXPECT_TRUE(texture->SetTextureFile(win32::ToWindowsPath(folder / name).c_str()));
    if (surface != nullptr) {
      EXPECT_GE(surface->SetChild(texture, -1, kShaderSurfaceTexturesLink), 0);
    }
    return texture;
  }
  Vrc_DX8_MaterialChannel* SetMaterial(Vrc_DX8_PixelShaderSurface* surface) {
    auto* material = New<Vrc_DX8_MaterialChannel>(kMaterialModule);
    EXPECT_GE(surface->SetChild(material, 0, kShaderSurfaceMaterialLink), 0);
    return material;
  }

  // A skinned-mesh source (A or B) over mesh data.
  Vrc_SkinnedMesh* NewSkinned(bool a, Nvk_Channel* mesh) {
    auto* source = New<Vrc_SkinnedMesh>(a ? kSkinnedAModule : kSkinnedBModule);
    if (mesh != nullptr) {
      EXPECT_EQ(source->SetChild(mesh, 0, 0), 0);
    }
    return source;
  }

  // Devices made from now on report no vertex-shader support (call before
  // the first use of the device); the destructor restores the layer's caps.
  static void WithoutVertexShaders() {
    IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
    D3DCAPS8 caps{};
    if (d3d != nullptr) {
      d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
      d3d->Release();
    }
    caps.VertexShaderVersion = D3DVS_VERSION(0, 0);
    ZelvoD3D8SetCaps(&caps);
  }

  // The camera at the origin looking along +z (60 degrees, 4:3, depth 1 to 100).
  void LookAlongZ() { engine.LookAlongZ(); }
  // The surface moved to z in front of that camera: its world matrix, and the
  // device's world transform as the 3D object sets it before drawing its
  // surfaces (the effects read W from the device).
  void PlaceInView(Vrc_DX8_PixelShaderSurface* surface, float z = 5) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 0, 0, z);
    surface->SetWorldMatrix(world);
    D3D()->SetTransform(D3DTS_WORLD, &world);
  }

  // One draw of the surface in a scene: cleared to black, the call log
  // cleared first; afterwards pixels hold the frame (0xAARRGGBB, top row first).
  void Draw(Vrc_DX8_PixelShaderSurface* surface, bool readBack = false) {
    ZelvoD3D8ClearLog(D3D());
    D3D()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1, 0);
    D3D()->BeginScene();
    engine.NextFrame();
    if (surface->GetTransparentSurface())
      surface->DrawTransparentSurface();
    else
      surface->DrawSurface();
    D3D()->EndScene();
    if (readBack) {
      EXPECT_TRUE(ZelvoD3D8ReadBack(D3D(), pixels, width, height));
    }
  }
  uint32_t Pixel(int x, int y) const {
    if (x < 0 || y < 0 || size_t(x) >= width || size_t(y) * width + size_t(x) >= pixels.size()) {
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") lies outside the frame";
      return 0;
    }
    return pixels[size_t(y) * width + size_t(x)];
  }
  // The pixel where a world position lands (after Draw with read-back); the
  // device's world transform becomes the identity.
  uint32_t PixelAt(const D3DXVECTOR3& world) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3D()->SetTransform(D3DTS_WORLD, &identity);
    const D3DXVECTOR3 s = engine.Device()->GetScreenCoordsFromVector(world);
    return Pixel(int(s.x), int(s.y));
  }

  // The call log's entries of one method: their arguments.
  std::vector<std::string> Calls(const char* method) { return device_test::Calls(D3D(), method); }
  std::vector<ZelvoD3D8Call> Log() { return ZelvoD3D8GetLog(D3D()); }
  bool HasError(const std::string& text) const { return engine.Has(NVK_MESSAGE_ERROR, text); }
  std::vector<std::string> Errors() const { return engine.Texts(NVK_MESSAGE_ERROR); }

  // The stored bytes of the module's "EFFECTS" resource (any letter case);
  // found is false when there is none.
  std::string ProgramText(const char* name, bool* found = nullptr) {
    if (module == nullptr) {
      Vrc_DX8_PixelShaderSurface* surface = NewSurface();
      module = surface != nullptr ? surface->dllInstance : nullptr;
    }
    HRSRC resource = module != nullptr ? FindResourceA(module, name, "EFFECTS") : nullptr;
    if (found != nullptr) *found = resource != nullptr;
    if (resource == nullptr) return {};
    HGLOBAL loaded = LoadResource(module, resource);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes != nullptr ? std::string(bytes, SizeofResource(module, resource)) : std::string();
  }

  // The tokens of an assembled text; empty, with a test failure carrying the
  // assembler's messages, when it does not assemble.
  static std::vector<DWORD> Assemble(const std::string& text, DWORD flags = 0) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXAssembleShader(text.data(), UINT(text.size()), flags, nullptr, &code, &errors);
    std::string message;
    if (errors != nullptr) {
      message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
      errors->Release();
    }
    EXPECT_EQ(hr, D3D_OK) << message;
    std::vector<DWORD> tokens;
    if (code != nullptr) {
      const auto* p = static_cast<const DWORD*>(code->GetBufferPointer());
      tokens.assign(p, p + code->GetBufferSize() / 4);
      code->Release();
    }
    return tokens;
  }

  // Inputs v0..v15 of one vertex, and constants by register.
  using VertexInputs = std::map<int, Vec4>;
  using Constants = std::map<int, Vec4>;
  // A vertex program's text run on the layer's interpreter, vertex by vertex.
  static std::vector<VertexOutput> RunVertexProgram(const std::string& text, const std::vector<VertexInputs>& vertices,
                                                    const Constants& constants) {
    std::vector<VertexOutput> outputs;
    const std::vector<DWORD> tokens = Assemble(text);
    if (tokens.empty()) return outputs;
    d3d8shader::ShaderProgram program;
    std::string error;
    if (!d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program, &error) || program.pixel) {
      ADD_FAILURE() << "not a vertex program: " << error;
      return outputs;
    }
    std::array<Vec4, d3d8shader::kVertexConstants> c{};
    for (const auto& [reg, value] : constants)
      if (reg >= 0 && reg < d3d8shader::kVertexConstants) c[size_t(reg)] = value;
    for (const VertexInputs& vertex : vertices) {
      std::array<Vec4, d3d8shader::kVertexInputs> v{};
      for (auto& input : v) input = {0, 0, 0, 1};
      for (const auto& [reg, value] : vertex)
        if (reg >= 0 && reg < d3d8shader::kVertexInputs) v[size_t(reg)] = value;
      VertexOutput out;
      d3d8shader::RunVertexShader(program, v, c, out);
      outputs.push_back(out);
    }
    return outputs;
  }
  // The rows of transpose(m) as four constants from reg (what SetTransposed writes).
  static void PutTransposed(Constants& c, int reg, const D3DXMATRIX& m) {
    for (int r = 0; r < 4; ++r) c[reg + r] = {m.m[0][r], m.m[1][r], m.m[2][r], m.m[3][r]};
  }
  // The rows of m as stored from reg.
  static void PutRows(Constants& c, int reg, const D3DXMATRIX& m, int rows = 4) {
    for (int r = 0; r < rows; ++r) c[reg + r] = {m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
  }

  mesh_test::MeshTestEngine engine;
  zelvo_test::TempFolder folder;
  std::vector<Nvk_Channel*> owned;
  std::vector<uint32_t> pixels;
  UINT width = 0, height = 0;

 private:
  HMODULE module = nullptr;
  int textureFiles = 0;
};

}  // namespace shader_test
