// Device states: Direct3D 8's defaults, Reset, state blocks, reference counts,
// error codes and the test hooks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "test_device.h"
#include "zelvo_test/file_size_limit.h"
#include "zelvo_test/temp_folder.h"

namespace {

// Reads an object's reference count without changing it. AddRef raises the count by one, and
// Release lowers it again and returns what it leaves, which is the count before the call. A device
// with a single owner gives 2 after AddRef, then Release returns 1.
ULONG RefCount(IUnknown* o) {
  o->AddRef();
  return o->Release();
}

// Pins the numeric error codes and two structure sizes to the values in the cases, so a header
// change that moves any of them fails here.
TEST(D3D8Codes, HaveDirect3D8Values) {
  struct Case {
    HRESULT value;
    uint32_t expected;
  } cases[] = {
      {D3DERR_INVALIDCALL, 0x8876086Cu},       {D3DERR_NOTAVAILABLE, 0x8876086Au},
      {D3DERR_OUTOFVIDEOMEMORY, 0x8876017Cu},  {D3DERR_DEVICELOST, 0x88760868u},
      {D3DERR_DEVICENOTRESET, 0x88760869u},    {D3DERR_NOTFOUND, 0x88760866u},
      {D3DERR_MOREDATA, 0x88760867u},          {D3DERR_WRONGTEXTUREFORMAT, 0x88760818u},
      {D3DERR_DRIVERINTERNALERROR, 0x88760827u}, {D3DERR_INVALIDDEVICE, 0x8876086Bu},
  };
  // The cast makes the compare work on the bit pattern, since HRESULT is signed and each of these
  // codes has its top bit set.
  for (const auto& c : cases) EXPECT_EQ(uint32_t(c.value), c.expected);
  EXPECT_EQ(sizeof(D3DCAPS8), 212u);
  // HWND is the only pointer-sized field, so the size depends on it. With 4-byte handles the
  // formula gives 48 + 4 - 4 + 0 = 48; with 8-byte handles it gives 48 + 8 - 4 + 4 = 56, the last
  // 4 allowing for alignment around the pointer.
  EXPECT_EQ(sizeof(D3DPRESENT_PARAMETERS), 48u + sizeof(HWND) - 4u + (sizeof(HWND) == 8 ? 4u : 0u));
}

TEST(D3D8Create, RefusesOtherSdkVersions) {
  // A version one below the SDK's is refused with a null object rather than an error code.
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION - 1), nullptr);
  // A literal 220 must be accepted too, and the object comes back with a single reference, so its
  // Release ends at 0.
  IDirect3D8* d3d = Direct3DCreate8(220);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST(D3D8Interface, AnswersModeFormatsAndCaps) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  // The desktop mode is X8R8G8B8, the same format TestDevice and the checks below use for the back
  // buffer.
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  EXPECT_GT(mode.Width, 0u);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                   D3DFMT_D24S8),
            D3D_OK);
  EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, mode.Format, mode.Format, D3DFMT_D24S8), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4), D3D_OK);
  // DXT1 textures are reported as not available, while A4R4G4B4 above is accepted.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, D3DFMT_DXT1),
            D3DERR_NOTAVAILABLE);
  // An adapter index of 1 is refused, while 0 works.
  EXPECT_EQ(d3d->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
  D3DCAPS8 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_GE(caps.MaxTextureBlendStages, 2u);

  // Tests can set the caps the layer reports.
  D3DCAPS8 mine{};
  // The supplied caps replace the whole structure: each field left zero here comes back zero, as
  // DevCaps does below.
  mine.MaxVertexBlendMatrixIndex = 7;
  ZelvoD3D8SetCaps(&mine);
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.DevCaps, 0u);
  EXPECT_EQ(caps.MaxVertexBlendMatrixIndex, 7u);
  // DeviceType, zero in the supplied caps, is still reported as the type asked for.
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
  // nullptr returns to the built-in caps. The hook takes no object, so leaving it set could carry
  // into later GetDeviceCaps calls.
  ZelvoD3D8SetCaps(nullptr);
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
  EXPECT_EQ(d3d->Release(), 0u);
}

