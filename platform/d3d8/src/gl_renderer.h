// Draws a device's state with OpenGL's fixed-function pipeline (compatibility
// profile). Frames render into a framebuffer object whose row 0 is the top
// row, so Direct3D's top-left origin, fill rule and winding carry over; the
// projection is adjusted for Direct3D's depth range 0..1 and pixel centres.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gl_context.h"
#include "glsl_lighting.h"
#include "pixel_shader.h"
#include "shader_tokens.h"
#include "state_core.h"
#include "texture_changes.h"
#include "vertex_format.h"
#include "vertex_shader.h"

namespace zelvo::d3d8 {

struct RenderTarget {
  unsigned colorTexture = 0;
  int level = 0;
  int face = -1;  // of a cube texture; -1: a 2D texture
  UINT width = 0, height = 0;
  unsigned depthRenderbuffer = 0;
  bool stencil = false;
};

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  const uint8_t* vertices = nullptr;  // vertex 0 of the call's indices
  UINT stride = 0;
  DWORD fvf = 0;
  UINT startVertex = 0;          // without indices
  const void* indices = nullptr;  // first index used
  bool index32 = false;
  UINT minIndex = 0, numVertices = 0;
  // minIndex..minIndex+numVertices-1 are the indices' own lowest and
  // highest (else the caller's word, and the indices are scanned).
  bool rangeExact = false;
  // Where the vertices came from, for draws through a vertex shader.
  bool userPointer = false;  // the *UP calls: `vertices` is stream 0
  UINT baseVertex = 0;       // added to every vertex number (start or base index)
};

// A pixel shader and its OpenGL programs, one per variant (cube stages,
// projected stages, fog: PixelShaderVariant::Key; 0 = the translation failed
// to build).
struct PixelShaderGl {
  struct Program {
    unsigned name = 0;
    // Of each constant register (-1 past the last one the program reads).
    std::array<int, kPixelShaderConstants> constants{-1, -1, -1, -1, -1, -1, -1, -1};
    int bumpMatrices[4] = {-1, -1, -1, -1}, bumpLuminance[4] = {-1, -1, -1, -1};
    // The values last handed to OpenGL: a uniform set again costs the driver
    // a revalidation, so only changes are sent.
    bool loaded = false;
    std::array<float, 32> constantValues{};
    std::array<float, 24> bumpValues{};
  };
  d3d8shader::ShaderProgram program;
  // What the program reads of the vertices (InputsRead), worked out when a
  // vertex shader's program is first chosen for it.
  bool inputsKnown = false;
  d3d8shader::PixelInputs inputs;
  std::map<unsigned, Program> programs;
  // Lit draws: the variant linked with a generated lighting program (by its
  // name), and the lighting uniforms of each.
  struct LitProgram {
    Program pixel;
    GlslLighting::Uniforms lighting;
  };
  std::map<std::pair<unsigned, unsigned>, LitProgram> litPrograms;
  // The stage whose BUMPENVMAT/LSCALE/LOFFSET states stage n's bump lookup
  // takes: its own in a pixel shader, the bump stage before it in the
  // fixed-function stages.
  std::array<uint8_t, 4> bumpStages{0, 1, 2, 3};
};

// A vertex shader's OpenGL programs for hardware vertex processing: one per
// pixel shader (NULL: the fixed-function stages) with its variant, and per
// routing of oT registers to the stages (a name of 0: it failed to build).
struct VertexShaderGl {
  d3d8shader::ShaderProgram program;
  bool pointSize = false;  // the program writes oPts
  std::array<bool, d3d8shader::kVertexInputs> declared{};  // registers the declaration fills
  struct Key {
    const PixelShaderGl* ps = nullptr;
    unsigned pixelVariant = 0;  // PixelShaderVariant::Key
    std::array<uint8_t, 8> texcoordSets{};
    std::array<uint8_t, 8> texcoordW{};  // see TranslateVertexShader
    unsigned outputs = 0;  // what the pixel side reads (TranslateVertexShader's outputs)
    auto operator<=>(const Key&) const = default;
  };
  struct Program {
    PixelShaderGl::Program pixel;  // the name and the pixel shader's uniforms
    // Of each register (-1 past the last one the program reads).
    std::array<int, d3d8shader::kVertexConstants> constantLocations{};
    int constantCount = 0;  // the registers the program declares (ConstantsRead)
    int pixelSizeLocation = -1;  // zpix: see TranslateVertexShader
    bool loaded = false;
    std::array<float, 4 * d3d8shader::kVertexConstants> constantValues{};
    DWORD viewportWidth = 0, viewportHeight = 0;  // that zpix was sent for
  };
  std::map<Key, Program> programs;
};

