#include "FontTexture.h"

#include <algorithm>
#include <cstring>

#include "wingdi.h"

namespace {

constexpr int kFirstChar = 32, kLastChar = 126;
constexpr DWORD kLargestAtlas = 1024;
// Vertices per batch: 49 quads, within the 300 the buffer holds.
constexpr UINT kBatchVertices = 294;

struct Vertex {
  float x, y, z, rhw;
  DWORD color;
  float u, v;
};
static_assert(sizeof(Vertex) == FontTexture::kStride, "vertex layout of FVF 0x144");

// A memory DC of the screen; the font and bitmap selected into it are given
// back and deleted with it.
class AtlasDc {
 public:
  AtlasDc() : dc_(CreateCompatibleDC(nullptr)) {}
  ~AtlasDc() {
    UseFont(nullptr);
    if (oldBitmap_ != nullptr) SelectObject(dc_, oldBitmap_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  AtlasDc(const AtlasDc&) = delete;
  AtlasDc& operator=(const AtlasDc&) = delete;

  HDC dc() const { return dc_; }
  // Takes the font (NULL: none) in place of the one selected before.
  bool UseFont(HFONT font) {
    if (font_ != nullptr) {
      SelectObject(dc_, oldFont_);
      DeleteObject(font_);
      font_ = nullptr;
    }
    if (font == nullptr) return true;
    font_ = font;
    oldFont_ = SelectObject(dc_, font);
    return oldFont_ != nullptr;
  }
  // A top-down 32-bit DIB section of size x size, selected; its pixels.
  const uint32_t* UseBitmap(DWORD size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = LONG(size);
    info.bmiHeader.biHeight = -LONG(size);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr) return nullptr;
    oldBitmap_ = SelectObject(dc_, bitmap_);
    return oldBitmap_ != nullptr ? static_cast<const uint32_t*>(bits) : nullptr;
  }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
};

}  // namespace

struct FontTexture::Placement {
  struct Cell {
    LONG x, y, cx, cy;
  } cells[kLastChar - kFirstChar + 1];
};

FontTexture::FontTexture(const char* fontName, int32_t height, DWORD flags)
    : fontHeight_(height), fontFlags_(flags) {
  size_t length = fontName != nullptr ? strnlen(fontName, sizeof(fontName_) - 1) : 0;
  std::memcpy(fontName_, fontName != nullptr ? fontName : "", length);
  fontName_[length] = '\0';
}

FontTexture::~FontTexture() {
  ReleaseDrawObjects();
  ReleaseFontAtlas();
}

const float* FontTexture::GetTexCoords(unsigned char c) const {
  return c >= kFirstChar && c <= kLastChar ? texCoords_[c - kFirstChar] : nullptr;
}

// Glyphs in rows, one pixel apart. A glyph that does not fit beside the last
// one opens a new row; one that does not fit in the atlas at all, or a row
// below its bottom, is a failure, so that every glyph lies inside.
bool FontTexture::LayOut(HDC dc, DWORD size, Placement& placement) const {
  const LONG limit = LONG(size);
  LONG x = 0, y = 0;
  for (int c = kFirstChar; c <= kLastChar; ++c) {
    const char ch = char(c);
    SIZE extent{};
    if (!GetTextExtentPoint32A(dc, &ch, 1, &extent)) return false;
    if (extent.cx + 1 > limit) return false;
    if (x + extent.cx + 1 > limit) {
      x = 0;
      y += extent.cy + 1;
    }
    if (y + extent.cy > limit) return false;
    placement.cells[c - kFirstChar] = {x, y, extent.cx, extent.cy};
    x += extent.cx + 1;
  }
  return true;
}

HRESULT FontTexture::CreateFontAtlas(IDirect3DDevice8* device) {
  if (device == nullptr) return E_FAIL;
  if (texture_ != nullptr) ReleaseFontAtlas();
  device_ = device;
  textScale_ = 1.0f;

  const int32_t points = std::clamp(fontHeight_, kSmallestPoints, kLargestPoints);
  DWORD size = points > 40 ? 1024 : points > 20 ? 512 : 256;
  D3DCAPS8 caps{};
  if (FAILED(device->GetDeviceCaps(&caps)) || caps.MaxTextureWidth == 0) return E_FAIL;
  const DWORD maxSize = caps.MaxTextureWidth;
  if (size > maxSize) {
    textScale_ = float(maxSize) / float(size);
    size = maxSize;
  }

  AtlasDc gdi;
  if (gdi.dc() == nullptr) return E_FAIL;
  SetMapMode(gdi.dc(), MM_TEXT);
  const int logPixels = GetDeviceCaps(gdi.dc(), LOGPIXELSY);
  int dpi = int(float(logPixels) * textScale_);
  // When the glyphs do not fit, the atlas grows to the next allowed size;
  // at the largest, the glyphs shrink (and the text scale with them).
  Placement placement;
  for (;;) {
    int pixels = MulDiv(points, dpi, 72);
    HFONT font = CreateFontA(-pixels, 0, 0, 0, (fontFlags_ & kBold) ? FW_BOLD : FW_NORMAL,
                             (fontFlags_ & kItalic) ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, VARIABLE_PITCH, fontName_);
    if (font == nullptr) return E_FAIL;
    if (!gdi.UseFont(font)) return E_FAIL;
    if (LayOut(gdi.dc(), size, placement)) break;
    DWORD grown = std::min({size * 2, kLargestAtlas, maxSize});
    if (grown > size) {
      size = grown;
      continue;
    }
    int smaller = std::min(dpi - 1, dpi * 9 / 10);
    if (smaller < 1 || logPixels <= 0) return E_FAIL;
    dpi = smaller;
    textScale_ = float(dpi) / float(logPixels);
  }

  HRESULT hr = device->CreateTexture(size, size, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture_);
  if (FAILED(hr)) {
    texture_ = nullptr;
    return hr;
  }
  const uint32_t* bits = gdi.UseBitmap(size);
  if (bits == nullptr) {
    ReleaseFontAtlas();
    return E_FAIL;
  }
  SetTextColor(gdi.dc(), RGB(255, 255, 255));
  SetBkColor(gdi.dc(), RGB(0, 0, 0));
  SetTextAlign(gdi.dc(), TA_LEFT | TA_TOP);
  texWidth_ = texHeight_ = size;
  for (int c = kFirstChar; c <= kLastChar; ++c) {
    const auto& cell = placement.cells[c - kFirstChar];
    const char ch = char(c);
    // Ink beyond the advance (a foot of 'A', the hook of 'j') is cut at the
    // cell, so that the gaps stay clear for filtering and no glyph shows a
    // sliver of its neighbour.
    const RECT clip{cell.x, cell.y, cell.x + cell.cx, cell.y + cell.cy};
    ExtTextOutA(gdi.dc(), cell.x, cell.y, ETO_OPAQUE | ETO_CLIPPED, &clip, &ch, 1, nullptr);
    float* t = texCoords_[c - kFirstChar];
    t[0] = float(cell.x) / float(size);
    t[1] = float(cell.y) / float(size);
    t[2] = float(cell.x + cell.cx) / float(size);
    t[3] = float(cell.y + cell.cy) / float(size);
  }

  // White texels whose alpha is the glyph's coverage in four bits.
  D3DLOCKED_RECT locked{};
  hr = texture_->LockRect(0, &locked, nullptr, 0);
  if (FAILED(hr)) {
    ReleaseFontAtlas();
    return hr;
  }
  for (DWORD y = 0; y < size; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * size_t(locked.Pitch));
    const uint32_t* src = bits + size_t(y) * size;
    for (DWORD x = 0; x < size; ++x) {
      uint16_t alpha = uint16_t((src[x] & 0xFF) >> 4);
      row[x] = alpha != 0 ? uint16_t(alpha << 12 | 0x0FFF) : 0;
    }
  }
  texture_->UnlockRect(0);
  return S_OK;
}