// One render state and the value a newly created or Reset device must report for it.
struct RenderStateCase {
  D3DRENDERSTATETYPE state;
  DWORD value;
};
// Float states are held as raw bits, so F2DW converts each expected float and the compare is
// exact. D3DZB_TRUE for ZENABLE holds only when there is a depth buffer, which TestDevice creates
// by default.
const RenderStateCase kRenderDefaults[] = {
    {D3DRS_ZENABLE, D3DZB_TRUE},           {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},   {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},        {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},         {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},                   {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},           {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},              {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},                   {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, F2DW(0.0f)},          {D3DRS_FOGEND, F2DW(1.0f)},
    {D3DRS_FOGDENSITY, F2DW(1.0f)},        {D3DRS_ZBIAS, 0},
    {D3DRS_STENCILENABLE, FALSE},          {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu}, {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_WRAP0, 0},                      {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},                {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},             {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1}, {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL}, {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_SOFTWAREVERTEXPROCESSING, TRUE}, {D3DRS_POINTSIZE, F2DW(1.0f)},
    {D3DRS_COLORWRITEENABLE, 0xF},         {D3DRS_BLENDOP, D3DBLENDOP_ADD},
};

struct StageStateCase {
  DWORD stage;
  D3DTEXTURESTAGESTATETYPE type;
  DWORD value;
};
// Stage 0 modulates the texture with the current colour, and later stages start disabled. Each
// stage's TEXCOORDINDEX equals its own number, as the check of stage 5 reading 5 shows.
const StageStateCase kStageDefaults[] = {
    {0, D3DTSS_COLOROP, D3DTOP_MODULATE},     {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},     {0, D3DTSS_COLORARG2, D3DTA_CURRENT},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},   {3, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
    {0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},     {0, D3DTSS_ALPHAARG2, D3DTA_CURRENT},
    {0, D3DTSS_TEXCOORDINDEX, 0},             {5, D3DTSS_TEXCOORDINDEX, 5},
    {0, D3DTSS_ADDRESSU, D3DTADDRESS_WRAP},   {2, D3DTSS_ADDRESSV, D3DTADDRESS_WRAP},
    {0, D3DTSS_MAGFILTER, D3DTEXF_POINT},     {0, D3DTSS_MINFILTER, D3DTEXF_POINT},
    {0, D3DTSS_MIPFILTER, D3DTEXF_NONE},      {0, D3DTSS_MAXANISOTROPY, 1},
    {7, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE}, {0, D3DTSS_BUMPENVMAT00, 0},
};

