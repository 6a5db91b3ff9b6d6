// Helpers that the renderer's fixed-function draws and its draws through
// programs share. Internal to the layer.
#pragma once

#include "cube_texture.h"
#include "state_core.h"
#include "texture.h"

#include "gl_api.h"

namespace zelvo::d3d8 {

inline GLenum PrimitiveMode(D3DPRIMITIVETYPE t) {
  switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
  }
}

// The OpenGL texture of a stage: the white stand-in without one. An upload
// binds on the active unit, so `unit` is made active first when one is due;
// otherwise the active unit stays as it is.
struct BoundTexture {
  unsigned name;
  bool cube;
  DWORD levels;
};
template <class T>
inline unsigned Prepared(T* texture, int unit) {
  if (const unsigned name = texture->CurrentGlName()) return name;
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  return texture->PrepareGl();
}
inline BoundTexture StageTexture(IDirect3DBaseTexture8* base, unsigned white, int unit) {
  if (!base) return {white, false, 1};
  if (base->GetType() == D3DRTYPE_CUBETEXTURE) {
    auto* cube = static_cast<CubeTexture*>(base);
    return {Prepared(cube, unit), true, cube->GetLevelCount()};
  }
  auto* texture = static_cast<Texture*>(base);
  return {Prepared(texture, unit), false, texture->GetLevelCount()};
}

inline void DisableTexturing() {
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_TEXTURE_CUBE_MAP);
}

// How pre-transformed vertices are fogged. Direct3D does not process them:
// table fog reads their depth, else the fog factor is their specular alpha
// (whatever the vertex fog mode).
enum class RhwFog { kNone, kDepth, kSpecularAlpha };
inline RhwFog RhwFogOf(const StateValues& s) {
  const auto& r = s.renderStates;
  if (!r[D3DRS_FOGENABLE]) return RhwFog::kNone;
  return r[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? RhwFog::kDepth : RhwFog::kSpecularAlpha;
}

}  // namespace zelvo::d3d8
