#include "gl_api.h"
#include "glsl_lighting.h"

#include <cmath>
#include <string>

#include "gl_renderer.h"
#include "routines.h"
#include "vertex_lighting.h"

namespace zelvo::d3d8 {
namespace {

// Kinds of light as the program treats them.
enum LightKind : uint8_t { kDirectional, kPoint, kSpot, kSpotBand };
// A stage that reads no coordinates: a fixed-function stage without a texture.
constexpr uint8_t kNoCoordinates = 0xFF;

// GLSL's expression for a material colour from its source.
const char* SourceText(uint8_t source, int slot) {
  static const char* const kMaterial[4] = {"material[0]", "material[1]", "material[2]", "material[3]"};
  return source == 1 ? "gl_Color" : source == 2 ? "gl_SecondaryColor" : kMaterial[slot];
}

// One light's share, as LightVertices adds it: `i` is its index. Written
// without branches (selects), so the vertex batch runs straight through.
// `ambientFolded`: a directional light's ambient share is in baseColor.
std::string LightText(int i, uint8_t type, bool specular, bool power, bool ambientFolded) {
  const std::string color = "lightColors[" + std::to_string(3 * i), place = "lightPlaces[" + std::to_string(2 * i),
                    factor = "lightFactors[" + std::to_string(2 * i);
  std::string t = "  {\n";
  if (type == kDirectional) {
    // The second place holds the direction towards the light.
    t += "    vec3 toLight = " + place + " + 1].xyz;\n";
    if (!ambientFolded) t += "    ambient += " + color + " + 2].rgb;\n";
  } else {
    // Nothing reaches past the range; a NaN range reaches everything, as
    // the comparison on the CPU lets it.
    t += "    vec3 d = " + place + "].xyz - pos; float dist = length(d);\n"
         "    vec4 f = " + factor + "];\n"
         "    vec3 toLight = dist > 0.0 ? d * (1.0 / dist) : vec3(0.0);\n"
         "    float denom = f.y + f.z * dist + f.w * dist * dist;\n"
         "    float k = dist > f.x ? 0.0 : denom > 0.0 ? 1.0 / denom : 1.0;\n";
    if (type == kSpot || type == kSpotBand)
      t += "    vec4 cone = " + factor + " + 1];\n"
           "    float rho = -dot(toLight, " + place + " + 1].xyz);\n";
    if (type == kSpot) t += "    k = rho <= cone.y ? 0.0 : k;\n";
    if (type == kSpotBand)
      t += "    k *= rho <= cone.y ? 0.0 : rho <= cone.x ? pow((rho - cone.y) / max(cone.x - cone.y, 1e-6), cone.z) : "
           "1.0;\n";
    t += "    ambient += " + color + " + 2].rgb * k;\n";
  }
  const std::string k = type == kDirectional ? "" : " * k";
  t += "    float nl = dot(normal, toLight);\n"
       "    diffuse += " + color + "].rgb * (max(nl, 0.0)" + k + ");\n";
  if (specular)
    t += "    float nh = dot(normal, Unit(toViewer + toLight));\n"
         "    specular += " + color + " + 1].rgb * ((nl > 0.0 && nh > 0.0 ? " + (power ? "pow(nh, power)" : "1.0") +
         " : 0.0)" + k + ");\n";
  t += "  }\n";
  return t;
}

GLuint Link(const std::string& text) {
  const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
  const char* source = text.c_str();
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  const GLuint program = glCreateProgram();
  glAttachShader(program, shader);
  glDeleteShader(shader);  // goes with the program
  if (ok) {
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
  }
  if (!ok) {
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

}  // namespace

namespace {

// The stages whose coordinates a draw reads: those before the cascade's end,
// or a pixel shader's four.
int StagesRead(const StateValues& s, bool pixelShader) {
  if (pixelShader) return 4;
  int n = 0;
  while (n < kStageCount && s.stageStates[n][D3DTSS_COLOROP] != D3DTOP_DISABLE) ++n;
  return n;
}

}  // namespace

bool GlslLighting::Covers(const StateValues& s, const FvfLayout& layout, bool pixelShader) {
  if (layout.rhw || layout.clipSpace) return false;
  for (int i = 0; i < StagesRead(s, pixelShader); ++i)
    if ((s.stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF0000u) > D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR) return false;
  int count = 0;
  for (const auto& [index, slot] : s.lights)
    if (slot.defined && slot.enabled && ++count > kMaxLights) return false;
  return true;
}

GlslLighting::Key GlslLighting::KeyOf(const StateValues& s, const FvfLayout& layout, bool pixelShader) {
  const auto& r = s.renderStates;
  Key key;
  for (const auto& [index, slot] : s.lights) {
    if (!slot.defined || !slot.enabled) continue;
    const D3DLIGHT8& l = slot.light;
    // A spot whose inner cone is as wide as its outer one has no band.
    const bool band = std::cos(l.Theta * 0.5f) > std::cos(l.Phi * 0.5f);
    key.lights[size_t(key.count++)] = l.Type == D3DLIGHT_DIRECTIONAL ? kDirectional
                                      : l.Type == D3DLIGHT_SPOT      ? (band ? kSpotBand : kSpot)
                                                                     : kPoint;
  }
  const D3DRENDERSTATETYPE kinds[4] = {D3DRS_DIFFUSEMATERIALSOURCE, D3DRS_AMBIENTMATERIALSOURCE,
                                       D3DRS_SPECULARMATERIALSOURCE, D3DRS_EMISSIVEMATERIALSOURCE};
  for (int i = 0; i < 4; ++i) {
    const DWORD src = r[D3DRS_COLORVERTEX] ? r[kinds[i]] : DWORD(D3DMCS_MATERIAL);
    key.sources[size_t(i)] = src == D3DMCS_COLOR1 && layout.diffuse >= 0    ? 1
                             : src == D3DMCS_COLOR2 && layout.specular >= 0 ? 2
                                                                            : 0;
  }
  key.localViewer = r[D3DRS_LOCALVIEWER] != 0;
  key.normalize = r[D3DRS_NORMALIZENORMALS] != 0;
  key.specular = r[D3DRS_SPECULARENABLE] != 0;
  key.power = s.material.Power > 0.0f;
  key.stages = StagesRead(s, pixelShader);
  for (int i = 0; i < key.stages; ++i) {
    // A fixed-function stage without a texture samples nothing.
    key.texgen[size_t(i)] = !pixelShader && !s.textures[i].Get() ? kNoCoordinates
                                                                  : uint8_t(s.stageStates[i][D3DTSS_TEXCOORDINDEX] >> 16);
    key.transformed[size_t(i)] = (s.stageStates[i][D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF) != D3DTTFF_DISABLE;
  }
  key.clipPlanes = r[D3DRS_CLIPPLANEENABLE] != 0;
  key.fog = r[D3DRS_FOGENABLE] != 0 && (r[D3DRS_FOGTABLEMODE] != D3DFOG_NONE || r[D3DRS_FOGVERTEXMODE] != D3DFOG_NONE);
  // The second colour shows through colour sum or a pixel shader's v1.
  key.secondary = key.specular || pixelShader;
  return key;
}

GlslLighting::Program GlslLighting::Build(const Key& key) {
  const int count = key.count;
  std::string t =
      "#version 120\n"
      "uniform vec4 ambientLight;\n"
      // me + ma * (ambientLight + the directional lights' ambient), where
      // those come from the material and every light is directional: the
      // driver then has fewer constants to hand on with each draw.
      "uniform vec4 baseColor;\n"
      "uniform vec4 material[4];\n"  // diffuse, ambient, specular, emissive
      "uniform float power;\n"
      // Per light: diffuse, specular, ambient; position, direction (camera
      // space); (range, attenuation 0, 1, 2), (cos theta/2, cos phi/2, falloff).
      "uniform vec4 lightColors[" + std::to_string(3 * (count > 0 ? count : 1)) + "];\n"
      "uniform vec4 lightPlaces[" + std::to_string(2 * (count > 0 ? count : 1)) + "];\n"
      "uniform vec4 lightFactors[" + std::to_string(2 * (count > 0 ? count : 1)) + "];\n"
      "vec3 Unit(vec3 v) { float l = length(v); return l > 0.0 ? v * (1.0 / l) : vec3(0.0); }\n"
      "void main() {\n"
      "  gl_Position = ftransform();\n";
  // The camera-space position only where something reads it: the
  // modelview matrix is then no uniform the driver updates per draw.
  bool eyeRead = key.fog || key.clipPlanes || (key.specular && key.localViewer);
  for (int i = 0; i < count; ++i) eyeRead = eyeRead || key.lights[size_t(i)] != kDirectional;
  for (int i = 0; i < key.stages; ++i)
    eyeRead = eyeRead || (key.texgen[size_t(i)] != 0 && key.texgen[size_t(i)] != kNoCoordinates);
  if (eyeRead) t += "  vec4 eye = gl_ModelViewMatrix * gl_Vertex;\n  vec3 pos = eye.xyz;\n";
  // Only what the rest of the pipeline reads is written: each output costs
  // the driver work per vertex.
  if (key.fog) t += "  gl_FogFragCoord = abs(eye.z);\n";
  if (key.clipPlanes) t += "  gl_ClipVertex = eye;\n";
  t += key.normalize ? "  vec3 normal = Unit(gl_NormalMatrix * gl_Normal);\n"
                     : "  vec3 normal = gl_NormalMatrix * gl_Normal;\n";
  // Generated coordinates as OpenGL's texture generation gives them where
  // the fixed function sets it up: the camera-space normal, position or
  // reflection of the direction to the vertex, q the eye position's w.
  // Only the stages that draw read coordinates, and a texture matrix that
  // does not apply is the identity: the driver then has less to run and to
  // keep up to date per draw.
  for (int i = 0; i < key.stages; ++i) {
    const std::string n = std::to_string(i);
    const uint8_t gen = key.texgen[size_t(i)];
    if (gen == kNoCoordinates) continue;
    const std::string input = gen == D3DTSS_TCI_CAMERASPACENORMAL >> 16     ? "vec4(normal, eye.w)"
                              : gen == D3DTSS_TCI_CAMERASPACEPOSITION >> 16 ? "eye"
                              : gen == D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR >> 16
                                  ? "vec4(reflect(Unit(pos), normal), eye.w)"
                                  : "gl_MultiTexCoord" + n;
    t += "  gl_TexCoord[" + n + "] = " + (key.transformed[size_t(i)] ? "gl_TextureMatrix[" + n + "] * " : "") +
         input + ";\n";
  }
  // A distant viewer is taken along +z, as Direct3D defines it.
  if (key.specular)
    t += key.localViewer ? "  vec3 toViewer = Unit(-pos);\n" : "  vec3 toViewer = vec3(0.0, 0.0, 1.0);\n";
  bool folded = key.sources[1] == 0 && key.sources[3] == 0;
  for (int i = 0; i < count; ++i) folded = folded && key.lights[size_t(i)] == kDirectional;
  t += "  vec3 ambient = ambientLight.rgb, diffuse = vec3(0.0), specular = vec3(0.0);\n";
  for (int i = 0; i < count; ++i) t += LightText(i, key.lights[size_t(i)], key.specular, key.power, folded);
  t += std::string("  vec4 md = ") + SourceText(key.sources[0], 0) + ";\n" + "  vec4 ma = " +
       SourceText(key.sources[1], 1) + ";\n" + "  vec4 ms = " + SourceText(key.sources[2], 2) + ";\n" +
       "  vec4 me = " + SourceText(key.sources[3], 3) + ";\n";
  t += folded ? "  gl_FrontColor = clamp(vec4(baseColor.rgb + diffuse * md.rgb, md.a), 0.0, 1.0);\n"
              : "  gl_FrontColor = clamp(vec4(me.rgb + ambient * ma.rgb + diffuse * md.rgb, md.a), 0.0, 1.0);\n";
  // Faces of both sides take the front colours: two-sided colouring is off.
  if (key.secondary) t += "  gl_FrontSecondaryColor = vec4(clamp(specular * ms.rgb, 0.0, 1.0), 0.0);\n";
  t += "}\n";
  Program p;
  p.name = Link(t);
  if (!p.name) return p;
  p.uniforms = Find(p.name);
  for (uint8_t source : key.sources) p.readsSpecular = p.readsSpecular || source == 2;
  p.text = std::move(t);
  return p;
}

GlslLighting::Uniforms GlslLighting::Find(unsigned program) {
  Uniforms u;
  u.ambient = glGetUniformLocation(program, "ambientLight");
  u.base = glGetUniformLocation(program, "baseColor");
  u.material = glGetUniformLocation(program, "material");
  u.power = glGetUniformLocation(program, "power");
  u.lightColors = glGetUniformLocation(program, "lightColors");
  u.lightPlaces = glGetUniformLocation(program, "lightPlaces");
  u.lightFactors = glGetUniformLocation(program, "lightFactors");
  return u;
}

unsigned GlslLighting::ProgramFor(const StateValues& s, const FvfLayout& layout, bool pixelShader,
                                  bool& readsSpecular) {
  const Key key = KeyOf(s, layout, pixelShader);
  auto found = programs_.find(key);
  if (found == programs_.end()) found = programs_.emplace(key, Build(key)).first;
  last_ = &found->second;
  readsSpecular = last_->readsSpecular;
  return last_->name;
}

void GlslLighting::Load(Uniforms& p, const StateValues& s, uint64_t stamp) {
  if (p.stamp == stamp) return;
  p.stamp = stamp;
  const ColorF a = ToColorF(s.renderStates[D3DRS_AMBIENT]);
  glUniform4f(p.ambient, a.r, a.g, a.b, a.a);
  const D3DMATERIAL8& m = s.material;
  const D3DCOLORVALUE materials[4] = {m.Diffuse, m.Ambient, m.Specular, m.Emissive};
  glUniform4fv(p.material, 4, &materials[0].r);
  glUniform1f(p.power, m.Power);
  std::vector<EyeLight> lights;
  for (const auto& [index, slot] : s.lights)
    if (slot.defined && slot.enabled) lights.push_back(EyeLightOf(slot.light, s.transforms[kViewSlot]));
  if (p.base >= 0) {
    // The ambient sum as LightVertices adds it, light by light.
    float sum[3] = {a.r, a.g, a.b};
    for (const EyeLight& l : lights) {
      sum[0] += l.ambient.r;
      sum[1] += l.ambient.g;
      sum[2] += l.ambient.b;
    }
    glUniform4f(p.base, m.Emissive.r + sum[0] * m.Ambient.r, m.Emissive.g + sum[1] * m.Ambient.g,
                m.Emissive.b + sum[2] * m.Ambient.b, 1.0f);
  }
  if (lights.empty()) return;
  const GLsizei count = GLsizei(lights.size());
  scratch_.clear();
  for (const EyeLight& l : lights)
    for (const D3DCOLORVALUE& c : {l.diffuse, l.specular, l.ambient}) scratch_.insert(scratch_.end(), {c.r, c.g, c.b, c.a});
  glUniform4fv(p.lightColors, 3 * count, scratch_.data());
  scratch_.clear();
  for (const EyeLight& l : lights) {
    // A directional light's program reads the direction towards it.
    const float sign = l.type == D3DLIGHT_DIRECTIONAL ? -1.0f : 1.0f;
    scratch_.insert(scratch_.end(), {l.position[0], l.position[1], l.position[2], 1.0f, sign * l.direction[0],
                                     sign * l.direction[1], sign * l.direction[2], 0.0f});
  }
  glUniform4fv(p.lightPlaces, 2 * count, scratch_.data());
  scratch_.clear();
  for (const EyeLight& l : lights)
    scratch_.insert(scratch_.end(), {l.range, l.a0, l.a1, l.a2, l.cosTheta, l.cosPhi, l.falloff, 0.0f});
  glUniform4fv(p.lightFactors, 2 * count, scratch_.data());
}

}  // namespace zelvo::d3d8
