// Meshes of the small effects' tests: a sphere for the effects that shade by
// the angle to the eye.
#pragma once

#include <cmath>

#include "ShaderTestRig.h"

namespace shader_test {

// A sphere of radius r about centre, slices around y and stacks from top to
// bottom, normals outwards, clockwise front faces seen from outside.
inline MeshShape Sphere(D3DXVECTOR3 centre, float r, int slices = 24, int stacks = 12) {
  MeshShape sphere;
  const float pi = 3.14159265f;
  for (int i = 0; i <= stacks; ++i)
    for (int j = 0; j <= slices; ++j) {
      const float theta = pi * float(i) / float(stacks), phi = 2 * pi * float(j) / float(slices);
      const D3DXVECTOR3 n(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      sphere.positions.push_back(centre + n * r);
      sphere.normals.push_back(n);
      sphere.uv.push_back({float(j) / float(slices), float(i) / float(stacks)});
    }
  const int row = slices + 1;
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      const auto a = uint16_t(i * row + j), b = uint16_t(a + 1), c = uint16_t(a + row), d = uint16_t(c + 1);
      sphere.indices.insert(sphere.indices.end(), {a, b, d, a, d, c});
    }
  return sphere;
}

}  // namespace shader_test
