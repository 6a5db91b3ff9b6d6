// The device channel module, "4638CF81-2EBC-0A7E-85F6-F4859228288E.dll":
// creation, reset, states and caches of the Direct3D device.
#include <atomic>
#include <cstring>
#include <new>

#include "ChannelModule.h"
#include "ChannelInternal.h"
#include "DirectXVersionProbe.h"
#include "Nvk_ChannelGroup.h"
#include "Vrc_DX8_D3DDeviceUse.h"
#include "Vrc_DX8_DirectGraphicsChannel.h"
#include "windows.h"

namespace {

// Creates and keeps the Direct3D object and device. CreateD3D checks the DirectX version, picks a
// depth format and vertex processing, and creates a windowed device on adapter 0. ResetDevice,
// SetFullScreenDeviceMode and the window and size setters rebuild the device, and
// GetDirect3dDevice retries a lost one through CheckDeviceRestore. Before any reset or release,
// every channel linked to this one is told to drop its device objects. SetDeviceStates writes
// fixed defaults and then fills the render-state and stage-state caches from the device; the two
// setters use those caches to skip repeated writes. versionProbe, when set, replaces the real
// version probe.
std::atomic<uint32_t (*)()> versionProbe{nullptr};

// The injected probe, when set, wins. Otherwise a real DirectXVersionProbe is built on each call.
uint32_t ProbeVersion() {
  if (uint32_t (*probe)() = versionProbe.load()) return probe();
  DirectXVersionProbe probe;
  return probe.ProbeDirectXVersion();
}

constexpr DWORD kRestoreInterval = 1000;  // ms between two tries to rebuild a lost device
constexpr LONG kWindowedStyle = static_cast<LONG>(0x90CE0000u);
constexpr LONG kFullScreenStyle = static_cast<LONG>(0x90080000u);

DWORD FloatBits(float f) {
  DWORD bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// The device-use operations of a registered channel. The device-use module
// is loaded at run time, never linked.
void InvalidateObjectsOf(Nvk_Channel* child) {
  // Each linked child is treated as a device-use channel and told to release the objects it made
  // on the device.
  static_cast<Vrc_DX8_D3DDeviceUse*>(child)->InvalidateDeviceObjects();
}

void InvalidateDeviceOf(Nvk_Channel* child) {
  static_cast<Vrc_DX8_D3DDeviceUse*>(child)->InvalidateDirectGraphics();
}

}  // namespace

// Passing null makes ProbeVersion use the real probe again.
void Vrc_DX8_DirectGraphicsChannel::SetVersionProbe(uint32_t (*probe)()) { versionProbe = probe; }

// projectionInfo starts at 0.4, 4000, 2 and 1, the same values SetDeviceStates applies. When
// CreateD3D fails, device stays null and GetDirect3dDevice retries later.
Vrc_DX8_DirectGraphicsChannel::Vrc_DX8_DirectGraphicsChannel()
    : direct3d(nullptr),
      device(nullptr),
      currentZoomFactor(1.0f),
      windowMode(1),
      backBufferWidth(0),
      backBufferHeight(0),
      presentParameters{},
      windowHandle(nullptr),
      destinationX(0),
      destinationY(0),
      fullScreenMode{},
      deviceType(D3DDEVTYPE_HAL),
      deviceCaps{},
      lastRestoreTry(0),
      frustumPlanes{},
      projectionInfo{0.4f, 4000.0f, 2.0f, 1.0f},
      presentWindow(nullptr),
      useStencil(false),
      renderStateCache{},
      stageStateCache{} {
  SetChannelName("DX8 DirectGraphicsChannel");
  SetChildCreationCount(1);
  ChildCreation textures;  // any type, a list, no default child
  std::strcpy(textures.linkName, "Textures");
  SetChildCreateType(textures, 0);
  CreateD3D();
  // Taken after CreateD3D, from the engine window of that moment.
  presentWindow = engine != nullptr ? engine->GetWindowHandle() : nullptr;
  // The stencil flag stays as CreateD3D chose it with the depth format.
}

Vrc_DX8_DirectGraphicsChannel::~Vrc_DX8_DirectGraphicsChannel() {
  // Channels release their objects and forget the device before the last references are dropped. A
  // nonzero count after Release is reported as an error.
  InvalidateDirectGraphics();
  if (device != nullptr) {
    const ULONG left = device->Release();
    device = nullptr;
    if (left > 0 && engine != nullptr) engine->error("Error d3ddevice still has references!!! : ", static_cast<int>(left));
  }
  if (direct3d != nullptr) {
    const ULONG left = direct3d->Release();
    direct3d = nullptr;
    if (left > 0 && engine != nullptr) engine->error("Error D3D_ still has references!!! : ", static_cast<int>(left));
  }
}

bool Vrc_DX8_DirectGraphicsChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  // With no group the base loader runs as usual. The reason for the empty group is in the comment
  // below.
  if (group == nullptr) return Nvk_Channel::LoadChannel(loader, group);
  // The record's links are read against an empty group of its own, so none
  // is made: a stored record names channels of its group, which are no
  // device-use channels and are deleted without being unlinked.
  Nvk_ChannelGroup unlinked(engine);
  return Nvk_Channel::LoadChannel(loader, &unlinked);
}

