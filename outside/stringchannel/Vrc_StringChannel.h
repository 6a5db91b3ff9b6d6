// The text value channel ("Text"): holds one text. Callers use GetString and
// SetString only. Its record: the channel record, then "STRV" (the text with
// its NUL), optional when read; no text is stored as an empty one.
#pragma once

#include "Nvk_Channel.h"
#include "Nvk_String.h"
#include "Vrc_Export.h"

// {37D36E80-CBEC-33D3-7716-25713B39E8A6}
inline constexpr GUID kStringChannelType = {0x37D36E80, 0xCBEC, 0x33D3,
                                            {0x77, 0x16, 0x25, 0x71, 0x3B, 0x39, 0xE8, 0xA6}};

class VRC_API Vrc_StringChannel : public Nvk_Channel {
 public:
  Vrc_StringChannel();
  ~Vrc_StringChannel() override;

  bool SaveChannel(NvkFileSaver& saver) override;
  bool LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) override;

  // The text; NULL when there is none. Callers copy it.
  virtual const char* GetString();
  // A copy of text (NULL: none).
  virtual void SetString(const char* text);

 protected:
  Nvk_String text;
};
