#include "vertex_lighting.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#include "routines.h"

namespace zelvo::d3d8 {
namespace {

struct V3 {
  float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(V3 a) { return std::sqrt(Dot(a, a)); }
V3 Normalize(V3 a) {
  float l = Length(a);
  return l > 0.0f ? a * (1.0f / l) : V3{0, 0, 0};
}

struct Color {
  float r = 0, g = 0, b = 0, a = 0;
};
Color FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b, c.a}; }
Color FromDword(DWORD c) {
  const ColorF f = ToColorF(c);
  return {f.r, f.g, f.b, f.a};
}
uint32_t ToDword(const Color& c) {
  auto q = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  return q(c.a) << 24 | q(c.r) << 16 | q(c.g) << 8 | q(c.b);
}

V3 TransformPoint(const D3DMATRIX& m, V3 p) {
  return {p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
          p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43};
}
V3 TransformDirection(const D3DMATRIX& m, V3 d) {
  return {d.x * m._11 + d.y * m._21 + d.z * m._31, d.x * m._12 + d.y * m._22 + d.z * m._32,
          d.x * m._13 + d.y * m._23 + d.z * m._33};
}

// Normals go through the inverse transpose of the upper 3x3.
D3DMATRIX NormalMatrix(const D3DMATRIX& m) {
  const float a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
  const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
  D3DMATRIX r{};
  r._44 = 1.0f;
  if (std::fabs(det) < 1e-20f) {
    r._11 = a, r._12 = b, r._13 = c, r._21 = d, r._22 = e, r._23 = f, r._31 = g, r._32 = h, r._33 = i;
    return r;
  }
  const float k = 1.0f / det;
  // Inverse transposed: the cofactor matrix divided by the determinant.
  r._11 = (e * i - f * h) * k;
  r._12 = -(d * i - f * g) * k;
  r._13 = (d * h - e * g) * k;
  r._21 = -(b * i - c * h) * k;
  r._22 = (a * i - c * g) * k;
  r._23 = -(a * h - b * g) * k;
  r._31 = (b * f - c * e) * k;
  r._32 = -(a * f - c * d) * k;
  r._33 = (a * e - b * d) * k;
  return r;
}

struct ViewLight {
  D3DLIGHTTYPE type;
  Color diffuse, specular, ambient;
  V3 position, direction;  // camera space; direction normalised, pointing away from the light
  float range, a0, a1, a2, cosTheta, cosPhi, falloff;
};

}  // namespace

EyeLight EyeLightOf(const D3DLIGHT8& l, const D3DMATRIX& view) {
  EyeLight e;
  e.type = l.Type;
  e.diffuse = l.Diffuse;
  e.specular = l.Specular;
  e.ambient = l.Ambient;
  const V3 position = TransformPoint(view, {l.Position.x, l.Position.y, l.Position.z});
  const V3 direction = Normalize(TransformDirection(view, {l.Direction.x, l.Direction.y, l.Direction.z}));
  e.position[0] = position.x, e.position[1] = position.y, e.position[2] = position.z;
  e.direction[0] = direction.x, e.direction[1] = direction.y, e.direction[2] = direction.z;
  e.range = l.Range;
  e.a0 = l.Attenuation0;
  e.a1 = l.Attenuation1;
  e.a2 = l.Attenuation2;
  e.cosTheta = std::cos(l.Theta * 0.5f);
  e.cosPhi = std::cos(l.Phi * 0.5f);
  e.falloff = l.Falloff;
  return e;
}

