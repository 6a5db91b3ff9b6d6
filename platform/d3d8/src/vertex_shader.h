// Vertex shaders of Direct3D 8: the declaration that maps vertex streams to
// input registers, and an interpreter of vs.1.0/vs.1.1 programs that runs them
// vertex by vertex on the CPU. The layer draws every vertex-shader draw
// through the interpreter (as Direct3D 8's software vertex processing does),
// so a shader gives the same numbers on every OpenGL driver.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shader_tokens.h"

namespace d3d8shader {

inline constexpr size_t kMaxDeclarationTokens = 4096;
inline constexpr int kVertexInputs = 16;
inline constexpr int kVertexConstants = 96;
inline constexpr int kVertexStreams = 16;

using Vec4 = std::array<float, 4>;

struct DeclarationElement {
  unsigned stream = 0;
  unsigned offset = 0;  // bytes from the start of the vertex in its stream
  unsigned type = 0;    // D3DVSDT_*
  unsigned reg = 0;     // input register v#
};

struct DeclarationConstant {
  unsigned reg = 0;
  Vec4 value{};
};

struct VertexDeclaration {
  std::vector<DeclarationElement> elements;
  std::vector<DeclarationConstant> constants;
  std::array<unsigned, kVertexStreams> streamSizes{};  // bytes of a vertex the declaration reads
  size_t tokenCount = 0;                                // through the end token
};

// Reads a declaration of at most maxTokens DWORDs (capped at
// kMaxDeclarationTokens). False for a malformed one, with the reason.
bool ReadDeclaration(const DWORD* tokens, size_t maxTokens, VertexDeclaration& decl, std::string* error = nullptr);

// Bytes one element of a D3DVSDT_ type takes; 0 for an unknown type.
unsigned DeclarationTypeSize(unsigned type);
// The register value of one element: missing components read (0, 0, 0, 1).
Vec4 DecodeElement(unsigned type, const uint8_t* data);

struct VertexOutput {
  Vec4 position{};               // oPos, clip space
  std::array<Vec4, 2> colors{};  // oD0, oD1
  std::array<Vec4, 8> texcoords{};
  float fog = 1.0f;              // oFog.x: 1 = no fog
  float pointSize = 1.0f;        // oPts.x
};

// Runs `program` (a vertex program as ReadShaderTokens gave it) on one vertex.
// Constant reads outside 0..95, relative ones too, give 0.
void RunVertexShader(const ShaderProgram& program, const std::array<Vec4, kVertexInputs>& inputs,
                     const std::array<Vec4, kVertexConstants>& constants, VertexOutput& out);

}  // namespace d3d8shader
