// The texture channel ("Texture Channel"): one texture from a PNG or BMP
// file, read through the file loader. SetTexture(stage) binds it to a stage
// of the engine's device, GetTexture gives the Direct3D texture and
// GetTextureDescription the description of one of its levels. The decoded
// pixels are kept, so a texture released before a device reset is made again
// on its next use. A file that does not read or decode is reported through
// the engine's error member and leaves the channel without a texture.
//
// Its record: the channel record, then "TXFN" (the file name and its NUL),
// then "TXFM" (uint32, the D3DFORMAT of the texture) and "TXCB" (uint32, 1:
// a cube texture), each optional when read; the last two are written only
// when they differ from the plain A8R8G8B8 texture, so older records read and
// write back unchanged. A name that is not absolute is taken relative to the
// folder of the group file the channel is loaded from.
//
// A cube texture is made from one image laid out as a horizontal cross four
// faces wide and three high: +Y above the second column; -X, +Z, +X, -Z in
// the middle row; -Y below the second column. Each face is copied as it
// stands, which is Direct3D's orientation of the face seen from inside.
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
  // NULL without an image or a device, and for a cube texture.
  virtual IDirect3DTexture8* GetTexture();
  // All zeros without a texture or for a level it does not have; a face's
  // description for a cube texture.
  virtual D3DSURFACE_DESC GetTextureDescription(int level);
  // Reads and decodes the file (a Windows path); false, with a message, when
  // it does not read or decode. The name is kept either way.
  virtual bool SetTextureFile(const char* file);
  virtual const char* GetTextureFile();

  // A new A8R8G8B8 texture of width x height (sampled to the nearest texel
  // from the image), for readers of texels whatever the texture's format.
  // The caller releases it; NULL without an image or a device, or for a size
  // outside 1..kMaxSide.
  virtual IDirect3DTexture8* CreateTumbNailTexture(int width, int height);
  // The size a thumbnail keeps every texel at: the image's size; 0 without one.
  virtual int GetDesiredWidth();
  virtual int GetDesiredHeight();
  // The texture's format: A8R8G8B8 (the default), X8R8G8B8, R5G6B5,
  // A1R5G5B5 or A4R4G4B4; false for any other, which changes nothing.
  virtual bool SetTextureFormat(D3DFORMAT format);
  virtual D3DFORMAT GetTextureFormat();
  // A cube texture from a cross image instead of a plain texture.
  virtual void SetCubeTexture(bool cube);
  virtual bool IsCubeTexture();
  // NULL without a cross image or a device, and for a plain texture.
  virtual IDirect3DCubeTexture8* GetCubeTexture();

 private:
  bool Load(const std::string& path);
  // The face side of a cross image; 0 (reported once per image) when the
  // image is not one.
  uint32_t CrossFace();

  std::string file_;              // as stored
  texture_image::Image image_;    // no pixels: no texture
  D3DFORMAT format_ = D3DFMT_A8R8G8B8;
  bool cube_ = false;
  bool crossReported_ = false;
  IDirect3DTexture8* texture_ = nullptr;  // owned; made on first use
  IDirect3DCubeTexture8* cubeTexture_ = nullptr;  // owned; made on first use
};