// ---- creation ----------------------------------------------------------------

bool Vrc_DX8_DirectGraphicsChannel::ReportVersion(uint32_t code) {
  static constexpr const char* kPlease = "\n please install DirectX 8.1 for this application to work correctly";
  struct Old {
    uint32_t code;
    const char* text;
  };
  static constexpr Old kOld[] = {{0x100, "DirectX 1 installed"}, {0x200, "DirectX 2 installed"},
                                 {0x300, "DirectX 3 installed"}, {0x500, "DirectX 5 installed"},
                                 {0x600, "DirectX 6 installed"}, {0x601, "DirectX 6.1 installed"},
                                 {0x700, "DirectX 7 installed"}, {0x800, "DirectX 8 installed"}};
  if (engine == nullptr) return code >= 0x800;
  if (code == 0) {
    engine->error("No DirectX installed or error getting direct x version");
    return false;
  }
  for (const Old& old : kOld) {
    if (old.code != code) continue;
    // The longest listed text plus the advice comes to under 100 characters, so 160 leaves room.
    char text[160];
    std::strcpy(text, old.text);
    std::strcat(text, kPlease);
    engine->error(text);
    return code == 0x800;
  }
  if (code == 0x801)
    engine->info("DirectX 8.1 or better installed");
  else
    engine->info("Unknown version of DirectX installed.");
  return true;
}

// D24S8 when the adapter offers it with the display format, else D16.
bool Vrc_DX8_DirectGraphicsChannel::ChooseDepthFormat(UINT adapter, D3DFORMAT displayFormat, D3DFORMAT* depth) {
  *depth = D3DFMT_D16;
  // D24S8 has to be usable as a depth-stencil surface and also match the display format as the
  // render target. The result is what callers store as useStencil.
  if (SUCCEEDED(direct3d->CheckDeviceFormat(adapter, deviceType, displayFormat, D3DUSAGE_DEPTHSTENCIL,
                                            D3DRTYPE_SURFACE, D3DFMT_D24S8)) &&
      SUCCEEDED(direct3d->CheckDepthStencilMatch(adapter, deviceType, displayFormat, displayFormat, D3DFMT_D24S8))) {
    *depth = D3DFMT_D24S8;
    return true;
  }
  return false;
}

// Hardware T&L with a blend matrix index above 3 gives hardware processing, and T&L with less
// gives mixed. No T&L, or a caps query that fails, gives software.
DWORD Vrc_DX8_DirectGraphicsChannel::VertexProcessingFlags(UINT adapter) {
  D3DCAPS8 caps{};
  if (FAILED(direct3d->GetDeviceCaps(adapter, deviceType, &caps))) return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  if (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT)
    return caps.MaxVertexBlendMatrixIndex > 3 ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_MIXED_VERTEXPROCESSING;
  return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
}

