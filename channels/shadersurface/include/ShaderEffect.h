// The base of the shader surface's effects. An effect holds up to ten vertex
// and ten pixel shaders assembled at run time from the module's "EFFECTS"
// program texts, a vertex buffer laid out component by component as the
// effect asks and a 16-bit index buffer built from the surface's mesh data,
// optional blend data from a skinned-mesh source, and a tangent-basis builder.
// DoEffect builds the effect lazily (first draw, mesh change, device loss, and
// every frame while an earlier build failed) and calls Render.
//
// The surface channel creates the effect, sets engine, SetDevice and
// SetSurface, and deletes it through the virtual destructor. The members'
// order and the virtual operations' order are fixed: effect classes derive
// from this one and override by slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineInterface.h"
#include "Nvk_String.h"
#include "SkinnedMeshType.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "Vrc_Export.h"
#include "d3d8.h"
#include "d3dx8core.h"
#include "d3dx8math.h"

class Nvk_Channel;
class Vrc_DX8_PixelShaderSurface;
class Vrc_DX8_Texture;

// The vertex components an effect may ask for (UsesVertexComponent), all
// 32-bit floats. BuildBuffers writes them per vertex in this order: position,
// normal, zero, zero x 3, u, u v, pair of set 0, u v of set 1, tangent,
// binormal, basis normal, scalar; then the skinned block.
enum ShaderVertexKind : int {
  kVertexPosition = 0,     // 12 bytes
  kVertexNormal = 1,       // 12
  kVertexZero = 2,         // 4: 0.0
  kVertexZero3 = 3,        // 12: 0.0 x 3
  kVertexU = 4,            // 4: u of set 0
  kVertexUV = 5,           // 8: u, v of set 0
  kVertexTangent = 6,      // 12, filled by BuildTangentBasis
  kVertexBinormal = 7,     // 12, filled by BuildTangentBasis
  kVertexBasisNormal = 8,  // 12, filled by BuildTangentBasis
  kVertexUVPair = 9,       // 8: u, v of set 0 once more
  kVertexScalar = 10,      // 4: GetVertexScalar
  kVertexUV2 = 11,         // 8: u, v of set 1
  kVertexKindCount = 12,
};
// The 80-byte layout that BuildTangentBasis works on: position, normal, zero
// x 3, u v, tangent, binormal, basis normal.
constexpr bool InTangentLayout(int kind) {
  return kind == kVertexPosition || kind == kVertexNormal || kind == kVertexZero3 || kind == kVertexUV ||
         kind == kVertexTangent || kind == kVertexBinormal || kind == kVertexBasisNormal;
}
// The skinned block: four weights, then four bone register numbers.
inline constexpr uint32_t kSkinnedBlockBytes = 32;

// The skinned-mesh sources: link 0 of either holds the mesh data.

class VRC_API ShaderEffect {
 public:
  static constexpr int kSlots = 10;
  // Bone matrices of a skinned source take three constant registers each from c20.
  static constexpr int kFirstBoneRegister = 20;
  static constexpr int kMaxBones = 25;

  ShaderEffect();
  virtual ~ShaderEffect();
  ShaderEffect(const ShaderEffect&) = delete;
  ShaderEffect& operator=(const ShaderEffect&) = delete;

