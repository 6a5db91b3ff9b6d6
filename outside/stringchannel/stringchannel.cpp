// The text value channel module, "37D36E80-CBEC-33D3-7716-25713B39E8A6.dll".
#include <cstring>
#include <new>
#include <string>

#include "ChannelModule.h"
#include "NvkChunkReader.h"
#include "Vrc_Chunks.h"
#include "Vrc_StringChannel.h"

Vrc_StringChannel::Vrc_StringChannel() { SetChannelName("Text"); }
Vrc_StringChannel::~Vrc_StringChannel() = default;

// STRV is always written, and a missing text is saved as an empty one, so it loads back as an
// empty text, not as NULL.
bool Vrc_StringChannel::SaveChannel(NvkFileSaver& saver) {
  if (!Nvk_Channel::SaveChannel(saver)) return false;
  const char* value = text.GetString() != nullptr ? text.GetString() : "";
  vrc_chunks::Write(saver, "STRV", value, static_cast<uint32_t>(std::strlen(value) + 1));
  return true;
}

bool Vrc_StringChannel::LoadChannel(NvkFileLoader& loader, Nvk_ChannelGroup* group) {
  if (!Nvk_Channel::LoadChannel(loader, group)) return false;
  NvkChunkReader reader(loader);
  // At most the longest text an Nvk_String keeps, with its NUL.
  if (std::string value; reader.Text("STRV", value, Nvk_String::kMaxLength + 1) == NvkChunkRead::Copied)
    text.SetString(value.c_str());
  return true;
}

const char* Vrc_StringChannel::GetString() { return text.GetString(); }
void Vrc_StringChannel::SetString(const char* value) { text.SetString(value); }

// Registers the Text channel with its own type as its base.
ZELVO_CHANNEL_MODULE(Vrc_StringChannel, "Text", kStringChannelType, kStringChannelType)
