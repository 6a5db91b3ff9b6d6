/*
 * Turns vertex lists into a mesh channel's data and builds 24-bit BMP files in memory. FillSphere
 * and FillCube each build a Vertex array and an index list of triangles, then hand both to Fill,
 * which sets the counts, the per-vertex positions, normals and texture coordinates, and the index
 * list. Bmp writes the header and the padded pixel rows; BmpTopDown and CheckerBmp only wrap it
 * with their own colour functions.
 */
#include "DemoMeshes.h"

#include <cmath>
#include <cstdint>

#include "Vrc_DX8_ObjectDataChannel.h"
#include "Vrc_Export.h"

namespace zlvdemo {
namespace {

struct Vertex {
  D3DXVECTOR3 position, normal;
  float u, v;
};

// The mesh channel's module is loaded by the engine at run time, never linked.
void Fill(Vrc_DX8_ObjectDataChannel* mesh, const std::vector<Vertex>& vertices,
                             std::vector<unsigned short> indexes) {
  // Each per-vertex setter is called with indexes 0 to count - 1, so the count is set before them.
  mesh->SetVertexCount(static_cast<int>(vertices.size()));
  for (size_t i = 0; i < vertices.size(); ++i) {
    mesh->SetVertexPosition(vertices[i].position, static_cast<int>(i));
    mesh->SetVertexNormal(vertices[i].normal, static_cast<int>(i));
  }
  mesh->SetVertexTUUse(true);
  for (size_t i = 0; i < vertices.size(); ++i)
    mesh->SetVertexTUCoord(VertTUV{vertices[i].u, vertices[i].v}, static_cast<int>(i));
  mesh->SetVertexPositionUse(true);
  mesh->SetVertexNormalUse(true);
  mesh->SetIndexCount(static_cast<int>(indexes.size()));
  mesh->SetIndexes(indexes.data());
  mesh->SetPolygonType(4);
}

}  // namespace

void FillSphere(Vrc_DX8_ObjectDataChannel* mesh, int slices, int stacks) {
  const float pi = 3.14159265f;
  std::vector<Vertex> vertices;
  for (int i = 0; i <= stacks; ++i)
    for (int j = 0; j <= slices; ++j) {
      // The seam is stored twice (j = 0 and j = slices) so u runs fully from 0 to 1. With 32
      // slices and 16 stacks that gives 17 * 33 = 561 vertices and 16 * 32 * 6 = 3072 indexes;
      // unsigned short caps the vertex count at 65536.
      const float theta = pi * float(i) / float(stacks), phi = 2 * pi * float(j) / float(slices);
      const D3DXVECTOR3 p(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
      // On the unit sphere the position is also the outward normal.
      vertices.push_back({p, p, float(j) / float(slices), float(i) / float(stacks)});
    }
  // Seen from outside, j runs to the right and i downwards.
  std::vector<unsigned short> indexes;
  const int row = slices + 1;
  for (int i = 0; i < stacks; ++i)
    for (int j = 0; j < slices; ++j) {
      // a and b lie on row i, c and d on the next row down, and each cell becomes two triangles.
      const auto a = static_cast<unsigned short>(i * row + j), b = static_cast<unsigned short>(a + 1),
                 c = static_cast<unsigned short>(a + row), d = static_cast<unsigned short>(c + 1);
      indexes.insert(indexes.end(), {a, b, d, a, d, c});
    }
  Fill(mesh, vertices, std::move(indexes));
}

void FillCube(Vrc_DX8_ObjectDataChannel* mesh, float h) {
  struct Face {
    D3DXVECTOR3 normal, up;
  };
  const Face faces[6] = {{{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},  {{1, 0, 0}, {0, 1, 0}},
                         {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, -1}}};
  std::vector<Vertex> vertices;
  std::vector<unsigned short> indexes;
  for (const Face& f : faces) {
    // Seen from outside, looking along -normal: right = up x direction.
    const D3DXVECTOR3 direction = -f.normal;
    D3DXVECTOR3 right;
    D3DXVec3Cross(&right, &f.up, &direction);
    const auto first = static_cast<unsigned short>(vertices.size());
    for (int t = 0; t < 2; ++t)
      for (int s = 0; s < 2; ++s)
        vertices.push_back({(f.normal + right * float(2 * s - 1) - f.up * float(2 * t - 1)) * h, f.normal, float(s),
                            float(t)});
    // Top left, top right, bottom right; top left, bottom right, bottom left.
    indexes.insert(indexes.end(), {first, static_cast<unsigned short>(first + 1), static_cast<unsigned short>(first + 3),
                                   first, static_cast<unsigned short>(first + 3), static_cast<unsigned short>(first + 2)});
  }
  Fill(mesh, vertices, std::move(indexes));
}

std::vector<unsigned char> Bmp(int width, int height, const std::function<unsigned(int x, int y)>& colour) {
  // Each row is padded to a multiple of 4 bytes: a width of 3 gives 9 bytes, padded to 12.
  const uint32_t stride = (uint32_t(width) * 3 + 3) / 4 * 4;
  const uint32_t pixels = stride * uint32_t(height), fileSize = 54 + pixels;
  std::vector<unsigned char> out;
  auto u16 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  auto u32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
  out.insert(out.end(), {'B', 'M'});
  u32(fileSize);
  u32(0);
  u32(54);
  u32(40);
  u32(uint32_t(width));
  u32(uint32_t(height));
  u16(1);
  u16(24);
  // These are compression (none), the image size, the resolution, and the palette counts.
  for (uint32_t v : {0u, pixels, 2835u, 2835u, 0u, 0u}) u32(v);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned c = colour(x, y);
      // The bytes are written low byte first, so 0xRRGGBB is stored blue, green, red.
      out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    out.resize(out.size() + (stride - uint32_t(width) * 3), 0);
  }
  return out;
}

std::vector<unsigned char> BmpTopDown(int width, int height, const std::function<unsigned(int x, int y)>& colour) {
  return Bmp(width, height, [&](int x, int y) { return colour(x, height - 1 - y); });
}

std::vector<unsigned char> CheckerBmp(int size, int square, unsigned light, unsigned dark) {
  // The parity of the square's column plus row chooses the colour, so the square at (0, 0) is
  // light.
  return Bmp(size, size, [&](int x, int y) { return ((x / square) + (y / square)) % 2 ? dark : light; });
}

}  // namespace zlvdemo
