// The water simulation's arithmetic that needs no device: the sampling
// offsets of its passes and the test of a particle's path against one of the
// mesh's triangles.
#pragma once

#include <array>

#include "d3dx8math.h"

namespace water {

// Offsets of the texture coordinates, written to vertex shader constants
// c[8 + set + 5 * stage]. In texels, where the interpolated coordinate lies on
// a texel's corner and 0.5 is its centre.
inline constexpr int kOffsetSets = 5;
inline constexpr int kOffsetStages = 4;
inline constexpr int kFirstOffsetConstant = 8;
using SampleOffsets = std::array<D3DXVECTOR4, kOffsetSets * kOffsetStages>;

inline constexpr int OffsetSlot(int set, int stage) { return set + kOffsetSets * stage; }

// Sets 0, 1, 2 and 4 (neighbour sampling); set 3, the smoothing cross, is
// written by SmoothingOffsets.
inline void NeighbourOffsets(SampleOffsets& out, float du, float dv) {
  static constexpr float kTexels[4][4][2] = {
      {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}},     // set 0: the texel itself
      {{0.5f, 0.5f}, {-1.0f, -1.0f}, {2.0f, -1.0f}, {2.0f, 2.0f}},  // set 1: three diagonal 2x2 blocks
      {{0.5f, 0.5f}, {-1.0f, 2.0f}, {0.5f, 0.5f}, {0.5f, 0.5f}},    // set 2: the fourth block
      {{-0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, {0.5f, -0.5f}},   // set 4: u - 1, u + 1, v + 1, v - 1
  };
  static constexpr int kSets[4] = {0, 1, 2, 4};
  for (int i = 0; i < 4; ++i)
    for (int stage = 0; stage < kOffsetStages; ++stage)
      out[OffsetSlot(kSets[i], stage)] =
          D3DXVECTOR4(kTexels[i][stage][0] * du, kTexels[i][stage][1] * dv, 0.0f, 0.0f);
}

// Set 3: four samples on a rotated cross whose size grows with the fall off f.
inline void SmoothingOffsets(SampleOffsets& out, float du, float dv, float f) {
  const float texels[4][2] = {{0.5f - 0.5f * f, 0.5f - f},
                              {0.5f + f, 0.5f - 0.5f * f},
                              {0.5f + 0.5f * f, 0.5f + f},
                              {0.5f - f, 0.5f + 0.5f * f}};
  for (int stage = 0; stage < kOffsetStages; ++stage)
    out[OffsetSlot(3, stage)] = D3DXVECTOR4(texels[stage][0] * du, texels[stage][1] * dv, 0.0f, 0.0f);
}

// The transposed world-view-projection of a pass's quad: the quad scaled by
// (sx, sy), seen from (0, 0, -5) towards (lookX, lookY, 0) through an
// orthographic view of size w by h.
inline D3DXMATRIX QuadPassTransform(float sx, float sy, float lookX, float lookY, float w, float h) {
  D3DXMATRIX world, view, proj, wv, wvp, out;
  D3DXMatrixScaling(&world, sx, sy, 1.0f);
  const D3DXVECTOR3 eye(0.0f, 0.0f, -5.0f), at(lookX, lookY, 0.0f), up(0.0f, 1.0f, 0.0f);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixOrthoLH(&proj, w, h, 0.2f, 20.0f);
  D3DXMatrixMultiply(&wv, &world, &view);
  D3DXMatrixMultiply(&wvp, &wv, &proj);
  return *D3DXMatrixTranspose(&out, &wvp);
}

// Every full-target pass: the quad covers the target exactly.
inline D3DXMATRIX FullTargetTransform() { return QuadPassTransform(2.0f, 2.0f, 0.0f, 0.0f, 4.0f, 4.0f); }

// A drop at (x, y) in target texture coordinates, 1 / divisor of the target wide.
inline D3DXMATRIX DropTransform(float x, float y, float divisor) {
  return QuadPassTransform(1.0f / divisor, 1.0f / divisor, 2.0f * x - 1.0f, 2.0f * y - 1.0f, 2.0f, 2.0f);
}

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

struct Triangle {
  D3DXVECTOR3 v[3];
  D3DXVECTOR2 uv[3];  // texture set 0
};

struct ParticleHit {
  D3DXVECTOR3 point;   // where the path meets the triangle's plane
  D3DXVECTOR3 normal;  // e1 x e2, not normalised
  float u = 0.0f, v = 0.0f;
};

// True when the movement from `from` to `to` (mesh space) meets the triangle
// from its front side and reaches its plane in this step; a hit on an edge
// counts.
inline bool ParticleCrossesTriangle(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const Triangle& tri,
                                    ParticleHit& hit) {
  const D3DXVECTOR3 d = to - from;
  const D3DXVECTOR3 e1 = tri.v[1] - tri.v[0];
  const D3DXVECTOR3 e2 = tri.v[2] - tri.v[0];
  const D3DXVECTOR3 n = Cross(e1, e2);
  const D3DXPLANE plane(n.x, n.y, n.z, -Dot(n, tri.v[0]));
  D3DXVECTOR3 x;
  if (!D3DXPlaneIntersectLine(&x, &plane, &from, &to)) return false;
  for (int i = 0; i < 3; ++i)
    if (Dot(Cross(tri.v[i] - x, tri.v[(i + 1) % 3] - x), n) < 0.0f) return false;
  const D3DXVECTOR3 toPlane = from - x;
  if (Dot(d, d) < Dot(toPlane, toPlane) - 0.0009f || Dot(d, n) > 0.0f) return false;

  // Barycentric weights of the crossing along d.
  const D3DXVECTOR3 p = Cross(d, e2);
  float det = Dot(e1, p);
  D3DXVECTOR3 t = from - tri.v[0];
  if (det <= 0.0f) {
    det = -det;
    t = tri.v[0] - from;
  }
  if (det < 0.0001f) return false;
  const D3DXVECTOR3 q = Cross(t, e1);
  const float w1 = Dot(t, p) / det;
  const float w2 = Dot(d, q) / det;
  hit.point = x;
  hit.normal = n;
  hit.u = tri.uv[0].x + w1 * (tri.uv[1].x - tri.uv[0].x) + w2 * (tri.uv[2].x - tri.uv[0].x);
  hit.v = tri.uv[0].y + w1 * (tri.uv[1].y - tri.uv[0].y) + w2 * (tri.uv[2].y - tri.uv[0].y);
  return true;
}

}  // namespace water