// Checks every default a device must show after creation or Reset. The width and height are the
// back buffer size the viewport must cover.
void ExpectDefaults(IDirect3DDevice8* d, UINT width, UINT height) {
  for (const auto& c : kRenderDefaults) {
    // The starting value matches no default, so a getter that returns D3D_OK without writing fails
    // the compare.
    DWORD v = 0xDEADBEEF;
    ASSERT_EQ(d->GetRenderState(c.state, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "render state " << c.state;
  }
  for (const auto& c : kStageDefaults) {
    DWORD v = 0xDEADBEEF;
    ASSERT_EQ(d->GetTextureStageState(c.stage, c.type, &v), D3D_OK);
    EXPECT_EQ(v, c.value) << "stage " << c.stage << " state " << c.type;
  }
  D3DVIEWPORT8 vp{};
  ASSERT_EQ(d->GetViewport(&vp), D3D_OK);
  EXPECT_EQ(vp.X, 0u);
  EXPECT_EQ(vp.Width, width);
  EXPECT_EQ(vp.Height, height);
  EXPECT_EQ(vp.MinZ, 0.0f);
  EXPECT_EQ(vp.MaxZ, 1.0f);
  // Each of these transforms starts as the identity. The compare is bytewise, so a -0 or NaN in
  // place of a 0 also fails.
  for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0}) {
    D3DMATRIX m{};
    ASSERT_EQ(d->GetTransform(t, &m), D3D_OK);
    D3DMATRIX id = Identity();
    EXPECT_EQ(std::memcmp(&m, &id, sizeof m), 0);
  }
  D3DMATERIAL8 mat;
  // Bytes of 0xFF do not form 0.0f, so the zero checks pass only if GetMaterial wrote the
  // material.
  std::memset(&mat, 0xFF, sizeof mat);
  ASSERT_EQ(d->GetMaterial(&mat), D3D_OK);
  EXPECT_EQ(mat.Diffuse.r, 0.0f);
  EXPECT_EQ(mat.Power, 0.0f);
  D3DLIGHT8 light;
  // No light has been set, so reading light 0 is an invalid call rather than a default light.
  EXPECT_EQ(d->GetLight(0, &light), D3DERR_INVALIDCALL);
  // Preset to a non-null value, which is never dereferenced, so the nullptr check proves
  // GetTexture wrote the slot.
  IDirect3DBaseTexture8* tex = reinterpret_cast<IDirect3DBaseTexture8*>(1);
  ASSERT_EQ(d->GetTexture(0, &tex), D3D_OK);
  EXPECT_EQ(tex, nullptr);
  // Preset to 1 for the same reason; the getter must overwrite it with the default 0.
  DWORD shader = 1;
  ASSERT_EQ(d->GetVertexShader(&shader), D3D_OK);
  EXPECT_EQ(shader, 0u);
}

TEST(D3D8Device, StartsWithDirect3DDefaults) {
  TestDevice t(64, 48);
  ASSERT_NE(t.device, nullptr);
  // The viewport is checked against 64 x 48, which catches a width and height swapped.
  ExpectDefaults(t.device, 64, 48);
  // Without a depth buffer, depth testing starts off.
  TestDevice noDepth(16, 16, D3DFMT_UNKNOWN);
  DWORD z = 7;
  noDepth.device->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, DWORD(D3DZB_FALSE));
}

TEST(D3D8Device, ResetRestoresDefaultsAndKeepsManagedResources) {
  TestDevice t(64, 48);
  IDirect3DDevice8* d = t.device;
  IDirect3DTexture8* managed = nullptr;
  // A single 4 x 4 level in the managed pool, which must survive Reset together with its contents.
  ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // Marks the sixth 32-bit word of the level, so the read after Reset can tell kept pixels from a
  // fresh allocation.
  static_cast<uint32_t*>(lr.pBits)[5] = 0x12345678u;
  managed->UnlockRect(0);

  // Each call below moves a state away from its default, so ExpectDefaults after Reset fails for
  // any state that Reset leaves alone.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_SOFTWAREVERTEXPROCESSING, FALSE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_ADD);
  // Binding adds a reference to the texture. Reset must drop the binding, or the final Release
  // would not reach 0.
  d->SetTexture(0, managed);
  D3DMATRIX m = Identity();
  m._41 = 5.0f;
  d->SetTransform(D3DTS_WORLD, &m);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_POINT;
  d->SetLight(2, &light);
  d->LightEnable(2, TRUE);
  d->SetVertexShader(D3DFVF_XYZ);

  D3DPRESENT_PARAMETERS pp = t.pp;
  // Resets to a smaller 32 x 24 back buffer. The viewport and the new back buffer must take this
  // size, not the 64 x 48 used at creation.
  pp.BackBufferWidth = 32;
  pp.BackBufferHeight = 24;
  ASSERT_EQ(d->Reset(&pp), D3D_OK);
  ExpectDefaults(d, 32, 24);
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  D3DSURFACE_DESC desc{};
  bb->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  // The back buffer from GetBackBuffer holds a reference on the device, so it is released before
  // the test ends.
  bb->Release();

  // The managed texture is still there with its pixels.
  ASSERT_EQ(managed->LockRect(0, &lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[5], 0x12345678u);
  managed->UnlockRect(0);
  // A result of 0 shows that neither Reset nor the earlier SetTexture left a reference behind.
  EXPECT_EQ(managed->Release(), 0u);
}

TEST(D3D8Device, ResetIsRefusedWhileDefaultPoolResourcesLive) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  IDirect3DVertexBuffer8* vb = nullptr;
  IDirect3DVertexBuffer8* managedVb = nullptr;
  ASSERT_EQ(d->CreateVertexBuffer(256, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_DEFAULT, &vb), D3D_OK);
  ASSERT_EQ(d->CreateVertexBuffer(256, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &managedVb), D3D_OK);
  // Only the DEFAULT-pool buffer is counted; the managed one is not.
  EXPECT_EQ(ZelvoD3D8DefaultPoolCount(d), 1u);
  D3DPRESENT_PARAMETERS pp = t.pp;
  // Refused while the default-pool buffer is alive. The device stays usable, as the next Reset
  // shows.
  EXPECT_EQ(d->Reset(&pp), D3DERR_INVALIDCALL);
  EXPECT_EQ(vb->Release(), 0u);
  // Once the default-pool buffer is gone, the same parameters reset fine, even with the managed
  // buffer still alive.
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(managedVb->Release(), 0u);
}

