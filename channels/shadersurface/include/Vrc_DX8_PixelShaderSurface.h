// The shader surface ("DX8 ShaderSurface"): a surface that draws its mesh data
// through one of fourteen shader effects instead of the fixed-function path.
// It owns one effect object at a time, chosen by an effect index that its
// record stores. Each draw it prepares the texture stages from its own
// settings and its textures, applies its material, lets the effect draw and
// puts the stages back into a neutral state.
//
// Links: 0 "ObjectData" (mesh data), 1 "DX8 Material", the list "Textures"
// and 3 "Shader Info" (made with the channel). Its record: the surface's, then
// "PISE" (int32 effect index), optional when read; a larger chunk is skipped.
// The order of the virtual operations is part of the module interface.
#pragma once

#include <cstdint>

#include "PixelShaderInfoType.h"
#include "Vrc_DX8_SurfaceChannel.h"
#include "Vrc_Export.h"

class ShaderEffect;

// {ED19FFE8-ED18-D8B2-D5C3-4B0CB8274121}
inline constexpr GUID kShaderSurfaceType = {0xED19FFE8, 0xED18, 0xD8B2,
                                            {0xD5, 0xC3, 0x4B, 0x0C, 0xB8, 0x27, 0x41, 0x21}};

enum : int {
  kShaderSurfaceMaterialLink = 1,
  kShaderSurfaceTexturesLink = 2,  // creation index of the texture list
  kShaderSurfaceInfoLink = 3,
};

class VRC_API Vrc_DX8_PixelShaderSurface : public Vrc_DX8_SurfaceChannel {
 public:
  static constexpr int kEffectCount = 14;
  static constexpr int kMaxTextures = 7;

  Vrc_DX8_PixelShaderSurface();
  // Release, then the surface base.
  ~Vrc_DX8_PixelShaderSurface() override;
  // The channel owns its effect object.
  Vrc_DX8_PixelShaderSurface(const Vrc_DX8_PixelShaderSurface&) = delete;
  Vrc_DX8_PixelShaderSurface& operator=(const Vrc_DX8_PixelShaderSurface&) = delete;

  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  // The effect's device objects go; the capabilities are tested again on
  // the next draw.
  void InvalidateDeviceObjects() override;
  // The device channel goes: the effect no longer reaches it either.
  void InvalidateDirectGraphics() override;
  void DoDrawSurface() override;

  // Deletes the effect object; the index becomes -1.
  virtual void Release();
  virtual void DoShaderEffect();
  virtual bool GetVertexShaderSupport();
  // Another index than the current one: a new effect object for 0..13, none
  // for any other index (which is kept and stored all the same).
  virtual void SetShaderEffect(int index);
  virtual int GetShaderEffect();
  virtual void SetDebugMode(bool on);
  virtual bool GetDebugMode();
  // The effect's GetErrorText; NULL without an effect.
  virtual char* GetShaderErrorCode();
  // The effect's help text; NULL without an effect.
  virtual const char* GetShaderDesctiption();

  // The effect object, or NULL (tests and tools).
  ShaderEffect* Effect() { return effectObject; }

 protected:
  int32_t effectIndex;
  bool vsSupported;
  ShaderEffect* effectObject;
  bool capsTested;

 private:
  void TestCapabilities();
};

// The effect object for an index of the table, without engine, device or
// surface set; NULL for an index outside 0..13 or when it cannot be made.
ShaderEffect* CreateShaderEffect(int index);
