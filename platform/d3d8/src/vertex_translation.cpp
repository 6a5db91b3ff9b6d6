/*
 * Turns a parsed Direct3D vertex program into the text of a GLSL 1.20 vertex shader.
 * TranslateVertexShader rejects pixel programs and hands the rest to Translator::Run. Run writes,
 * in order, the constant array sized by ConstantsRead, the helper functions, an attribute for each
 * declared input and a constant for each other input, the registers with their starting values,
 * one block per instruction from Emit, and then the built-ins chosen by the `outputs` bits.
 * Register and Destination turn registers out of range into vec4(0.0) or into no write at all, so
 * any index still yields shader text that compiles.
 */
#include "vertex_translation.h"

#include "glsl_text.h"

#include <algorithm>

namespace d3d8shader {
namespace {

// Helpers in every translation: the scalar instructions' edge cases as the
// interpreter has them (an infinity is the largest float here: GLSL 1.20
// has no literal for it), relative constant reads outside 0..95 giving 0,
// and the address register's rounding.
constexpr const char kRelative[] = R"(vec4 zrel(int i) { return (i >= 0 && i < 96) ? zvc[clamp(i, 0, 95)] : vec4(0.0); }
)";
// zaddr rounds halves upward, so 2.5 gives 3 and -0.5 gives 0. Beyond ±1e6 it gives 96, which zrel
// reads as zero. zlogp splits |w| into an exponent and a mantissa in [1, 2). For w = 6, floor(log2
// 6) = 2 and m = 1.5. The two corrections catch a log2 that rounds across a power of two.
constexpr const char kPrelude[] = R"(const float zinf = 3.402823466e38;
int zaddr(float x) { float f = floor(x + 0.5); return abs(f) <= 1e6 ? int(f) : 96; }
vec4 zrcp(float w) { return vec4(w == 1.0 ? 1.0 : w == 0.0 ? zinf : 1.0 / w); }
vec4 zrsq(float w) { w = abs(w); return vec4(w == 1.0 ? 1.0 : w == 0.0 ? zinf : inversesqrt(w)); }
vec4 zlog(float w) { w = abs(w); return vec4(w == 0.0 ? -zinf : log2(w)); }
vec4 zexpp(float w) { float f = floor(w); return vec4(exp2(f), w - f, exp2(w), 1.0); }
vec4 zlogp(float w) {
  w = abs(w);
  if (w == 0.0) return vec4(-zinf, 1.0, -zinf, 1.0);
  float e = floor(log2(w));
  float m = w / exp2(e);
  if (m >= 2.0) { e += 1.0; m *= 0.5; }
  if (m < 1.0) { e -= 1.0; m *= 2.0; }
  return vec4(e, m, log2(w), 1.0);
}
vec4 zlit(vec4 a) {
  vec4 r = vec4(1.0, 0.0, 0.0, 1.0);
  if (a.x > 0.0) {
    r.y = a.x;
    if (a.y > 0.0) r.z = pow(a.y, clamp(a.w, -127.9961, 127.9961));
  }
  return r;
}
)";

// The constant registers a matrix instruction reads from the one named.
unsigned RowsRead(DWORD opcode) {
  // ConstantsRead uses this for source 1 only. M4x4 and M3x4 read 4 registers, M4x3 and M3x3 read
  // 3, M3x2 reads 2, and any other opcode reads 1.
  switch (opcode) {
    case D3DSIO_M4x4:
    case D3DSIO_M3x4: return 4;
    case D3DSIO_M4x3:
    case D3DSIO_M3x3: return 3;
    case D3DSIO_M3x2: return 2;
    default: return 1;
  }
}

// Only sources below sourceCount are checked. One relative constant read anywhere makes the shader
// declare every constant and include zrel.
bool ReadsRelative(const ShaderProgram& program) {
  for (const Instruction& in : program.instructions)
    for (unsigned i = 0; i < in.sourceCount; ++i)
      if (in.sources[i].type == D3DSPR_CONST && in.sources[i].relative) return true;
  return false;
}

// Holds references to the caller's program and arrays, so it must not outlive them. It lives only
// for the one Run call in TranslateVertexShader.
class Translator {
 public:
  Translator(const ShaderProgram& p, const std::array<bool, kVertexInputs>& declared,
             const std::array<uint8_t, 8>& sets, const std::array<uint8_t, 8>& w, unsigned outputs)
      : program_(p), declared_(declared), sets_(sets), w_(w), outputs_(outputs) {}

