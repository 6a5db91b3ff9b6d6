// 2D text with Direct3D 8: the printable ASCII characters of one font
// rasterised with GDI into an alpha texture (the atlas), drawn as
// pre-transformed quads from one dynamic vertex buffer.
#pragma once

#include <cstdint>

#include "d3d8.h"

class FontTexture {
 public:
  // Font flags.
  static constexpr DWORD kBold = 1;
  static constexpr DWORD kItalic = 2;
  // Draw flag: linear filtering of the atlas.
  static constexpr DWORD kFiltered = 4;

  // Vertex: x, y, z, rhw, diffuse colour, u, v.
  static constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  static constexpr UINT kStride = 28;
  static constexpr UINT kMaxVertices = 300;
  // The point sizes an atlas is built for: a font of another height is built
  // at the nearest of them, so that no height makes it larger than these.
  static constexpr int32_t kSmallestPoints = 1;
  static constexpr int32_t kLargestPoints = 400;

  // The name is copied, at most 79 characters.
  FontTexture(const char* fontName, int32_t height, DWORD flags);
  ~FontTexture();
  FontTexture(const FontTexture&) = delete;
  FontTexture& operator=(const FontTexture&) = delete;

  // Builds the atlas (at kSmallestPoints..kLargestPoints); failure leaves no texture.
  HRESULT CreateFontAtlas(IDirect3DDevice8* device);
  // The vertex buffer and the two state blocks.
  HRESULT CreateDrawObjects();
  void ReleaseDrawObjects();
  // Releases the atlas; the device is forgotten.
  void ReleaseFontAtlas();

  // Text of atlas size at screen position (x, y), states saved and restored.
  HRESULT DrawFontText(float x, float y, DWORD color, const char* text, DWORD flags);
  // Text whose line is the viewport height / scale pixels high.
  HRESULT DrawScaledFontText(float x, float y, float scale, DWORD color, const char* text, DWORD flags);
  // As DrawFontText, between StartDraw and FinishDraw, without state changes.
  HRESULT DrawQuickFontText(float x, float y, DWORD color, const char* text, DWORD flags);
  void StartDraw();
  void FinishDraw();

  IDirect3DTexture8* GetTexture() const { return texture_; }
  DWORD GetTextureWidth() const { return texWidth_; }
  DWORD GetTextureHeight() const { return texHeight_; }
  float GetTextScale() const { return textScale_; }
  // u1, v1, u2, v2 of a character from 32 to 126; NULL for others.
  const float* GetTexCoords(unsigned char c) const;

 private:
  // Where glyphs go: (u1, v1, u2, v2) as texel rectangles of an atlas of
  // the given size; false when one does not fit.
  struct Placement;
  bool LayOut(HDC dc, DWORD size, Placement& placement) const;
  // Appends the quads of text to the locked buffer, drawing every full batch;
  // glyph size = texel size x factor, line height = lineStep.
  HRESULT EmitText(float x, float y, DWORD color, const char* text, float factor, float lineStep, float z);
  void ApplyFilter(DWORD flags);
  // The space glyph's height in texels: the atlas's line height.
  float AtlasLineHeight() const { return (texCoords_[0][3] - texCoords_[0][1]) * float(texHeight_); }
  bool Drawable() const { return device_ != nullptr && texture_ != nullptr && vertexBuffer_ != nullptr; }

  char fontName_[80];
  int32_t fontHeight_;
  DWORD fontFlags_;
  IDirect3DDevice8* device_ = nullptr;
  IDirect3DTexture8* texture_ = nullptr;
  IDirect3DVertexBuffer8* vertexBuffer_ = nullptr;
  DWORD texWidth_ = 0, texHeight_ = 0;
  float textScale_ = 1.0f;
  float texCoords_[96][4] = {};
  DWORD savedStateBlock_ = 0, drawStateBlock_ = 0;
};