void Vrc_DX8_DirectGraphicsChannel::FillPresentParameters(D3DFORMAT format, D3DFORMAT depth) {
  // Zeroing first leaves refresh rate and multisampling at 0 unless a caller sets them afterwards.
  // In windowed mode, a back buffer size of 0 makes Direct3D take the window's client size.
  presentParameters = {};
  presentParameters.BackBufferWidth = static_cast<UINT>(backBufferWidth);
  presentParameters.BackBufferHeight = static_cast<UINT>(backBufferHeight);
  presentParameters.BackBufferFormat = format;
  presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  presentParameters.hDeviceWindow = windowHandle;
  presentParameters.Windowed = windowMode;
  presentParameters.EnableAutoDepthStencil = TRUE;
  presentParameters.AutoDepthStencilFormat = depth;
}

void Vrc_DX8_DirectGraphicsChannel::ReleaseDevice() {
  // The device is released before the Direct3D object that created it.
  if (device != nullptr) device->Release();
  device = nullptr;
}

void Vrc_DX8_DirectGraphicsChannel::ReleaseDirect3D() {
  ReleaseDevice();
  if (direct3d != nullptr) direct3d->Release();
  direct3d = nullptr;
}

bool Vrc_DX8_DirectGraphicsChannel::CreateD3D() {
  // A second call replaces the device and the Direct3D object instead of
  // leaking them; the device-use channels let go of theirs first.
  if (device != nullptr) InvalidateDeviceObjects();
  ReleaseDirect3D();

  windowHandle = engine != nullptr ? engine->GetWindowHandle() : nullptr;
  // An unsupported version returns with both the device and the Direct3D object null.
  if (!ReportVersion(ProbeVersion())) return false;
  direct3d = Direct3DCreate8(D3D_SDK_VERSION);
  if (direct3d == nullptr) {
    if (engine != nullptr) engine->error("NVK_INIT_ERROR_DDRAWINITERROR!");
    return false;
  }
  D3DDISPLAYMODE mode{};
  // The back buffer uses adapter 0's current display format.
  direct3d->GetAdapterDisplayMode(0, &mode);
  D3DFORMAT depth;
  useStencil = ChooseDepthFormat(0, mode.Format, &depth);
  FillPresentParameters(mode.Format, depth);
  const DWORD flags = VertexProcessingFlags(0);
  const HRESULT result = direct3d->CreateDevice(0, deviceType, windowHandle, flags, &presentParameters, &device);
  // A new device gets the default states and fresh caches before it is used.
  if (SUCCEEDED(result)) return SetDeviceStates();
  device = nullptr;
  if (engine == nullptr) return false;
  if (result == D3DERR_INVALIDCALL)
    engine->error("D3DERR_INVALIDCALL ");
  else if (result == D3DERR_NOTAVAILABLE)
    engine->error("D3DERR_NOTAVAILABLE");
  else if (result == D3DERR_OUTOFVIDEOMEMORY)
    engine->error("No video memory");
  engine->error("NVK_INIT_ERROR_DDRAWINITERROR");
  engine->error("hr : ", static_cast<int>(result));
  engine->error("Tried to create a 3d device and failed");
  engine->error("Resolution width that was tried : ", static_cast<int>(presentParameters.BackBufferWidth));
  engine->error("Resolution height that was tried : ", static_cast<int>(presentParameters.BackBufferHeight));
  return false;
}

IDirect3D8* Vrc_DX8_DirectGraphicsChannel::GetDirect3d() { return direct3d; }

// Tries a restore only when the device is missing. Callers still have to handle null.
IDirect3DDevice8* Vrc_DX8_DirectGraphicsChannel::GetDirect3dDevice() {
  if (device == nullptr) CheckDeviceRestore();
  return device;
}

