// Pixel shaders of Direct3D 8 (ps.1.0, ps.1.1) as GLSL fragment shaders of
// OpenGL's compatibility profile: the fixed-function vertex stage hands the
// texture coordinates (gl_TexCoord) and the two colours (gl_Color,
// gl_SecondaryColor). Registers keep ps.1.x's range [-1, 1].
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "shader_tokens.h"

namespace d3d8shader {

// What a pixel program's translation depends on besides its tokens.
struct PixelShaderVariant {
  static constexpr uint8_t kNoDivide = 4;
  unsigned cubeMask = 0;  // bit n: stage n holds a cube texture
  // Per stage: the coordinate component that `tex` divides by
  // (D3DTTFF_PROJECTED), else kNoDivide.
  std::array<uint8_t, 4> divideBy{kNoDivide, kNoDivide, kNoDivide, kNoDivide};
  // Fog applied after the program from gl_FogFragCoord and gl_Fog, as
  // Direct3D fogs the pixel shader's result: 0 none, 1 linear, 2 exp, 3 exp2.
  uint8_t fog = 0;
  // One number per variant, for caches.
  unsigned Key() const {
    unsigned k = cubeMask & 0xFu;
    for (size_t i = 0; i < divideBy.size(); ++i) k |= unsigned(divideBy[i] & 7u) << (4 + 3 * i);
    return k | unsigned(fog & 3u) << 16;
  }
};

// What a pixel program reads of the vertex stage's outputs: bit n of
// `coordinates`, stage n's texture coordinates (its texture instructions
// read them); `secondary`, the second colour (v1).
struct PixelInputs {
  unsigned coordinates = 0;
  bool secondary = false;
};
PixelInputs InputsRead(const ShaderProgram& program);

// A constant register's value as the program reads it: within [-1, 1], NaN
// as -1.
// Comparisons rather than std::fmin/fmax, which the compiler keeps as calls.
inline float ClampConstant(float f) { return f > -1.0f ? (f < 1.0f ? f : 1.0f) : -1.0f; }

// Uniforms of the translation: zc[8] the constants (each component through
// ClampConstant, by the caller), zs0..zs3 the stages'
// samplers, zbm[4] the stages' bump matrices (BUMPENVMAT00, 01, 10, 11 as a
// column-major mat2) and zbl[4] their (LSCALE, LOFFSET).
// Bit n of cubeMask: stage n holds a cube texture. False, with the reason,
// for a program whose texture matrix instructions do not come in their
// sequences (texm3x2pad then texm3x2tex, two texm3x3pad then the third).
bool TranslatePixelShader(const ShaderProgram& program, const PixelShaderVariant& variant, std::string& glsl,
                          std::string* error = nullptr);
inline bool TranslatePixelShader(const ShaderProgram& program, unsigned cubeMask, std::string& glsl,
                                 std::string* error = nullptr) {
  PixelShaderVariant variant;
  variant.cubeMask = cubeMask;
  return TranslatePixelShader(program, variant, glsl, error);
}

}  // namespace d3d8shader
