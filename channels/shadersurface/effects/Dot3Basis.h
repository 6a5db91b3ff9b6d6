// The Dot3 bump effect's tangent basis, worked out on a copy of the vertex
// data: per vertex the tangent S = d(position)/du and the binormal
// T = d(position)/dv summed over the triangles that use the vertex, both
// normalised, and the basis normal S x T turned to the vertex normal's side.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "d3dx8math.h"

namespace dot3 {

// Float offsets inside a vertex (the same in the plain 68-byte and the skinned
// 100-byte layout).
inline constexpr size_t kPosition = 0, kNormal = 3, kU = 6, kV = 7, kTangent = 8, kBinormal = 11, kBasis = 14;
inline constexpr size_t kPlainStride = 68, kSkinnedStride = 100;

class VertexView {
 public:
  VertexView(std::vector<uint8_t>& data, size_t stride) : data_(data), stride_(stride) {}
  size_t Count() const { return data_.size() / stride_; }
  D3DXVECTOR3 Get(size_t vertex, size_t at) const {
    float f[3];
    std::memcpy(f, data_.data() + vertex * stride_ + at * 4, sizeof f);
    return D3DXVECTOR3(f[0], f[1], f[2]);
  }
  float GetFloat(size_t vertex, size_t at) const {
    float f;
    std::memcpy(&f, data_.data() + vertex * stride_ + at * 4, sizeof f);
    return f;
  }
  void Set(size_t vertex, size_t at, const D3DXVECTOR3& v) {
    const float f[3] = {v.x, v.y, v.z};
    std::memcpy(data_.data() + vertex * stride_ + at * 4, f, sizeof f);
  }

 private:
  std::vector<uint8_t>& data_;
  size_t stride_;
};

// `indices` holds the triangle list; a trailing one or two indices are
// ignored, and so is a triangle with an index past the vertices.
inline void BuildBasis(std::vector<uint8_t>& vertices, size_t stride, const std::vector<uint32_t>& indices) {
  VertexView view(vertices, stride);
  const size_t count = view.Count();
  for (size_t i = 0; i < count; ++i) {
    view.Set(i, kTangent, D3DXVECTOR3());
    view.Set(i, kBinormal, D3DXVECTOR3());
  }
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 >= count || i1 >= count || i2 >= count) continue;
    const D3DXVECTOR3 p0 = view.Get(i0, kPosition), e1 = view.Get(i1, kPosition) - p0, e2 = view.Get(i2, kPosition) - p0;
    const float u0 = view.GetFloat(i0, kU), v0 = view.GetFloat(i0, kV);
    const float e1u = view.GetFloat(i1, kU) - u0, e1v = view.GetFloat(i1, kV) - v0;
    const float e2u = view.GetFloat(i2, kU) - u0, e2v = view.GetFloat(i2, kV) - v0;
    const float k0 = e1u * e2v - e1v * e2u;  // the same for the three components
    if (!(std::fabs(double(k0)) > 1e-12)) continue;
    float ds[3], dt[3];
    const float a[3] = {e1.x, e1.y, e1.z}, b[3] = {e2.x, e2.y, e2.z};
    for (int c = 0; c < 3; ++c) {
      ds[c] = (e1v * b[c] - a[c] * e2v) / k0;
      dt[c] = (a[c] * e2u - e1u * b[c]) / k0;
    }
    for (const uint32_t v : {i0, i1, i2}) {
      view.Set(v, kTangent, view.Get(v, kTangent) - D3DXVECTOR3(ds[0], ds[1], ds[2]));
      view.Set(v, kBinormal, view.Get(v, kBinormal) - D3DXVECTOR3(dt[0], dt[1], dt[2]));
    }
  }
  for (size_t i = 0; i < count; ++i) {
    D3DXVECTOR3 s = view.Get(i, kTangent), t = view.Get(i, kBinormal), n = view.Get(i, kNormal);
    D3DXVec3Normalize(&s, &s);
    D3DXVec3Normalize(&t, &t);
    D3DXVec3Normalize(&n, &n);
    D3DXVECTOR3 basis(s.y * t.z - s.z * t.y, s.z * t.x - s.x * t.z, s.x * t.y - s.y * t.x);
    if (basis.x * n.x + basis.y * n.y + basis.z * n.z < 0.0f) basis = -basis;
    view.Set(i, kTangent, s);
    view.Set(i, kBinormal, t);
    view.Set(i, kNormal, n);
    view.Set(i, kBasis, basis);
  }
}

}  // namespace dot3