// ---- reset ---------------------------------------------------------------------

bool Vrc_DX8_DirectGraphicsChannel::ResetWithParameters() {
  // Reuses presentParameters exactly as last filled, with no new depth choice.
  if (device != nullptr && SUCCEEDED(device->Reset(&presentParameters))) return SetDeviceStates();
  return false;
}

// Builds the device from scratch when it is missing. Otherwise a windowed reset uses the display
// format, and a full-screen reset uses the stored mode's format and refresh rate on the adapter
// the device was created on.
bool Vrc_DX8_DirectGraphicsChannel::ResetDevice() {
  if (device == nullptr || direct3d == nullptr) {
    CreateD3D();
    if (device == nullptr || direct3d == nullptr) return false;
  }
  D3DDISPLAYMODE mode{};
  direct3d->GetAdapterDisplayMode(0, &mode);
  D3DFORMAT depth = D3DFMT_D16;
  D3DFORMAT format = mode.Format;
  if (windowMode != 0) {
    useStencil = ChooseDepthFormat(0, mode.Format, &depth);
  } else {
    D3DDEVICE_CREATION_PARAMETERS creation{};
    device->GetCreationParameters(&creation);
    format = fullScreenMode.Format;
    useStencil = ChooseDepthFormat(creation.AdapterOrdinal, format, &depth);
  }
  FillPresentParameters(format, depth);
  if (windowMode == 0) presentParameters.FullScreen_RefreshRateInHz = fullScreenMode.RefreshRate;

  // Channels drop their device objects first, since Direct3D refuses to reset a device while
  // default-pool resources remain.
  InvalidateDeviceObjects();
  if (SUCCEEDED(device->Reset(&presentParameters))) return SetDeviceStates();

  // The device cannot be reset: a new Direct3D object and device.
  ReleaseDirect3D();
  CreateD3D();
  if (ResetWithParameters()) return true;
  if (engine != nullptr) engine->error("Failed to reset device");
  ReleaseDirect3D();
  return false;
}

// Retries only while the device is missing and the engine window is the active one, and at most
// once per kRestoreInterval. Unsigned subtraction keeps the interval right when the tick count
// wraps. The time is taken after ResetDevice, so a slow reset doesn't shorten the wait.
void Vrc_DX8_DirectGraphicsChannel::CheckDeviceRestore() {
  if (device != nullptr) return;
  if (engine == nullptr || engine->GetWindowHandle() != GetActiveWindow()) return;
  if (GetTickCount() - lastRestoreTry > kRestoreInterval) {
    ResetDevice();
    lastRestoreTry = GetTickCount();
  }
}

void Vrc_DX8_DirectGraphicsChannel::SetBackBufferSize(int width, int height) {
  // The back buffer only grows. After 800x600, asking for 640x480 does nothing, while 1024x480
  // gives 1024x600 and a reset.
  if (backBufferWidth >= width && backBufferHeight >= height) return;
  if (backBufferWidth < width) backBufferWidth = width;
  if (backBufferHeight < height) backBufferHeight = height;
  ResetDevice();
}

int Vrc_DX8_DirectGraphicsChannel::GetBackBufferWidth() { return backBufferWidth; }
int Vrc_DX8_DirectGraphicsChannel::GetBackBufferHeight() { return backBufferHeight; }

void Vrc_DX8_DirectGraphicsChannel::SetWindowMode(bool windowed) {
  windowMode = windowed ? 1 : 0;
  ResetDevice();
}

bool Vrc_DX8_DirectGraphicsChannel::GetWindowMode() { return windowMode == 1; }
bool Vrc_DX8_DirectGraphicsChannel::GetUseStencilBuffer() { return useStencil; }

void Vrc_DX8_DirectGraphicsChannel::SetWindowHandle(HWND window) {
  windowHandle = window;
  ResetDevice();
}