// A draw whose vertices a vertex shader processes in OpenGL: each input
// register's array in the caller's memory (data NULL: not declared).
struct GpuShaderDraw {
  // Only those inputMask names are read: the others are left unset, as a
  // draw fills a few of the sixteen.
  struct Input {
    const uint8_t* data;  // vertex 0's element
    UINT stride;
    unsigned type;  // D3DVSDT_*
  };
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  std::array<Input, d3d8shader::kVertexInputs> inputs;
  unsigned inputMask = 0;  // bit n: inputs[n] is filled
  const void* indices = nullptr;  // NULL: vertices 0.. in order
  bool index32 = false;
  UINT minIndex = 0, maxIndex = 0;
};

// Vertices a vertex shader has run on, drawn in clip space.
struct ShadedDraw {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  UINT primitiveCount = 0;
  const d3d8shader::VertexOutput* vertices = nullptr;
  UINT vertexCount = 0;
  const uint32_t* indices = nullptr;  // into `vertices`; NULL draws them in order
  bool pointSizes = false;  // each point takes its vertex's oPts
};

class GlRenderer {
 public:
  // On `context` when given, else on a context of its own without a window.
  static std::unique_ptr<GlRenderer> Create(std::string* error, std::unique_ptr<GlContext> context = nullptr);
  ~GlRenderer();

  // Makes the context current after checking what is current (a frame's
  // start, a hand-over); draws then only check that no other device's
  // context was made current on this thread since.
  bool MakeCurrent();
  GlContext& context() { return *context_; }
  void SetTarget(const RenderTarget& target);
  const RenderTarget& target() const { return target_; }
  void Clear(const StateValues& s, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil);
  // `ps` is the bound pixel shader, NULL for the fixed-function stages.
  // False when the pixel shader cannot run on this OpenGL.
  bool Draw(const StateValues& s, const DrawCall& call, PixelShaderGl* ps) {
    if (!DrawContext()) return true;
    if (DrawAgain(s, call, ps)) return true;
    return DrawInFull(s, call, ps);
  }
  bool Draw(const StateValues& s, const ShadedDraw& call, PixelShaderGl* ps);
  // False when the vertex or pixel shader cannot run on this OpenGL.
  bool Draw(const StateValues& s, const GpuShaderDraw& call, VertexShaderGl& vs, PixelShaderGl* ps);
  void DeletePixelShader(PixelShaderGl& ps);
  void DeleteVertexShader(VertexShaderGl& vs);
  // Drops the vertex shader's programs made with the pixel shader.
  void ForgetPixelShader(VertexShaderGl& vs, const PixelShaderGl& ps);
  // Colour pixels as 0xAARRGGBB, top row first; `face` of a cube texture
  // (-1: a 2D texture).
  bool ReadColor(unsigned texture, int level, UINT width, UINT height, uint32_t* argb, int face = -1);
  void WriteColor(unsigned texture, int level, UINT width, UINT height, const uint32_t* argb, int face = -1);
  unsigned CreateColorTexture(UINT width, UINT height);
  unsigned CreateDepthBuffer(UINT width, UINT height);
  void DeleteTexture(unsigned name);
  void DeleteRenderbuffer(unsigned name);
  void Finish();
  // Forget what the shadow of the OpenGL state holds (after outside GL use).
  void Invalidate() {
    shadowValid_ = false;
    repeat_.armed = false;
    shaderRepeat_.armed = false;
    currentProgram_ = ~0u;
    attribsKnown_ = false;
    fixedArraysOff_ = false;
  }
  // Lighting of fixed-function draws by a generated program in OpenGL where
  // one covers them (default) or always on the CPU; and how many lit draws
  // went each way (test aids).
  void AllowGpuLighting(bool on) { gpuLightingAllowed_ = on; }
  void LitDrawCounts(unsigned& gl, unsigned& cpu) const {
    gl = programLitDraws_;
    cpu = cpuLitDraws_;
  }

