#include "pixel_shader.h"

#include "glsl_text.h"

#include <algorithm>

namespace d3d8shader {
namespace {

using glsl::Float;
using glsl::Mask;

std::string RegisterName(DWORD type, DWORD index) {
  switch (type) {
    case D3DSPR_TEMP: return "r" + std::to_string(index);
    case D3DSPR_INPUT: return "v" + std::to_string(index);
    case D3DSPR_CONST: return "c[" + std::to_string(index) + "]";
    case D3DSPR_TEXTURE: return "t" + std::to_string(index);
    default: return "vec4(0.0)";
  }
}

// A source with its swizzle and modifier.
std::string Source(const SourceParam& s) {
  std::string v = RegisterName(s.type, s.index) + glsl::Swizzle(s.swizzle);
  switch (s.modifier) {
    case 1: return "(-" + v + ")";
    case 2: return "(" + v + " - 0.5)";
    case 3: return "(0.5 - " + v + ")";
    case 4: return "(2.0 * " + v + " - 1.0)";
    case 5: return "(1.0 - 2.0 * " + v + ")";
    case 6: return "(1.0 - " + v + ")";
    default: return v;
  }
}

class Translator {
 public:
  Translator(const ShaderProgram& p, const PixelShaderVariant& variant, std::string* error)
      : program_(p), variant_(variant), error_(error) {}

  bool Run(std::string& glsl) {
    // The constants up to the highest one read: the driver hands the whole
    // array on whenever one of them changes.
    int count = 1;  // GLSL has no array of none
    for (const Instruction& in : program_.instructions)
      for (unsigned i = 0; i < in.sourceCount; ++i)
        if (in.sources[i].type == D3DSPR_CONST && in.sources[i].index < 8)
          count = std::max(count, int(in.sources[i].index) + 1);
    out_ = "#version 120\n"
           "uniform vec4 zc[" + std::to_string(count) + "];\n"
           "uniform mat2 zbm[4];\n"
           "uniform vec2 zbl[4];\n";
    for (int i = 0; i < 4; ++i)
      out_ += std::string("uniform ") + (Cube(i) ? "samplerCube" : "sampler2D") + " zs" + std::to_string(i) + ";\n";
    // The renderer sends the constants clamped to -1..1 as the registers
    // hold them, once per change rather than once per pixel.
    out_ += "void main() {\n"
            "  vec4 c[8];\n"
            "  for (int i = 0; i < " + std::to_string(count) + "; ++i) c[i] = zc[i];\n";
    for (const Definition& d : program_.definitions)
      if (d.index < 8)
        out_ += "  c[" + std::to_string(d.index) + "] = vec4(" + Float(ClampConstant(d.value[0])) + ", " +
                Float(ClampConstant(d.value[1])) + ", " + Float(ClampConstant(d.value[2])) + ", " +
                Float(ClampConstant(d.value[3])) + ");\n";
    out_ += "  vec4 v0 = gl_Color, v1 = gl_SecondaryColor;\n"
            "  vec4 r0 = vec4(0.0), r1 = vec4(0.0);\n"
            "  vec4 t0 = vec4(0.0), t1 = vec4(0.0), t2 = vec4(0.0), t3 = vec4(0.0);\n"
            "  float zu = 0.0, zv = 0.0;\n";
    const auto& ins = program_.instructions;
    for (size_t k = 0; k < ins.size(); ++k)
      for (unsigned i = 0; i < ins[k].sourceCount; ++i)
        if (ins[k].sources[i].type == D3DSPR_TEMP && ins[k].sources[i].index == 0) lastReadOfR0_ = k + 1;
    for (size_t i = 0; i < ins.size();) {
      // A co-issued instruction runs together with the one before it: both
      // read the registers as they were, then both write.
      size_t end = i + 1;
      while (end < ins.size() && ins[end].coissue) ++end;
      groupEnd_ = end;
      std::string writes;
      for (size_t k = i; k < end; ++k)
        if (!Emit(ins[k], k, writes)) return false;
      out_ += writes;
      i = end;
    }
    if (pads_ != 0) return Fail("a texture matrix sequence is not finished");
    out_ += "  gl_FragColor = clamp(r0, 0.0, 1.0);\n";
    out_ += Fog();
    out_ += "}\n";
    glsl = out_;
    return true;
  }

 private:
  bool Cube(unsigned stage) const { return (variant_.cubeMask >> stage) & 1u; }

  // OpenGL's fog equations on the program's result.
  std::string Fog() const {
    std::string f;
    switch (variant_.fog) {
      case 1: f = "(gl_Fog.end - gl_FogFragCoord) * gl_Fog.scale"; break;
      case 2: f = "exp(-gl_Fog.density * gl_FogFragCoord)"; break;
      case 3: f = "exp(-(gl_Fog.density * gl_FogFragCoord) * (gl_Fog.density * gl_FogFragCoord))"; break;
      default: return "";
    }
    return "  gl_FragColor.rgb = mix(gl_Fog.color.rgb, gl_FragColor.rgb, clamp(" + f + ", 0.0, 1.0));\n";
  }