// The registered channels are taken as linked (ChannelInternal), not through
// GetChild: a device-use channel that a group file made a public call or a
// parameter placeholder would resolve to another channel, or to none, and
// never hear of a reset or of the device's going.
void Vrc_DX8_DirectGraphicsChannel::InvalidateDeviceObjects() {
  // Every slot is visited, and empty ones are skipped.
  for (int slot = 0; slot < GetChildCount(); ++slot)
    if (Nvk_Channel* child = channelInternal.GetInternalChild(this, slot)) InvalidateObjectsOf(child);
}

// The device is going away: each registered channel releases its objects
// and forgets the device.
void Vrc_DX8_DirectGraphicsChannel::InvalidateDirectGraphics() {
  for (int slot = 0; slot < GetChildCount(); ++slot)
    if (Nvk_Channel* child = channelInternal.GetInternalChild(this, slot)) {
      // Objects are released before the channel forgets the device they came from.
      InvalidateObjectsOf(child);
      InvalidateDeviceOf(child);
    }
}

// Makes a new device instead of resetting the old one, and switches the window style. A windowed
// request ignores the mode's size and format: it uses adapter 0's display format and a 0 back
// buffer, meaning the window size. If creation fails, one more try is made at 640x400 and both
// messages are shown. SetDeviceStates then returns false when no device was made.
void Vrc_DX8_DirectGraphicsChannel::SetFullScreenDeviceMode(D3DDISPLAYMODE mode, int adapter,
                                                           bool allowHardwareVertexProcessing, bool fullScreen) {
  if (direct3d == nullptr) {
    CreateD3D();
    if (direct3d == nullptr) return;
  }
  // The device-use channels let go of their objects while the old device
  // still exists, as on every other path.
  InvalidateDeviceObjects();
  ReleaseDevice();
  windowMode = fullScreen ? 0 : 1;
  HWND window = engine != nullptr ? engine->GetWindowHandle() : nullptr;
  SetWindowLongA(window, GWL_STYLE, fullScreen ? kFullScreenStyle : kWindowedStyle);
  fullScreenMode = mode;
  backBufferWidth = static_cast<int32_t>(mode.Width);
  backBufferHeight = static_cast<int32_t>(mode.Height);

  DWORD flags = VertexProcessingFlags(0);
  if (!allowHardwareVertexProcessing) flags = D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  const UINT onAdapter = static_cast<UINT>(adapter);
  D3DDISPLAYMODE display{};
  // Only the windowed path uses adapter 0's display format.
  direct3d->GetAdapterDisplayMode(0, &display);
  D3DFORMAT depth = D3DFMT_D16;
  D3DFORMAT format = mode.Format;
  if (fullScreen) {
    useStencil = ChooseDepthFormat(onAdapter, mode.Format, &depth);
  } else {
    useStencil = ChooseDepthFormat(0, display.Format, &depth);
    format = display.Format;
    backBufferWidth = backBufferHeight = 0;
  }
  FillPresentParameters(format, depth);
  if (fullScreen) presentParameters.FullScreen_RefreshRateInHz = mode.RefreshRate;

  if (FAILED(direct3d->CreateDevice(onAdapter, deviceType, window, flags, &presentParameters, &device))) {
    device = nullptr;
    if (engine != nullptr)
      engine->messageBox("Vrc_DX8_DirectGraphicsChannel::SetFullScreenDeviceMode: Failed to create new device");
    backBufferWidth = 640;
    backBufferHeight = 400;
    presentParameters.BackBufferWidth = 640;
    presentParameters.BackBufferHeight = 400;
    if (FAILED(direct3d->CreateDevice(onAdapter, deviceType, window, flags, &presentParameters, &device)))
      device = nullptr;
    if (engine != nullptr)
      engine->messageBox("Vrc_DX8_DirectGraphicsChannel::SetFullScreenDeviceMode: Out of video memory");
  }
  SetDeviceStates();
}

// ---- states --------------------------------------------------------------------