TEST(D3D8Device, FailuresCanBeInjected) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = TRUE;
  IDirect3DDevice8* d = nullptr;
  // Arms a one-shot failure: the next CreateDevice returns this code and leaves d null.
  ZelvoD3D8FailNextCreateDevice(D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(d, nullptr);
  // Only once; and one kind of vertex processing is required.
  EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &d), D3DERR_INVALIDCALL);
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &d), D3D_OK);

  // A failed Reset leaves the device lost. TestCooperativeLevel then asks for a Reset, and Present
  // fails with DEVICELOST until a Reset succeeds.
  ZelvoD3D8FailNextReset(D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d->Reset(&pp), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  // A single successful Reset brings both calls back to D3D_OK.
  EXPECT_EQ(d->Reset(&pp), D3D_OK);
  EXPECT_EQ(d->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(d->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_EQ(d->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
}

TEST(D3D8StateBlock, RecordsWithoutApplyingAndAppliesWhatItRecorded) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  // Set before recording, so this state is not in the block; a later Apply must leave it at
  // whatever value it has then.
  d->SetRenderState(D3DRS_ALPHAREF, 3);
  ASSERT_EQ(d->BeginStateBlock(), D3D_OK);
  // Recording does not nest, so a second Begin while one is open is refused.
  EXPECT_EQ(d->BeginStateBlock(), D3DERR_INVALIDCALL);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  D3DLIGHT8 light{};
  light.Type = D3DLIGHT_DIRECTIONAL;
  light.Diffuse.r = 0.5f;
  d->SetLight(1, &light);
  d->LightEnable(1, TRUE);
  DWORD token = 0;
  ASSERT_EQ(d->EndStateBlock(&token), D3D_OK);
  // A nonzero token shows that EndStateBlock issued a block.
  EXPECT_NE(token, 0u);

  // Nothing of it reached the device.
  DWORD v = 0;
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  d->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_MODULATE));
  D3DLIGHT8 got{};
  // The light was only recorded, so light 1 still does not exist on the device.
  EXPECT_EQ(d->GetLight(1, &got), D3DERR_INVALIDCALL);

  // Changed after recording, to show that Apply leaves states outside the block alone.
  d->SetRenderState(D3DRS_ALPHAREF, 9);
  ASSERT_EQ(d->ApplyStateBlock(token), D3D_OK);
  d->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 1u);
  d->GetRenderState(D3DRS_SRCBLEND, &v);
  EXPECT_EQ(v, DWORD(D3DBLEND_SRCALPHA));
  d->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, DWORD(D3DTOP_SELECTARG1));
  // Apply also creates the recorded light and enables it.
  ASSERT_EQ(d->GetLight(1, &got), D3D_OK);
  EXPECT_EQ(got.Diffuse.r, 0.5f);
  BOOL on = FALSE;
  d->GetLightEnable(1, &on);
  EXPECT_TRUE(on);
  // States the block did not record stay as they were.
  d->GetRenderState(D3DRS_ALPHAREF, &v);
  EXPECT_EQ(v, 9u);

  // Capture takes the current values of the recorded states only.
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // Capture refreshes the block's recorded states from the device, which puts SRCBLEND in the
  // block as ONE.
  ASSERT_EQ(d->CaptureStateBlock(token), D3D_OK);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  d->ApplyStateBlock(token);
  d->GetRenderState(D3DRS_SRCBLEND, &v);
  // Apply restores the captured ONE over the ZERO that was set after the capture.
  EXPECT_EQ(v, DWORD(D3DBLEND_ONE));

  EXPECT_EQ(d->DeleteStateBlock(token), D3D_OK);
  // A deleted token is refused from then on.
  EXPECT_EQ(d->ApplyStateBlock(token), D3DERR_INVALIDCALL);
}