  bool Run(std::string& glsl, std::string* error) {
    // The constants up to the highest one read, all 96 where a relative
    // read can reach any: a change to a register the program never reads
    // then sends nothing to OpenGL.
    out_ = "#version 120\nuniform vec4 zvc[" + std::to_string(ConstantsRead(program_)) + "];\nuniform vec2 zpix;\n";
    // zrel is needed only here, because Register emits a call to it only for the relative constant
    // reads that ReadsRelative finds.
    if (ReadsRelative(program_)) out_ += kRelative;
    out_ += kPrelude;
    for (int i = 0; i < kVertexInputs; ++i)
      if (declared_[i]) out_ += "attribute vec4 v" + std::to_string(i) + ";\n";
    out_ += "void main() {\n";
    for (int i = 0; i < kVertexInputs; ++i)
      if (!declared_[i]) out_ += "  const vec4 v" + std::to_string(i) + " = vec4(0.0, 0.0, 0.0, 1.0);\n";
    out_ += "  vec4 r0";
    for (int i = 1; i < 12; ++i) out_ += ", r" + std::to_string(i);
    out_ += ";\n";
    // Temporaries start at zero, so a read before any write gives 0.
    for (int i = 0; i < 12; ++i) out_ += "  r" + std::to_string(i) + " = vec4(0.0);\n";
    // Outputs the program does not write keep these (as the interpreter's).
    out_ += "  vec4 zpos = vec4(0.0), zfog = vec4(1.0, 0.0, 0.0, 0.0), zpts = vec4(1.0, 0.0, 0.0, 0.0);\n"
            "  vec4 zd0 = vec4(1.0), zd1 = vec4(0.0);\n"
            "  vec4 zt[8];\n"
            "  for (int i = 0; i < 8; ++i) zt[i] = vec4(0.0);\n"
            "  int a0 = 0;\n"
            "  vec4 zr;\n";
    // The first unknown opcode stops the translation. `glsl` is then left untouched, and only out_
    // holds the partial text.
    for (const Instruction& in : program_.instructions)
      if (!Emit(in)) {
        if (error) *error = "an instruction the vertex translation does not know";
        return false;
      }
    // The built-in is written only when the program writes oPts.x. Otherwise gl_PointSize is left
    // unwritten.
    if (WritesPointSize(program_)) out_ += "  gl_PointSize = zpts.x;\n";
    // Direct3D's clip space as OpenGL's: y down, depth 0..1, pixel centres
    // half a pixel on (zpix: 1 / the viewport's size).
    out_ += "  gl_Position = vec4(zpos.x + zpos.w * zpix.x, zpos.w * zpix.y - zpos.y, 2.0 * zpos.z - zpos.w, zpos.w);\n"
            "  gl_FrontColor = clamp(zd0, 0.0, 1.0);\n";
    // gl_ClipVertex takes oPos as the program wrote it, before the clip-space adjustment above.
    if (outputs_ & kOutputClipVertex) out_ += "  gl_ClipVertex = zpos;\n";
    if (outputs_ & kOutputSecondary) out_ += "  gl_FrontSecondaryColor = clamp(zd1, 0.0, 1.0);\n";
    if (outputs_ & kOutputFog) out_ += "  gl_FogFragCoord = zfog.x;\n";
    // Bit n of outputs asks for gl_TexCoord[n]. With sets_[n] = 2, w_[n] = kUnitW gives
    // vec4(zt[2].xyz, 1.0) and w_[n] = 2 gives vec4(zt[2].xyz, zt[2].z). kKeepW (4) leaves zt[2]
    // whole, and sets_[n] of 8 or more gives (0, 0, 0, 1).
    for (size_t n = 0; n < 8; ++n) {
      if (!(outputs_ & (1u << n))) continue;
      std::string t = "vec4(0.0, 0.0, 0.0, 1.0)";
      if (sets_[n] < 8) {
        t = "zt[" + std::to_string(sets_[n]) + "]";
        if (w_[n] == kUnitW) t = "vec4(" + t + ".xyz, 1.0)";
        // The `w_[n] < 4` check keeps the character index inside "xyzw".
        if (w_[n] < 4) t = "vec4(" + t + ".xyz, " + t + "." + "xyzw"[w_[n]] + ")";
      }
      out_ += "  gl_TexCoord[" + std::to_string(n) + "] = " + t + ";\n";
    }
    out_ += "}\n";
    glsl = out_;
    return true;
  }

