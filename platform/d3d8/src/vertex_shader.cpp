#include "vertex_shader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace d3d8shader {

unsigned DeclarationTypeSize(unsigned type) {
  switch (type) {
    case D3DVSDT_FLOAT1: return 4;
    case D3DVSDT_FLOAT2: return 8;
    case D3DVSDT_FLOAT3: return 12;
    case D3DVSDT_FLOAT4: return 16;
    case D3DVSDT_D3DCOLOR:
    case D3DVSDT_UBYTE4:
    case D3DVSDT_SHORT2: return 4;
    case D3DVSDT_SHORT4: return 8;
    default: return 0;
  }
}

Vec4 DecodeElement(unsigned type, const uint8_t* data) {
  Vec4 v{0.0f, 0.0f, 0.0f, 1.0f};
  switch (type) {
    case D3DVSDT_FLOAT1:
    case D3DVSDT_FLOAT2:
    case D3DVSDT_FLOAT3:
    case D3DVSDT_FLOAT4: std::memcpy(v.data(), data, DeclarationTypeSize(type)); break;
    case D3DVSDT_D3DCOLOR:
      // Bytes B, G, R, A in memory; the register gets (R, G, B, A).
      v = {data[2] / 255.0f, data[1] / 255.0f, data[0] / 255.0f, data[3] / 255.0f};
      break;
    case D3DVSDT_UBYTE4: v = {float(data[0]), float(data[1]), float(data[2]), float(data[3])}; break;
    case D3DVSDT_SHORT2:
    case D3DVSDT_SHORT4: {
      int16_t s[4] = {0, 0, 0, 1};
      std::memcpy(s, data, DeclarationTypeSize(type));
      v = {float(s[0]), float(s[1]), float(s[2]), float(s[3])};
      break;
    }
    default: break;
  }
  return v;
}

bool ReadDeclaration(const DWORD* tokens, size_t maxTokens, VertexDeclaration& decl, std::string* error) {
  decl = VertexDeclaration{};
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!tokens) return fail("no declaration");
  const size_t limit = std::min(maxTokens, kMaxDeclarationTokens);
  int stream = -1;
  size_t i = 0;
  while (true) {
    if (i >= limit) return fail("the declaration has no end token");
    const DWORD t = tokens[i++];
    if (t == D3DVSD_END()) break;
    switch ((t & D3DVSD_TOKENTYPEMASK) >> D3DVSD_TOKENTYPESHIFT) {
      case D3DVSD_TOKEN_NOP:
        if (t != D3DVSD_NOP()) return fail("bad nop token");
        break;
      case D3DVSD_TOKEN_STREAM:
        if (t & D3DVSD_STREAMTESSMASK) return fail("tessellator streams are not supported");
        if (t & ~(D3DVSD_TOKENTYPEMASK | D3DVSD_STREAMNUMBERMASK)) return fail("reserved bits in a stream token");
        stream = int(t & D3DVSD_STREAMNUMBERMASK);
        break;
      case D3DVSD_TOKEN_STREAMDATA: {
        if (stream < 0) return fail("stream data before a stream token");
        unsigned& offset = decl.streamSizes[size_t(stream)];
        if (t & D3DVSD_DATALOADTYPEMASK) {
          if (t & ~(D3DVSD_TOKENTYPEMASK | D3DVSD_DATALOADTYPEMASK | D3DVSD_SKIPCOUNTMASK))
            return fail("reserved bits in a skip token");
          offset += 4 * ((t & D3DVSD_SKIPCOUNTMASK) >> D3DVSD_SKIPCOUNTSHIFT);
          break;
        }
        if (t & ~(D3DVSD_TOKENTYPEMASK | D3DVSD_DATATYPEMASK | D3DVSD_VERTEXREGMASK))
          return fail("reserved bits in a register token");
        DeclarationElement e;
        e.stream = unsigned(stream);
        e.offset = offset;
        e.type = (t & D3DVSD_DATATYPEMASK) >> D3DVSD_DATATYPESHIFT;
        e.reg = t & D3DVSD_VERTEXREGMASK;
        if (DeclarationTypeSize(e.type) == 0) return fail("unknown data type " + std::to_string(e.type));
        if (e.reg >= unsigned(kVertexInputs)) return fail("input register " + std::to_string(e.reg) + " is out of range");
        for (const auto& other : decl.elements)
          if (other.reg == e.reg) return fail("input register " + std::to_string(e.reg) + " is loaded twice");
        offset += DeclarationTypeSize(e.type);
        decl.elements.push_back(e);
        break;
      }
      case D3DVSD_TOKEN_CONSTMEM: {
        if (t & ~(D3DVSD_TOKENTYPEMASK | D3DVSD_CONSTCOUNTMASK | D3DVSD_CONSTADDRESSMASK))
          return fail("reserved bits in a constant token");
        const unsigned count = (t & D3DVSD_CONSTCOUNTMASK) >> D3DVSD_CONSTCOUNTSHIFT;
        const unsigned reg = t & D3DVSD_CONSTADDRESSMASK;
        if (reg + count > unsigned(kVertexConstants)) return fail("constants beyond register 95");
        if (limit - i < size_t(count) * 4) return fail("the constant values run past the declaration");
        for (unsigned k = 0; k < count; ++k) {
          DeclarationConstant c;
          c.reg = reg + k;
          std::memcpy(c.value.data(), tokens + i, 16);
          i += 4;
          decl.constants.push_back(c);
        }
        break;
      }
      case D3DVSD_TOKEN_EXT: {
        const size_t count = (t & D3DVSD_EXTCOUNTMASK) >> D3DVSD_EXTCOUNTSHIFT;
        if (limit - i < count) return fail("the extension data runs past the declaration");
        i += count;
        break;
      }
      case D3DVSD_TOKEN_TESSELLATOR: return fail("tessellator tokens are not supported");
      default: return fail("unknown declaration token type");
    }
  }
  decl.tokenCount = i;
  return true;
}

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();