HRESULT FontTexture::CreateDrawObjects() {
  if (device_ == nullptr) return E_FAIL;
  HRESULT hr = device_->CreateVertexBuffer(kMaxVertices * kStride, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0,
                                           D3DPOOL_DEFAULT, &vertexBuffer_);
  if (FAILED(hr)) {
    vertexBuffer_ = nullptr;
    return hr;
  }
  // The same states twice: the first block saves the caller's values, the
  // second sets the drawing values.
  for (DWORD* block : {&savedStateBlock_, &drawStateBlock_}) {
    device_->BeginStateBlock();
    device_->SetTexture(0, texture_);
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device_->SetRenderState(D3DRS_ALPHAREF, 0x08);
    device_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    device_->SetRenderState(D3DRS_CLIPPING, TRUE);
    device_->SetRenderState(D3DRS_EDGEANTIALIAS, FALSE);
    device_->SetRenderState(D3DRS_CLIPPLANEENABLE, FALSE);
    device_->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
    device_->SetRenderState(D3DRS_INDEXEDVERTEXBLENDENABLE, FALSE);
    device_->SetRenderState(D3DRS_FOGENABLE, FALSE);
    device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    device_->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    device_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    device_->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    device_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device_->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    hr = device_->EndStateBlock(block);
    if (FAILED(hr)) {
      *block = 0;
      ReleaseDrawObjects();
      return hr;
    }
  }
  return S_OK;
}

