// The texture channel ("Texture Channel"): one texture from a PNG or BMP
// file, read through the file loader. SetTexture(stage) binds it to a stage
// of the engine's device, GetTexture gives the Direct3D texture and
// GetTextureDescription the description of one of its levels. The decoded
// pixels are kept, so a texture released before a device reset is made again
// on its next use. A file that does not read or decode is reported through
// the engine's error member and leaves the channel without a texture.
//
// Its record: the channel record, then "TXFN" (the file name and its NUL),
// optional when read. A name that is not absolute is taken relative to the
// folder of the group file the channel is loaded from.
#pragma once

#include <string>

#include "ImageDecode.h"
#include "Vrc_DX8_D3DDeviceUse.h"
#include "Vrc_Export.h"

// {EC151005-89A7-58AD-F3C8-2DC8A5A03EB9}
inline constexpr GUID kTextureChannelType = {0xEC151005, 0x89A7, 0x58AD,
                                             {0xF3, 0xC8, 0x2D, 0xC8, 0xA5, 0xA0, 0x3E, 0xB9}};

class VRC_API Vrc_DX8_Texture : public Vrc_DX8_D3DDeviceUse {
 public:
  Vrc_DX8_Texture();
  ~Vrc_DX8_Texture() override;
  Vrc_DX8_Texture(const Vrc_DX8_Texture&) = delete;
  Vrc_DX8_Texture& operator=(const Vrc_DX8_Texture&) = delete;

  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  // Releases the Direct3D texture; the kept pixels make it again.
  void InvalidateDeviceObjects() override;

  // Binds the texture (none without an image) to the stage.
  virtual void SetTexture(int stage);
  // NULL without an image or a device.
  virtual IDirect3DTexture8* GetTexture();
  // All zeros without a texture or for a level it does not have.
  virtual D3DSURFACE_DESC GetTextureDescription(int level);
  // Reads and decodes the file (a Windows path); false, with a message, when
  // it does not read or decode. The name is kept either way.
  virtual bool SetTextureFile(const char* file);
  virtual const char* GetTextureFile();

 private:
  bool Load(const std::string& path);

  std::string file_;              // as stored
  texture_image::Image image_;    // no pixels: no texture
  IDirect3DTexture8* texture_ = nullptr;  // owned; made on first use
};