 private:
  // The register a source reads, `row` registers on (the matrix macros).
  static std::string Register(const SourceParam& s, unsigned row) {
    // The row offset is part of the index. A temporary at index 10 gives r11 for row 1 and
    // vec4(0.0) for row 2.
    const std::string index = std::to_string(s.index + row);
    switch (s.type) {
      case D3DSPR_TEMP: return s.index + row < 12 ? "r" + index : "vec4(0.0)";
      case D3DSPR_INPUT: return s.index + row < kVertexInputs ? "v" + index : "vec4(0.0)";
      case D3DSPR_CONST:
        // A relative read has no range check here. zrel does the check when the shader runs: a0 =
        // 90 with index 8 reads 98 and gives zero.
        if (s.relative) return "zrel(a0 + " + index + ")";
        return s.index + row < kVertexConstants ? "zvc[" + index + "]" : "vec4(0.0)";
      default: return "vec4(0.0)";
    }
  }

  static std::string Read(const SourceParam& s, unsigned row = 0) {
    std::string v = Register(s, row) + glsl::Swizzle(s.swizzle);
    // The parentheses make the negation cover the whole swizzled value when it sits inside a
    // larger expression such as a * b.
    return s.modifier == 1 ? "(-" + v + ")" : v;
  }

  // An empty string marks a register the translation has no variable for, and Emit then writes
  // nothing.
  static std::string Destination(const DestParam& d) {
    switch (d.type) {
      case D3DSPR_TEMP: return d.index < 12 ? "r" + std::to_string(d.index) : "";
      case D3DSPR_RASTOUT:
        return d.index == D3DSRO_POSITION ? "zpos" : d.index == D3DSRO_FOG ? "zfog" : d.index == D3DSRO_POINT_SIZE ? "zpts" : "";
      case D3DSPR_ATTROUT: return d.index < 2 ? "zd" + std::to_string(d.index) : "";
      case D3DSPR_TEXCRDOUT: return d.index < 8 ? "zt[" + std::to_string(d.index) + "]" : "";
      default: return "";
    }
  }

  // `rows` dot products of `size` components; the rest 0.
  static std::string Matrix(const Instruction& in, int rows, int size) {
    // The vector operand is read once. The matrix operand is read once per row, at the named
    // register plus the row.
    const std::string v = Read(in.sources[0]);
    std::string r = "vec4(";
    for (int i = 0; i < 4; ++i) {
      if (i) r += ", ";
      if (i >= rows) {
        r += "0.0";
        continue;
      }
      const std::string m = Read(in.sources[1], unsigned(i));
      // M3x2 (2 rows, size 3) gives vec4(dot(v.xyz, c.xyz), dot(v.xyz, c+1.xyz), 0.0, 0.0).
      r += size == 4 ? "dot(" + v + ", " + m + ")" : "dot((" + v + ").xyz, (" + m + ").xyz)";
    }
    return r + ")";
  }

