// The vs.1.x and ps.1.x instruction set: the assembler's mnemonics and the
// operands that follow each opcode in the token stream. Shared by the D3DX
// assembler and the layer's token reader, so both agree on every opcode.
#pragma once

#include <cstdint>
#include <string_view>

#include "d3d8shader.h"

namespace d3d8shader {

enum StageMask : uint8_t { kVertex = 1, kPixel = 2, kBoth = 3 };

struct OpcodeInfo {
  std::string_view name;  // lower case, as written in assembly
  uint16_t opcode;
  uint8_t stages;   // StageMask
  uint8_t sources;  // source parameters after the destination
  bool hasDest;
  bool texture;     // ps.1.x texture-address instruction
  uint8_t slots;    // vs.1.x instruction slots the macro takes
};

// def is not listed: its operands are a destination and four raw floats.
inline constexpr OpcodeInfo kOpcodes[] = {
    {"nop", D3DSIO_NOP, kBoth, 0, false, false, 1},
    {"mov", D3DSIO_MOV, kBoth, 1, true, false, 1},
    {"add", D3DSIO_ADD, kBoth, 2, true, false, 1},
    {"sub", D3DSIO_SUB, kBoth, 2, true, false, 1},
    {"mad", D3DSIO_MAD, kBoth, 3, true, false, 1},
    {"mul", D3DSIO_MUL, kBoth, 2, true, false, 1},
    {"rcp", D3DSIO_RCP, kVertex, 1, true, false, 1},
    {"rsq", D3DSIO_RSQ, kVertex, 1, true, false, 1},
    {"dp3", D3DSIO_DP3, kBoth, 2, true, false, 1},
    {"dp4", D3DSIO_DP4, kVertex, 2, true, false, 1},
    {"min", D3DSIO_MIN, kVertex, 2, true, false, 1},
    {"max", D3DSIO_MAX, kVertex, 2, true, false, 1},
    {"slt", D3DSIO_SLT, kVertex, 2, true, false, 1},
    {"sge", D3DSIO_SGE, kVertex, 2, true, false, 1},
    {"exp", D3DSIO_EXP, kVertex, 1, true, false, 1},
    {"log", D3DSIO_LOG, kVertex, 1, true, false, 1},
    {"lit", D3DSIO_LIT, kVertex, 1, true, false, 1},
    {"dst", D3DSIO_DST, kVertex, 2, true, false, 1},
    {"lrp", D3DSIO_LRP, kPixel, 3, true, false, 1},
    {"frc", D3DSIO_FRC, kVertex, 1, true, false, 1},
    {"m4x4", D3DSIO_M4x4, kVertex, 2, true, false, 4},
    {"m4x3", D3DSIO_M4x3, kVertex, 2, true, false, 3},
    {"m3x4", D3DSIO_M3x4, kVertex, 2, true, false, 4},
    {"m3x3", D3DSIO_M3x3, kVertex, 2, true, false, 3},
    {"m3x2", D3DSIO_M3x2, kVertex, 2, true, false, 2},
    {"texcoord", D3DSIO_TEXCOORD, kPixel, 0, true, true, 1},
    {"texkill", D3DSIO_TEXKILL, kPixel, 0, true, true, 1},
    {"tex", D3DSIO_TEX, kPixel, 0, true, true, 1},
    {"texbem", D3DSIO_TEXBEM, kPixel, 1, true, true, 1},
    {"texbeml", D3DSIO_TEXBEML, kPixel, 1, true, true, 1},
    {"texreg2ar", D3DSIO_TEXREG2AR, kPixel, 1, true, true, 1},
    {"texreg2gb", D3DSIO_TEXREG2GB, kPixel, 1, true, true, 1},
    {"texm3x2pad", D3DSIO_TEXM3x2PAD, kPixel, 1, true, true, 1},
    {"texm3x2tex", D3DSIO_TEXM3x2TEX, kPixel, 1, true, true, 1},
    {"texm3x3pad", D3DSIO_TEXM3x3PAD, kPixel, 1, true, true, 1},
    {"texm3x3tex", D3DSIO_TEXM3x3TEX, kPixel, 1, true, true, 1},
    {"texm3x3spec", D3DSIO_TEXM3x3SPEC, kPixel, 2, true, true, 1},
    {"texm3x3vspec", D3DSIO_TEXM3x3VSPEC, kPixel, 1, true, true, 1},
    {"expp", D3DSIO_EXPP, kVertex, 1, true, false, 1},
    {"logp", D3DSIO_LOGP, kVertex, 1, true, false, 1},
    {"cnd", D3DSIO_CND, kPixel, 3, true, false, 1},
};

inline const OpcodeInfo* FindOpcode(uint32_t opcode) {
  for (const auto& info : kOpcodes)
    if (info.opcode == opcode) return &info;
  return nullptr;
}

// Register files of vs.1.x and ps.1.x: how many registers each type holds.
// 0 = the type does not exist in that stage (or version).
inline uint32_t RegisterCount(bool pixel, uint32_t minor, uint32_t type) {
  if (pixel) {
    switch (type) {
      case D3DSPR_TEMP: return 2;
      case D3DSPR_INPUT: return 2;
      case D3DSPR_CONST: return 8;
      case D3DSPR_TEXTURE: return 4;
      default: return 0;
    }
  }
  switch (type) {
    case D3DSPR_TEMP: return 12;
    case D3DSPR_INPUT: return 16;
    case D3DSPR_CONST: return 96;
    case D3DSPR_ADDR: return minor >= 1 ? 1 : 0;
    case D3DSPR_RASTOUT: return 3;
    case D3DSPR_ATTROUT: return 2;
    case D3DSPR_TEXCRDOUT: return 8;
    default: return 0;
  }
}

}  // namespace d3d8shader
