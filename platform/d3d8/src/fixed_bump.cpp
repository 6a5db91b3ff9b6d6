#include "fixed_bump.h"

#include "routines.h"

namespace zelvo::d3d8 {
namespace {

using d3d8shader::Instruction;
using d3d8shader::SourceParam;

bool IsBump(DWORD op) { return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE; }

constexpr int kStages = 4;

class Builder {
 public:
  Builder(const StateValues& s, d3d8shader::ShaderProgram& p) : s_(s), p_(p) {}

  bool Run(std::array<uint8_t, 4>& bumpStages) {
    p_ = {};
    p_.pixel = true;
    p_.version = 0xFFFF0101;
    for (int i = 0; i < kStages; ++i) bumpStages[size_t(i)] = uint8_t(i);
    // Texture instructions come first in ps.1.x.
    int stages = 0;
    while (stages < kStages && Op(stages, D3DTSS_COLOROP) != D3DTOP_DISABLE) ++stages;
    // A ps.1.1 program has four texture stages.
    if (stages == kStages && s_.stageStates[kStages][D3DTSS_COLOROP] != D3DTOP_DISABLE) return false;
    bool sampled[kStages] = {};
    for (int i = 0; i < stages; ++i) {
      if (IsBump(Op(i, D3DTSS_COLOROP))) {
        if (i + 1 >= stages || i > 2 || IsBump(Op(i + 1, D3DTSS_COLOROP))) return false;
        if (!sampled[i]) Texture(D3DSIO_TEX, i, -1);
        sampled[i] = true;
        Texture(Op(i, D3DTSS_COLOROP) == D3DTOP_BUMPENVMAP ? D3DSIO_TEXBEM : D3DSIO_TEXBEML, i + 1, i);
        sampled[i + 1] = true;
        bumpStages[size_t(i + 1)] = uint8_t(i);
        continue;
      }
      if (!sampled[i] && (ReadsTexture(i, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_COLOROP) ||
                          ReadsTexture(i, D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_ALPHAOP))) {
        Texture(D3DSIO_TEX, i, -1);
        sampled[i] = true;
      }
    }
    // CURRENT starts as the diffuse colour.
    Arithmetic(D3DSIO_MOV, 0xF, 0, {Register(D3DSPR_INPUT, 0)});
    for (int i = 0; i < stages; ++i) {
      // A bump stage hands CURRENT's colour on; its alpha operation counts.
      const DWORD colour = Op(i, D3DTSS_COLOROP);
      if (!IsBump(colour) &&
          !Stage(i, D3DTSS_COLOROP, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, colour == D3DTOP_DOTPRODUCT3 ? 0xF : 0x7))
        return false;
      // DOTPRODUCT3 writes alpha too, whatever the alpha operation.
      const DWORD alpha = Op(i, D3DTSS_ALPHAOP);
      if (alpha != D3DTOP_DISABLE && colour != D3DTOP_DOTPRODUCT3 &&
          !Stage(i, D3DTSS_ALPHAOP, D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, 0x8))
        return false;
    }
    if (s_.renderStates[D3DRS_SPECULARENABLE])
      Arithmetic(D3DSIO_ADD, 0x7, 0, {Register(D3DSPR_TEMP, 0), Register(D3DSPR_INPUT, 1)});
    // TFACTOR is c0.
    d3d8shader::Definition factor;
    const ColorF c = ToColorF(s_.renderStates[D3DRS_TEXTUREFACTOR]);
    factor.value[0] = c.r, factor.value[1] = c.g, factor.value[2] = c.b, factor.value[3] = c.a;
    p_.definitions.push_back(factor);
    return true;
  }

 private:
  DWORD Op(int stage, D3DTEXTURESTAGESTATETYPE type) const { return s_.stageStates[stage][type]; }

  bool ReadsTexture(int stage, D3DTEXTURESTAGESTATETYPE a0, D3DTEXTURESTAGESTATETYPE a1,
                    D3DTEXTURESTAGESTATETYPE a2, D3DTEXTURESTAGESTATETYPE op) const {
    const DWORD o = Op(stage, op);
    if (o == D3DTOP_DISABLE) return false;
    if (o == D3DTOP_BLENDTEXTUREALPHA || o == D3DTOP_BLENDTEXTUREALPHAPM) return true;
    const bool first = o != D3DTOP_SELECTARG2, second = o != D3DTOP_SELECTARG1;
    const bool zeroth = o == D3DTOP_MULTIPLYADD || o == D3DTOP_LERP;
    auto texture = [&](D3DTEXTURESTAGESTATETYPE a) { return (Op(stage, a) & D3DTA_SELECTMASK) == D3DTA_TEXTURE; };
    return (zeroth && texture(a0)) || (first && texture(a1)) || (second && texture(a2));
  }