TEST(D3D8StateBlock, CreatedBlockCapturesTheStatesOfItsType) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);     // pixel state
  d->SetRenderState(D3DRS_LIGHTING, FALSE);           // vertex state
  DWORD all = 0, pixel = 0;
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, &all), D3D_OK);
  // A PIXELSTATE block captures pixel states only. Applying it restores ZFUNC to GREATER and
  // leaves LIGHTING at its later TRUE, while the ALL block restores both.
  ASSERT_EQ(d->CreateStateBlock(D3DSBT_PIXELSTATE, &pixel), D3D_OK);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  DWORD v = 0;
  d->ApplyStateBlock(pixel);
  d->GetRenderState(D3DRS_ZFUNC, &v);
  EXPECT_EQ(v, DWORD(D3DCMP_GREATER));
  d->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, DWORD(TRUE));
  d->ApplyStateBlock(all);
  d->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, DWORD(FALSE));
  d->DeleteStateBlock(all);
  d->DeleteStateBlock(pixel);
}

TEST(D3D8RefCount, ResourcesHoldTheDeviceAndBindingsHoldResources) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  // Only TestDevice holds the device, so its count is 1.
  EXPECT_EQ(RefCount(d), 1u);
  IDirect3DTexture8* tex = nullptr;
  // Asking for 0 levels gives a full chain: 8, 4, 2, 1 makes four levels.
  ASSERT_EQ(d->CreateTexture(8, 8, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &tex), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 4u);
  // The texture holds its device, which lifts the device's count to 2.
  EXPECT_EQ(RefCount(d), 2u);
  EXPECT_EQ(RefCount(tex), 1u);
  d->SetTexture(0, tex);
  // The binding in stage 0 holds a reference of its own.
  EXPECT_EQ(RefCount(tex), 2u);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(1, &level), D3D_OK);
  // Getting a level surface raises the texture's count rather than a separate one: 1 owned + 1
  // binding + 1 level = 3.
  EXPECT_EQ(RefCount(tex), 3u);
  D3DSURFACE_DESC desc{};
  level->GetDesc(&desc);
  // Level 1 halves 8 to 4, and its format and pool come from the texture.
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  // Release on the level returns the texture's count after the drop, which is 2.
  EXPECT_EQ(level->Release(), 2u);
  // Unbinding drops the stage's reference, leaving the texture at 1.
  d->SetTexture(0, nullptr);
  IDirect3DSurface8* bb = nullptr;
  ASSERT_EQ(d->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  // The back buffer counts on the device too: TestDevice, the texture and the back buffer make 3.
  // Releasing the back buffer returns the device's new count, 2.
  EXPECT_EQ(RefCount(d), 3u);
  EXPECT_EQ(bb->Release(), 2u);
  IDirect3DDevice8* same = nullptr;
  tex->GetDevice(&same);
  EXPECT_EQ(same, d);
  // GetDevice added a reference; releasing it brings the device back to 2, held by TestDevice and
  // the texture.
  EXPECT_EQ(same->Release(), 2u);
  // This is the last texture reference, and freeing the texture also drops its hold on the device,
  // which returns to 1.
  EXPECT_EQ(tex->Release(), 0u);
  EXPECT_EQ(RefCount(d), 1u);
  IDirect3D8* d3d = nullptr;
  d->GetDirect3D(&d3d);
  EXPECT_EQ(d3d, t.d3d);
  // One of the two remaining references is TestDevice's.
  EXPECT_EQ(d3d->Release(), 2u);  // the device holds its Direct3D object
}