 private:
  GlRenderer() = default;
  void BindTarget();
  void ApplyRenderStates(const StateValues& s, bool force);
  // `dirty`: the state groups set since the last draw (DirtyGroup).
  void ApplyTransforms(const StateValues& s, const FvfLayout& layout, bool force, uint32_t dirty);
  // The view times the world matrix as OpenGL's modelview.
  void LoadModelview(const StateValues& s);
  void ApplyVertexStates(const StateValues& s, const FvfLayout& layout, bool force);
  void ApplyStages(const StateValues& s, const FvfLayout& layout, bool force);
  // `t` are the stage's states as drawn (see AsDrawn in the source).
  void ApplyStage(const StateValues& s, int stage, const StageStates& t, const FvfLayout& layout);
  // `fogCoords`: per vertex, for pre-transformed vertices under fog.
  void SetArrays(const FvfLayout& layout, const StateValues& s, const uint8_t* base, UINT stride,
                 const uint32_t* litDiffuse, const uint32_t* litSpecular, const float* fogCoords);
  // `count` vertices; `pixelShader`: the coordinates go to a pixel shader as
  // they are, else to OpenGL's stages, which divide by w.
  void SetShadedArrays(const StateValues& s, const d3d8shader::VertexOutput* v, UINT count, bool pixelShader);
  // The common state of both kinds of draw; false when the pixel shader
  // cannot be used.
  bool Prepare(const StateValues& s, const FvfLayout& layout, DWORD fvf, PixelShaderGl* ps,
               VertexShaderGl* vs = nullptr);
  // `stagesKept`: the stage states and texture matrices are those the last
  // pixel-shader draw applied.
  // `programKept`: the last draw went through the same shaders and no stage
  // or render state changed since.
  bool UsePixelShader(const StateValues& s, const FvfLayout& layout, PixelShaderGl& ps, bool force, bool stagesKept,
                      VertexShaderGl* vs, bool programKept);
  // The textures and sampler states of a pixel shader's stages.
  void BindPixelStages(const StateValues& s, const FvfLayout& layout, bool force, bool stagesKept);
  // The pixel shader's constants and bump states where they changed.
  void LoadPixelConstants(const StateValues& s, const PixelShaderGl& ps, PixelShaderGl::Program& program,
                          bool stagesKept);
  // The vertex shader's program for the pixel shader (NULL: fixed-function
  // stages), in use with its constants loaded; NULL when it cannot be built.
  // `keyKept`: nothing its key is made of changed since the last draw.
  VertexShaderGl::Program* UseVertexShader(const StateValues& s, VertexShaderGl& vs, PixelShaderGl* ps,
                                           const d3d8shader::PixelShaderVariant& variant, bool keyKept);
  // Sends the constant registers that differ from those the program holds,
  // and the viewport's pixel size where it changed.
  void LoadVertexConstants(const StateValues& s, VertexShaderGl::Program& program);
  // The vertex shader's program for the key, built on first use.
  VertexShaderGl::Program& FindVertexProgram(VertexShaderGl& vs, PixelShaderGl* ps,
                                             const d3d8shader::PixelShaderVariant& variant,
                                             const VertexShaderGl::Key& key);
  void DeleteProgram(unsigned name);
  // A point list whose points each take their own size.
  void DrawSizedPoints(const StateValues& s, const ShadedDraw& call);
  // After a draw, with or without a pixel shader.
  void Finished(bool pixelShader);
  // A fixed-function draw that repeats the last one but for the world
  // matrix, the vertices' contents and the indices: only those are given to
  // OpenGL. False when the draw is not such a repeat (and nothing was done).
  bool DrawAgain(const StateValues& s, const DrawCall& call, PixelShaderGl* ps) {
    if (!repeat_.armed || ps || call.fvf != repeat_.fvf || !OnlySetSinceLastDraw(s, kDirtyWorld) ||
        call.stride != arrays_.stride || FirstVertex(call) != arrays_.base)
      return false;
    if (s.dirty) {
      if (repeat_.transformed) LoadModelview(s);
      s.dirty = 0;
    }
    if (repeat_.programLit) ++programLitDraws_;
    IssueDraw(call);
    return true;
  }
  // For a draw repeat: nothing but the `allowed` groups was set since the
  // last draw, and the OpenGL state it left (shadow, target, textures) holds.
  bool OnlySetSinceLastDraw(const StateValues& s, uint32_t allowed) const {
    return (s.dirty & ~allowed) == 0 && shadowValid_ && targetBound_ && TextureChanges() == textureChangesSeen_;
  }
  bool DrawInFull(const StateValues& s, const DrawCall& call, PixelShaderGl* ps);
  // Where the arrays of the call's vertices start: vertex 0 of its indices,
  // else its first vertex (the draw then counts from 0).
  static const uint8_t* FirstVertex(const DrawCall& call) {
    return call.indices ? call.vertices : call.vertices + size_t(call.startVertex) * call.stride;
  }
  // glDrawArrays or glDrawRangeElements of the call, its arrays set.
  static void IssueDraw(const DrawCall& call);
  // The context for a draw: checked in full only when it may have changed.
  bool DrawContext();
  // The generated lighting program for a lit fixed-function draw; 0 where
  // none can light it.
  unsigned LightingProgram(const StateValues& s, const FvfLayout& layout, DWORD fvf, bool pixelShader);
  // Between full applications of the stages: textures whose OpenGL name
  // changed (a first upload, a re-creation) are bound again.
  void RefreshStageTextures(const StateValues& s, const FvfLayout& layout);

