// Vertex shaders of Direct3D 8 (vs.1.0, vs.1.1) as GLSL vertex shaders of
// OpenGL's compatibility profile, for hardware vertex processing. The
// translation computes what the interpreter (vertex_shader.h) computes and
// hands on what the fixed-function vertex stage would: gl_Position from oPos
// adjusted to OpenGL's clip space by uniform zpix (1 / the viewport's width
// and height, which the renderer sets), gl_FrontColor/gl_FrontSecondaryColor from oD0/oD1
// clamped to [0, 1], gl_TexCoord[n] from the oT register stage n reads,
// gl_FogFragCoord from oFog.x (oPts is not applied, as on the interpreter's
// path).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vertex_shader.h"

namespace d3d8shader {

// Attribute vN is input register N; a register the declaration leaves
// unfilled reads (0, 0, 0, 1). Uniform zvc holds the constants (see
// ConstantsRead).
// texcoordSets[n]: the oT register that gl_TexCoord[n] gets (8 or more:
// none, left (0, 0, 0, 1)).
// texcoordW[n]: what gl_TexCoord[n].w holds: the register's w (kKeepW, for
// a pixel shader), 1 (kUnitW: OpenGL's fixed-function stages divide by w,
// Direct3D's only for a projected stage) or the component 0..3 that a
// projected stage divides by.
inline constexpr uint8_t kKeepW = 4, kUnitW = 5;
// outputs: what the translation hands on besides gl_Position and
// gl_FrontColor (and gl_PointSize where the program writes oPts): bit n
// (0..7) gl_TexCoord[n], and the flags below. Each output costs the driver
// work per vertex, so the renderer asks only for those the pixel side reads.
inline constexpr unsigned kOutputSecondary = 1u << 8;  // gl_FrontSecondaryColor
inline constexpr unsigned kOutputFog = 1u << 9;        // gl_FogFragCoord
inline constexpr unsigned kOutputClipVertex = 1u << 10;  // gl_ClipVertex
inline constexpr unsigned kAllOutputs = 0x7FFu;

// The constant registers the translation declares: up to the highest one
// the program reads, all of them where it reads one relative to a0.
int ConstantsRead(const ShaderProgram& program);
// Whether the program writes oPts: then it, not D3DRS_POINTSIZE, sizes the
// points (gl_PointSize in the translation).
bool WritesPointSize(const ShaderProgram& program);
bool TranslateVertexShader(const ShaderProgram& program, const std::array<bool, kVertexInputs>& declared,
                           const std::array<uint8_t, 8>& texcoordSets, const std::array<uint8_t, 8>& texcoordW,
                           unsigned outputs, std::string& glsl, std::string* error = nullptr);
inline bool TranslateVertexShader(const ShaderProgram& program, const std::array<bool, kVertexInputs>& declared,
                                  const std::array<uint8_t, 8>& texcoordSets, const std::array<uint8_t, 8>& texcoordW,
                                  std::string& glsl, std::string* error = nullptr) {
  return TranslateVertexShader(program, declared, texcoordSets, texcoordW, kAllOutputs, glsl, error);
}
inline bool TranslateVertexShader(const ShaderProgram& program, const std::array<bool, kVertexInputs>& declared,
                                  const std::array<uint8_t, 8>& texcoordSets, std::string& glsl,
                                  std::string* error = nullptr) {
  std::array<uint8_t, 8> keep;
  keep.fill(kKeepW);
  return TranslateVertexShader(program, declared, texcoordSets, keep, glsl, error);
}

}  // namespace d3d8shader
