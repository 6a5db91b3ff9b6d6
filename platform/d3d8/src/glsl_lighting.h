// Direct3D 8's fixed-function lighting as a generated GLSL vertex program:
// the one way OpenGL lights a draw (the CPU's LightVertices lights what no
// program covers). The program computes what LightVertices computes, per
// vertex, and the rest of the vertex stage: position, fog distance, clip
// position, texture coordinates taken from the vertices or generated in
// camera space, through the texture matrices.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "state_core.h"

namespace zelvo::d3d8 {

struct FvfLayout;

class GlslLighting {
 public:
  // Lights a program takes at most; past them the CPU lights the draw.
  static constexpr int kMaxLights = 16;
  // Whether a program can light the draw: at most kMaxLights lights are on
  // and the stages generate no texture coordinates but Direct3D 8's three
  // camera-space kinds. The stages that read coordinates: those before the
  // cascade's end, or under a pixel shader (`pixelShader`) its four.
  static bool Covers(const StateValues& s, const FvfLayout& layout, bool pixelShader);

  // The program for these states, built on first use; 0 when it cannot be
  // built. `readsSpecular`: it reads the vertices' specular colour.
  unsigned ProgramFor(const StateValues& s, const FvfLayout& layout, bool pixelShader, bool& readsSpecular);
  // Loads the lights and material into the program ProgramFor gave last (in
  // use) unless it holds them as of `stamp` already.
  void Load(const StateValues& s, uint64_t stamp) {
    if (last_ && last_->name && last_->uniforms.stamp != stamp) Load(last_->uniforms, s, stamp);
  }
  // The vertex program's text of ProgramFor's last program, for a program
  // that links it with a pixel shader's fragment program.
  const std::string& VertexText() const { return last_->text; }
  // A program's lighting uniforms and the stamp of the values they hold.
  struct Uniforms {
    int ambient = -1, base = -1, material = -1, power = -1;
    int lightColors = -1, lightPlaces = -1, lightFactors = -1;
    uint64_t stamp = 0;  // 0: none loaded yet
  };
  // Those of a linked program, and their loading (the program in use).
  static Uniforms Find(unsigned program);
  void Load(Uniforms& u, const StateValues& s, uint64_t stamp);

 private:
  // What the program text depends on.
  struct Key {
    std::array<uint8_t, kMaxLights> lights{};  // per light on: its kind (LightKind in the source)
    int count = 0;
    std::array<uint8_t, 4> sources{};  // diffuse, ambient, specular, emissive: 0 material, 1 COLOR1, 2 COLOR2
    bool localViewer = false, normalize = false, specular = false, power = false;
    // Per stage before the cascade's end: the coordinates it generates
    // (D3DTSS_TCI_* >> 16: 0 the vertices' own; 0xFF none, at a
    // fixed-function stage without a texture), and whether its texture
    // matrix applies; the stages after it get no coordinates.
    std::array<uint8_t, kStageCount> texgen{};
    std::array<bool, kStageCount> transformed{};
    int stages = 0;
    bool clipPlanes = false, fog = false, secondary = false;
    auto operator<=>(const Key&) const = default;
  };
  struct Program {
    unsigned name = 0;
    Uniforms uniforms;
    bool readsSpecular = false;
    std::string text;
  };
  static Key KeyOf(const StateValues& s, const FvfLayout& layout, bool pixelShader);
  Program Build(const Key& key);

  std::map<Key, Program> programs_;
  Program* last_ = nullptr;
  std::vector<float> scratch_;  // uniform values on their way to OpenGL
};

}  // namespace zelvo::d3d8
