// D3DX texture creation and filling over the layer's Direct3D 8 device.
#pragma once

#include "d3d8.h"
#include "d3dx8math.h"

#ifndef D3DX_DEFAULT
#define D3DX_DEFAULT ((UINT)-1)
#endif

// Adjusts a texture's size, levels and format to what the device can create:
// 0 for a size means 1 and D3DX_DEFAULT 256; sizes round up to powers of two
// where the caps ask for it, stay within the caps' maxima and become square
// for D3DPTEXTURECAPS_SQUAREONLY; DXT sizes become multiples of 4; 0 or
// D3DX_DEFAULT levels mean the whole chain down to 1 x 1, and a device
// without mipmaps gets 1; D3DFMT_UNKNOWN or D3DX_DEFAULT means A8R8G8B8, and a
// format the device does not take is replaced by the nearest one of the same
// kind (channels kept, none added where it can be helped). Any pointer may be
// NULL. D3DERR_NOTAVAILABLE when no format of the kind is available.
D3DX8_API HRESULT D3DXCheckTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* width, UINT* height,
                                               UINT* mipLevels, DWORD usage, D3DFORMAT* format, D3DPOOL pool);
// CreateTexture with the adjusted parameters.
D3DX8_API HRESULT D3DXCreateTexture(LPDIRECT3DDEVICE8 device, UINT width, UINT height, UINT mipLevels,
                                    DWORD usage, D3DFORMAT format, D3DPOOL pool, LPDIRECT3DTEXTURE8* texture);

// The same for a cube texture of `size` by `size` faces: square, a power of
// two where the device asks for one (D3DPTEXTURECAPS_CUBEMAP_POW2), one level
// without D3DPTEXTURECAPS_MIPCUBEMAP.
D3DX8_API HRESULT D3DXCheckCubeTextureRequirements(LPDIRECT3DDEVICE8 device, UINT* size, UINT* mipLevels,
                                                   DWORD usage, D3DFORMAT* format, D3DPOOL pool);
// CreateCubeTexture with the adjusted parameters.
D3DX8_API HRESULT D3DXCreateCubeTexture(LPDIRECT3DDEVICE8 device, UINT size, UINT mipLevels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, LPDIRECT3DCUBETEXTURE8* cubeTexture);

// Called for each texel with the texel centre's texture coordinate and the
// texel size of its level; out receives the colour (x = red or u, y = green
// or v, z = blue or w, w = alpha or q).
typedef void (*LPD3DXFILL2D)(D3DXVECTOR4* out, const D3DXVECTOR2* texCoord, const D3DXVECTOR2* texelSize,
                             LPVOID data);
// Fills every level. Formats: A8R8G8B8, X8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5,
// A4R4G4B4 (channels clamped to 0..1) and V8U8, Q8W8V8U8 (clamped to -1..1);
// D3DERR_INVALIDCALL for others.
D3DX8_API HRESULT D3DXFillTexture(LPDIRECT3DTEXTURE8 texture, LPD3DXFILL2D function, LPVOID data);