TEST(D3D8Buffers, LockChecksItsRange) {
  TestDevice t;
  IDirect3DIndexBuffer8* ib = nullptr;
  // A 12-byte buffer of 16-bit indices, which holds six indices.
  ASSERT_EQ(t.device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib), D3D_OK);
  BYTE* p = nullptr;
  // An offset of 0 with a size of 0 locks the whole buffer.
  EXPECT_EQ(ib->Lock(0, 0, &p, 0), D3D_OK);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(ib->Unlock(), D3D_OK);
  // 8 + 8 = 16 runs past the 12 bytes, so the lock is refused.
  EXPECT_EQ(ib->Lock(8, 8, &p, 0), D3DERR_INVALIDCALL);
  // An offset of 13 starts past the end, so it is refused even with size 0.
  EXPECT_EQ(ib->Lock(13, 0, &p, 0), D3DERR_INVALIDCALL);
  // The refused locks left nothing locked, so Unlock is refused too.
  EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);
  D3DINDEXBUFFER_DESC desc{};
  ib->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_INDEX16);
  EXPECT_EQ(desc.Size, 12u);
  EXPECT_EQ(desc.Type, D3DRTYPE_INDEXBUFFER);
  EXPECT_EQ(ib->Release(), 0u);
  // A format that is not an index format is refused for an index buffer.
  EXPECT_EQ(t.device->CreateIndexBuffer(12, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &ib), D3DERR_INVALIDCALL);
}

TEST(D3D8CallLog, RecordsCallsWithTheirArguments) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  d->SetRenderState(D3DRS_LIGHTING, FALSE);
  // Logging starts off, so the SetRenderState call above left no entry.
  EXPECT_TRUE(ZelvoD3D8GetLog(d).empty());
  ZelvoD3D8EnableLog(d, true);
  d->SetRenderState(D3DRS_LIGHTING, TRUE);
  d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  d->ShowCursor(FALSE);
  D3DMATRIX m = Identity();
  m._41 = 2.5f;
  d->SetTransform(D3DTS_WORLD, &m);
  const auto& log = ZelvoD3D8GetLog(d);
  // One entry per call since logging was enabled, kept in call order.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].method, "SetTransform");
  // Arguments are decimal numbers joined by commas: the transform type, then the 16 matrix floats
  // row by row. The 2.5 placed in _41 is therefore the 13th float.
  EXPECT_EQ(log[3].args, "256,1,0,0,0,0,1,0,0,0,0,1,0,2.5,0,0,1");
  EXPECT_EQ(log[0].method, "SetRenderState");
  // A render state entry holds the state's enum value and the value set, with TRUE written as 1.
  EXPECT_EQ(log[0].args, "137,1");
  // A stage state entry holds the stage, the state type and the value.
  EXPECT_EQ(log[1].args, "0,24,2");
  EXPECT_EQ(log[2].method, "ShowCursor");
  ZelvoD3D8ClearLog(d);
  EXPECT_TRUE(ZelvoD3D8GetLog(d).empty());
}

}  // namespace