  // The coordinate `tex` samples at: divided by one of its components for
  // a projected stage.
  std::string TexCoord(DWORD stage) const {
    const uint8_t by = stage < 4 ? variant_.divideBy[stage] : PixelShaderVariant::kNoDivide;
    if (by >= PixelShaderVariant::kNoDivide) return Coord(stage) + ".xyz";
    return "(" + Coord(stage) + ".xyz / " + Coord(stage) + "." + "xyzw"[by] + ")";
  }

  bool Fail(const std::string& why) {
    if (error_) *error_ = why;
    return false;
  }

  std::string Coord(DWORD stage) const { return "gl_TexCoord[" + std::to_string(stage) + "]"; }

  // The stage's texture at a coordinate of up to three components.
  std::string Sample(DWORD stage, const std::string& coord3) const {
    const std::string s = "zs" + std::to_string(stage);
    return Cube(stage) ? "textureCube(" + s + ", (" + coord3 + ").xyz)" : "texture2D(" + s + ", (" + coord3 + ").xy)";
  }

  std::string Dot(DWORD stage, const SourceParam& s) const {
    return "dot(" + Coord(stage) + ".xyz, " + Source(s) + ".xyz)";
  }

  bool Texture(const Instruction& in, std::string& writes) {
    const DWORD n = in.dest.index;
    const std::string t = "t" + std::to_string(n);
    const bool matrix = in.opcode >= D3DSIO_TEXM3x2PAD && in.opcode <= D3DSIO_TEXM3x3VSPEC;
    if (pads_ != 0 && (!matrix || n != padStage_ + 1)) return Fail("a texture matrix sequence is broken");
    switch (in.opcode) {
      case D3DSIO_TEX: writes += "  " + t + " = " + Sample(n, TexCoord(n)) + ";\n"; break;
      case D3DSIO_TEXCOORD:
        writes += "  " + t + " = vec4(clamp(" + Coord(n) + ".xyz, 0.0, 1.0), 1.0);\n";
        break;
      case D3DSIO_TEXKILL:
        writes += "  if (any(lessThan(" + Coord(n) + ".xyz, vec3(0.0)))) discard;\n";
        break;
      case D3DSIO_TEXBEM:
      case D3DSIO_TEXBEML: {
        const std::string s = Source(in.sources[0]), k = std::to_string(n);
        writes += "  " + t + " = " +
                  Sample(n, "vec3(" + Coord(n) + ".xy + zbm[" + k + "] * " + s + ".xy, 0.0)") + ";\n";
        if (in.opcode == D3DSIO_TEXBEML)
          writes += "  " + t + ".xyz *= clamp(" + s + ".z * zbl[" + k + "].x + zbl[" + k + "].y, 0.0, 1.0);\n";
        break;
      }
      case D3DSIO_TEXREG2AR:
      case D3DSIO_TEXREG2GB: {
        const std::string s = Source(in.sources[0]);
        const std::string uv = in.opcode == D3DSIO_TEXREG2AR ? s + ".wx" : s + ".yz";
        writes += "  " + t + " = " + Sample(n, "vec3(" + uv + ", 0.0)") + ";\n";
        break;
      }
      case D3DSIO_TEXM3x2PAD:
      case D3DSIO_TEXM3x3PAD: {
        const int want = in.opcode == D3DSIO_TEXM3x2PAD ? 1 : 2;
        if (pads_ == 0) {
          padKind_ = want;
        } else if (padKind_ != want || pads_ >= want) {
          return Fail("a texture matrix sequence is broken");
        }
        writes += std::string("  ") + (pads_ == 0 ? "zu" : "zv") + " = " + Dot(n, in.sources[0]) + ";\n";
        ++pads_;
        padStage_ = n;
        break;
      }
      case D3DSIO_TEXM3x2TEX:
        if (padKind_ != 1 || pads_ != 1) return Fail("texm3x2tex without its texm3x2pad");
        writes += "  " + t + " = " + Sample(n, "vec3(zu, " + Dot(n, in.sources[0]) + ", 0.0)") + ";\n";
        pads_ = 0;
        break;
      case D3DSIO_TEXM3x3TEX:
      case D3DSIO_TEXM3x3SPEC:
      case D3DSIO_TEXM3x3VSPEC: {
        if (padKind_ != 2 || pads_ != 2) return Fail("a texm3x3 instruction without its two texm3x3pad");
        const std::string normal = "vec3(zu, zv, " + Dot(n, in.sources[0]) + ")";
        if (in.opcode == D3DSIO_TEXM3x3TEX) {
          writes += "  " + t + " = " + Sample(n, normal) + ";\n";
        } else {
          // The reflection of the eye vector about the normal.
          const std::string eye = in.opcode == D3DSIO_TEXM3x3SPEC
                                      ? Source(in.sources[1]) + ".xyz"
                                      : "vec3(" + Coord(n - 2) + ".w, " + Coord(n - 1) + ".w, " + Coord(n) + ".w)";
          writes += "  { vec3 zn = " + normal + "; vec3 ze = " + eye + ";\n"
                    "    " + t + " = " + Sample(n, "2.0 * zn * dot(zn, ze) / dot(zn, zn) - ze") + "; }\n";
        }
        pads_ = 0;
        break;
      }
      default: return Fail("unknown texture instruction");
    }
    return true;
  }