  static SourceParam Register(DWORD type, DWORD index) {
    SourceParam p;
    p.type = type;
    p.index = index;
    return p;
  }

  void Texture(DWORD opcode, int stage, int source) {
    Instruction in;
    in.opcode = opcode;
    in.hasDest = true;
    in.dest.type = D3DSPR_TEXTURE;
    in.dest.index = DWORD(stage);
    in.dest.writeMask = 0xF;
    if (source >= 0) {
      in.sourceCount = 1;
      in.sources[0] = Register(D3DSPR_TEXTURE, DWORD(source));
    }
    p_.instructions.push_back(in);
  }

  void Arithmetic(DWORD opcode, DWORD mask, int shift, std::initializer_list<SourceParam> sources) {
    Instruction in;
    in.opcode = opcode;
    in.hasDest = true;
    in.dest.type = D3DSPR_TEMP;
    in.dest.index = 0;
    in.dest.writeMask = mask;
    in.dest.saturate = true;  // a stage's result lies in [0, 1]
    in.dest.shift = shift;
    for (const SourceParam& p : sources) in.sources[in.sourceCount++] = p;
    p_.instructions.push_back(in);
  }

  // A stage argument as a source; false for one a ps.1.1 program has not.
  bool Argument(int stage, DWORD arg, SourceParam& p) const {
    switch (arg & D3DTA_SELECTMASK) {
      case D3DTA_CURRENT: p = Register(D3DSPR_TEMP, 0); break;
      case D3DTA_DIFFUSE: p = Register(D3DSPR_INPUT, 0); break;
      case D3DTA_SPECULAR: p = Register(D3DSPR_INPUT, 1); break;
      case D3DTA_TEXTURE: p = Register(D3DSPR_TEXTURE, DWORD(stage)); break;
      case D3DTA_TFACTOR: p = Register(D3DSPR_CONST, 0); break;
      default: return false;
    }
    if (stage == 0 && (arg & D3DTA_SELECTMASK) == D3DTA_CURRENT) p = Register(D3DSPR_INPUT, 0);
    if (arg & D3DTA_ALPHAREPLICATE)
      for (BYTE& c : p.swizzle) c = 3;
    if (arg & D3DTA_COMPLEMENT) p.modifier = D3DSPSM_COMP >> D3DSP_SRCMOD_SHIFT;
    return true;
  }

  // `p` with its value's alpha in every component.
  static SourceParam Alpha(SourceParam p) {
    for (BYTE& c : p.swizzle) c = 3;
    return p;
  }
  // 1 - `p`; false when `p` already carries a modifier.
  static bool Complement(SourceParam& p) {
    if (p.modifier != 0) return false;
    p.modifier = D3DSPSM_COMP >> D3DSP_SRCMOD_SHIFT;
    return true;
  }