namespace {

TEST(D3D8Draw, RefusesVerticesLargerThanTheStride) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  float v[9] = {};
  // XYZ plus NORMAL makes a 24-byte vertex, larger than the 12-byte stride, so the draw is
  // refused.
  d->SetVertexShader(D3DFVF_XYZ | D3DFVF_NORMAL);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12), D3DERR_INVALIDCALL);
  // With an FVF of 0 the draw is refused as well.
  d->SetVertexShader(0);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12), D3DERR_INVALIDCALL);
  // XYZ is 12 bytes and matches the stride. One triangle reads 3 x 12 = 36 bytes, exactly the size
  // of v.
  d->SetVertexShader(D3DFVF_XYZ);
  EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 12), D3D_OK);
  // A vertex buffer draw must stay inside the buffer.
  IDirect3DVertexBuffer8* vb = nullptr;
  // 36 bytes at a stride of 12 hold three vertices, numbered 0 to 2.
  ASSERT_EQ(d->CreateVertexBuffer(36, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb), D3D_OK);
  d->SetStreamSource(0, vb, 12);
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3D_OK);
  // Starting at vertex 1, the triangle needs vertices 1 to 3, and vertex 3 is one past the end.
  EXPECT_EQ(d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1), D3DERR_INVALIDCALL);
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(d->CreateIndexBuffer(6, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  BYTE* p = nullptr;
  ib->Lock(0, 0, &p, 0);
  const WORD idx[3] = {0, 1, 3};  // 3 is past the buffer's vertices
  std::memcpy(p, idx, 6);
  ib->Unlock();
  d->SetIndices(ib, 0);
  // The index 3 and the NumVertices of 4 both reach past the three vertices in the stream, so the
  // draw is refused.
  EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 1), D3DERR_INVALIDCALL);
  // Unbinding drops the device's references, so the releases below reach 0.
  d->SetStreamSource(0, nullptr, 0);
  d->SetIndices(nullptr, 0);
  EXPECT_EQ(vb->Release(), 0u);
  EXPECT_EQ(ib->Release(), 0u);
}

