/*
 * Loads Direct3D 8 lighting state into OpenGL's fixed-function lighting, in three parts, each
 * guarded by a cache in GlLighting. The parts are the light model from four render states, the
 * enabled lights placed under the view matrix, and the material with its colour-material mode. A
 * part reloads only when force is set, its dirty bit is set or its cached values differ, so the
 * first Load must pass force. Enabled lights take OpenGL slots in turn from GL_LIGHT0.
 */
#include "gl_api.h"
#include "gl_lighting.h"

#include <algorithm>
#include <cstring>

#include "gl_renderer.h"
#include "routines.h"
#include "vertex_lighting.h"

namespace zelvo::d3d8 {
namespace {

std::array<float, 4> Rgba(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }

// Any combination with no single OpenGL mode, such as ambient with specular, gives 0: no colour
// material.
GLenum ColorMaterialMode(int vertexMaterial) {
  switch (vertexMaterial) {
    case kVertexDiffuse: return GL_DIFFUSE;
    case kVertexAmbient: return GL_AMBIENT;
    case kVertexSpecular: return GL_SPECULAR;
    case kVertexEmissive: return GL_EMISSION;
    case kVertexAmbient | kVertexDiffuse: return GL_AMBIENT_AND_DIFFUSE;
    default: return 0;
  }
}

void LoadLight(GLenum gl, const D3DLIGHT8& l) {
  glEnable(gl);
  glLightfv(gl, GL_DIFFUSE, Rgba(l.Diffuse).data());
  glLightfv(gl, GL_SPECULAR, Rgba(l.Specular).data());
  glLightfv(gl, GL_AMBIENT, Rgba(l.Ambient).data());
  if (l.Type == D3DLIGHT_DIRECTIONAL) {
    // OpenGL's directional light is given by the direction towards it.
    const float towards[4] = {-l.Direction.x, -l.Direction.y, -l.Direction.z, 0.0f};
    glLightfv(gl, GL_POSITION, towards);
    glLightf(gl, GL_SPOT_CUTOFF, 180.0f);
    glLightf(gl, GL_CONSTANT_ATTENUATION, 1.0f);
    glLightf(gl, GL_LINEAR_ATTENUATION, 0.0f);
    glLightf(gl, GL_QUADRATIC_ATTENUATION, 0.0f);
    return;
  }
  // OpenGL moves the position by the modelview current at this call, which Load has set to the
  // view matrix.
  const float at[4] = {l.Position.x, l.Position.y, l.Position.z, 1.0f};
  glLightfv(gl, GL_POSITION, at);
  glLightf(gl, GL_CONSTANT_ATTENUATION, l.Attenuation0);
  glLightf(gl, GL_LINEAR_ATTENUATION, l.Attenuation1);
  glLightf(gl, GL_QUADRATIC_ATTENUATION, l.Attenuation2);
  if (l.Type == D3DLIGHT_SPOT) {
    // An even cone: full light inside Phi, none outside.
    const float direction[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
    glLightfv(gl, GL_SPOT_DIRECTION, direction);
    // Phi is the full cone angle in radians, while OpenGL's cutoff is the half angle in degrees,
    // at most 90. For example, Phi 1.0 gives 28.6 and Phi 4.0 gives 114.6, which is clamped to 90.
    glLightf(gl, GL_SPOT_CUTOFF, std::min(l.Phi * 0.5f * 57.2957795f, 90.0f));
    glLightf(gl, GL_SPOT_EXPONENT, 0.0f);
  } else {
    glLightf(gl, GL_SPOT_CUTOFF, 180.0f);
  }
}

}  // namespace

void GlLighting::Load(const StateValues& s, const FvfLayout& layout, uint32_t dirty, bool force) {
  const auto& r = s.renderStates;
  const std::array<DWORD, 4> model = {r[D3DRS_AMBIENT], r[D3DRS_LOCALVIEWER], r[D3DRS_NORMALIZENORMALS],
                                      r[D3DRS_SPECULARENABLE]};
  // The four states are compared as a whole, so a change to any of them reloads the whole light
  // model.
  if (force || model != model_) {
    const ColorF a = ToColorF(model[0]);
    const float ambient[4] = {a.r, a.g, a.b, a.a};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, model[1] ? GL_TRUE : GL_FALSE);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_FALSE);
    if (model[2])
      glEnable(GL_NORMALIZE);
    else
      glDisable(GL_NORMALIZE);
  }
  const D3DMATRIX& view = s.transforms[kViewSlot];
  // A view change also reloads the lights, because OpenGL keeps light positions in eye space as
  // they were when given.
  if (force || (dirty & kDirtyLights) || std::memcmp(&view, &view_, sizeof view) != 0) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadMatrixf(&view._11);
    int count = 0;
    // Slots follow the order of s.lights, not the light indices. Each defined and enabled light
    // takes the next slot.
    for (const auto& [index, slot] : s.lights)
      if (slot.defined && slot.enabled) LoadLight(GLenum(GL_LIGHT0 + count++), slot.light);
    // Slots the last load used but this one does not are turned off; a forced load clears all
    // eight. For example, 3 lights before and 1 now disables GL_LIGHT1 and GL_LIGHT2.
    for (int i = count; i < (force ? 8 : lightCount_); ++i) glDisable(GLenum(GL_LIGHT0 + i));
    glPopMatrix();
    lightCount_ = count;
    view_ = view;
  }
  const unsigned colorMaterial = ColorMaterialMode(VertexMaterial(s, layout));
  // model_ still holds the previous values here, so a SPECULARENABLE change is caught. That state
  // decides the specular colour and shininess.
  if (force || (dirty & kDirtyMaterial) || model[3] != model_[3] || colorMaterial != colorMaterial_ ||
      std::memcmp(&s.material, &material_, sizeof material_) != 0) {
    // Colour material overwrites the tracked colours: off while they load.
    glDisable(GL_COLOR_MATERIAL);
    const D3DMATERIAL8& m = s.material;
    const float none[4] = {0, 0, 0, 0};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, Rgba(m.Ambient).data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, Rgba(m.Diffuse).data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, model[3] ? Rgba(m.Specular).data() : none);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, Rgba(m.Emissive).data());
    // With specular off, colour and shininess are zero. Otherwise Power is clamped to OpenGL's
    // 0..128, so 200 loads as 128.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, model[3] ? std::clamp(m.Power, 0.0f, 128.0f) : 0.0f);
    if (colorMaterial) {
      glColorMaterial(GL_FRONT_AND_BACK, colorMaterial);
      glEnable(GL_COLOR_MATERIAL);
    }
    material_ = m;
    colorMaterial_ = colorMaterial;
  }
  // Stored last so that the specular comparison above sees the previous load's value.
  model_ = model;
}

}  // namespace zelvo::d3d8
