// The part of DirectDraw that the DirectX version probe calls, shared by the
// probe and the system's DirectDraw module. Slot order is DirectDraw's;
// parameters of slots that nobody here calls are not modelled.
#pragma once

#include "objbase.h"

#define DDSCL_NORMAL 0x00000008u
#define DDSD_CAPS 0x00000001u
#define DDSCAPS_PRIMARYSURFACE 0x00000200u

// {B3A6F3E0-2B43-11CF-A2DE-00AA00B93356}
inline constexpr IID IID_IDirectDraw2 = {0xB3A6F3E0, 0x2B43, 0x11CF, {0xA2, 0xDE, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
inline constexpr IID IID_IDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};
// {DA044E00-69B2-11D0-A1D5-00AA00B8DFBB}
inline constexpr IID IID_IDirectDrawSurface3 = {0xDA044E00, 0x69B2, 0x11D0,
                                                {0xA1, 0xD5, 0x00, 0xAA, 0x00, 0xB8, 0xDF, 0xBB}};
// {0B2B8630-AD35-11D0-8EA6-00609797EA5B}
inline constexpr IID IID_IDirectDrawSurface4 = {0x0B2B8630, 0xAD35, 0x11D0,
                                                {0x8E, 0xA6, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

// The surface description as DirectDraw's 32-bit interface lays it out
// (108 bytes); the probe fills only size, flags and caps.
struct DDSURFACEDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHeight;
  DWORD dwWidth;
  LONG lPitch;
  DWORD dwBackBufferCount;
  DWORD dwRefreshRate;
  DWORD dwAlphaBitDepth;
  DWORD dwReserved;
  DWORD lpSurface;          // a 32-bit address in DirectDraw's layout; unused here
  DWORD ddckColorKeys[8];   // four colour keys of two values each
  DWORD ddpfPixelFormat[8];
  DWORD ddsCaps;
};
static_assert(sizeof(DDSURFACEDESC) == 108, "DDSURFACEDESC is 108 bytes");
static_assert(offsetof(DDSURFACEDESC, ddsCaps) == 104, "caps close the description");

// The probe asks a surface only for other interfaces.
struct IDirectDrawSurface : IUnknown {};

struct IDirectDraw : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Compact() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, void** clipper, IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePalette(DWORD flags, void* entries, void** palette, IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** surface,
                                                  IUnknown* outer) = 0;
  virtual HRESULT STDMETHODCALLTYPE DuplicateSurface(IDirectDrawSurface* source, IDirectDrawSurface** copy) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, DDSURFACEDESC* desc, void* context,
                                                     void* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD flags, DDSURFACEDESC* desc, void* context,
                                                 void* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlipToGDISurface() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCaps(void* driverCaps, void* helCaps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDisplayMode(DDSURFACEDESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFourCCCodes(DWORD* count, DWORD* codes) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGDISurface(IDirectDrawSurface** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD* frequency) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScanLine(DWORD* line) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(BOOL* inBlank) = 0;
  virtual HRESULT STDMETHODCALLTYPE Initialize(GUID* driver) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDisplayMode() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD width, DWORD height, DWORD bitsPerPixel) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD flags, HANDLE event) = 0;
};

// Exports of "DDRAW.DLL".
typedef HRESULT (*DirectDrawCreateFunc)(GUID* driver, IDirectDraw** object, IUnknown* outer);
typedef HRESULT (*DirectDrawCreateExFunc)(GUID* driver, void** object, REFIID iid, IUnknown* outer);
