// The surface base ("DX8 Surface"): a drawable surface of a 3D object, with
// its blending, depth, per-stage texture settings, world matrix and alpha
// reject. Link 0 is its mesh data. DrawSurface is the opaque pass,
// DrawTransparentSurface the transparent one; both lead to DoDrawSurface,
// which derived surfaces override. The virtual operations' order and the
// members' order are part of the module interface (derived surfaces read the
// visible flag, the per-stage arrays and the z bias directly).
//
// Its record: the channel record, then "SFFL" (4 bytes: transparent, visible,
// check depth, write depth), "SFBL" (2 x uint32: source and destination
// blend), "SFST" (9 x 8 uint32: the per-stage arrays in member order), "SFZB"
// (int32 z bias), "SFWM" (16 floats: the world matrix, row by row), "SFAR"
// (5 bytes: alpha-reject flag, uint32 reject value). Every chunk is optional
// when read; one of another size is skipped and its values stay.
#pragma once

#include <array>
#include <cstdint>

#include "Vrc_DX8_D3DDeviceUse.h"
#include "Vrc_Export.h"
#include "d3dx8math.h"

// {80C69CBB-DD62-75F4-DA19-B760DB7F8C61}
inline constexpr GUID kSurfaceType = {0x80C69CBB, 0xDD62, 0x75F4, {0xDA, 0x19, 0xB7, 0x60, 0xDB, 0x7F, 0x8C, 0x61}};

class VRC_API Vrc_DX8_SurfaceChannel : public Vrc_DX8_D3DDeviceUse {
 public:
  static constexpr int kStages = 8;

  Vrc_DX8_SurfaceChannel();
  ~Vrc_DX8_SurfaceChannel() override;

  // The channel record, then the surface's chunks; a derived surface calls
  // these first and stops when they fail.
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;

  // Opaque pass: DoDrawSurface unless the surface is transparent.
  virtual void DrawSurface();
  // The drawing; nothing in the base.
  virtual void DoDrawSurface();
  // Transparent pass (only a transparent surface): blending on with the
  // surface's blend factors, alpha reject when set, DoDrawSurface, then the
  // blending and alpha-test states as they were.
  virtual void DrawTransparentSurface();

  // Per-stage accessors take a stage 0..7; another stage reads 0 and sets nothing.
  virtual void SetAlphaRejectValue(uint32_t value);
  virtual uint32_t GetAlphaRejectValue();
  virtual void SetAlphaRejectTest(bool on);
  virtual bool GetAlphaRejectTest();
  virtual void SetTransparentSurface(bool on);
  virtual bool GetTransparentSurface();
  virtual void SetVisible(bool on);
  virtual bool GetVisible();
  virtual void SetSourceBlend(uint32_t blend);
  virtual uint32_t GetSourceBlend();
  virtual void SetDestBlend(uint32_t blend);
  virtual uint32_t GetDestBlend();
  virtual uint32_t GetColorOp(int stage);
  virtual void SetColorOp(uint32_t value, int stage);
  virtual uint32_t GetAplhaOp(int stage);
  virtual void SetAplhaOp(uint32_t value, int stage);
  virtual uint32_t GetCoordIndex(int stage);
  virtual void SetCoordIndex(uint32_t value, int stage);
  virtual uint32_t GetTextureWrap(int stage);
  virtual void SetTextureWrap(uint32_t value, int stage);
  virtual void SetWriteDepthBuffer(bool on);
  virtual bool GetWriteDepthBuffer();
  virtual void SetCheckDepthBuffer(bool on);
  virtual bool GetCheckDepthBuffer();
  virtual void SetTillingMode(uint32_t value, int stage);
  virtual uint32_t GetTillingMode(int stage);
  virtual uint32_t GetColorArg1(int stage);
  virtual void SetColorArg1(uint32_t value, int stage);
  virtual uint32_t GetColorArg2(int stage);
  virtual void SetColorArg2(uint32_t value, int stage);
  virtual uint32_t GetAlphaArg1(int stage);
  virtual void SetAlphaArg1(uint32_t value, int stage);
  virtual uint32_t GetAlphaArg2(int stage);
  virtual void SetAlphaArg2(uint32_t value, int stage);
  virtual int32_t GetZBias();
  virtual void SetZBias(int32_t bias);
  // The link-0 child (the mesh data), or NULL.
  virtual Nvk_Channel* GetObjectData();
  virtual void SetWorldMatrix(D3DXMATRIX matrix);
  virtual D3DXMATRIX GetWorldMatrix();

 protected:
  bool transparent_;
  bool visible_;
  bool checkDepth_;
  bool writeDepth_;
  uint32_t sourceBlend_;
  uint32_t destBlend_;
  uint32_t alphaOp_[kStages];
  uint32_t colorArg1_[kStages];
  uint32_t colorArg2_[kStages];
  uint32_t alphaArg1_[kStages];
  uint32_t alphaArg2_[kStages];
  uint32_t colorOp_[kStages];
  uint32_t coordIndex_[kStages];
  uint32_t textureWrap_[kStages];
  uint32_t tilingMode_[kStages];
  int32_t zBias_;
  D3DXMATRIX worldMatrix_;
  bool alphaReject_;
  uint32_t alphaRejectValue_;

 private:
  // The nine per-stage arrays in member order (the order of "SFST").
  std::array<uint32_t*, 9> StageArrays();
};