  std::unique_ptr<GlContext> context_;
  unsigned fbo_ = 0;
  unsigned white_ = 0;
  RenderTarget target_;
  bool targetBound_ = false;

  // What the OpenGL state was last set from.
  bool shadowValid_ = false;
  std::array<DWORD, kRenderStateCount> rs_{};
  std::array<StageStates, kStageCount> stages_{};
  std::array<unsigned, kStageCount> stageTextures_{};
  // TextureChanges() when the stages' textures were last bound or checked:
  // while it holds, none of them has an upload due.
  uint64_t textureChangesSeen_ = 0;
  std::array<D3DMATRIX, 3> matrices_{};  // world, view, projection
  std::array<D3DMATRIX, kStageCount> texMatrices_{};
  D3DVIEWPORT8 viewport_{};
  std::vector<uint32_t> litDiffuse_, litSpecular_;  // colours of lit vertices
  std::vector<float> rhwFogCoords_;  // of fogged pre-transformed vertices
  // The interpreter's second colours as bytes (OpenGL takes a four-component
  // secondary colour only so) and coordinates with the w the stages divide by.
  std::vector<uint32_t> shadedSpecular_;
  std::array<std::vector<std::array<float, 4>>, kStageCount> shadedCoords_;
  std::array<std::array<float, 4>, kClipPlaneCount> clipPlanes_{};
  DWORD clipEnable_ = 0;
  D3DMATRIX lightView_{};
  DWORD lastFvf_ = 0xFFFFFFFFu;
  enum class PositionMode { kNone, kTransformed, kRhw, kClip };
  PositionMode lastMode_ = PositionMode::kNone;
  int enabledArrays_ = 0;
  bool pixelShaderActive_ = false;
  // Per kind of shader constant: the program that took the registers last
  // (its copy is true but for those set since), and the registers set
  // since, first to last (none while first > last). Another program
  // compares its own copy.
  struct ConstantSync {
    const void* program = nullptr;
    int first = 0, last = -1;
    void Add(bool any, StateValues::ChangedRegisters set) {
      if (any) {
        program = nullptr;
      } else if (first > last) {
        first = set.first;
        last = set.last;
      } else {
        first = std::min(first, int(set.first));
        last = std::max(last, int(set.last));
      }
    }
    void Took(const void* p) {
      program = p;
      first = 0;
      last = -1;
    }
    // The registers of 0..count-1 to send to `p`, whose copy of them is
    // `held` (none yet unless `loaded`): those set since it took them, else
    // all; less those at either end that its copy holds. None: lo > hi.
    void ToSend(const void* p, bool loaded, const float* held, const float* values, int count, int& lo,
                int& hi) const;
  };
  ConstantSync vertexConstantSync_, pixelConstantSync_;
  unsigned currentProgram_ = 0;

