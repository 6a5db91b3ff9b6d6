// Pixel shaders of Direct3D 8 (ps.1.0, ps.1.1) as GLSL fragment shaders of
// OpenGL's compatibility profile: the fixed-function vertex stage hands the
// texture coordinates (gl_TexCoord) and the two colours (gl_Color,
// gl_SecondaryColor). Registers keep ps.1.x's range [-1, 1].
#pragma once

#include <string>

#include "shader_tokens.h"

namespace d3d8shader {

// Uniforms of the translation: zc[8] the constants, zs0..zs3 the stages'
// samplers, zbm[4] the stages' bump matrices (BUMPENVMAT00, 01, 10, 11 as a
// column-major mat2) and zbl[4] their (LSCALE, LOFFSET).
// Bit n of cubeMask: stage n holds a cube texture. False, with the reason,
// for a program whose texture matrix instructions do not come in their
// sequences (texm3x2pad then texm3x2tex, two texm3x3pad then the third).
bool TranslatePixelShader(const ShaderProgram& program, unsigned cubeMask, std::string& glsl,
                          std::string* error = nullptr);

}  // namespace d3d8shader
