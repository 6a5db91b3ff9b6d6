// The demo scene's geometry and texture, made by the demo maker: a sphere
// and a cube as mesh data (positions, normals, texture coordinates, a
// triangle list with clockwise front faces), and a checkered BMP.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Vrc_DX8_ObjectDataChannel;

namespace zlvdemo {

// Radius 1 about the origin; slices around y, stacks from top to bottom.
void FillSphere(Vrc_DX8_ObjectDataChannel* mesh, int slices, int stacks);
// Half size h about the origin, four vertices per face with its normal.
void FillCube(Vrc_DX8_ObjectDataChannel* mesh, float h);
// A 24-bit BMP of width x height pixels, colour(x, y) = 0xRRGGBB with y
// counted from the bottom row, as BMP stores the rows.
std::vector<unsigned char> Bmp(int width, int height, const std::function<unsigned(int x, int y)>& colour);
// The same with y = 0 the top row.
std::vector<unsigned char> BmpTopDown(int width, int height, const std::function<unsigned(int x, int y)>& colour);
// A 24-bit BMP of size x size pixels, squares of square pixels in two colours
// (0xRRGGBB).
std::vector<unsigned char> CheckerBmp(int size, int square, unsigned light, unsigned dark);

}  // namespace zlvdemo
