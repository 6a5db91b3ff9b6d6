// IDirect3DDevice8: records each call's effect in the state core and forwards
// drawing to the OpenGL renderer.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "call_log.h"
#include "gl_renderer.h"
#include "state_core.h"
#include "vertex_shader.h"

namespace zelvo::d3d8 {

class Direct3D8;
class Surface;
enum class SurfaceKind;

class Device final : public IDirect3DDevice8 {
 public:
  // NULL with `*result` set when the device cannot be made.
  static Device* Create(Direct3D8* d3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags,
                        D3DPRESENT_PARAMETERS* pp, HRESULT* result);

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;

  HRESULT TestCooperativeLevel() override;
  UINT GetAvailableTextureMem() override;
  HRESULT ResourceManagerDiscardBytes(DWORD bytes) override;
  HRESULT GetDirect3D(IDirect3D8** d3d) override;
  HRESULT GetDeviceCaps(D3DCAPS8* caps) override;
  HRESULT GetDisplayMode(D3DDISPLAYMODE* mode) override;
  HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* p) override;
  HRESULT SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* bitmap) override;
  void SetCursorPosition(int x, int y, DWORD flags) override;
  BOOL ShowCursor(BOOL show) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pp, IDirect3DSwapChain8** chain) override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp) override;
  HRESULT Present(const RECT* src, const RECT* dst, HWND window, const RGNDATA* dirty) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8** surface) override;
  HRESULT GetRasterStatus(D3DRASTER_STATUS* status) override;
  void SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
  void GetGammaRamp(D3DGAMMARAMP* ramp) override;
  HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture8** texture) override;
  HRESULT CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture8**) override;
  HRESULT CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture8**) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer8** buffer) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer8** buffer) override;
  HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, BOOL lockable,
                             IDirect3DSurface8** surface) override;
  HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                    IDirect3DSurface8** surface) override;
  HRESULT CreateImageSurface(UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** surface) override;
  HRESULT CopyRects(IDirect3DSurface8* src, const RECT* rects, UINT count, IDirect3DSurface8* dst,
                    const POINT* points) override;
  HRESULT UpdateTexture(IDirect3DBaseTexture8* src, IDirect3DBaseTexture8* dst) override;
  HRESULT GetFrontBuffer(IDirect3DSurface8* dst) override;
  HRESULT SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override;
  HRESULT GetRenderTarget(IDirect3DSurface8** target) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface8** depth) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) override;
  HRESULT MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override;
  HRESULT SetViewport(const D3DVIEWPORT8* v) override;
  HRESULT GetViewport(D3DVIEWPORT8* v) override;
  HRESULT SetMaterial(const D3DMATERIAL8* m) override;
  HRESULT GetMaterial(D3DMATERIAL8* m) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT8* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT8* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;
  HRESULT SetClipPlane(DWORD index, const float* plane) override;
  HRESULT GetClipPlane(DWORD index, float* plane) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT BeginStateBlock() override;
  HRESULT EndStateBlock(DWORD* token) override;
  HRESULT ApplyStateBlock(DWORD token) override;
  HRESULT CaptureStateBlock(DWORD token) override;
  HRESULT DeleteStateBlock(DWORD token) override;
  HRESULT CreateStateBlock(D3DSTATEBLOCKTYPE type, DWORD* token) override;
  HRESULT SetClipStatus(const D3DCLIPSTATUS8* status) override;
  HRESULT GetClipStatus(D3DCLIPSTATUS8* status) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture8** texture) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT ValidateDevice(DWORD* passes) override;
  HRESULT GetInfo(DWORD id, void* info, DWORD size) override;
  HRESULT SetPaletteEntries(UINT number, const PALETTEENTRY* entries) override;
  HRESULT GetPaletteEntries(UINT number, PALETTEENTRY* entries) override;
  HRESULT SetCurrentTexturePalette(UINT number) override;
  HRESULT GetCurrentTexturePalette(UINT* number) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start, UINT count) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT startIndex,
                               UINT count) override;
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void* data, UINT stride) override;
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT count,
                                 const void* indices, D3DFORMAT indexFormat, const void* data,
                                 UINT stride) override;
  HRESULT ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) override;
  HRESULT CreateVertexShader(const DWORD* decl, const DWORD* function, DWORD* handle, DWORD usage) override;
  HRESULT SetVertexShader(DWORD handle) override;
  HRESULT GetVertexShader(DWORD* handle) override;
  HRESULT DeleteVertexShader(DWORD handle) override;
  HRESULT SetVertexShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT GetVertexShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT GetVertexShaderDeclaration(DWORD handle, void* data, DWORD* size) override;
  HRESULT GetVertexShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer, UINT stride) override;
  HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer8** buffer, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override;
  HRESULT GetIndices(IDirect3DIndexBuffer8** buffer, UINT* baseVertex) override;
  HRESULT CreatePixelShader(const DWORD* function, DWORD* handle) override;
  HRESULT SetPixelShader(DWORD handle) override;
  HRESULT GetPixelShader(DWORD* handle) override;
  HRESULT DeletePixelShader(DWORD handle) override;
  HRESULT SetPixelShaderConstant(DWORD reg, const void* data, DWORD count) override;
  HRESULT GetPixelShaderConstant(DWORD reg, void* data, DWORD count) override;
  HRESULT GetPixelShaderFunction(DWORD handle, void* data, DWORD* size) override;
  HRESULT DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override;
  HRESULT DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override;
  HRESULT DeletePatch(UINT handle) override;

  // For resources and the hooks.
  GlRenderer* renderer() { return renderer_.get(); }
  void CountDefaultResource(int delta) { defaultPoolCount_ += delta; }
  unsigned defaultPoolCount() const { return unsigned(defaultPoolCount_); }
  void ShaderDrawCounts(unsigned& hardware, unsigned& software) const {
    hardware = gpuShaderDraws_;
    software = cpuShaderDraws_;
  }
  CallLog& log() { return log_; }
  void Lose() { lost_ = true; }
  // A call the layer does not carry out yet: warns once per device and name on
  // stderr and in the call log, so that a channel author who gets a black
  // frame can tell it from a wrong call; answers D3DERR_INVALIDCALL.
  HRESULT Unimplemented(const char* name);
  bool ReadTarget(std::vector<uint32_t>& pixels, UINT& width, UINT& height);  // capture.cpp
  // Back-buffer read-backs so far: for a capture, a present hook, a window the
  // device cannot draw into, or GetFrontBuffer.
  unsigned backBufferReadBacks() const { return backBufferReadBacks_; }

 private:
  Device() = default;
  ~Device();
  HRESULT MakeSurfaces();
  HRESULT MakeSurface(SurfaceKind kind, UINT w, UINT h, D3DFORMAT format, IDirect3DSurface8** surface);
  void ReleaseSurfaces();
  void BindTarget();
  // The back buffer, opaque, top row first (capture.cpp).
  bool ReadBackBuffer(std::vector<uint32_t>& pixels);
  // present.cpp: the context of a device whose frames go to `window` (NULL:
  // one without a window); whether the presentation interval is one Direct3D
  // 8 takes; the frame shown in the window's own surface (false when the
  // device cannot draw there).
  static std::unique_ptr<GlContext> WindowContext(HWND window);
  static bool PresentationIntervalValid(const D3DPRESENT_PARAMETERS& pp);
  bool ShowInWindow(HWND window, const RECT& source, const RECT* dest);
  HRESULT Draw(DrawCall& call);
  HRESULT DrawThroughShader(const DrawCall& call, PixelShaderGl* ps);
  // The program of the fixed-function stages when they bump map; NULL when
  // they do not, or do what a program of them cannot.
  PixelShaderGl* FixedBumpShader();
  // Whether a draw's vertices are processed in software (on the
  // interpreter): by the device's creation, D3DRS_SOFTWAREVERTEXPROCESSING on
  // a mixed device, or a vertex buffer made for software processing.
  bool SoftwareVertexProcessing(unsigned streamMask) const;

  struct VertexShader {
    d3d8shader::VertexDeclaration declaration;
    std::vector<DWORD> declarationTokens, functionTokens;
    unsigned streamsRead = 0;  // bit n: the declaration reads stream n
    VertexShaderGl gl;  // its program is empty without a function
  };
  struct PixelShader {
    PixelShaderGl gl;
    std::vector<DWORD> tokens;
  };
  // A refused shader: the reason on stderr, D3DERR_INVALIDCALL to the caller.
  HRESULT Refuse(const char* call, const std::string& reason);

  std::atomic<ULONG> refs_{1};
  Direct3D8* d3d_ = nullptr;
  D3DDEVICE_CREATION_PARAMETERS creation_{};
  D3DPRESENT_PARAMETERS pp_{};
  std::unique_ptr<GlRenderer> renderer_;
  StateCore core_;
  std::unique_ptr<Surface> backBuffer_;
  std::unique_ptr<Surface> depthBuffer_;
  Surface* target_ = nullptr;  // counted when it is not one of the device's own
  Surface* depth_ = nullptr;
  int defaultPoolCount_ = 0;
  unsigned gpuShaderDraws_ = 0, cpuShaderDraws_ = 0;
  unsigned backBufferReadBacks_ = 0;
  CallLog log_;
  bool lost_ = false;
  bool inScene_ = false;
  BOOL cursorShown_ = FALSE;
  D3DGAMMARAMP gamma_{};
  D3DCLIPSTATUS8 clipStatus_{};
  std::set<std::string> warned_;  // Unimplemented names told already
  std::map<DWORD, std::unique_ptr<VertexShader>> vertexShaders_;
  std::map<DWORD, std::unique_ptr<PixelShader>> pixelShaders_;
  // The shaders a draw found last by their handles (draws in a row look up
  // the same ones); forgotten whenever a shader is created or deleted.
  DWORD foundVertexHandle_ = 0, foundPixelHandle_ = 0;
  VertexShader* foundVertex_ = nullptr;
  PixelShader* foundPixel_ = nullptr;
  VertexShader* FindVertexShader(DWORD handle) {
    if (!foundVertex_ || handle != foundVertexHandle_) {
      auto found = vertexShaders_.find(handle);
      if (found == vertexShaders_.end()) return nullptr;
      foundVertexHandle_ = handle;
      foundVertex_ = found->second.get();
    }
    return foundVertex_;
  }
  PixelShader* FindPixelShader(DWORD handle) {
    if (!foundPixel_ || handle != foundPixelHandle_) {
      auto found = pixelShaders_.find(handle);
      if (found == pixelShaders_.end()) return nullptr;
      foundPixelHandle_ = handle;
      foundPixel_ = found->second.get();
    }
    return foundPixel_;
  }
  // The fixed-function stages with bump mapping as programs, by the states
  // they were made from.
  std::map<std::vector<DWORD>, std::unique_ptr<PixelShaderGl>> fixedBump_;
  DWORD nextShader_ = 1;
  std::vector<d3d8shader::VertexOutput> shaded_;  // the vertices of the last shader draw
  DWORD sizedFvf_ = 0xFFFFFFFFu;  // the vertex format whose size fvfSize_ is
  UINT fvfSize_ = 0;
  std::vector<uint32_t> shadedIndices_;
};

}  // namespace zelvo::d3d8