class VertexMachine {
 public:
  VertexMachine(const std::array<Vec4, kVertexInputs>& inputs, const std::array<Vec4, kVertexConstants>& constants,
                VertexOutput& out)
      : inputs_(inputs), constants_(constants), out_(out) {}

  void Run(const ShaderProgram& program) {
    for (const Instruction& in : program.instructions) Execute(in);
  }

 private:
  // The register a source reads, `row` registers on (the matrix macros).
  Vec4 Register(const SourceParam& s, unsigned row) const {
    static const Vec4 kZero{};
    const uint64_t index = uint64_t(s.index) + row;
    switch (s.type) {
      case D3DSPR_TEMP: return index < temps_.size() ? temps_[index] : kZero;
      case D3DSPR_INPUT: return index < inputs_.size() ? inputs_[index] : kZero;
      case D3DSPR_CONST: {
        const int64_t reg = int64_t(index) + (s.relative ? int64_t(address_) : 0);
        return reg >= 0 && reg < kVertexConstants ? constants_[size_t(reg)] : kZero;
      }
      default: return kZero;
    }
  }

  Vec4 Read(const SourceParam& s, unsigned row = 0) const {
    const Vec4 r = Register(s, row);
    Vec4 v;
    for (int c = 0; c < 4; ++c) v[c] = r[s.swizzle[c]];
    if (s.modifier == 1)
      for (float& x : v) x = -x;
    return v;
  }

  Vec4* Destination(const DestParam& d) {
    switch (d.type) {
      case D3DSPR_TEMP: return d.index < temps_.size() ? &temps_[d.index] : nullptr;
      case D3DSPR_RASTOUT:
        if (d.index == D3DSRO_POSITION) return &out_.position;
        if (d.index == D3DSRO_FOG) return &fog_;
        if (d.index == D3DSRO_POINT_SIZE) return &pointSize_;
        return nullptr;
      case D3DSPR_ATTROUT: return d.index < 2 ? &out_.colors[d.index] : nullptr;
      case D3DSPR_TEXCRDOUT: return d.index < 8 ? &out_.texcoords[d.index] : nullptr;
      default: return nullptr;
    }
  }