void FontTexture::ReleaseDrawObjects() {
  if (vertexBuffer_ != nullptr) {
    // The device holds a reference to the buffer bound to stream 0 (StartDraw
    // leaves it there); unbound, the buffer goes now instead of living on as
    // a default-pool resource that blocks the device's reset and holds the
    // device.
    if (device_ != nullptr) {
      IDirect3DVertexBuffer8* bound = nullptr;
      UINT stride = 0;
      if (SUCCEEDED(device_->GetStreamSource(0, &bound, &stride)) && bound != nullptr) {
        if (bound == vertexBuffer_) device_->SetStreamSource(0, nullptr, 0);
        bound->Release();
      }
    }
    vertexBuffer_->Release();
  }
  vertexBuffer_ = nullptr;
  for (DWORD* block : {&savedStateBlock_, &drawStateBlock_}) {
    if (*block != 0 && device_ != nullptr) device_->DeleteStateBlock(*block);
    *block = 0;
  }
}

void FontTexture::ReleaseFontAtlas() {
  if (texture_ != nullptr) texture_->Release();
  texture_ = nullptr;
  device_ = nullptr;
}

void FontTexture::ApplyFilter(DWORD flags) {
  if (flags & kFiltered) {
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
  }
}

void FontTexture::StartDraw() {
  if (!Drawable() || savedStateBlock_ == 0 || drawStateBlock_ == 0) return;
  device_->CaptureStateBlock(savedStateBlock_);
  device_->ApplyStateBlock(drawStateBlock_);
  device_->SetVertexShader(kFvf);
  device_->SetStreamSource(0, vertexBuffer_, kStride);
}

void FontTexture::FinishDraw() {
  if (device_ != nullptr && savedStateBlock_ != 0) device_->ApplyStateBlock(savedStateBlock_);
}

// Two triangles per character from (sx, sy) on, positions shifted by half a
// pixel so that texels fall on pixel centres.
HRESULT FontTexture::EmitText(float x, float y, DWORD color, const char* text, float factor, float lineStep,
                              float z) {
  BYTE* data = nullptr;
  HRESULT hr = vertexBuffer_->Lock(0, 0, &data, D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  UINT vertices = 0;
  float sx = x, sy = y;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    if (*p == '\n') {
      sx = x;
      sy += lineStep;
      continue;
    }
    const float* t = GetTexCoords(*p);
    if (t == nullptr) continue;
    const float w = (t[2] - t[0]) * float(texWidth_) * factor;
    const float h = (t[3] - t[1]) * float(texHeight_) * factor;
    const float l = sx - 0.5f, r = sx + w - 0.5f, top = sy - 0.5f, bottom = sy + h - 0.5f;
    const Vertex quad[6] = {
        {l, bottom, z, 1.0f, color, t[0], t[3]}, {l, top, z, 1.0f, color, t[0], t[1]},
        {r, bottom, z, 1.0f, color, t[2], t[3]}, {r, top, z, 1.0f, color, t[2], t[1]},
        {r, bottom, z, 1.0f, color, t[2], t[3]}, {l, top, z, 1.0f, color, t[0], t[1]},
    };
    std::memcpy(data + size_t(vertices) * kStride, quad, sizeof(quad));
    vertices += 6;
    if (vertices >= kBatchVertices) {
      vertexBuffer_->Unlock();
      device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, vertices / 3);
      hr = vertexBuffer_->Lock(0, 0, &data, D3DLOCK_DISCARD);
      if (FAILED(hr)) return hr;
      vertices = 0;
    }
    sx += w;
  }
  vertexBuffer_->Unlock();
  if (vertices > 0) device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, vertices / 3);
  return S_OK;
}

HRESULT FontTexture::DrawFontText(float x, float y, DWORD color, const char* text, DWORD flags) {
  if (text == nullptr || !Drawable() || savedStateBlock_ == 0 || drawStateBlock_ == 0) return E_FAIL;
  StartDraw();
  ApplyFilter(flags);
  // The line feed keeps to the screen size of the glyphs, like their height.
  HRESULT hr = EmitText(x, y, color, text, 1.0f / textScale_, AtlasLineHeight() / textScale_, 0.9f);
  FinishDraw();
  return hr;
}

HRESULT FontTexture::DrawScaledFontText(float x, float y, float scale, DWORD color, const char* text, DWORD flags) {
  if (text == nullptr || !Drawable() || savedStateBlock_ == 0 || drawStateBlock_ == 0) return E_FAIL;
  StartDraw();
  device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  ApplyFilter(flags);
  D3DVIEWPORT8 viewport{};
  device_->GetViewport(&viewport);
  const float line = AtlasLineHeight();
  const float k = scale != 0.0f ? float(viewport.Height) / scale : 0.0f;
  // A line k pixels high whatever the atlas; an atlas without a line height
  // gives glyphs of no size rather than a division by zero.
  HRESULT hr = EmitText(x, y, color, text, line > 0.0f ? k / line : 0.0f, k, 0.0f);
  FinishDraw();
  return hr;
}

HRESULT FontTexture::DrawQuickFontText(float x, float y, DWORD color, const char* text, DWORD flags) {
  if (text == nullptr || !Drawable()) return E_FAIL;
  ApplyFilter(flags);
  return EmitText(x, y, color, text, 1.0f / textScale_, AtlasLineHeight() / textScale_, 0.9f);
}