  bool Stage(int stage, D3DTEXTURESTAGESTATETYPE opState, D3DTEXTURESTAGESTATETYPE a0State,
             D3DTEXTURESTAGESTATETYPE a1State, D3DTEXTURESTAGESTATETYPE a2State, DWORD mask) {
    SourceParam a0, a1, a2;
    const DWORD op = Op(stage, opState);
    const bool first = op != D3DTOP_SELECTARG2, second = op != D3DTOP_SELECTARG1;
    const bool zeroth = op == D3DTOP_MULTIPLYADD || op == D3DTOP_LERP;
    if ((first && !Argument(stage, Op(stage, a1State), a1)) || (second && !Argument(stage, Op(stage, a2State), a2)) ||
        (zeroth && !Argument(stage, Op(stage, a0State), a0)))
      return false;
    // The blends' weights: the alpha of the diffuse colour, the stage's
    // texture, TFACTOR or CURRENT.
    const SourceParam diffuseAlpha = Alpha(Register(D3DSPR_INPUT, 0));
    const SourceParam textureAlpha = Alpha(Register(D3DSPR_TEXTURE, DWORD(stage)));
    switch (op) {
      case D3DTOP_BLENDDIFFUSEALPHA: Arithmetic(D3DSIO_LRP, mask, 0, {diffuseAlpha, a1, a2}); return true;
      case D3DTOP_BLENDTEXTUREALPHA: Arithmetic(D3DSIO_LRP, mask, 0, {textureAlpha, a1, a2}); return true;
      case D3DTOP_BLENDFACTORALPHA:
        Arithmetic(D3DSIO_LRP, mask, 0, {Alpha(Register(D3DSPR_CONST, 0)), a1, a2});
        return true;
      case D3DTOP_BLENDCURRENTALPHA:
        Arithmetic(D3DSIO_LRP, mask, 0, {stage == 0 ? diffuseAlpha : Alpha(Register(D3DSPR_TEMP, 0)), a1, a2});
        return true;
      case D3DTOP_BLENDTEXTUREALPHAPM: {
        // a1 + a2 (1 - texture alpha)
        SourceParam w = textureAlpha;
        Complement(w);
        Arithmetic(D3DSIO_MAD, mask, 0, {a2, w, a1});
        return true;
      }
      case D3DTOP_ADDSMOOTH: {
        // a1 + a2 (1 - a1)
        SourceParam inverse = a1;
        if (!Complement(inverse)) return false;
        Arithmetic(D3DSIO_MAD, mask, 0, {a2, inverse, a1});
        return true;
      }
      case D3DTOP_MODULATEALPHA_ADDCOLOR:
      case D3DTOP_MODULATEINVALPHA_ADDCOLOR: {
        // a1 + (1 -) a1.a a2, colour only
        SourceParam w = Alpha(a1);
        if (op == D3DTOP_MODULATEINVALPHA_ADDCOLOR && !Complement(w)) return false;
        Arithmetic(D3DSIO_MAD, mask & 0x7, 0, {w, a2, a1});
        return true;
      }
      case D3DTOP_MODULATECOLOR_ADDALPHA:
      case D3DTOP_MODULATEINVCOLOR_ADDALPHA: {
        // (1 -) a1 a2 + a1.a, colour only
        SourceParam c = a1;
        if (op == D3DTOP_MODULATEINVCOLOR_ADDALPHA && !Complement(c)) return false;
        Arithmetic(D3DSIO_MAD, mask & 0x7, 0, {c, a2, Alpha(a1)});
        return true;
      }
      case D3DTOP_DOTPRODUCT3:
        // 4 (a1 - 0.5).(a2 - 0.5): both arguments as signed values.
        if (a1.modifier != 0 || a2.modifier != 0) return false;
        a1.modifier = a2.modifier = D3DSPSM_SIGN >> D3DSP_SRCMOD_SHIFT;
        Arithmetic(D3DSIO_DP3, mask, 0, {a1, a2});
        return true;
      case D3DTOP_MULTIPLYADD: Arithmetic(D3DSIO_MAD, mask, 0, {a1, a2, a0}); return true;
      case D3DTOP_LERP: Arithmetic(D3DSIO_LRP, mask, 0, {a0, a1, a2}); return true;
      case D3DTOP_SELECTARG1: Arithmetic(D3DSIO_MOV, mask, 0, {a1}); return true;
      case D3DTOP_SELECTARG2: Arithmetic(D3DSIO_MOV, mask, 0, {a2}); return true;
      case D3DTOP_MODULATE: Arithmetic(D3DSIO_MUL, mask, 0, {a1, a2}); return true;
      case D3DTOP_MODULATE2X: Arithmetic(D3DSIO_MUL, mask, 1, {a1, a2}); return true;
      case D3DTOP_MODULATE4X: Arithmetic(D3DSIO_MUL, mask, 2, {a1, a2}); return true;
      case D3DTOP_ADD: Arithmetic(D3DSIO_ADD, mask, 0, {a1, a2}); return true;
      case D3DTOP_SUBTRACT: Arithmetic(D3DSIO_SUB, mask, 0, {a1, a2}); return true;
      case D3DTOP_ADDSIGNED:
      case D3DTOP_ADDSIGNED2X:
        // a1 + a2 - 0.5: the second argument biased.
        if (a2.modifier != 0) return false;
        a2.modifier = D3DSPSM_BIAS >> D3DSP_SRCMOD_SHIFT;
        Arithmetic(D3DSIO_ADD, mask, op == D3DTOP_ADDSIGNED2X ? 1 : 0, {a1, a2});
        return true;
      default: return false;
    }
  }

  const StateValues& s_;
  d3d8shader::ShaderProgram& p_;
};

}  // namespace

bool UsesFixedBump(const StateValues& s) {
  for (const StageStates& t : s.stageStates) {
    if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) break;
    if (IsBump(t[D3DTSS_COLOROP])) return true;
  }
  return false;
}

bool FixedBumpProgram(const StateValues& s, d3d8shader::ShaderProgram& program, std::array<uint8_t, 4>& bumpStages) {
  return Builder(s, program).Run(bumpStages);
}

}  // namespace zelvo::d3d8