  // Shaders, assembled programs, buffers: everything goes.
  virtual void ReleaseAll();
  virtual bool Create();
  // Shaders and buffers go (before a device reset); the next DoEffect builds again.
  virtual void InvalidateDeviceObjects();
  // text NULL: GetShaderText(); declaration NULL: the effect's declaration
  // (the skinned one for a skinned source when the effect has one).
  virtual bool CreateVertexShader(int slot, const char* text, DWORD* declaration);
  virtual bool CreatePixelShader(int slot, const char* text);
  virtual void SetSurface(Vrc_DX8_PixelShaderSurface* owner);
  virtual void SetDevice(Vrc_DX8_DirectGraphicsChannel* graphics);
  virtual void DoEffect();
  virtual void Render();
  // The assembler's messages of the last failed assembly, else "Succes" or
  // why there is no shader.
  virtual char* GetErrorText();
  // programText; NULL when empty.
  virtual const char* GetShaderText();
  virtual DWORD* GetDeclaration();
  virtual bool UsesPixelShader();
  virtual void SetDebugMode(bool on);
  virtual bool GetDebugMode();
  virtual bool BuildBuffers();
  virtual void DrawMesh();
  // For the 80-byte layout of kinds 0, 1, 3, 5, 6, 7, 8.
  virtual HRESULT BuildTangentBasis(IDirect3DVertexBuffer8* vertices, IDirect3DIndexBuffer8* indices);
  virtual bool UsesVertexComponent(int kind);
  virtual DWORD GetVertexShader(int slot);
  virtual DWORD GetPixelShader(int slot);
  // The module's "EFFECTS" resource name (any letter case) into programText;
  // NULL when it is missing or empty.
  virtual const char* LoadEffectResource(const char* name);
  virtual float GetVertexScalar(int vertex);
  virtual DWORD* GetSkinnedDeclaration();
  virtual bool IsSkinnedSource();
  virtual bool HasSkinnedVersion();
  // The bone matrices of a skinned source to c20 onwards (at most 25 bones).
  virtual bool SetBoneMatrices();
  virtual const char* GetDescription();

  // Bytes per vertex of the layout the effect's components give.
  uint32_t ComputeStride();

  EngineInterface* engine;

 protected:
  // The device of the device channel, or NULL.
  IDirect3DDevice8* Direct3DDevice();
  // The surface's link-0 child, or NULL.
  Nvk_Channel* MeshChild();
  // Reports through engine's error member. While Create fails frame after
  // frame, a message that the previous failed attempt already gave is not
  // given again; a successful Create (or a new cause) lets it through again.
  void Error(const std::string& text);
  // inverse(world) into inverse. A singular matrix gives the identity and is
  // reported once (until an invertible one comes); false then.
  bool InvertWorld(const D3DXMATRIX& world, D3DXMATRIX& inverse);

  // The surface's Shader Info child, or NULL.
  Nvk_Channel* ShaderInfo();
  // Value k / vector k of the Shader Info; fallback when missing or of another type.
  float ShaderInfoValue(int k, float fallback);
  D3DXVECTOR3 ShaderInfoVector(int k, D3DXVECTOR3 fallback);
  // Texture k of the surface (base type tested), or NULL.
  Vrc_DX8_Texture* TextureChild(int k);

  // Vertex-shader constants, through the device; nothing without one.
  void SetConstant(int reg, float x, float y, float z, float w);
  // transpose(m) to reg..reg+3.
  void SetTransposed(int reg, const D3DXMATRIX& m);
  // The first rows of m as stored to reg onwards.
  void SetRows(int reg, const D3DXMATRIX& m, int rows);
  // The camera position in world space (the fourth row of inverse(V)).
  D3DXVECTOR3 CameraPosition();

  bool debugMode;
  bool shaderMade;
  ID3DXBuffer* shaderCode;
  ID3DXBuffer* shaderErrors;
  DWORD vertexShaders[kSlots];
  Vrc_DX8_PixelShaderSurface* surface;
  Vrc_DX8_DirectGraphicsChannel* device;
  Nvk_String programText;
  Nvk_String secondText;
  DWORD pixelShaders[kSlots];
  uint32_t vertexStride;
  uint32_t vertexCount;
  uint32_t indexCount;
  IDirect3DVertexBuffer8* vertexBuffer;
  IDirect3DIndexBuffer8* indexBuffer;
  bool created;
  DWORD meshStamp;
  bool skinnedSource;

 private:
  void DeleteShaders();
  void ReleaseBuffers();
  void ReleaseAssembly();

  // The message path's memory: what this and the previous failed Create said.
  bool inCreate_ = false;
  std::vector<std::string> createMessages_;
  std::vector<std::string> failedCreateMessages_;
  bool singularReported_ = false;
  std::string errorText_;  // GetErrorText's copy
};