  // Fixed-function draws: what the last one set, so that a run of draws
  // differing only in their world matrix sends little more than it.
  bool lastFixedStages_ = false;  // the stages were last set by ApplyStages
  bool stagesForShader_ = false;  // the stages were last set for a pixel shader, in full
  struct Arrays {
    const uint8_t* base = nullptr;
    UINT stride = 0;
    const uint32_t* litDiffuse = nullptr;
    const uint32_t* litSpecular = nullptr;
    const float* fogCoords = nullptr;
    bool specular = false;
    bool pixelShader = false;  // a pixel shader reads its four stages' coordinates
    bool operator==(const Arrays&) const = default;
  };
  Arrays arrays_;
  bool arraysValid_ = false;
  // What a draw may repeat (DrawAgain): set by a fixed-function draw that
  // lit its vertices (if at all) in OpenGL, without a pixel shader, fog
  // coordinates or a vertex shader's output; any Prepare disarms it, so
  // every other kind of draw and every full one decides anew.
  struct Repeat {
    bool armed = false;
    bool transformed = false;  // the positions go through the modelview
    bool programLit = false;   // lit by a generated program
    DWORD fvf = 0;
  };
  Repeat repeat_;
  // Likewise for draws through a vertex shader in OpenGL: the last one's
  // shaders, programs and inputs, which a draw with the same and no state
  // set but constants (and the world matrix, which such draws ignore) takes
  // again, sending only the constants.
  struct ShaderRepeat {
    bool armed = false;
    const VertexShaderGl* vs = nullptr;
    const PixelShaderGl* ps = nullptr;
    VertexShaderGl::Program* vertexProgram = nullptr;
    PixelShaderGl::Program* pixelProgram = nullptr;  // NULL without a pixel shader
    unsigned inputMask = 0;
  };
  ShaderRepeat shaderRepeat_;
  bool DrawShaderAgain(const StateValues& s, const GpuShaderDraw& call, const VertexShaderGl& vs, PixelShaderGl* ps);
  // glDrawArrays or glDrawRangeElements of a draw through a vertex shader,
  // its attribute arrays set.
  static void IssueDraw(const GpuShaderDraw& call, const VertexShaderGl& vs);
  bool gpuLightingAllowed_ = true;  // lit draws may take a generated program
  uint64_t serial_ = 0;  // this renderer among all, for the draw-context check
  unsigned cpuLitDraws_ = 0;
  // Lighting by a generated program: the program the next fixed-function
  // Prepare puts in use (0: none), whether it reads the vertices' specular
  // colour, and a count that moves whenever lights, material, view or
  // render states may have changed (the programs' uniforms follow it).
  GlslLighting glsl_;
  unsigned litProgram_ = 0;
  // Under a pixel shader: the lighting uniforms of the linked program in use.
  GlslLighting::Uniforms* litUniforms_ = nullptr;
  bool programReadsSpecular_ = false;
  uint64_t lightingStamp_ = 0;
  unsigned programLitDraws_ = 0;
  // The vertex layout of the last fixed-function draw's format.
  const FvfLayout& LayoutFor(DWORD fvf);
  DWORD layoutFvf_ = 0xFFFFFFFFu;
  FvfLayout layout_;
  // The generated program chosen for the last lit draw (known until a
  // light, the material, a render or stage state or the format changes),
  // and whether it reads the specular colour.
  struct LitChoice {
    bool programKnown = false, programForPixelShader = false;
    DWORD fvf = 0;
    unsigned program = 0;
    bool programReadsSpecular = false;
  };
  LitChoice litChoice_;
  // Draws through a vertex shader in OpenGL: the generic attribute arrays
  // stay enabled and pointed between such draws (changing them makes the
  // driver set up its vertex fetch again), and the fixed-function arrays
  // stay off; other draws turn the attribute arrays off first.
  struct AttribArray {
    const void* data = nullptr;
    UINT stride = 0;
    unsigned type = 0;
    bool operator==(const AttribArray&) const = default;
  };
  std::array<AttribArray, d3d8shader::kVertexInputs> attribs_{};
  // The program the last draw through a vertex shader used (programs stay
  // put in their map until their shader goes).
  struct LastVertexProgram {
    const VertexShaderGl* vs = nullptr;
    VertexShaderGl::Key key;
    VertexShaderGl::Program* program = nullptr;
  };
  LastVertexProgram lastVertexProgram_;
  bool vertexProgramKept_ = false;  // lastVertexProgram_ is the last draw's
  // The program the last draw through a pixel shader used, with what chose
  // it: a run of such draws with no stage or render state changed between
  // them takes it again without working out its variant and key.
  struct LastPixelProgram {
    const PixelShaderGl* ps = nullptr;
    const VertexShaderGl* vs = nullptr;
    unsigned litProgram = 0;
    PixelShaderGl::Program* program = nullptr;
    VertexShaderGl::Program* vertexProgram = nullptr;
    GlslLighting::Uniforms* litUniforms = nullptr;
  };
  LastPixelProgram lastPixelProgram_;
  bool pixelProgramKept_ = false;  // lastPixelProgram_ is the last draw's
  unsigned attribArrays_ = 0;  // enabled, by bit
  bool attribsKnown_ = false;   // attribArrays_ and attribs_ hold what OpenGL holds
  bool fixedArraysOff_ = false;  // the fixed-function arrays are all disabled
  void DisableAttribArrays();
};

}  // namespace zelvo::d3d8