TEST(D3D8Capture, PresentWritesThePngNamedByTheEnvironment) {
  const std::string path = ::testing::TempDir() + "d3d8_capture_test.png";
  // Removes any file left by an earlier run, so the checks below pass only if this Present wrote
  // one.
  std::remove(path.c_str());
  // ZELVO_CAPTURE is set before the device is made and removed afterwards, so other tests do not
  // capture.
  setenv("ZELVO_CAPTURE", path.c_str(), 1);
  {
    // The device is created and destroyed inside this block, so its release checks run before the
    // file is read.
    TestDevice t(20, 10);
    t.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
    EXPECT_EQ(t.device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  unsetenv("ZELVO_CAPTURE");
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char head[24] = {};
  // The first 24 bytes cover the 8-byte signature, the IHDR chunk's 4-byte length and 4-byte type,
  // and the 4-byte width and height.
  ASSERT_EQ(std::fread(head, 1, 24, f), 24u);
  std::fclose(f);
  const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_EQ(std::memcmp(head, signature, 8), 0);
  EXPECT_EQ(std::memcmp(head + 12, "IHDR", 4), 0);
  // A width of 20 fits in the low byte, which is the last of the four bytes starting at offset 16.
  EXPECT_EQ(head[19], 20);  // width, big-endian
  EXPECT_EQ(head[23], 10);  // height
  std::remove(path.c_str());
}

// A capture that cannot be finished (here a file size limit stops the write
// part way, as a full disk or an interrupted run would) keeps the picture
// written before it, whole, and leaves no other file in the folder.
TEST(D3D8Capture, AnUnfinishedWriteKeepsTheEarlierPicture) {
  zelvo_test::TempFolder temp;
  const std::string path = temp / "frame.png";
  const std::vector<uint32_t> small(8 * 8, 0xFF102030u);
  // A first, successful write whose bytes become the reference for the later check.
  ASSERT_TRUE(ZelvoD3D8WritePng(path.c_str(), small.data(), 8, 8));
  const std::string before = temp.Read("frame.png");
  ASSERT_GT(before.size(), 8u);

  std::vector<uint32_t> noise(256 * 256);
  uint32_t seed = 12345;
  // A linear congruential sequence makes the pixels close to random. Compression then cannot bring
  // 256 x 256 x 4 = 262144 bytes under the 65536-byte limit, so the write stops part way.
  for (auto& p : noise) p = seed = seed * 1664525u + 1013904223u;
  bool written = true;
  // Stderr is captured so the message printed by the failed write can be checked.
  testing::internal::CaptureStderr();
  {
    // The limit is scoped, so it is lifted before the file is read back.
    zelvo_test::FileSizeLimit limit(65536);
    written = ZelvoD3D8WritePng(path.c_str(), noise.data(), 256, 256);
  }
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_FALSE(written);
  EXPECT_NE(err.find("cannot write " + path), std::string::npos) << err;
  // The file still holds the first picture, byte for byte.
  EXPECT_EQ(temp.Read("frame.png"), before);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
    names.push_back(entry.path().filename().string());
  // Only frame.png is left, which shows the partial output was removed.
  EXPECT_EQ(names, std::vector<std::string>{"frame.png"});
}

// A run killed during a write leaves its temporary file; the next process
// that captures into the folder removes it, but never one of a live writer.
TEST(D3D8Capture, LeftoversOfEndedWritersAreRemoved) {
  zelvo_test::TempFolder temp;
  // A child that exits at once gives a process id known to have ended once waitpid returns it.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  // Leftover names are built from the target name, a process id, a number and .capture.
  const std::string leftover = "frame.png." + std::to_string(ended) + ".0.capture";
  // getppid gives the test's parent, which is still running, so this name stands for a live
  // writer.
  const std::string running = "frame.png." + std::to_string(getppid()) + ".0.capture";
  temp.Write(leftover, "cut");
  temp.Write(running, "being written");
  const std::vector<uint32_t> pixels(4 * 4, 0xFF405060u);
  // This write removes the ended writer's file and keeps the live writer's.
  ASSERT_TRUE(ZelvoD3D8WritePng((temp / "frame.png").c_str(), pixels.data(), 4, 4));
  EXPECT_FALSE(std::filesystem::exists(temp / leftover));
  EXPECT_TRUE(std::filesystem::exists(temp / running));
}

}  // namespace

namespace {

// A call the layer cannot carry out yet says so once, on stderr and in the
// call log, and still fails as an invalid call.
TEST(D3D8Unimplemented, WarnsOncePerCall) {
  TestDevice t;
  IDirect3DDevice8* d = t.device;
  // Logging is on so the warnings can be counted in the log.
  ZelvoD3D8EnableLog(d, true);
  testing::internal::CaptureStderr();
  IDirect3DVolumeTexture8* volume = nullptr;
  // Three identical calls show that the warning comes once per method, not once per call.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(d->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume), D3DERR_INVALIDCALL);
  // The out pointer stays null when the call is refused.
  EXPECT_EQ(volume, nullptr);
  EXPECT_EQ(d->DrawTriPatch(1, nullptr, nullptr), D3DERR_INVALIDCALL);
  const std::string err = testing::internal::GetCapturedStderr();
  int warnings = 0;
  for (const auto& e : ZelvoD3D8GetLog(d))
    if (e.method == "Unimplemented") {
      ++warnings;
      EXPECT_TRUE(e.args == "CreateVolumeTexture" || e.args == "DrawTriPatch") << e.args;
    }
  // One log entry per unimplemented method: CreateVolumeTexture once despite three calls, plus
  // DrawTriPatch.
  EXPECT_EQ(warnings, 2);
  const std::string line = "d3d8: CreateVolumeTexture is not implemented by this layer\n";
  const size_t at = err.find(line);
  ASSERT_NE(at, std::string::npos) << err;
  // Searching past the first match finds no second copy of the line.
  EXPECT_EQ(err.find(line, at + 1), std::string::npos) << err;
  EXPECT_NE(err.find("d3d8: DrawTriPatch is not implemented"), std::string::npos) << err;
}

}  // namespace