  bool Emit(const Instruction& in, size_t k, std::string& writes) {
    if (in.opcode >= D3DSIO_TEXCOORD && in.opcode <= D3DSIO_TEXM3x3VSPEC) return Texture(in, writes);
    if (pads_ != 0) return Fail("a texture matrix sequence is broken");
    if (in.opcode == D3DSIO_NOP || !in.hasDest) return true;
    auto s = [&](int i) { return Source(in.sources[i]); };
    std::string e;
    switch (in.opcode) {
      case D3DSIO_MOV: e = s(0); break;
      case D3DSIO_ADD: e = s(0) + " + " + s(1); break;
      case D3DSIO_SUB: e = s(0) + " - " + s(1); break;
      case D3DSIO_MUL: e = s(0) + " * " + s(1); break;
      case D3DSIO_MAD: e = s(0) + " * " + s(1) + " + " + s(2); break;
      case D3DSIO_LRP: e = "mix(" + s(2) + ", " + s(1) + ", " + s(0) + ")"; break;
      case D3DSIO_DP3: e = "vec4(dot(" + s(0) + ".xyz, " + s(1) + ".xyz))"; break;
      case D3DSIO_CND: e = "mix(" + s(2) + ", " + s(1) + ", vec4(greaterThan(" + s(0) + ", vec4(0.5))))"; break;
      default: return Fail("opcode " + std::to_string(in.opcode) + " is not a pixel shader instruction");
    }
    const std::string result = "zr" + std::to_string(k);
    std::string value = "(" + e + ")";
    if (in.dest.shift == 1) value += " * 2.0";
    if (in.dest.shift == 2) value += " * 4.0";
    if (in.dest.shift == -1) value += " * 0.5";
    // What goes to r0 after its last read only reaches the result, which
    // is saturated anyway: clamping it to -1..1 first changes nothing.
    const bool onlyToResult = in.dest.type == D3DSPR_TEMP && in.dest.index == 0 && lastReadOfR0_ <= groupEnd_;
    if (in.dest.saturate)
      value = "clamp(" + value + ", 0.0, 1.0)";
    else if (!onlyToResult)
      value = "clamp(" + value + ", -1.0, 1.0)";
    out_ += "  vec4 " + result + " = " + value + ";\n";
    const std::string mask = Mask(in.dest.writeMask);
    if (!mask.empty())
      writes += "  " + RegisterName(in.dest.type, in.dest.index) + "." + mask + " = " + result + "." + mask + ";\n";
    return true;
  }

  const ShaderProgram& program_;
  const PixelShaderVariant& variant_;
  std::string* error_;
  std::string out_;
  // One past the last instruction reading r0 (0: none does); the end of
  // the co-issued group being emitted.
  size_t lastReadOfR0_ = 0, groupEnd_ = 0;
  int pads_ = 0, padKind_ = 0;
  DWORD padStage_ = 0;
};

}  // namespace

PixelInputs InputsRead(const ShaderProgram& program) {
  PixelInputs in;
  for (const Instruction& i : program.instructions) {
    // Every texture instruction reads the coordinates of the stage it
    // writes (texm3x3vspec those of its two pads as well, which write
    // theirs).
    if (i.opcode >= D3DSIO_TEXCOORD && i.opcode <= D3DSIO_TEXM3x3VSPEC && i.dest.index < 8)
      in.coordinates |= 1u << i.dest.index;
    for (unsigned k = 0; k < i.sourceCount; ++k)
      if (i.sources[k].type == D3DSPR_INPUT && i.sources[k].index == 1) in.secondary = true;
  }
  return in;
}

bool TranslatePixelShader(const ShaderProgram& program, const PixelShaderVariant& variant, std::string& glsl,
                          std::string* error) {
  if (!program.pixel) {
    if (error) *error = "not a pixel shader";
    return false;
  }
  return Translator(program, variant, error).Run(glsl);
}

}  // namespace d3d8shader
