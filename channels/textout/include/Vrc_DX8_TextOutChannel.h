// The text output channel ("DX8 Textout"): draws a line of 2D text from its
// "Pos", "Text" and "Color" links with a font atlas built from its font name
// and size. Other channels may call its draw operations directly. Its record:
// the channel record, then "FNTN" (the font name with its NUL) and "FNTS"
// (the size in points, int32). The virtual operations' order is part of the
// module interface.
#pragma once

#include <cstdint>

#include "Nvk_String.h"
#include "Vrc_DX8_D3DDeviceUse.h"
#include "Vrc_Export.h"

class FontTexture;

// {2CCC6C4B-CBB0-2B08-886F-E022FACDA322}
inline constexpr GUID kTextOutChannelType = {0x2CCC6C4B, 0xCBB0, 0x2B08,
                                             {0x88, 0x6F, 0xE0, 0x22, 0xFA, 0xCD, 0xA3, 0x22}};

// Links.
enum : int { kTextOutPosLink = 0, kTextOutTextLink = 1, kTextOutColorLink = 2 };

class VRC_API Vrc_DX8_TextOutChannel : public Vrc_DX8_D3DDeviceUse {
 public:
  Vrc_DX8_TextOutChannel();
  ~Vrc_DX8_TextOutChannel() override;

  // Once per frame: the text of "Text" at the position of "Pos" in the colour of "Color".
  void CallChannel() override;
  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;
  void DoDependencyInit(Nvk_List* list) override;
  // Drops the font; the next draw builds a new one.
  void InvalidateDeviceObjects() override;

  // Builds the font when it is not ready for the current device, name and size.
  virtual void CheckDeviceState();
  // Opaque black text.
  virtual void DrawTextA(float x, float y, const char* text);
  virtual void DrawTextA(float x, float y, DWORD color, const char* text, DWORD flags);
  // Text whose line is the viewport height / scale pixels high, filtered.
  virtual void DrawScaledText(float x, float y, DWORD color, const char* text, float scale);
  // Opaque black text between StartFontDraw and EndFontDraw.
  virtual void DrawQuickText(float x, float y, const char* text);
  virtual void StartFontDraw();
  virtual void EndFontDraw();
  // A new name or size drops the font.
  virtual void SetFontName(const char* name);
  virtual const char* GetFontName();
  virtual void SetFontSize(int size);
  virtual int GetFontSize();

 protected:
  FontTexture* font;   // owned; NULL until the first draw
  bool fontReady;      // built for the current device, name and size
  float position[3];   // last "Pos" value; x and y are used
  Nvk_String text;     // last "Text" value
  Nvk_String fontName;
  int32_t fontSize;    // points
};