  bool Emit(const Instruction& in) {
    // An instruction without a destination emits nothing.
    if (!in.hasDest) return true;  // nop
    if (in.dest.type == D3DSPR_ADDR) {
      // a0 takes the x of the swizzled source whatever the write mask says.
      out_ += "  a0 = zaddr(" + Read(in.sources[0]) + ".x);\n";
      return true;
    }
    auto src = [&](int i) { return Read(in.sources[i]); };
    std::string r;
    switch (in.opcode) {
      case D3DSIO_MOV: r = src(0); break;
      case D3DSIO_ADD: r = src(0) + " + " + src(1); break;
      case D3DSIO_SUB: r = src(0) + " - " + src(1); break;
      case D3DSIO_MUL: r = src(0) + " * " + src(1); break;
      case D3DSIO_MAD: r = src(0) + " * " + src(1) + " + " + src(2); break;
      case D3DSIO_MIN: r = "min(" + src(0) + ", " + src(1) + ")"; break;
      case D3DSIO_MAX: r = "max(" + src(0) + ", " + src(1) + ")"; break;
      // lessThan yields a bvec4, and vec4() turns it into 1.0 or 0.0 per component.
      case D3DSIO_SLT: r = "vec4(lessThan(" + src(0) + ", " + src(1) + "))"; break;
      case D3DSIO_SGE: r = "vec4(greaterThanEqual(" + src(0) + ", " + src(1) + "))"; break;
      case D3DSIO_DP3: r = "vec4(dot((" + src(0) + ").xyz, (" + src(1) + ").xyz))"; break;
      case D3DSIO_DP4: r = "vec4(dot(" + src(0) + ", " + src(1) + "))"; break;
      // The scalar instructions take the source's w after the swizzle.
      case D3DSIO_RCP: r = "zrcp(" + src(0) + ".w)"; break;
      case D3DSIO_RSQ: r = "zrsq(" + src(0) + ".w)"; break;
      // EXP has no helper, so exp2's own results stand for every input.
      case D3DSIO_EXP: r = "vec4(exp2(" + src(0) + ".w))"; break;
      case D3DSIO_LOG: r = "zlog(" + src(0) + ".w)"; break;
      case D3DSIO_EXPP: r = "zexpp(" + src(0) + ".w)"; break;
      case D3DSIO_LOGP: r = "zlogp(" + src(0) + ".w)"; break;
      case D3DSIO_FRC: r = "fract(" + src(0) + ")"; break;
      case D3DSIO_LIT: r = "zlit(" + src(0) + ")"; break;
      case D3DSIO_DST: {
        const std::string a = src(0), b = src(1);
        // The result is (1, a.y * b.y, a.z, b.w).
        r = "vec4(1.0, (" + a + ").y * (" + b + ").y, (" + a + ").z, (" + b + ").w)";
        break;
      }
      case D3DSIO_M4x4: r = Matrix(in, 4, 4); break;
      case D3DSIO_M4x3: r = Matrix(in, 3, 4); break;
      case D3DSIO_M3x4: r = Matrix(in, 4, 3); break;
      case D3DSIO_M3x3: r = Matrix(in, 3, 3); break;
      case D3DSIO_M3x2: r = Matrix(in, 2, 3); break;
      default: return false;
    }
    const std::string d = Destination(in.dest);
    const std::string mask = glsl::Mask(in.dest.writeMask);
    // A write the translation has no variable for, or an empty mask, emits nothing.
    if (d.empty() || mask.empty()) return true;
    // zr holds the whole vec4 result, so the mask picks the same components from it that the
    // destination receives.
    out_ += "  zr = " + r + ";\n  " + d + "." + mask + " = zr." + mask + ";\n";
    return true;
  }

  const ShaderProgram& program_;
  const std::array<bool, kVertexInputs>& declared_;
  const std::array<uint8_t, 8>& sets_;
  const std::array<uint8_t, 8>& w_;
  // The bits described in vertex_translation.h: bits 0..7 for the texture coordinates and the
  // three flags above them.
  const unsigned outputs_;
  std::string out_;
};

}  // namespace

// For m4x4 oPos, v0, c4, source 1 names c4 and reads 4 registers, so the count is 8. Sources at or
// past kVertexConstants are skipped, because Register reads them as zero.
int ConstantsRead(const ShaderProgram& program) {
  if (ReadsRelative(program)) return kVertexConstants;
  int count = 1;  // GLSL has no array of none
  for (const Instruction& in : program.instructions)
    for (unsigned i = 0; i < in.sourceCount; ++i) {
      const SourceParam& s = in.sources[i];
      if (s.type != D3DSPR_CONST || s.index >= unsigned(kVertexConstants)) continue;
      // The matrix instructions read the rows after the one named.
      const unsigned rows = i == 1 ? RowsRead(in.opcode) : 1;
      // The count stops at kVertexConstants even when a matrix's rows run past it.
      count = std::max(count, int(std::min<unsigned>(s.index + rows, kVertexConstants)));
    }
  return count;
}

// Only a write that includes the x component counts, since x is the only component that sizes the
// point.
bool WritesPointSize(const ShaderProgram& program) {
  for (const Instruction& in : program.instructions)
    if (in.hasDest && in.dest.type == D3DSPR_RASTOUT && in.dest.index == D3DSRO_POINT_SIZE && (in.dest.writeMask & 1))
      return true;
  return false;
}

bool TranslateVertexShader(const ShaderProgram& program, const std::array<bool, kVertexInputs>& declared,
                           const std::array<uint8_t, 8>& texcoordSets, const std::array<uint8_t, 8>& texcoordW,
                           unsigned outputs, std::string& glsl, std::string* error) {
  // Only vertex programs are translated.
  if (program.pixel) {
    if (error) *error = "not a vertex program";
    return false;
  }
  // The Translator is a temporary, so the references it keeps are used only while Run is running.
  return Translator(program, declared, texcoordSets, texcoordW, outputs).Run(glsl, error);
}

}  // namespace d3d8shader