bool Vrc_DX8_DirectGraphicsChannel::SetDeviceStates() {
  // After a failed creation there is no device, so nothing is set and false tells callers.
  if (device == nullptr) return false;
  // Also resets the projection settings that the camera's matrix path leaves alone.
  SetProjectionMatrix(0.4f, 4000.0f, 2.0f, 1.0f);

  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
  device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
  device->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  device->SetTexture(0, nullptr);
  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHAREF, 8);
  device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);

  // The filters cover every cached stage; the colour, alpha and bump settings below cover only the
  // first three.
  for (DWORD stage = 0; stage < kStageCount; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_LINEAR);
  }
  for (DWORD stage = 0; stage < 3; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    device->SetTextureStageState(stage, D3DTSS_COLORARG1, stage == 0 ? D3DTA_DIFFUSE : D3DTA_CURRENT);
    device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
  }
  for (DWORD stage = 0; stage < 3; ++stage) device->SetTexture(stage, nullptr);
  for (DWORD stage = 0; stage < 3; ++stage) {
    device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT00, FloatBits(1.0f));
    device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT01, FloatBits(0.0f));
    device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT10, FloatBits(0.0f));
    device->SetTextureStageState(stage, D3DTSS_BUMPENVMAT11, FloatBits(1.0f));
    device->SetTextureStageState(stage, D3DTSS_BUMPENVLSCALE, FloatBits(0.5f));
    device->SetTextureStageState(stage, D3DTSS_BUMPENVLOFFSET, FloatBits(0.0f));
  }

  // Windowed shows the arrow cursor; full screen hides it on the device as well.
  if (windowMode != 0) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  } else {
    SetCursor(nullptr);
    device->ShowCursor(FALSE);
  }
  // Stored for GetDeviceCaps, so callers don't query the device again.
  device->GetDeviceCaps(&deviceCaps);

  // The caches are read back from the device after the defaults, so they mirror the device. Render
  // states below 7 are neither cached nor accepted by SetRenderState.
  for (DWORD state = 7; state < kRenderStateCount; ++state) {
    DWORD value = 0;
    device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
    renderStateCache[state] = value;
  }
  // Stage types 1..28 are read, matching the bound SetTextureStageState accepts.
  for (DWORD stage = 0; stage < kStageCount; ++stage)
    for (DWORD type = 1; type <= 28; ++type) {
      DWORD value = 0;
      device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
      stageStateCache[stage][type] = value;
    }
  return true;
}

void Vrc_DX8_DirectGraphicsChannel::SetRenderState(uint32_t state, uint32_t value) {
  // Ignored with no device or a state outside the cached range.
  if (device == nullptr || state < 7 || state >= kRenderStateCount) return;
  // A value equal to the cached one is never sent. A write made straight to the device, bypassing
  // this cache, is only overwritten once the value here changes.
  if (renderStateCache[state] == value) return;
  renderStateCache[state] = value;
  device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
}

void Vrc_DX8_DirectGraphicsChannel::SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE type,
                                                        uint32_t value) {
  const uint32_t index = static_cast<uint32_t>(type);
  // Ignored with no device, a stage past kStageCount or a type above 28.
  if (device == nullptr || stage >= kStageCount || index > 28) return;
  if (stageStateCache[stage][index] == value) return;
  stageStateCache[stage][index] = value;
  device->SetTextureStageState(stage, type, value);
}

// Only takes effect the next time a device is created.
void Vrc_DX8_DirectGraphicsChannel::SetDeviceType(D3DDEVTYPE type) { deviceType = type; }
D3DDEVTYPE Vrc_DX8_DirectGraphicsChannel::GetDeviceType() { return deviceType; }
D3DCAPS8 Vrc_DX8_DirectGraphicsChannel::GetDeviceCaps() { return deviceCaps; }

ZELVO_CHANNEL_MODULE_FLAGS(Vrc_DX8_DirectGraphicsChannel, "DX8 DirectGraphicsChannel",
                           kDirectGraphicsType, kDirectGraphicsType, 1)