void LightVertices(const StateValues& s, const FvfLayout& layout, const uint8_t* base, UINT stride, UINT first,
                   UINT count, std::vector<uint32_t>& diffuseOut, std::vector<uint32_t>& specularOut) {
  diffuseOut.resize(size_t(first) + count);
  specularOut.resize(size_t(first) + count);
  const auto& r = s.renderStates;
  const D3DMATRIX& view = s.transforms[kViewSlot];
  const D3DMATRIX worldView = Multiply(s.transforms[kWorldSlot], view);
  const D3DMATRIX normalMatrix = NormalMatrix(worldView);
  const bool normalize = r[D3DRS_NORMALIZENORMALS] != 0;
  const bool localViewer = r[D3DRS_LOCALVIEWER] != 0;
  const bool specularOn = r[D3DRS_SPECULARENABLE] != 0;
  const Color globalAmbient = FromDword(r[D3DRS_AMBIENT]);
  const D3DMATERIAL8& m = s.material;

  // The lights on stay on the stack (no allocation per draw) unless more are
  // on than a device offers at once.
  std::array<ViewLight, 8> fewLights;
  std::vector<ViewLight> manyLights;
  size_t lightCount = 0;
  for (const auto& [index, slot] : s.lights) {
    if (!slot.defined || !slot.enabled) continue;
    const EyeLight e = EyeLightOf(slot.light, view);
    ViewLight v;
    v.type = e.type;
    v.diffuse = FromValue(e.diffuse);
    v.specular = FromValue(e.specular);
    v.ambient = FromValue(e.ambient);
    v.position = {e.position[0], e.position[1], e.position[2]};
    v.direction = {e.direction[0], e.direction[1], e.direction[2]};
    v.range = e.range;
    v.a0 = e.a0;
    v.a1 = e.a1;
    v.a2 = e.a2;
    v.cosTheta = e.cosTheta;
    v.cosPhi = e.cosPhi;
    v.falloff = e.falloff;
    if (lightCount < fewLights.size()) {
      fewLights[lightCount] = v;
    } else {
      if (manyLights.empty()) manyLights.assign(fewLights.begin(), fewLights.end());
      manyLights.push_back(v);
    }
    ++lightCount;
  }
  const std::span<const ViewLight> lights =
      manyLights.empty() ? std::span<const ViewLight>(fewLights.data(), lightCount) : std::span<const ViewLight>(manyLights);

  // Material colours come from the vertex where its source says so and the
  // vertex carries that colour.
  const bool colorVertex = r[D3DRS_COLORVERTEX] != 0;
  auto source = [&](D3DRENDERSTATETYPE st, const D3DCOLORVALUE& material, DWORD diffuse, DWORD specular) {
    DWORD src = colorVertex ? r[st] : DWORD(D3DMCS_MATERIAL);
    if (src == D3DMCS_COLOR1 && layout.diffuse >= 0) return FromDword(diffuse);
    if (src == D3DMCS_COLOR2 && layout.specular >= 0) return FromDword(specular);
    return FromValue(material);
  };

  for (UINT i = first; i < first + count; ++i) {
    const uint8_t* v = base + size_t(i) * stride;
    V3 p, n{0, 0, 0};
    std::memcpy(&p, v + layout.position, 12);
    if (layout.normal >= 0) std::memcpy(&n, v + layout.normal, 12);
    DWORD vd = 0xFFFFFFFFu, vs = 0;
    if (layout.diffuse >= 0) std::memcpy(&vd, v + layout.diffuse, 4);
    if (layout.specular >= 0) std::memcpy(&vs, v + layout.specular, 4);
    const Color md = source(D3DRS_DIFFUSEMATERIALSOURCE, m.Diffuse, vd, vs);
    const Color ma = source(D3DRS_AMBIENTMATERIALSOURCE, m.Ambient, vd, vs);
    const Color ms = source(D3DRS_SPECULARMATERIALSOURCE, m.Specular, vd, vs);
    const Color me = source(D3DRS_EMISSIVEMATERIALSOURCE, m.Emissive, vd, vs);

    const V3 pos = TransformPoint(worldView, p);
    V3 normal = TransformDirection(normalMatrix, n);
    if (normalize) normal = Normalize(normal);
    // A distant viewer is taken along +z, as Direct3D defines it.
    const V3 toViewer = localViewer ? Normalize(pos * -1.0f) : V3{0, 0, 1};

    Color ambient = globalAmbient, diffuse, specular;
    for (const ViewLight& l : lights) {
      V3 toLight;
      float atten = 1.0f, spot = 1.0f;
      if (l.type == D3DLIGHT_DIRECTIONAL) {
        toLight = l.direction * -1.0f;
      } else {
        V3 d = l.position - pos;
        float dist = Length(d);
        // Nothing reaches past the range.
        if (dist > l.range) continue;
        toLight = dist > 0.0f ? d * (1.0f / dist) : V3{0, 0, 0};
        float denom = l.a0 + l.a1 * dist + l.a2 * dist * dist;
        atten = denom > 0.0f ? 1.0f / denom : 1.0f;
        if (l.type == D3DLIGHT_SPOT) {
          // Full inside the inner cone, none outside the outer one, and the
          // fall-off power of the position between them.
          float rho = Dot(toLight * -1.0f, l.direction);
          if (rho <= l.cosPhi)
            spot = 0.0f;
          else if (rho <= l.cosTheta)
            spot = std::pow((rho - l.cosPhi) / std::max(l.cosTheta - l.cosPhi, 1e-6f), l.falloff);
        }
      }
      const float k = atten * spot;
      ambient.r += l.ambient.r * k;
      ambient.g += l.ambient.g * k;
      ambient.b += l.ambient.b * k;
      float nl = Dot(normal, toLight);
      if (nl <= 0.0f) continue;
      diffuse.r += l.diffuse.r * nl * k;
      diffuse.g += l.diffuse.g * nl * k;
      diffuse.b += l.diffuse.b * nl * k;
      if (specularOn) {
        V3 h = Normalize(toViewer + toLight);
        float nh = Dot(normal, h);
        if (nh > 0.0f) {
          float sp = m.Power > 0.0f ? std::pow(nh, m.Power) : 1.0f;
          specular.r += l.specular.r * sp * k;
          specular.g += l.specular.g * sp * k;
          specular.b += l.specular.b * sp * k;
        }
      }
    }
    Color out;
    out.r = me.r + ambient.r * ma.r + diffuse.r * md.r;
    out.g = me.g + ambient.g * ma.g + diffuse.g * md.g;
    out.b = me.b + ambient.b * ma.b + diffuse.b * md.b;
    out.a = md.a;
    Color specularLit{specular.r * ms.r, specular.g * ms.g, specular.b * ms.b, 0.0f};
    diffuseOut[i] = ToDword(out);
    specularOut[i] = ToDword(specularLit);
  }
}

}  // namespace zelvo::d3d8
