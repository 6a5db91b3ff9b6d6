// The renderer's draws through programs: vertex and pixel shaders
// translated to GLSL, their programs, constants and attribute arrays, and
// draws of vertices the interpreter shaded.
#include "gl_renderer.h"

#include "gl_api.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "gl_draw_helpers.h"
#include "pixel_shader.h"
#include "routines.h"
#include "vertex_translation.h"

namespace zelvo::d3d8 {
namespace {

// A program of the given stages (either may be NULL: that stage is
// OpenGL's fixed function); 0 when a stage does not compile or they do not
// link. Vertex shader inputs vN are bound to attribute N.
GLuint LinkProgram(const std::string* vertex, const std::string* fragment) {
  const GLuint program = glCreateProgram();
  bool ok = true;
  for (auto [source, kind] : {std::pair{vertex, GLenum(GL_VERTEX_SHADER)}, {fragment, GLenum(GL_FRAGMENT_SHADER)}}) {
    if (!source) continue;
    const GLuint shader = glCreateShader(kind);
    const char* text = source->c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    ok = ok && compiled;
    glAttachShader(program, shader);
    glDeleteShader(shader);  // goes with the program
  }
  if (vertex)
    for (int i = 0; i < d3d8shader::kVertexInputs; ++i)
      glBindAttribLocation(program, GLuint(i), ("v" + std::to_string(i)).c_str());
  GLint linked = GL_FALSE;
  if (ok) {
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
  }
  if (!linked) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// The pixel shader's uniforms of a linked program (made current): stage n
// samples texture unit n, for good.
void FindPixelUniforms(PixelShaderGl::Program& p) {
  for (int i = 0; i < kPixelShaderConstants; ++i)
    p.constants[size_t(i)] = glGetUniformLocation(p.name, ("zc[" + std::to_string(i) + "]").c_str());
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    glUniform1i(glGetUniformLocation(p.name, ("zs" + n).c_str()), i);
    p.bumpMatrices[i] = glGetUniformLocation(p.name, ("zbm[" + n + "]").c_str());
    p.bumpLuminance[i] = glGetUniformLocation(p.name, ("zbl[" + n + "]").c_str());
  }
}

// The coordinate component a projected stage divides by: the last one of
// its D3DTTFF_COUNTn, w when it names none (as under a vertex shader).
uint8_t DivisorOf(const StageStates& t) {
  const DWORD flags = t[D3DTSS_TEXTURETRANSFORMFLAGS];
  if (!(flags & D3DTTFF_PROJECTED)) return d3d8shader::PixelShaderVariant::kNoDivide;
  const DWORD count = flags & 0xFF;
  return uint8_t(count >= 2 && count <= 4 ? count - 1 : 3);
}

// Direct3D fogs a pixel shader's result; OpenGL applies no fixed fog to a
// fragment program's, so the program does, in the mode ApplyVertexStates
// gives OpenGL's fog state.
uint8_t FogOfPixelShader(const StateValues& s, const FvfLayout& layout) {
  const auto& r = s.renderStates;
  if (!r[D3DRS_FOGENABLE]) return 0;
  // oFog or a specular alpha is the factor: linear from 1 to 0.
  if (layout.clipSpace || (layout.rhw && RhwFogOf(s) == RhwFog::kSpecularAlpha)) return 1;
  const DWORD mode = r[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? r[D3DRS_FOGTABLEMODE] : r[D3DRS_FOGVERTEXMODE];
  if (mode == D3DFOG_NONE) return 0;
  return mode == D3DFOG_EXP ? 2 : mode == D3DFOG_EXP2 ? 3 : 1;
}

// The layout of vertices a vertex shader produced, in OpenGL or on the
// interpreter: positions in clip space, both colours, eight sets of four
// coordinates.
const FvfLayout& ClipSpaceLayout() {
  static const FvfLayout layout = [] {
    FvfLayout l;
    l.clipSpace = true;
    l.specular = 0;
    l.texCount = 8;
    l.texSize.fill(4);
    return l;
  }();
  return layout;
}

// The outputs of a vertex shader's program that the pixel side reads: the
// pixel shader's inputs, else the coordinates of the fixed-function stages
// that sample a texture and the second colour under colour sum; fog and the
// clip position where they are on.
unsigned VertexOutputsRead(const StateValues& s, PixelShaderGl* ps) {
  const auto& r = s.renderStates;
  unsigned outputs = 0;
  if (ps) {
    if (!ps->inputsKnown) {
      ps->inputs = d3d8shader::InputsRead(ps->program);
      ps->inputsKnown = true;
    }
    outputs = ps->inputs.coordinates | (ps->inputs.secondary ? d3d8shader::kOutputSecondary : 0u);
  } else {
    for (int i = 0; i < kStageCount && s.stageStates[i][D3DTSS_COLOROP] != D3DTOP_DISABLE; ++i)
      if (s.textures[i].Get()) outputs |= 1u << i;
    if (r[D3DRS_SPECULARENABLE]) outputs |= d3d8shader::kOutputSecondary;
  }
  if (r[D3DRS_FOGENABLE]) outputs |= d3d8shader::kOutputFog;
  if (r[D3DRS_CLIPPLANEENABLE]) outputs |= d3d8shader::kOutputClipVertex;
  return outputs;
}

d3d8shader::PixelShaderVariant VariantOf(const StateValues& s, const FvfLayout& layout) {
  d3d8shader::PixelShaderVariant v;
  for (size_t i = 0; i < v.divideBy.size(); ++i) {
    if (auto* base = s.textures[i].Get(); base && base->GetType() == D3DRTYPE_CUBETEXTURE) v.cubeMask |= 1u << i;
    v.divideBy[i] = DivisorOf(s.stageStates[i]);
  }
  v.fog = FogOfPixelShader(s, layout);
  return v;
}

}  // namespace

VertexShaderGl::Program& GlRenderer::FindVertexProgram(VertexShaderGl& vs, PixelShaderGl* ps,
                                                       const d3d8shader::PixelShaderVariant& variant,
                                                       const VertexShaderGl::Key& key) {
  auto found = vs.programs.find(key);
  if (found == vs.programs.end()) {
    VertexShaderGl::Program p;
    std::string vertex, fragment;
    if (d3d8shader::TranslateVertexShader(vs.program, vs.declared, key.texcoordSets, key.texcoordW, key.outputs,
                                          vertex) &&
        (!ps || d3d8shader::TranslatePixelShader(ps->program, variant, fragment)))
      p.pixel.name = LinkProgram(&vertex, ps ? &fragment : nullptr);
    if (p.pixel.name) {
      glUseProgram(p.pixel.name);
      currentProgram_ = p.pixel.name;
      p.constantCount = d3d8shader::ConstantsRead(vs.program);
      p.constantLocations.fill(-1);
      for (int i = 0; i < p.constantCount; ++i)
        p.constantLocations[size_t(i)] = glGetUniformLocation(p.pixel.name, ("zvc[" + std::to_string(i) + "]").c_str());
      p.pixelSizeLocation = glGetUniformLocation(p.pixel.name, "zpix");
      if (ps) FindPixelUniforms(p.pixel);
    }
    found = vs.programs.emplace(key, p).first;
  }
  return found->second;
}

VertexShaderGl::Program* GlRenderer::UseVertexShader(const StateValues& s, VertexShaderGl& vs, PixelShaderGl* ps,
                                                     const d3d8shader::PixelShaderVariant& variant, bool keyKept) {
  // A run of draws through one program finds it without a search, and
  // without working out its key while no stage state changed.
  if (!keyKept || lastVertexProgram_.vs != &vs || lastVertexProgram_.key.ps != ps) {
    VertexShaderGl::Key key;
    key.ps = ps;
    key.pixelVariant = ps ? variant.Key() : 0;
    for (int i = 0; i < 8; ++i) {
      key.texcoordSets[size_t(i)] = uint8_t(std::min<DWORD>(s.stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF, 8));
      const uint8_t divisor = DivisorOf(s.stageStates[i]);
      key.texcoordW[size_t(i)] = ps ? d3d8shader::kKeepW : divisor < 4 ? divisor : d3d8shader::kUnitW;
    }
    key.outputs = VertexOutputsRead(s, ps);
    if (lastVertexProgram_.vs != &vs || !(lastVertexProgram_.key == key))
      lastVertexProgram_ = {&vs, key, &FindVertexProgram(vs, ps, variant, key)};
  }
  VertexShaderGl::Program& program = *lastVertexProgram_.program;
  if (!program.pixel.name) return nullptr;
  vertexProgramKept_ = true;
  if (currentProgram_ != program.pixel.name) glUseProgram(program.pixel.name);
  currentProgram_ = program.pixel.name;
  LoadVertexConstants(s, program);
  return &program;
}

namespace {

bool SameRegister(const float* a, const float* b) {
  uint64_t x[2], y[2];
  std::memcpy(x, a, 16);
  std::memcpy(y, b, 16);
  return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
}

}  // namespace

void GlRenderer::ConstantSync::ToSend(const void* p, bool loaded, const float* held, const float* values, int count,
                                      int& lo, int& hi) const {
  lo = 0;
  hi = count - 1;
  if (!loaded) return;
  if (p == program) {
    lo = std::max(lo, first);
    hi = std::min(hi, last);
  } else {
    // From the top eight registers at a time first: a program's constants
    // usually change at the bottom of the 96.
    while (hi - 7 >= lo && std::memcmp(held + (hi - 7) * 4, values + (hi - 7) * 4, 8 * 16) == 0) hi -= 8;
  }
  while (lo <= hi && SameRegister(held + lo * 4, values + lo * 4)) ++lo;
  while (hi >= lo && SameRegister(held + hi * 4, values + hi * 4)) --hi;
}

void GlRenderer::LoadVertexConstants(const StateValues& s, VertexShaderGl::Program& program) {
  // Only the registers from the first to the last changed one, of those the
  // program reads, are sent: a draw usually changes a few (a matrix, a
  // colour), and the driver copies what it is sent.
  const float* constants = s.vertexConstants.data()->data();
  int lo, hi;
  vertexConstantSync_.ToSend(&program, program.loaded, program.constantValues.data(), constants, program.constantCount,
                             lo, hi);
  if (lo <= hi) {
    glUniform4fv(program.constantLocations[size_t(lo)], hi - lo + 1, constants + lo * 4);
    std::memcpy(&program.constantValues[size_t(lo) * 4], constants + lo * 4, size_t(hi - lo + 1) * 16);
  }
  // The program's own clip-space adjustment, a uniform it holds until the
  // viewport's size changes.
  const D3DVIEWPORT8& v = s.viewport;
  if (!program.loaded || v.Width != program.viewportWidth || v.Height != program.viewportHeight) {
    glUniform2f(program.pixelSizeLocation, 1.0f / (v.Width ? float(v.Width) : 1.0f),
                1.0f / (v.Height ? float(v.Height) : 1.0f));
    program.viewportWidth = v.Width;
    program.viewportHeight = v.Height;
  }
  program.loaded = true;
  vertexConstantSync_.Took(&program);
}

bool GlRenderer::UsePixelShader(const StateValues& s, const FvfLayout& layout, PixelShaderGl& ps, bool force,
                                bool stagesKept, VertexShaderGl* vs, bool programKept) {
  const LastPixelProgram& last = lastPixelProgram_;
  if (programKept && !force && last.ps == &ps && last.vs == vs && last.litProgram == litProgram_ && last.program &&
      last.program->name) {
    // The same variant and program as the last draw: only the constants may
    // have changed.
    if (currentProgram_ != last.program->name) glUseProgram(last.program->name);
    currentProgram_ = last.program->name;
    if (last.vertexProgram) LoadVertexConstants(s, *last.vertexProgram);
    if (litProgram_) litUniforms_ = last.litUniforms;
    BindPixelStages(s, layout, false, true);
    LoadPixelConstants(s, ps, *last.program, true);
    return true;
  }
  lastPixelProgram_ = {};
  const d3d8shader::PixelShaderVariant variant = VariantOf(s, layout);
  PixelShaderGl::Program* chosen = nullptr;
  VertexShaderGl::Program* vertexProgram = nullptr;
  if (vs) {
    vertexProgram = UseVertexShader(s, *vs, &ps, variant, false);
    if (!vertexProgram) return false;
    chosen = &vertexProgram->pixel;
  } else if (litProgram_) {
    // Lit by a generated program: that program's vertex stage with the
    // pixel shader's; where they do not link, the CPU lights the draw.
    auto found = ps.litPrograms.find({variant.Key(), litProgram_});
    if (found == ps.litPrograms.end()) {
      PixelShaderGl::LitProgram p;
      std::string source;
      if (d3d8shader::TranslatePixelShader(ps.program, variant, source))
        p.pixel.name = LinkProgram(&glsl_.VertexText(), &source);
      if (p.pixel.name) {
        glUseProgram(p.pixel.name);
        currentProgram_ = p.pixel.name;
        FindPixelUniforms(p.pixel);
        p.lighting = GlslLighting::Find(p.pixel.name);
      }
      found = ps.litPrograms.emplace(std::pair{variant.Key(), litProgram_}, p).first;
    }
    if (found->second.pixel.name) {
      chosen = &found->second.pixel;
      litUniforms_ = &found->second.lighting;
    } else {
      litProgram_ = 0;
    }
  }
  if (!chosen && !vs) {
    auto found = ps.programs.find(variant.Key());
    if (found == ps.programs.end()) {
      PixelShaderGl::Program p;
      std::string source;
      if (d3d8shader::TranslatePixelShader(ps.program, variant, source)) p.name = LinkProgram(nullptr, &source);
      if (p.name) {
        glUseProgram(p.name);
        currentProgram_ = p.name;
        FindPixelUniforms(p);
      }
      found = ps.programs.emplace(variant.Key(), p).first;
    }
    chosen = &found->second;
  }
  PixelShaderGl::Program& program = *chosen;
  if (!program.name) return false;
  lastPixelProgram_ = {&ps, vs, litProgram_, &program, vertexProgram, litProgram_ ? litUniforms_ : nullptr};
  BindPixelStages(s, layout, force, stagesKept);
  if (currentProgram_ != program.name) glUseProgram(program.name);
  currentProgram_ = program.name;
  LoadPixelConstants(s, ps, program, false);
  return true;
}

void GlRenderer::BindPixelStages(const StateValues& s, const FvfLayout& layout, bool force, bool stagesKept) {
  // The stages' textures and sampler states; their texture operations are
  // the program's.
  // They are set as the fixed-function path would set them, so the shadow
  // of the stages stays true for both.
  // Kept stages whose textures have no upload due are as OpenGL holds them.
  const uint64_t textureChanges = TextureChanges();
  if (!force && stagesKept && textureChanges == textureChangesSeen_) {
    stagesForShader_ = true;
    return;
  }
  for (int i = 0; i < kStageCount; ++i) {
    if (i < 4) {
      const GLuint name = StageTexture(s.textures[i].Get(), white_, i).name;
      if (!force && stageTextures_[i] == name &&
          (stagesKept || (stages_[i] == s.stageStates[i] &&
                          std::memcmp(&texMatrices_[i], &s.transforms[kTextureSlot0 + i], 64) == 0)))
        continue;
      ApplyStage(s, i, s.stageStates[i], layout);
      stages_[i] = s.stageStates[i];
      texMatrices_[i] = s.transforms[kTextureSlot0 + i];
      continue;
    }
    // A unit without a texture has its texturing off already.
    if (!force && stageTextures_[i] == 0) continue;
    glActiveTexture(GL_TEXTURE0 + i);
    DisableTexturing();
    stageTextures_[i] = 0;
  }
  textureChangesSeen_ = textureChanges;
  stagesForShader_ = true;
}

void GlRenderer::LoadPixelConstants(const StateValues& s, const PixelShaderGl& ps, PixelShaderGl::Program& program,
                                    bool stagesKept) {
  // Only the registers from the first to the last changed one: a draw
  // usually changes one (a colour), and the driver copies what it is sent.
  const float* constants = s.pixelConstants.data()->data();
  int lo, hi;
  pixelConstantSync_.ToSend(&program, program.loaded, program.constantValues.data(), constants, kPixelShaderConstants,
                            lo, hi);
  pixelConstantSync_.Took(&program);
  if (lo <= hi) std::memcpy(&program.constantValues[size_t(lo) * 4], constants + lo * 4, size_t(hi - lo + 1) * 16);
  // Registers the program does not read may have no location; the driver
  // ignores values sent past the array's end.
  while (lo <= hi && program.constants[size_t(lo)] < 0) ++lo;
  if (lo <= hi) {
    std::array<float, kPixelShaderConstants * 4> clamped;
    const size_t first = size_t(lo) * 4, end = size_t(hi + 1) * 4;
    for (size_t i = first; i < end; ++i) clamped[i] = d3d8shader::ClampConstant(constants[i]);
    glUniform4fv(program.constants[size_t(lo)], hi - lo + 1, clamped.data() + first);
  }
  // The bump states are stage states: kept with them.
  if (stagesKept && program.loaded) return;
  std::array<float, 24> bump;
  for (int i = 0; i < 4; ++i) {
    const StageStates& t = s.stageStates[ps.bumpStages[size_t(i)]];
    const D3DTEXTURESTAGESTATETYPE kinds[6] = {D3DTSS_BUMPENVMAT00, D3DTSS_BUMPENVMAT01, D3DTSS_BUMPENVMAT10,
                                               D3DTSS_BUMPENVMAT11, D3DTSS_BUMPENVLSCALE, D3DTSS_BUMPENVLOFFSET};
    for (int k = 0; k < 6; ++k) bump[size_t(i * 6 + k)] = AsFloat(t[kinds[k]]);
  }
  if (!program.loaded || bump != program.bumpValues)
    for (int i = 0; i < 4; ++i) {
      glUniformMatrix2fv(program.bumpMatrices[i], 1, GL_FALSE, &bump[size_t(i * 6)]);
      glUniform2fv(program.bumpLuminance[i], 1, &bump[size_t(i * 6 + 4)]);
    }
  program.bumpValues = bump;
  program.loaded = true;
}

void GlRenderer::DeleteProgram(unsigned name) {
  if (!name) return;
  if (name == currentProgram_) {
    glUseProgram(0);
    currentProgram_ = 0;
  }
  glDeleteProgram(name);
}

void GlRenderer::DeletePixelShader(PixelShaderGl& ps) {
  shaderRepeat_.armed = false;
  lastVertexProgram_ = {};
  lastPixelProgram_ = {};
  vertexConstantSync_.program = pixelConstantSync_.program = nullptr;
  if (MakeCurrent()) {
    for (auto& [mask, program] : ps.programs) DeleteProgram(program.name);
    for (auto& [key, program] : ps.litPrograms) DeleteProgram(program.pixel.name);
  }
  ps.programs.clear();
  ps.litPrograms.clear();
}

void GlRenderer::DeleteVertexShader(VertexShaderGl& vs) {
  shaderRepeat_.armed = false;
  lastVertexProgram_ = {};
  lastPixelProgram_ = {};
  vertexConstantSync_.program = pixelConstantSync_.program = nullptr;
  if (MakeCurrent())
    for (auto& [key, program] : vs.programs) DeleteProgram(program.pixel.name);
  vs.programs.clear();
}

void GlRenderer::ForgetPixelShader(VertexShaderGl& vs, const PixelShaderGl& ps) {
  shaderRepeat_.armed = false;
  lastVertexProgram_ = {};
  lastPixelProgram_ = {};
  vertexConstantSync_.program = pixelConstantSync_.program = nullptr;
  const bool current = MakeCurrent();
  for (auto it = vs.programs.begin(); it != vs.programs.end();) {
    if (it->first.ps != &ps) {
      ++it;
      continue;
    }
    if (current) DeleteProgram(it->second.pixel.name);
    it = vs.programs.erase(it);
  }
}

void GlRenderer::SetShadedArrays(const StateValues& s, const d3d8shader::VertexOutput* v, UINT count,
                                 bool pixelShader) {
  const GLsizei st = GLsizei(sizeof(d3d8shader::VertexOutput));
  DisableAttribArrays();
  fixedArraysOff_ = false;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(4, GL_FLOAT, st, v->position.data());
  glDisableClientState(GL_NORMAL_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glColorPointer(4, GL_FLOAT, st, v->colors[0].data());
  // A pixel shader reads all four components of oD1.
  shadedSpecular_.resize(count);
  for (UINT k = 0; k < count; ++k) {
    uint32_t bgra = 0;
    for (int c = 0; c < 4; ++c) {
      const float x = v[k].colors[1][size_t(c)];
      const float f = x >= 0.0f ? std::min(x, 1.0f) : 0.0f;  // NaN too
      bgra |= uint32_t(std::lround(f * 255.0f)) << (c == 3 ? 24 : 16 - 8 * c);
    }
    shadedSpecular_[k] = bgra;
  }
  glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
  glSecondaryColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 4, shadedSpecular_.data());
  glEnableClientState(GL_FOG_COORD_ARRAY);
  glFogCoordPointer(GL_FLOAT, st, &v->fog);
  bool cascadeEnded = false;
  for (int i = 0; i < kStageCount; ++i) {
    // The stage reads the oT register its coordinate index names.
    const DWORD set = s.stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF;
    glClientActiveTexture(GL_TEXTURE0 + i);
    const uint8_t divisor = DivisorOf(s.stageStates[i]);
    cascadeEnded = cascadeEnded || s.stageStates[i][D3DTSS_COLOROP] == D3DTOP_DISABLE;
    if (set < 8 && !pixelShader && !cascadeEnded) {
      // OpenGL's stages divide by w; Direct3D's only when projected.
      auto& coords = shadedCoords_[size_t(i)];
      coords.resize(count);
      for (UINT k = 0; k < count; ++k) {
        const auto& t = v[k].texcoords[set];
        coords[k] = {t[0], t[1], t[2], divisor < 4 ? t[divisor] : 1.0f};
      }
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, 0, coords.data());
      enabledArrays_ |= 1 << i;
    } else if (set < 8) {
      glEnableClientState(GL_TEXTURE_COORD_ARRAY);
      glTexCoordPointer(4, GL_FLOAT, st, v->texcoords[set].data());
      enabledArrays_ |= 1 << i;
    } else {
      glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      enabledArrays_ &= ~(1 << i);
    }
  }
}

bool GlRenderer::Draw(const StateValues& s, const ShadedDraw& call, PixelShaderGl* ps) {
  if (!DrawContext()) return true;
  const FvfLayout& layout = ClipSpaceLayout();
  if (!Prepare(s, layout, 0xFFFFFFFFu, ps)) return false;
  SetShadedArrays(s, call.vertices, call.vertexCount, ps != nullptr);
  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  if (call.pointSizes && call.type == D3DPT_POINTLIST)
    DrawSizedPoints(s, call);
  else if (call.indices)
    glDrawRangeElements(PrimitiveMode(call.type), 0, call.vertexCount ? call.vertexCount - 1 : 0, GLsizei(count),
                        GL_UNSIGNED_INT, call.indices);
  else
    glDrawArrays(PrimitiveMode(call.type), 0, GLsizei(count));
  Finished(ps != nullptr);
  return true;
}

void GlRenderer::DrawSizedPoints(const StateValues& s, const ShadedDraw& call) {
  // Fixed-function OpenGL has one point size per draw: a point at a time,
  // runs of equal size together.
  const UINT count = call.primitiveCount;
  auto vertexOf = [&](UINT k) { return call.indices ? call.indices[k] : k; };
  auto sizeOf = [&](UINT k) {
    const UINT v = vertexOf(k);
    return v < call.vertexCount ? call.vertices[v].pointSize : 1.0f;
  };
  for (UINT first = 0; first < count;) {
    UINT end = first + 1;
    while (end < count && sizeOf(end) == sizeOf(first)) ++end;
    const float size = sizeOf(first);
    glPointSize(size > 0.0f ? size : 1.0f);
    if (call.indices)
      glDrawElements(GL_POINTS, GLsizei(end - first), GL_UNSIGNED_INT, call.indices + first);
    else
      glDrawArrays(GL_POINTS, GLint(first), GLsizei(end - first));
    first = end;
  }
  const float size = AsFloat(s.renderStates[D3DRS_POINTSIZE]);
  glPointSize(size > 0.0f ? size : 1.0f);
}

void GlRenderer::DisableAttribArrays() {
  if (attribsKnown_ && !attribArrays_) return;
  for (int i = 0; i < d3d8shader::kVertexInputs; ++i)
    if (!attribsKnown_ || (attribArrays_ & (1u << i))) glDisableVertexAttribArray(GLuint(i));
  attribArrays_ = 0;
  attribsKnown_ = true;
}

namespace {

// How OpenGL reads an element of a declaration type: (components, type,
// normalised). D3DCOLOR's bytes B, G, R, A give the register (R, G, B, A).
struct AttributeFormat {
  GLint size;
  GLenum type;
  GLboolean normalized;
};
AttributeFormat FormatOf(unsigned type) {
  switch (type) {
    case D3DVSDT_FLOAT1: return {1, GL_FLOAT, GL_FALSE};
    case D3DVSDT_FLOAT2: return {2, GL_FLOAT, GL_FALSE};
    case D3DVSDT_FLOAT3: return {3, GL_FLOAT, GL_FALSE};
    case D3DVSDT_D3DCOLOR: return {GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE};
    case D3DVSDT_UBYTE4: return {4, GL_UNSIGNED_BYTE, GL_FALSE};
    case D3DVSDT_SHORT2: return {2, GL_SHORT, GL_FALSE};
    case D3DVSDT_SHORT4: return {4, GL_SHORT, GL_FALSE};
    default: return {4, GL_FLOAT, GL_FALSE};
  }
}

}  // namespace

bool GlRenderer::DrawShaderAgain(const StateValues& s, const GpuShaderDraw& call, const VertexShaderGl& vs,
                                 PixelShaderGl* ps) {
  const ShaderRepeat& r = shaderRepeat_;
  constexpr uint32_t kConstantsAndWorld = kDirtyVertexConstants | kDirtyPixelConstants | kDirtyWorld;
  if (!r.armed || &vs != r.vs || ps != r.ps || !OnlySetSinceLastDraw(s, kConstantsAndWorld) ||
      call.inputMask != r.inputMask)
    return false;
  // Every array as the last draw pointed it (v0 takes the first filled
  // input's where it has none of its own).
  const unsigned filled = call.inputMask;
  for (unsigned left = filled ? filled | 1u : 0u; left; left &= left - 1) {
    const int i = std::countr_zero(left);
    const GpuShaderDraw::Input& input = call.inputs[size_t((filled >> i) & 1u ? i : std::countr_zero(filled))];
    if (!(attribs_[size_t(i)] == AttribArray{input.data, input.stride, input.type})) return false;
  }
  const uint32_t dirty = s.dirty;
  s.dirty = 0;
  if (dirty & kDirtyVertexConstants) {
    vertexConstantSync_.Add(false, s.vertexConstantsSet);
    LoadVertexConstants(s, *r.vertexProgram);
  }
  if ((dirty & kDirtyPixelConstants) && r.pixelProgram) {
    pixelConstantSync_.Add(false, s.pixelConstantsSet);
    LoadPixelConstants(s, *ps, *r.pixelProgram, true);
  }
  IssueDraw(call, vs);
  return true;
}

void GlRenderer::IssueDraw(const GpuShaderDraw& call, const VertexShaderGl& vs) {
  const UINT count = VertexCountOf(call.type, call.primitiveCount);
  // The program's oPts sizes the points.
  if (vs.pointSize) glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
  if (call.indices)
    glDrawRangeElements(PrimitiveMode(call.type), call.minIndex, call.maxIndex, GLsizei(count),
                        call.index32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, call.indices);
  else
    glDrawArrays(PrimitiveMode(call.type), 0, GLsizei(count));
  if (vs.pointSize) glDisable(GL_VERTEX_PROGRAM_POINT_SIZE);
}

bool GlRenderer::Draw(const StateValues& s, const GpuShaderDraw& call, VertexShaderGl& vs, PixelShaderGl* ps) {
  if (!DrawContext()) return true;
  if (DrawShaderAgain(s, call, vs, ps)) return true;
  const FvfLayout& layout = ClipSpaceLayout();
  if (!Prepare(s, layout, 0xFFFFFFFEu, ps, &vs)) {
    Finished(ps != nullptr);
    return false;
  }
  // The program reads generic attributes only; the fixed-function arrays
  // are off until the next fixed-function draw sets its own.
  if (!fixedArraysOff_) {
    for (GLenum array :
         {GL_VERTEX_ARRAY, GL_NORMAL_ARRAY, GL_COLOR_ARRAY, GL_SECONDARY_COLOR_ARRAY, GL_FOG_COORD_ARRAY})
      glDisableClientState(array);
    for (int i = 0; i < kStageCount; ++i)
      if (enabledArrays_ & (1 << i)) {
        glClientActiveTexture(GL_TEXTURE0 + i);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
      }
    enabledArrays_ = 0;
    arraysValid_ = false;
    fixedArraysOff_ = true;
  }
  if (!attribsKnown_) DisableAttribArrays();
  // OpenGL draws nothing without attribute 0's array: an unfilled v0 (the
  // program reads a constant for it) gets the first filled input's array.
  const unsigned filled = call.inputMask;
  const unsigned enabled = filled ? filled | 1u : 0u;
  for (unsigned left = enabled; left;) {
    const int i = std::countr_zero(left);
    left &= left - 1;
    const unsigned bit = 1u << i;
    const GpuShaderDraw::Input& input = call.inputs[size_t((filled & bit) ? i : std::countr_zero(filled))];
    const AttribArray wanted{input.data, input.stride, input.type};
    if (!(attribArrays_ & bit)) glEnableVertexAttribArray(GLuint(i));
    if ((attribArrays_ & bit) && attribs_[size_t(i)] == wanted) continue;
    const AttributeFormat f = FormatOf(input.type);
    glVertexAttribPointer(GLuint(i), f.size, f.type, f.normalized, GLsizei(input.stride), input.data);
    attribs_[size_t(i)] = wanted;
  }
  for (unsigned off = attribArrays_ & ~enabled; off; off &= off - 1)
    glDisableVertexAttribArray(GLuint(std::countr_zero(off)));
  attribArrays_ = enabled;
  IssueDraw(call, vs);
  Finished(ps != nullptr);
  // The programs Prepare put in use, for the next draw to take again.
  VertexShaderGl::Program* vertexProgram = ps ? lastPixelProgram_.vertexProgram : lastVertexProgram_.program;
  PixelShaderGl::Program* pixelProgram = ps ? lastPixelProgram_.program : nullptr;
  shaderRepeat_ = {vertexProgram && (!ps || pixelProgram), &vs, ps, vertexProgram, pixelProgram, filled};
  return true;
}

}  // namespace zelvo::d3d8