  static float Dot3(const Vec4& a, const Vec4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  static float Dot4(const Vec4& a, const Vec4& b) { return Dot3(a, b) + a[3] * b[3]; }
  static Vec4 Splat(float f) { return {f, f, f, f}; }

  // A matrix macro: `rows` dot products of `size` components.
  Vec4 Matrix(const Instruction& in, int rows, int size) const {
    const Vec4 v = Read(in.sources[0]);
    Vec4 r{};
    for (int i = 0; i < rows; ++i) {
      const Vec4 m = Read(in.sources[1], unsigned(i));
      r[i] = size == 4 ? Dot4(v, m) : Dot3(v, m);
    }
    return r;
  }

  void Execute(const Instruction& in) {
    if (!in.hasDest) return;  // nop
    if (in.dest.type == D3DSPR_ADDR) {
      // mov a0.x: rounded to the nearest whole number.
      // Far or undefined addresses read 0 like any other out of range.
      const float a = std::floor(Read(in.sources[0])[0] + 0.5f);
      address_ = std::isfinite(a) ? int(std::clamp(a, -1e6f, 1e6f)) : kVertexConstants;
      return;
    }
    Vec4 r{};
    auto src = [&](int i) { return Read(in.sources[i]); };
    switch (in.opcode) {
      case D3DSIO_MOV: r = src(0); break;
      case D3DSIO_ADD: {
        const Vec4 a = src(0), b = src(1);
        for (int c = 0; c < 4; ++c) r[c] = a[c] + b[c];
        break;
      }
      case D3DSIO_SUB: {
        const Vec4 a = src(0), b = src(1);
        for (int c = 0; c < 4; ++c) r[c] = a[c] - b[c];
        break;
      }
      case D3DSIO_MUL: {
        const Vec4 a = src(0), b = src(1);
        for (int c = 0; c < 4; ++c) r[c] = a[c] * b[c];
        break;
      }
      case D3DSIO_MAD: {
        const Vec4 a = src(0), b = src(1), d = src(2);
        for (int c = 0; c < 4; ++c) r[c] = a[c] * b[c] + d[c];
        break;
      }
      case D3DSIO_MIN:
      case D3DSIO_MAX:
      case D3DSIO_SLT:
      case D3DSIO_SGE: {
        const Vec4 a = src(0), b = src(1);
        for (int c = 0; c < 4; ++c) {
          switch (in.opcode) {
            case D3DSIO_MIN: r[c] = a[c] < b[c] ? a[c] : b[c]; break;
            case D3DSIO_MAX: r[c] = a[c] >= b[c] ? a[c] : b[c]; break;
            case D3DSIO_SLT: r[c] = a[c] < b[c] ? 1.0f : 0.0f; break;
            default: r[c] = a[c] >= b[c] ? 1.0f : 0.0f; break;
          }
        }
        break;
      }
      case D3DSIO_DP3: r = Splat(Dot3(src(0), src(1))); break;
      case D3DSIO_DP4: r = Splat(Dot4(src(0), src(1))); break;
      // The scalar instructions take the source's w after the swizzle, so a
      // replicate swizzle (.x, .y, ...) picks the component.
      case D3DSIO_RCP: {
        const float w = src(0)[3];
        r = Splat(w == 1.0f ? 1.0f : w == 0.0f ? kInf : 1.0f / w);
        break;
      }
      case D3DSIO_RSQ: {
        const float w = std::fabs(src(0)[3]);
        r = Splat(w == 1.0f ? 1.0f : w == 0.0f ? kInf : 1.0f / std::sqrt(w));
        break;
      }
      case D3DSIO_EXP: r = Splat(std::exp2(src(0)[3])); break;
      case D3DSIO_LOG: {
        const float w = std::fabs(src(0)[3]);
        r = Splat(w == 0.0f ? -kInf : std::log2(w));
        break;
      }
      case D3DSIO_EXPP: {
        const float w = src(0)[3];
        const float whole = std::floor(w);
        r = {std::exp2(whole), w - whole, std::exp2(w), 1.0f};
        break;
      }
      case D3DSIO_LOGP: {
        const float w = std::fabs(src(0)[3]);
        if (w == 0.0f) {
          r = {-kInf, 1.0f, -kInf, 1.0f};
        } else {
          int exponent = 0;
          const float mantissa = std::frexp(w, &exponent);  // w = mantissa * 2^exponent, mantissa in [0.5, 1)
          r = {float(exponent - 1), mantissa * 2.0f, std::log2(w), 1.0f};
        }
        break;
      }
      case D3DSIO_FRC: {
        const Vec4 a = src(0);
        for (int c = 0; c < 4; ++c) r[c] = a[c] - std::floor(a[c]);
        break;
      }
      case D3DSIO_LIT: {
        const Vec4 a = src(0);
        const float power = std::clamp(a[3], -127.9961f, 127.9961f);
        r = {1.0f, 0.0f, 0.0f, 1.0f};
        if (a[0] > 0.0f) {
          r[1] = a[0];
          if (a[1] > 0.0f) r[2] = std::pow(a[1], power);
        }
        break;
      }
      case D3DSIO_DST: {
        const Vec4 a = src(0), b = src(1);
        r = {1.0f, a[1] * b[1], a[2], b[3]};
        break;
      }
      case D3DSIO_M4x4: r = Matrix(in, 4, 4); break;
      case D3DSIO_M4x3: r = Matrix(in, 3, 4); break;
      case D3DSIO_M3x4: r = Matrix(in, 4, 3); break;
      case D3DSIO_M3x3: r = Matrix(in, 3, 3); break;
      case D3DSIO_M3x2: r = Matrix(in, 2, 3); break;
      default: return;  // the reader lets no other opcode through
    }
    Vec4* d = Destination(in.dest);
    if (!d) return;
    for (int c = 0; c < 4; ++c)
      if (in.dest.writeMask & (1u << c)) (*d)[c] = r[c];
    out_.fog = fog_[0];
    out_.pointSize = pointSize_[0];
  }

  const std::array<Vec4, kVertexInputs>& inputs_;
  const std::array<Vec4, kVertexConstants>& constants_;
  VertexOutput& out_;
  std::array<Vec4, 12> temps_{};
  int address_ = 0;
  Vec4 fog_{1.0f, 0.0f, 0.0f, 0.0f};
  Vec4 pointSize_{1.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace

void RunVertexShader(const ShaderProgram& program, const std::array<Vec4, kVertexInputs>& inputs,
                     const std::array<Vec4, kVertexConstants>& constants, VertexOutput& out) {
  out = VertexOutput{};
  // Colours the program does not write: diffuse opaque white, specular black,
  // as vertices without those colours are drawn by the fixed-function path.
  out.colors[0] = {1.0f, 1.0f, 1.0f, 1.0f};
  VertexMachine machine(inputs, constants, out);
  machine.Run(program);
}

}  // namespace d3d8shader
