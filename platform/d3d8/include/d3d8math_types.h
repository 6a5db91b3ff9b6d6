// The basic value types shared by the Direct3D 8 layer and the D3DX math:
// vectors, matrices and colours with Direct3D's memory layout, because
// plug-ins pass them by value and stored files carry them.
#pragma once

#include "windows.h"

#ifndef D3DVECTOR_DEFINED
#define D3DVECTOR_DEFINED
typedef struct _D3DVECTOR {
  float x;
  float y;
  float z;
} D3DVECTOR;
#endif

#ifndef D3DCOLORVALUE_DEFINED
#define D3DCOLORVALUE_DEFINED
typedef struct _D3DCOLORVALUE {
  float r;
  float g;
  float b;
  float a;
} D3DCOLORVALUE;
#endif

#ifndef D3DMATRIX_DEFINED
#define D3DMATRIX_DEFINED
// Row-major; a point is the row vector on the left: p' = p * M.
typedef struct _D3DMATRIX {
  union {
    struct {
      float _11, _12, _13, _14;
      float _21, _22, _23, _24;
      float _31, _32, _33, _34;
      float _41, _42, _43, _44;
    };
    float m[4][4];
  };
} D3DMATRIX;
#endif

#ifndef D3DCOLOR_DEFINED
#define D3DCOLOR_DEFINED
typedef DWORD D3DCOLOR;  // 0xAARRGGBB
#endif

static_assert(sizeof(D3DVECTOR) == 12, "D3DVECTOR is three floats");
static_assert(sizeof(D3DCOLORVALUE) == 16, "D3DCOLORVALUE is four floats");
static_assert(sizeof(D3DMATRIX) == 64, "D3DMATRIX is sixteen floats");
static_assert(sizeof(D3DCOLOR) == 4, "D3DCOLOR is 32 bits");
