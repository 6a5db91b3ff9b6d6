// libFuzzer entry: the input's bytes as a token stream (little-endian DWORDs).
// A stream the reader accepts must have ended inside the input; a vertex
// program it accepts runs on the interpreter and is translated to GLSL (with
// every input declared and with none), a pixel program is translated.
// The same bytes also go to the vertex declaration reader.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pixel_shader.h"
#include "shader_tokens.h"
#include "vertex_shader.h"
#include "vertex_translation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact copy, so that a read past the stream's last DWORD is a finding.
  std::vector<DWORD> tokens(size / 4);
  if (!tokens.empty()) std::memcpy(tokens.data(), data, tokens.size() * 4);
  d3d8shader::ShaderProgram program;
  if (d3d8shader::ReadShaderTokens(tokens.data(), tokens.size(), program) &&
      (program.tokenCount == 0 || program.tokenCount > tokens.size() || tokens[program.tokenCount - 1] != 0x0000FFFF))
    std::abort();
  if (!program.instructions.empty() || !program.definitions.empty()) {
    if (program.pixel) {
      std::string glsl;
      d3d8shader::TranslatePixelShader(program, 0, glsl);
      d3d8shader::TranslatePixelShader(program, 0xF, glsl);
      // Every stage projected, fog after the program.
      const d3d8shader::PixelShaderVariant projected{0x5, {0, 1, 2, 3}, 3};
      d3d8shader::TranslatePixelShader(program, projected, glsl);
    } else {
      std::array<d3d8shader::Vec4, d3d8shader::kVertexInputs> inputs{};
      std::array<d3d8shader::Vec4, d3d8shader::kVertexConstants> constants{};
      for (size_t i = 0; i < constants.size(); ++i) constants[i] = {float(i), -float(i), 0.5f, 1e30f};
      d3d8shader::VertexOutput out;
      d3d8shader::RunVertexShader(program, inputs, constants, out);
      std::string glsl;
      const std::array<uint8_t, 8> sets = {0, 1, 2, 3, 4, 5, 6, 7};
      std::array<bool, d3d8shader::kVertexInputs> declared{};
      d3d8shader::TranslateVertexShader(program, declared, sets, glsl);
      declared.fill(true);
      d3d8shader::TranslateVertexShader(program, declared, sets, glsl);
      // The w that OpenGL's stages divide by: kept, 1 or a component.
      const std::array<uint8_t, 8> w = {d3d8shader::kKeepW, d3d8shader::kUnitW, 0, 1, 2, 3, d3d8shader::kUnitW, 3};
      d3d8shader::TranslateVertexShader(program, declared, sets, w, glsl);
    }
  }
  d3d8shader::VertexDeclaration declaration;
  if (d3d8shader::ReadDeclaration(tokens.data(), tokens.size(), declaration) &&
      (declaration.tokenCount == 0 || declaration.tokenCount > tokens.size() ||
       tokens[declaration.tokenCount - 1] != 0xFFFFFFFFu))
    std::abort();
  return 0;
}
